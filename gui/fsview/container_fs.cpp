/*
 * Maintains a view's tree of files and folders, in which each link is held twice: the child's
 * record names its parent, and the parent's index lists the child's id. Moves and removals
 * therefore have to update both sides, or drop one of them entirely. Whenever a list changes, the
 * folder's kStateListOrder bits are cleared so that it no longer counts as sorted. Removal empties
 * a subtree from the bottom up and takes records out of the statistics before giving them back to
 * the pool. None of these methods takes the view lock.
 */
#include "gui/fsview/container_fs.h"

#include <vector>

namespace file_system {

CContainerFS::CFS(void* owner, int recordSize, int viewClass) : TEntryTreeFS(owner, recordSize, viewClass)
{
    m_duplicateFolders.SetBucketCount(17);
    m_remap.SetBucketCount(17);
}

CContainerFS::~CFS() { clear(); }

// After id 40 was replaced by a synthetic id, asking for 40 yields the synthetic folder while it
// exists, and otherwise the folder stored under 40 itself.
CFolderContainer* CContainerFS::remappedFolder(int64_t id)
{
    if (const int64_t* synthetic = m_remap.Find(id))
        if (CFolderContainer* folder = findFolder(*synthetic)) return folder;
    return findFolder(id);
}

bool CContainerFS::itemRef(int64_t id, CCommonFile* ref)
{
    if (fileRef(id, ref)) return true;
    return folderRef(id, ref);
}

bool CContainerFS::rootRef(CCommonFile* ref)
{
    ref->bind(this, m_rootRecord, true);
    return true;
}

// Answers 0 for none, 1 for a file and 2 for a folder, which is not the numbering of CItemKey,
// where 1 is a folder and 0 a file.
int CContainerFS::itemKind(int64_t id)
{
    if (m_files.Find(id) != nullptr) return 1;
    return m_folders.Find(id) != nullptr ? 2 : 0;
}

bool CContainerFS::isAncestor(int64_t folderId, int64_t itemId)
{
    int64_t at = itemId;
    if (CFileContainer* file = m_files.Find(itemId)) {
        const int64_t parent = file->item->info.parentId;
        // Compared before the root test below, so that the root itself can be asked about as the
        // ancestor. With file 12 in folder 9 in folder 5, asking for 5 misses here and is met one
        // step up.
        if (parent == folderId) return true;
        if (parent == kRootId) return false;
        at = parent;
    }
    // The tree holds no cycle; the bound only guards against a damaged one.
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0; --steps) {
        CFolderContainer* folder = findFolder(at);
        if (folder == nullptr) return false;
        const int64_t parent = folder->item->info.parentId;
        if (parent == folderId) return true;
        if (parent == kRootId || parent == kNoItem) return false;
        at = parent;
    }
    return false;
}

bool CContainerFS::fsRootRef(CCommonFile* ref)
{
    CFolderContainer* folder = m_folders.Find(m_sourceRootId);
    if (folder == nullptr || (folder->item->state & kStateFsRoot) != kStateFsRoot) {
        ref->clear();
        return false;
    }
    return folderRef(m_sourceRootId, ref);
}

bool CContainerFS::hasFsRoot()
{
    CFolderContainer* folder = m_folders.Find(m_sourceRootId);
    return folder != nullptr && (folder->item->state & kStateFsRoot) == kStateFsRoot;
}

// --- links ---

CFolderContainer* CContainerFS::parentFolderOf(const CItemData* record)
{
    // A record names the folder whose lists hold it.
    return findFolder(record->info.parentId);
}

// The file must already be in m_files, or it reaches allFiles but not shownFiles. Neither the
// record's parentId nor a repeated id is checked, so the caller sets the parent and adds an id
// once.
bool CContainerFS::addFileChild(CFolderContainer* folder, int64_t fileId)
{
    if (folder->index == nullptr) folder->index = new CFolderIndex;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFiles.push_back(fileId);
    CFileContainer* file = m_files.Find(fileId);
    if (file != nullptr && (file->item->state & kStateFilterMask) == kStateShown)
        folder->index->shownFiles.push_back(fileId);
    return true;
}

// Makes no cycle check; wouldCycle is the test for that.
bool CContainerFS::addFolderChild(CFolderContainer* folder, int64_t folderId)
{
    if (folder->index == nullptr) folder->index = new CFolderIndex;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFolders.push_back(folderId);
    CFolderContainer* child = findFolder(folderId);
    if (child != nullptr && (child->item->state & kStateFilterMask) == kStateShown)
        folder->index->shownFolders.push_back(folderId);
    return true;
}

void CContainerFS::removeFileChild(CFolderContainer* folder, int64_t fileId)
{
    if (folder == nullptr || folder->index == nullptr) return;
    if (CFolderIndex::eraseId(folder->index->allFiles, fileId))
        CFolderIndex::eraseId(folder->index->shownFiles, fileId);
    folder->item->state &= ~kStateListOrder;
}

bool CContainerFS::wouldCycle(const CFolderContainer* parent, int64_t childFolderId)
{
    // Climb from the parent: meeting the child means the child is the
    // parent or one of its ancestors.
    const CFolderContainer* at = parent;
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0 && at != nullptr; --steps) {
        const int64_t id = at->item->info.id;
        if (id == childFolderId) return true;
        if (id == kRootId) return false;
        at = findFolder(at->item->info.parentId);
    }
    // A missing parent leaves at null and answers false. Running out of steps means the chain
    // loops, which answers true so that adoptChildren refuses the move.
    return at != nullptr;
}

// Moves only the children; the emptied folder stays in the table. The refusals come before the
// first change, so a false answer leaves both folders as they were.
bool CContainerFS::adoptChildren(CFolderContainer* to, CFolderContainer* from)
{
    if (to == nullptr || from == nullptr) return false;
    const int64_t toId = to->item->info.id;
    const int64_t fromId = from->item->info.id;
    if (toId == kNoItem || fromId == kNoItem) return false;
    if (toId == fromId || from->index == nullptr || from->index->empty()) return true;
    if (wouldCycle(to, fromId)) return false;
    // Detached at once so that a single folder owns the index at any time; two owners would delete
    // it twice.
    CFolderIndex* moving = from->index;
    from->index = nullptr;
    from->item->state &= ~(kStateListOrder | kStateMarkBits);
    for (int64_t id : moving->allFiles)
        if (CFileContainer* file = m_files.Find(id)) file->item->info.parentId = toId;
    for (int64_t id : moving->allFolders)
        if (CFolderContainer* folder = m_folders.Find(id)) folder->item->info.parentId = toId;
    if (to->index == nullptr || to->index->empty()) {
        delete to->index;
        to->index = moving;
        to->item->state &= ~kStateListOrder;
        return true;
    }
    // Both sides keep their order, so files 1, 2 and an incoming 7 become 1, 2, 7. The shown lists
    // are joined as well, which keeps the filter's result without running it again.
    CFolderIndex* index = to->index;
    index->allFiles.insert(index->allFiles.end(), moving->allFiles.begin(), moving->allFiles.end());
    index->allFolders.insert(index->allFolders.end(), moving->allFolders.begin(), moving->allFolders.end());
    index->shownFiles.insert(index->shownFiles.end(), moving->shownFiles.begin(), moving->shownFiles.end());
    index->shownFolders.insert(index->shownFolders.end(), moving->shownFolders.begin(), moving->shownFolders.end());
    to->item->state &= ~kStateListOrder;
    delete moving;
    return true;
}

int64_t CContainerFS::assignSyntheticId(int64_t replacedId)
{
    // Ids are handed out downwards: if the next is -100, this call answers -100 and leaves -101.
    // The decrement stops at INT64_MIN, where it would overflow.
    const int64_t id = m_nextSyntheticId;
    if (m_nextSyntheticId > INT64_MIN) --m_nextSyntheticId;
    m_remap.Set(replacedId, id);
    return id;
}

// --- removal ---

bool CContainerFS::removeFile(int64_t id)
{
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr) return false;
    // Kept aside because the table entry is gone after Remove, while the record is still needed
    // for the release. The parent's lists are not touched here; that is left to the caller.
    CItemData* record = file->item;
    m_wholeStats.uncount(*record);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown) m_filteredStats.uncount(*record);
    if (record->markState() != 0) m_markedStats.uncount(*record);
    m_files.Remove(id);
    m_pool.release(record);
    return true;
}

void CContainerFS::dropFolderEntry(int64_t id)
{
    CFolderContainer* folder = m_folders.Find(id);
    if (folder == nullptr) return;
    CItemData* record = folder->item;
    m_wholeStats.uncount(*record);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown) m_filteredStats.uncount(*record);
    if ((record->state & kStatePending) != 0 && m_pendingCount > 0) --m_pendingCount;
    // The entry owns its index, so it is freed before the entry goes. Children still listed would
    // stay in the tables, which is why removeFolder empties the folder first.
    delete folder->index;
    folder->index = nullptr;
    m_folders.Remove(id);
    m_pool.release(record);
}

// Without removeSelf only the contents go, and the root's entry is kept in either case. Without
// detach the parent's lists keep the id.
void CContainerFS::removeFolder(CFolderContainer* entry, bool removeSelf, bool detach)
{
    if (entry == nullptr) return;
    const int64_t topId = entry->item->info.id;
    // Has to run while the lists are intact, since the recursive unmarking needs the subtree.
    if (entry->index != nullptr && entry->item->markState() != 0) unmarkItem(CItemKey(topId, 1), true, 0);
    // Every folder below, collected first (no recursion), then emptied
    // deepest last-collected first.
    std::vector<int64_t> below;
    if (entry->index != nullptr) below = entry->index->allFolders;
    // If the top holds B and C, and B holds D, the list becomes B, C, D and is worked off as D, C,
    // B, children before parents. The size bound ends the growth if damaged links form a loop.
    for (size_t i = 0; i < below.size() && below.size() <= m_folders.Count(); ++i) {
        CFolderContainer* folder = m_folders.Find(below[i]);
        if (folder != nullptr && folder->index != nullptr)
            below.insert(below.end(), folder->index->allFolders.begin(), folder->index->allFolders.end());
    }
    auto emptyOne = [this](CFolderContainer* folder) {
        if (folder->index == nullptr) return;
        for (int64_t fileId : folder->index->allFiles) {
            removeFile(fileId);
        }
        delete folder->index;
        folder->index = nullptr;
        folder->item->state &= ~(kStateListOrder | kStateMarkBits);
    };
    for (size_t i = below.size(); i > 0; --i) {
        CFolderContainer* folder = m_folders.Find(below[i - 1]);
        if (folder == nullptr) continue;
        emptyOne(folder);
        if (folder->item->isVersion()) {
            int64_t newPrimary = kNoItem;
            if (leaveGroup(below[i - 1], &newPrimary))
                if (CFolderContainer* primary = findFolder(newPrimary)) primary->item->state |= kStatePrimary;
        }
        dropFolderEntry(below[i - 1]);
    }
    // Looked up again by id, because entry was obtained before the table removals above.
    entry = findFolder(topId);
    if (entry == nullptr) return;
    emptyOne(entry);
    if (!removeSelf || topId == kRootId) return;
    if (entry->item->isVersion()) {
        int64_t newPrimary = kNoItem;
        if (leaveGroup(topId, &newPrimary) && newPrimary != topId)
            if (CFolderContainer* primary = findFolder(newPrimary)) primary->item->state |= kStatePrimary;
    }
    // Reads the parent id from the record, so it must precede dropFolderEntry, which releases that
    // record.
    if (detach) removeFolderChild(parentFolderOf(entry->item), topId);
    dropFolderEntry(topId);
}

void CContainerFS::clear()
{
    clearTables(true);
    m_duplicateFolders.RemoveAll();
    m_remap.RemoveAll();
}

}  // namespace file_system
