// CCreateOvzImageTask: writes a drive of the drive list into an image
// archive of the framed format (compressed at a level, optionally
// enciphered with a password, optionally split into volumes) through the
// engine's image builder, relaying its progress and cancellation. Volume
// problems during the build are put to the user through the image
// callbacks.
#pragma once

#include <QMutex>
#include <QString>

#include <memory>

#include "engine/objects/if_ptr.h"
#include "gui/app/rstring.h"
#include "gui/tasks/drive_image_task.h"
#include "gui/vfs/virtual_path.h"

class CImageCallbackUI;
class CKsiImageBuilderProgress;
class IRInfos;

// The text as bytes of the platform's ANSI code page, as the image computer
// reads a password back: a character the code page lacks becomes "?". No
// terminating zero.
QByteArray passwordBytes(const QString& text);

class CCreateOvzImageTask : public CDriveImageTask {
    Q_OBJECT
public:
    CCreateOvzImageTask(int driveIndex, QWidget* parentWidget);
    ~CCreateOvzImageTask() override;

    void setTarget(const VirtualPathPtr& target) { m_target = target; }
    void setPassword(const QString& password) { m_password = password; }
    void setVolumeSize(qint64 size) { m_volumeSize = size; }
    void setCompressionLevel(int level) { m_compressionLevel = level; }
    qint64 volumeSize() const { return m_volumeSize; }
    int compressionLevel() const { return m_compressionLevel; }
    CImageCallbackUI* prompt() const { return m_prompt; }

    void cancel() override;
    QString title() override { return tr("Compressed drive image creation"); }
    void updateProgress() override;

protected:
    bool execute() override;

private:
    bool prepare();
    bool build();
    bool builderFailed(const QString& reason, const QString& code);

    CImageCallbackUI* m_prompt;
    bool m_ownsPrompt;
    if_ptr<IRInfos> m_drive;
    VirtualPathPtr m_target;
    common::RString m_password;
    qint64 m_driveSize = -1;
    qint64 m_volumeSize = 0x40000000;
    int m_compressionLevel = 0;
    QMutex m_progressLock;
    CKsiImageBuilderProgress* m_progress = nullptr;  // while Build runs
};
