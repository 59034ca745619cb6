// CDriveImageTask: what the two tasks that write a drive of the drive list
// into an image file share: the drive, the read tries set on it, the scan
// made of the same reads into a scan information file, the drive's name
// and the error text the caller shows after a failure, and the
// cancellation of the reads (the I/O status and the event the copy waits
// on). CCreateByteImageTask and CCreateOvzImageTask build on it.
#pragma once

#include <QString>

#include <memory>

#include "engine/runtime/io_status.h"
#include "gui/app/rstring.h"
#include "gui/app/time_span_decorator.h"
#include "gui/tasks/drive_task.h"
#include "gui/vfs/virtual_path.h"

class CAEvent;

class CDriveImageTask : public CDriveTask {
public:
    ~CDriveImageTask() override;

    void setIoTries(int tries) { m_ioTries = tries; }
    void setScanWhileImaging(bool scan) { m_scanWhileImaging = scan; }
    void setScanInfoTarget(const VirtualPathPtr& target) { m_scanInfoTarget = target; }
    void setScanOptions(int options) { m_scanOptions = options; }

    QString errorText() const { return m_errorText; }
    QString driveName() const { return m_driveName; }

    // Cancels the task and the reads under way.
    void cancel() override;

protected:
    CDriveImageTask(int driveIndex, QWidget* parentWidget);

    CRIoStatus m_status;
    std::unique_ptr<CAEvent> m_cancelEvent;
    int m_driveIndex;
    common::RString m_driveName;
    QString m_errorText;
    int m_ioTries = 0;
    CTimeSpanDecorator m_timeFormatter;
    bool m_scanWhileImaging = false;
    VirtualPathPtr m_scanInfoTarget;
    int m_scanOptions = -1;
};
