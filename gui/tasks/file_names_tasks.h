// The file manager's file-name list tasks: CLoadFileNamesAndMarkTask hands
// a list file to the view, which marks every item the list names;
// CSaveFileNamesTask has the view write the names under a start item into
// a list file. The view does the reading and writing under its own lock;
// these tasks run it on the task thread and answer its cancel question.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/fsview/base_fs.h"
#include "gui/fsview/common_file.h"
#include "gui/tasks/drive_task.h"

struct SLoadFileNamesRequest {
    file_system::ViewPtr view;
    VirtualPathPtr listFile;
};

struct SSaveFileNamesRequest {
    file_system::ViewPtr view;
    file_system::CItemKey startItem;
    VirtualPathPtr target;
    // The dialog's "File format": 0 UTF-16LE, 2 UTF-8.
    int32_t fileFormat = 2;
    bool subFolders = false;
    bool writeBom = false;
    bool onlyMarked = false;
};

class CLoadFileNamesAndMarkTask : public CDriveTask, public file_system::COperationCallback {
    Q_OBJECT
public:
    CLoadFileNamesAndMarkTask(const SLoadFileNamesRequest& request, QWidget* parentWidget);

    QString title() override { return tr("Load file names and mark"); }
    bool isCanceled() override { return CDriveTask::isCanceled(); }

protected:
    bool execute() override;

private:
    file_system::ViewPtr m_view;
    VirtualPathPtr m_listFile;
};

class CSaveFileNamesTask : public CDriveTask, public file_system::COperationCallback {
    Q_OBJECT
public:
    CSaveFileNamesTask(const SSaveFileNamesRequest& request, QWidget* parentWidget);

    QString title() override { return tr("Save file names"); }
    bool isCanceled() override { return CDriveTask::isCanceled(); }

protected:
    bool execute() override;

private:
    file_system::ViewPtr m_view;
    file_system::CItemKey m_startItem;
    VirtualPathPtr m_target;
    int32_t m_fileFormat;
    bool m_subFolders;
    bool m_writeBom;
    bool m_onlyMarked;
};
