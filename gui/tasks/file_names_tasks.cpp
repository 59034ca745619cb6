#include "gui/tasks/file_names_tasks.h"

#include "gui/app/log_front_end.h"

using namespace file_system;

CLoadFileNamesAndMarkTask::CLoadFileNamesAndMarkTask(const SLoadFileNamesRequest& request, QWidget* parentWidget)
    : CDriveTask(parentWidget), m_view(request.view), m_listFile(request.listFile)
{
}

bool CLoadFileNamesAndMarkTask::execute()
{
    bool result = false;
    if (!m_view.isNull()) {
        showWaitDialog(title(), 5);
        result = m_view->loadFileNamesLocked(m_listFile, this);
        hideWaitDialog();
    }
    if (!result) logMessage(4, tr("Failed to load file names."));
    return result;
}

CSaveFileNamesTask::CSaveFileNamesTask(const SSaveFileNamesRequest& request, QWidget* parentWidget)
    : CDriveTask(parentWidget),
      m_view(request.view),
      m_startItem(request.startItem),
      m_target(request.target),
      m_fileFormat(request.fileFormat),
      m_subFolders(request.subFolders),
      m_writeBom(request.writeBom),
      m_onlyMarked(request.onlyMarked)
{
}

bool CSaveFileNamesTask::execute()
{
    bool result = false;
    if (!m_view.isNull()) {
        showWaitDialog(title(), 5);
        FileNamesOptions options;
        options.encoding = m_fileFormat;
        options.withSubfolders = m_subFolders;
        options.writeBom = m_writeBom;
        options.markedOnly = m_onlyMarked;
        result = m_view->saveFileNamesLocked(m_target, m_startItem, this, options);
        hideWaitDialog();
    }
    if (!result) logMessage(4, tr("Failed to save file names."));
    return result;
}
