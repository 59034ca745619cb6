// CCreateByteImageTask: copies every byte of a drive of the drive list into
// a plain image file, block by block (about a hundred reads, each from 10
// KiB to 1 MiB), optionally feeding the same blocks to a scanner so that a
// scan information file of the drive comes out of the same pass.
//
// removeExistingImageFiles clears the way for a new image file: the file of
// that name and, for an image split into volumes, every further volume
// (base2.ext, base3.ext, ...) up to the first that does not exist.
#pragma once

#include <QString>

#include "engine/io/irio.h"
#include "engine/io/irio_sequential.h"
#include "engine/objects/if_ptr.h"
#include "gui/tasks/drive_image_task.h"
#include "gui/vfs/virtual_path.h"

bool removeExistingImageFiles(const QString& path, const ProviderPtr& provider, bool onlyFirstName, QString& errorText);

// The block size of a copy of `bytes`: a hundredth, within 10240 and 1048576.
int64_t byteImageBlockSize(int64_t bytes);

class CCreateByteImageTask : public CDriveImageTask {
    Q_OBJECT
public:
    CCreateByteImageTask(int driveIndex, const VirtualPathPtr& target, QWidget* parentWidget);
    ~CCreateByteImageTask() override;

    QString title() override { return tr("Byte-to-byte drive image creation"); }

    // Tests read this byte source in place of the drive's own (a reference
    // of its own is taken; null restores the drive's).
    static void setSourceForTest(IRIO* source);

protected:
    bool execute() override;

private:
    bool prepare();
    bool copy();
    void reportWriteFailure(uint32_t code);

    int64_t m_bytesRemaining = -1;
    VirtualPathPtr m_target;
    if_ptr<IRIO> m_source;
    if_ptr<IRIOSequential> m_targetFile;
};
