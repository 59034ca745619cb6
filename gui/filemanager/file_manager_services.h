// The file manager tab's service layer: one factory per task kind, each
// building its task from the request the tab filled in and storing it into
// the tab's task pointer (whatever the pointer held is released first);
// the small tests on item references with which the tab enables its
// actions; and the cursor and portion records it keeps between tasks.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>

#include "gui/fsview/base_fs.h"
#include "gui/fsview/common_file.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/file_mark_find_tasks.h"
#include "gui/tasks/file_names_tasks.h"
#include "gui/tasks/file_task_records.h"

class IRFsEnum;
class QObject;
class QWidget;

namespace file_manager {

using TaskPtr = smart_ptr<CDriveTask>;

// `parent` is always null: tasks have no Qt parent; `owner` is the tab.
void makeDriveFilesTask(TaskPtr& task, QObject* parent, const file_system::ViewPtr& view, IRFsEnum* enumerator,
                        const QString& driveName, int64_t folderId, const DriveFilesBreakContextPtr& portion,
                        QWidget* owner);
void makeFileMarkTask(TaskPtr& task, QObject* parent, const SFileMarkRequest& request, bool mark, QWidget* owner);
void makeFileListMarkTask(TaskPtr& task, QObject* parent, const file_system::ViewPtr& view,
                          const QList<file_system::CItemKey>& items, bool mark, QWidget* owner);
void makeFindFileTask(TaskPtr& task, QObject* parent, const SFindFileRequest& request, uint32_t findMode,
                      bool markFound, QWidget* owner);
void makeLoadFileNamesAndMarkTask(TaskPtr& task, QObject* parent, const SLoadFileNamesRequest& request, QWidget* owner);
void makeSaveFileNamesTask(TaskPtr& task, QObject* parent, const SSaveFileNamesRequest& request, QWidget* owner);

// The portion record the tab holds, made when it holds none.
DriveFilesBreakContextPtr ensurePortion(DriveFilesBreakContextPtr& held);
// The find cursor for a new search: made when the tab holds none, then set
// to the start folder and row, the start folder remembered.
FindFileContextPtr startSearch(FindFileContextPtr& held, int64_t folderId, int32_t itemIndex);
// The folder a rescan reads: the selected list item when it is a folder,
// else the current tree folder.
int64_t rescanFolderId(const file_system::CItemKey& treeFolder, const file_system::CItemKey& listItem);

// Tests on references, false for an unbound reference.
// Bound and not an extended (grouping) entry.
bool isPlainReference(const file_system::CCommonFile& item);
// Bound to an entry the source file system gave, not one the view made.
bool isSourceEntry(const file_system::CCommonFile& item);
// A cross-linked folder that is its link group's default target.
bool isDefaultTarget(const file_system::CCommonFile& item);

// The view's sorting mode word for the DisableFSSorting parameter.
constexpr uint32_t sortingModeFor(bool disableSorting) { return disableSorting ? 3u : 0u; }

}  // namespace file_manager
