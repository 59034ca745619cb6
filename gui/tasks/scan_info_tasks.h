// The two drive tasks that move a drive's scan results to and from a scan
// information file: COpenScanTask loads the file into the drive and has
// the drive analyse what it holds; CSaveScanTask writes the results of a
// drive, or of every object of a computer, into the file.
#pragma once

#include <QString>

#include "gui/app/rstring.h"
#include "gui/app/time_span_decorator.h"
#include "gui/drives/drive_handle.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/progress_holder.h"
#include "gui/vfs/virtual_path.h"

class IRScanItemsImporterInt;

// A new handle on the same engine object (its own reference); empty for an
// empty one.
CDriveHandle toDriveHandle(const CDriveHandle& handle);

class COpenScanTask : public CDriveTask {
    Q_OBJECT
public:
    COpenScanTask(int driveIndex, const VirtualPathPtr& scanInfoFile, QWidget* parentWidget);
    ~COpenScanTask() override;

    void cancel() override;
    QString title() override { return tr("Open scan information"); }
    void updateProgress() override;
    // After a failed run: "Error reading scan information for <drive>" and,
    // where it is known, why (the file belongs to another disk); read once
    // the task has ended.
    QString failureText() const { return m_failure; }

protected:
    bool execute() override;

private:
    bool openDrive();
    bool load();

    QString m_failure;
    QString m_reason;
    common::RString m_driveName;
    VirtualPathPtr m_scanInfoFile;
    CDriveHandle m_drive;
    int m_driveIndex;
    CProgressHolder m_progress;
    CTimeSpanDecorator m_timeFormatter;
    if_ptr<IRScanItemsImporterInt> m_reader;
};

class CSaveScanTask : public CDriveTask {
    Q_OBJECT
public:
    CSaveScanTask(int driveIndex, const VirtualPathPtr& scanInfoFile, QWidget* parentWidget);

    QString title() override { return tr("Save scan information"); }

protected:
    bool execute() override;

private:
    bool save();

    VirtualPathPtr m_scanInfoFile;
    int m_driveIndex;
    CDriveHandle m_drive;
    common::RString m_driveName;
};
