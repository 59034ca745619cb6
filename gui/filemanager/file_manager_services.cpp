/*
 * Builds the tasks behind the tab's commands and answers small questions about items. Each factory
 * creates one task object and passes it to store(), which puts it in the caller's pointer;
 * launching is left to the caller. The two record helpers work on the caller's shared pointers, so
 * a record can survive from one task to the next.
 */
#include "gui/filemanager/file_manager_services.h"

#include "gui/tasks/drive_files_task.h"

using namespace file_system;

namespace file_manager {

namespace {

// The new task is already constructed when store() runs, so the former one is let go only after
// that construction has succeeded.
void store(TaskPtr& task, CDriveTask* made)
{
    task = TaskPtr();
    task.adopt(made);
}

}  // namespace

void makeDriveFilesTask(TaskPtr& task, QObject* parent, const ViewPtr& view, IRFsEnum* enumerator,
                        const QString& driveName, int64_t folderId, const DriveFilesBreakContextPtr& portion,
                        QWidget* owner)
{
    Q_UNUSED(parent);
    store(task, new CDriveFilesTask(view, enumerator, driveName, folderId, portion, owner));
}

void makeFileMarkTask(TaskPtr& task, QObject* parent, const SFileMarkRequest& request, bool mark, QWidget* owner)
{
    Q_UNUSED(parent);
    store(task, new CFileMarkTask(request, mark, owner));
}

void makeFileListMarkTask(TaskPtr& task, QObject* parent, const ViewPtr& view, const QList<CItemKey>& items, bool mark,
                          QWidget* owner)
{
    Q_UNUSED(parent);
    store(task, new CFileMarkTask(view, items, mark, owner));
}

void makeFindFileTask(TaskPtr& task, QObject* parent, const SFindFileRequest& request, uint32_t findMode,
                      bool markFound, QWidget* owner)
{
    Q_UNUSED(parent);
    store(task, new CFindFileTask(request, findMode, markFound, owner));
}

void makeLoadFileNamesAndMarkTask(TaskPtr& task, QObject* parent, const SLoadFileNamesRequest& request, QWidget* owner)
{
    Q_UNUSED(parent);
    store(task, new CLoadFileNamesAndMarkTask(request, owner));
}

void makeSaveFileNamesTask(TaskPtr& task, QObject* parent, const SSaveFileNamesRequest& request, QWidget* owner)
{
    Q_UNUSED(parent);
    store(task, new CSaveFileNamesTask(request, owner));
}

DriveFilesBreakContextPtr ensurePortion(DriveFilesBreakContextPtr& held)
{
    if (!held) held = std::make_shared<SDriveFilesBreakContext>();
    return held;
}

FindFileContextPtr startSearch(FindFileContextPtr& held, int64_t folderId, int32_t itemIndex)
{
    if (!held) held = std::make_shared<SFindFileContext>();
    // An existing record is changed in place, so whoever shares it sees the new start.
    held->folderId = folderId;
    held->itemIndex = itemIndex;
    held->startFolderId = folderId;
    return held;
}

int64_t rescanFolderId(const CItemKey& treeFolder, const CItemKey& listItem)
{
    // An invalid or non-folder list item falls back to the tree folder, whose id is returned
    // without a validity test.
    if (listItem.isValid() && listItem.isFolderKey()) return listItem.id;
    return treeFolder.id;
}

bool isPlainReference(const CCommonFile& item) { return item.data != nullptr && (item.refFlags & kRefExtended) == 0; }

bool isSourceEntry(const CCommonFile& item)
{
    return item.data != nullptr && (item.data->state & kStateMadeByView) == 0;
}

bool isDefaultTarget(const CCommonFile& item) { return item.data != nullptr && item.data->isPrimaryVersion(); }

}  // namespace file_manager
