/*
 * Binding copies an item's ids and state out of its record into the reference, while the
 * navigation operations work on the live child lists of the view. Those operations take the view
 * lock and look the folder up again by id on each call, so no list is cached here. Child positions
 * run over the shown folders first and the shown files after them. A reference that is cleared or
 * names a file gets a neutral answer, such as 0, -1, kNoItem or an empty key.
 */
#include "gui/fsview/common_file.h"

#include <mutex>

#include "engine/runtime/hidden_sync.h"
#include "gui/fsview/base_fs.h"
#include "gui/fsview/container_fs.h"
#include "gui/fsview/entry_sort.h"
#include "gui/fsview/grouping_fs.h"

namespace file_system {

namespace {

using Guard = std::lock_guard<CriticalSection>;

}  // namespace

CCommonFile::CCommonFile() = default;

CCommonFile::CCommonFile(const CCommonFile& other)
    : data(other.data), id(other.id), parentId(other.parentId), refFlags(other.refFlags), view(other.view)
{
    // Stays last, after all five members are written, so that a receiver acquiring this object
    // sees the finished copy. Assignment makes no such release.
    hidden_sync::Release(this);
}

CCommonFile& CCommonFile::operator=(const CCommonFile& other)
{
    if (this == &other) return *this;
    data = other.data;
    id = other.id;
    parentId = other.parentId;
    refFlags = other.refFlags;
    view = other.view;
    return *this;
}

CCommonFile::~CCommonFile() = default;

void CCommonFile::clear()
{
    data = nullptr;
    id = kNoItem;
    parentId = kNoItem;
    refFlags = 0;
    view.release();
}

// refFlags is a snapshot: a folder record with state 0x5 gives 0x20000005, and later state changes
// show only through data. A null record or owner leaves a cleared reference.
void CCommonFile::bind(CBaseFS* owner, CItemData* record, bool folder)
{
    if (record == nullptr || owner == nullptr) {
        clear();
        return;
    }
    data = record;
    id = record->info.id;
    parentId = record->info.parentId;
    refFlags = record->state | (folder ? kRefFolder : kRefFile);
    view.reset(owner);
}

void CCommonFile::bindEntry(CBaseFS* owner, CItemData* record, bool folder, int64_t ownId, int64_t ownParent)
{
    // When bind has cleared the reference, the ids must stay kNoItem. Otherwise key() answers the
    // entry's own id, while recordId() still answers the record's.
    bind(owner, record, folder);
    if (data == nullptr) return;
    id = ownId;
    parentId = ownParent;
    refFlags |= kRefExtended;
}

bool CCommonFile::info(SItemInfo* out) const
{
    if (data == nullptr) return false;
    *out = data->info.toBlock();
    return true;
}

bool CCommonFile::name(QString* out, bool validName) const
{
    if (data == nullptr) return false;
    *out = data->displayName(validName);
    return true;
}

// Callers hold the view lock. The kind comes from refFlags and the lookup from id, so the record
// is not read, and a folder no longer in the view yields null.
CFolderContainer* CCommonFile::folderEntry() const
{
    if (data == nullptr || !isFolder() || view.isNull()) return nullptr;
    return view->plainFolderEntry(id);
}

int CCommonFile::recordSize() const { return view.isNull() ? 0 : view->recordSize(); }

// Declares guard, folder and index in the calling method's scope, so the lock lasts until that
// method returns. The fallback also covers a folder that has no lists yet.
#define QM_FOLDER_OP(fallback)                                          \
    if (view.isNull()) return fallback;                                 \
    Guard guard(view->lock());                                          \
    CFolderContainer* folder = folderEntry();                           \
    if (folder == nullptr || folder->index == nullptr) return fallback; \
    const CFolderIndex& index = *folder->index

int64_t CCommonFile::childCount() const
{
    QM_FOLDER_OP(0);
    return index.shownCount();
}

int64_t CCommonFile::allChildCount() const
{
    QM_FOLDER_OP(0);
    return index.allCount();
}

CItemKey CCommonFile::childKeyAt(int64_t position) const
{
    QM_FOLDER_OP(CItemKey());
    const int64_t folders = int64_t(index.shownFolders.size());
    // With 3 shown folders and 5 shown files, position 2 is the last folder, position 4 is file 1
    // of its list, and position 8 gives an empty key.
    if (position < 0 || position >= index.shownCount()) return CItemKey();
    if (position < folders) return CItemKey(index.shownFolders[size_t(position)], 1);
    return CItemKey(index.shownFiles[size_t(position - folders)], 0);
}

int64_t CCommonFile::positionOfKey(const CItemKey& key) const
{
    QM_FOLDER_OP(-1);
    const std::vector<int64_t>& list = key.isFolderKey() ? index.shownFolders : index.shownFiles;
    auto it = std::find(list.begin(), list.end(), key.id);
    // Tested before the folder offset is added, so a missing file gives -1 and not a valid-looking
    // position.
    if (it == list.end()) return -1;
    const int64_t at = int64_t(it - list.begin());
    return key.isFolderKey() ? at : at + int64_t(index.shownFolders.size());
}

int64_t CCommonFile::visibleFolderCount() const
{
    QM_FOLDER_OP(0);
    return int64_t(index.shownFolders.size());
}

int64_t CCommonFile::visibleFileCount() const
{
    QM_FOLDER_OP(0);
    return int64_t(index.shownFiles.size());
}

int64_t CCommonFile::visibleFolderIdAt(int64_t position) const
{
    QM_FOLDER_OP(kNoItem);
    if (position < 0 || position >= int64_t(index.shownFolders.size())) return kNoItem;
    return index.shownFolders[size_t(position)];
}

int64_t CCommonFile::visibleFileIdAt(int64_t position) const
{
    QM_FOLDER_OP(kNoItem);
    if (position < 0 || position >= int64_t(index.shownFiles.size())) return kNoItem;
    return index.shownFiles[size_t(position)];
}

int64_t CCommonFile::positionOfFolder(int64_t folderId) const
{
    QM_FOLDER_OP(-1);
    auto it = std::find(index.shownFolders.begin(), index.shownFolders.end(), folderId);
    return it == index.shownFolders.end() ? -1 : int64_t(it - index.shownFolders.begin());
}

#undef QM_FOLDER_OP

void CCommonFile::sortChildren(uint32_t mode, bool force) const
{
    if (view.isNull()) return;
    Guard guard(view->lock());
    CFolderContainer* folder = folderEntry();
    if (folder == nullptr) return;
    SortTarget target;
    target.state = &folder->item->state;
    if (folder->index != nullptr) {
        target.files = &folder->index->shownFiles;
        target.folders = &folder->index->shownFolders;
    }
    // The qualification is needed because the method's own name hides the free function.
    file_system::sortChildren(*view, target, mode, force);
}

void CCommonFile::reindexChildren() const
{
    if (view.isNull()) return;
    Guard guard(view->lock());
    CFolderContainer* folder = folderEntry();
    if (folder == nullptr) return;
    // CBaseFS declares no reindexFolder, so the concrete class is looked for; for a view of
    // neither class the call does nothing.
    if (auto* container = dynamic_cast<CContainerFS*>(view.get()))
        container->reindexFolder(folder);
    else if (auto* grouping = dynamic_cast<CGroupingFS*>(view.get()))
        grouping->reindexFolder(folder);
}

bool CCommonFile::location(QString* out, bool withSourceRoot, bool validName) const
{
    if (data == nullptr || view.isNull() || (!isFile() && !isFolder())) return false;
    Guard guard(view->lock());
    return isFile() ? view->sourceFileLocation(id, out, withSourceRoot, validName)
                    : view->sourceFolderLocation(id, out, withSourceRoot, validName);
}

bool CCommonFile::matchesFilter(const CFileFilter& filter) const
{
    if (data == nullptr) return false;
    if (isFolder()) {
        // -1 means the count could not be found, which differs from 0 for a folder with nothing
        // shown. The lock is released before the filter runs.
        int64_t shown = -1;
        if (!view.isNull()) {
            Guard guard(view->lock());
            if (CFolderContainer* folder = folderEntry()) shown = folder->shownCount();
        }
        return filter.matchesFolder(*data, shown);
    }
    return filter.matchesFile(*data);
}

}  // namespace file_system
