// HEXView::CLoadFileTask: loads the bytes of a file into a range of the
// viewed object, as changes in the data buffer or, past the limit of
// changes kept in memory, straight onto the object after its volumes were
// locked. No command of the viewer starts it.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/tasks/drive_task.h"
#include "gui/tasks/disk_locker.h"
#include "gui/vfs/virtual_path.h"

namespace HEXView {

namespace screenbuffer {
class CDataBuffer;
}

struct CLoadFileRequest {
    VirtualPathPtr source;
    QString objectName;
    int64_t currentOffset = 0;
    int64_t selectionFirst = -1;
    int64_t selectionLength = 0;
    screenbuffer::CDataBuffer* dataBuffer = nullptr;
};

class CLoadFileTask : public CDriveTask {
    Q_OBJECT
public:
    // The most changes kept in memory.
    static constexpr int64_t kChangeLimit = 0x10000;

    CLoadFileTask(QObject* owner, const CLoadFileRequest& request, QWidget* parentWindow);
    ~CLoadFileTask() override;

    QString title() override;

    // The range the body loads: (start, length).
    static void loadRange(const CLoadFileRequest& request, int64_t& start, int64_t& length);
    CQTDriveLockerMT* driveLocker() { return &m_locker; }

signals:
    void saveChanges(QString text, bool* answer);
    void directWarning(QString text, bool* answer);
    void directErrors(QString text);
    void lockError(QString text, bool* answer);

protected:
    bool execute() override;

private slots:
    void _onLockError(const QString& text, bool* answer);

private:
    bool load(bool direct, class QIODevice& file, int64_t start, int64_t length, const QString& pathText);

    CLoadFileRequest m_request;
    CQTDriveLockerMT m_locker;
};

}  // namespace HEXView
