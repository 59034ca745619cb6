/*
 * Maintains the tree of a grouping view, whose folders and files are found by the view's own ids
 * in two tables, while the root entry is a member kept outside them. A folder enters in two steps:
 * makeViewFolder registers and counts it, then addFolderChild puts its id into the parent's lists;
 * files are linked the same way by addFileChild. deleteFolder undoes this from the bottom up,
 * taking files, cross-link membership and the folder entry in that order. The statistics blocks
 * are shared by these steps, so an entry has to be uncounted while its record still holds the
 * state it was counted with.
 */
#include "gui/fsview/grouping_fs.h"

#include <new>
#include <utility>
#include <vector>

namespace file_system {

uint32_t nameKeyHash(const QString& name)
{
    uint64_t h = 2166136261u;
    for (QChar c : name) {
        // Multiplying before the xor is what makes this FNV-1; the other order is a different hash
        // and would change the resulting keys. The 64-bit variable holds the full product until
        // the mask cuts it back to 32 bits.
        h = (h * 16777619u) & 0xFFFFFFFFu;
        h ^= c.unicode();
    }
    const int64_t x = int64_t(h & 0x7FFFFFFF);
    // Computes 16807 * x mod 2147483647 without forming the full product, using 2147483647 =
    // 127773 * 16807 + 2836. For x = 127773, q is 1 and r is 0, so v is -2836, and adding the
    // modulus gives 2147480811, which is 16807 * 127773.
    const int64_t q = x / 127773;
    const int64_t r = x % 127773;
    int64_t v = 16807 * r - 2836 * q;
    if (v < 0) v += 0x7FFFFFFF;
    return uint32_t(v);
}

CGroupingFS::CFS(void* owner, int recordSize, int viewClass) : TEntryTreeFS(owner, recordSize, viewClass)
{
    m_root.ownId = kRootId;
    m_root.ownParent = kNoItem;
}

CGroupingFS::~CFS() { clearView(); }

void CGroupingFS::bindFile(CFileContainerEx* file, CCommonFile* ref) { SOwnEntryIds::bind(this, *file, false, ref); }

void CGroupingFS::bindFolder(CFolderContainerEx* folder, CCommonFile* ref)
{
    SOwnEntryIds::bind(this, *folder, true, ref);
}

bool CGroupingFS::itemRef(int64_t id, CCommonFile* ref)
{
    // Files and folders are asked for by the same kind of id, and the file table is tried first,
    // so a file would win if both held the id. itemKind keeps the same order.
    if (m_files.Find(id) != nullptr) return fileRef(id, ref);
    return folderRef(id, ref);
}

bool CGroupingFS::rootRef(CCommonFile* ref)
{
    bindFolder(&m_root, ref);
    return true;
}

int CGroupingFS::itemKind(int64_t id)
{
    if (m_files.Find(id) != nullptr) return 1;
    return findFolder(id) != nullptr ? 2 : 0;
}

// Climbs the ownParent links from the item, so an entry does not count as its own ancestor. With
// file 50 in folder 20, and 20 in folder 10, asking for 10 and 50 first compares 20, then moves to
// folder 20, whose parent 10 matches.
bool CGroupingFS::isAncestor(int64_t folderId, int64_t itemId)
{
    int64_t at = itemId;
    if (CFileContainerEx* file = m_files.Find(itemId)) {
        // The match is tested before the root test; the other way round, asking whether the root
        // holds a top-level file would answer false.
        if (file->ownParent == folderId) return true;
        if (file->ownParent == kRootId) return false;
        at = file->ownParent;
    }
    // The bound only guards against a damaged chain.
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0; --steps) {
        CFolderContainerEx* folder = m_folders.Find(at);
        if (folder == nullptr) return false;
        if (folder->ownParent == folderId) return true;
        if (folder->ownParent == kRootId) return false;
        at = folder->ownParent;
    }
    return false;
}

bool CGroupingFS::hasFsRoot()
{
    CFolderContainerEx* folder = m_folders.Find(m_sourceRootId);
    return folder != nullptr && (folder->item->state & kStateFsRoot) == kStateFsRoot && folder->item->isPresent();
}

bool CGroupingFS::fsRootRef(CCommonFile* ref)
{
    if (!hasFsRoot()) {
        // The reference is emptied on failure so that the caller does not keep an earlier binding.
        ref->clear();
        return false;
    }
    return folderRef(m_sourceRootId, ref);
}

CVersionGroup* CGroupingFS::crossLinkGroupOf(int64_t folderId)
{
    // The member table leads from a folder to the id its group is filed under. A folder without an
    // entry there is tried as that id itself, and the result is null if no group has it.
    const int64_t* base = m_versionMembers.Find(folderId);
    return m_versionGroups.Find(base != nullptr ? *base : folderId);
}

// --- children, making and deleting ---

CFolderContainerEx* CGroupingFS::makeViewFolder(int64_t id, int64_t parentId, const QString& name, uint32_t state)
{
    // The root id is refused because the root is not a table entry, and a taken id because a
    // second record would displace the first. Null also reports a failed allocation, so callers
    // must test the result.
    if (id == kRootId || m_folders.Find(id) != nullptr) return nullptr;
    CItemData* record = m_pool.allocate(nullptr, m_pool.extraSize());
    if (record == nullptr) return nullptr;
    record->info.attributes = kAttrExisting | kAttrFolder;
    record->info.id = kNoItem;
    record->info.parentId = kNoItem;
    record->state = state;
    record->name = name;
    CFolderContainerEx entry;
    entry.item = record;
    entry.ownId = id;
    entry.ownParent = parentId;
    if (!m_folders.Set(id, entry)) {
        m_pool.release(record);
        return nullptr;
    }
    // Counted after the insertion has succeeded, so the failure path above has no statistics to
    // take back. The pointer returned is looked up again because the local entry dies with this
    // call.
    countInto(m_wholeStats, record, id);
    return m_folders.Find(id);
}

// Links by id and leaves file->ownParent alone, so the caller must set that itself. The list-order
// flag is dropped because an append can break the order it stands for. False means that the child
// lists could not be allocated and nothing was changed.
bool CGroupingFS::addFileChild(CFolderContainerEx* folder, CFileContainerEx* file)
{
    if (folder->index == nullptr) folder->index = new (std::nothrow) CFolderIndex;
    if (folder->index == nullptr) return false;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFiles.push_back(file->ownId);
    if ((file->item->state & kStateFilterMask) == kStateShown) folder->index->shownFiles.push_back(file->ownId);
    return true;
}

bool CGroupingFS::addFolderChild(CFolderContainerEx* folder, CFolderContainerEx* child)
{
    if (folder->index == nullptr) folder->index = new (std::nothrow) CFolderIndex;
    if (folder->index == nullptr) return false;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFolders.push_back(child->ownId);
    if ((child->item->state & kStateFilterMask) == kStateShown) folder->index->shownFolders.push_back(child->ownId);
    return true;
}

// Takes the file out of each statistics block it was counted in, judged by its current filter and
// mark bits, so those bits must not be changed beforehand. The parent's lists still hold the id
// afterwards; deleteFolder clears them itself.
void CGroupingFS::eraseFile(int64_t id)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr) return;
    CItemData* record = file->item;
    uncountFrom(m_wholeStats, record, id);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown)
        uncountFrom(m_filteredStats, record, id);
    if (record->markState() != 0) uncountFrom(m_markedStats, record, id);
    // A file record belongs to the source view, which releases it.
    m_files.Remove(id);
}

void CGroupingFS::eraseFolderEntry(CFolderContainerEx* folder)
{
    // Id and record are copied out first, because the entry they come from is gone after the table
    // removal while the record still has to be released.
    const int64_t id = folder->ownId;
    CItemData* record = folder->item;
    uncountFrom(m_wholeStats, record, id);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown)
        uncountFrom(m_filteredStats, record, id);
    if ((record->state & kStatePending) != 0 && m_pendingCount > 0) --m_pendingCount;
    delete folder->index;
    folder->index = nullptr;
    m_folders.Remove(id);
    m_pool.release(record);
}

void CGroupingFS::leaveCrossLinkGroup(CFolderContainerEx* folder)
{
    if (!isCrossLinked(folder)) return;
    const int64_t id = folder->ownId;
    const int64_t* base = m_versionMembers.Find(id);
    // The group must be found before the membership is removed, since base points into the member
    // table.
    CVersionGroup* group = m_versionGroups.Find(base != nullptr ? *base : id);
    m_versionMembers.Remove(id);
    if (group == nullptr) return;
    CFolderIndex::eraseId(group->members, id);
    // A leaving primary hands its role to the first remaining member: with members 5, 8, 9 and
    // primary 5, removing 5 makes 8 primary and sets its state bit. If nobody remains, primary
    // becomes kNoItem.
    if (group->primary == id) {
        group->primary = group->members.empty() ? kNoItem : group->members.front();
        if (CFolderContainerEx* next = findFolder(group->primary)) next->item->state |= kStatePrimary;
    }
}

void CGroupingFS::deleteFolder(CFolderContainerEx* folder, bool withSelf, bool detach)
{
    if (folder == nullptr) return;
    // The subtree, collected top down, is deleted bottom up without
    // recursion.
    std::vector<CFolderContainerEx*> order{folder};
    // The vector grows while it is being read, which gives parents before children. The size limit
    // ends the loop if damaged lists form a cycle.
    for (size_t i = 0; i < order.size() && order.size() <= m_folders.Count() + 1; ++i)
        if (order[i]->index != nullptr)
            for (int64_t child : order[i]->index->allFolders)
                if (CFolderContainerEx* entry = m_folders.Find(child)) order.push_back(entry);
    const int64_t topId = folder->ownId;
    for (size_t i = order.size(); i > 0; --i) {
        const int64_t id = order[i - 1]->ownId;
        CFolderContainerEx* entry = findFolder(id);
        if (entry == nullptr) continue;
        if (entry->index != nullptr) {
            const std::vector<int64_t> files = entry->index->allFiles;
            for (int64_t file : files) eraseFile(file);
            entry->index->allFiles.clear();
            entry->index->shownFiles.clear();
            // releaseChildLists with unmark: the folder leaves the marked
            // block with whatever remains below it.
            if (entry->item->markState() != 0) {
                uncountFrom(m_markedStats, entry->item, id);
                entry->item->state &= ~kStateMarkBits;
            }
            delete entry->index;
            entry->index = nullptr;
            entry->item->state &= ~kStateListOrder;
        }
        // Index 0 is the folder the caller named. When it stays, it has already lost its files and
        // its child lists, and its subfolders were erased in the earlier rounds.
        if (i == 1 && (!withSelf || id == kRootId)) break;
        leaveCrossLinkGroup(entry);
        if (i == 1 && detach) {
            // The parent may have been redirected to another folder, so that one is looked up
            // first. Folders further down need no such step, because their parents' lists are
            // deleted as well.
            const int64_t* redirect = nullptr;
            auto it = m_redirects.find(entry->ownParent);
            if (it != m_redirects.end()) redirect = &it->second;
            removeFolderChild(findFolder(redirect != nullptr ? *redirect : entry->ownParent), topId);
        }
        eraseFolderEntry(entry);
    }
}

void CGroupingFS::clearView()
{
    // File records belong to the source view.
    clearTables(false);
    if (m_rootRecord != nullptr) m_rootRecord->state &= ~(kStateMarkBits | kStateListOrder);
}

// Moves the direct children of one folder to another and rewrites their ownParent; deeper entries
// keep their parents and need no change. The emptied source folder remains in the table.
bool CGroupingFS::adoptChildren(CFolderContainerEx* to, CFolderContainerEx* from)
{
    if (to == nullptr || from == nullptr || to->ownId == kNoItem || from->ownId == kNoItem) return false;
    if (to->ownId == from->ownId) return true;
    auto reparent = [this](CFolderContainerEx* folder) {
        if (folder->index == nullptr) return;
        for (int64_t id : folder->index->allFiles)
            if (CFileContainerEx* file = m_files.Find(id)) file->ownParent = folder->ownId;
        for (int64_t id : folder->index->allFolders)
            if (CFolderContainerEx* child = m_folders.Find(id)) child->ownParent = folder->ownId;
    };
    // Nothing to move; taking the other's empty lists would drop this
    // folder's own children.
    if (from->index == nullptr || from->index->empty()) return true;
    // A target without children simply takes over the whole index, including shown lists and mark
    // counters, and the source gets the empty one.
    if (to->index == nullptr || to->index->empty()) {
        std::swap(to->index, from->index);
        to->item->state &= ~kStateListOrder;
        from->item->state &= ~kStateListOrder;
        reparent(to);
        return true;
    }
    CFolderIndex& mine = *to->index;
    CFolderIndex& theirs = *from->index;
    // Two filled folders are joined through the full lists alone: files 1, 2 and 7 become 1, 2, 7.
    // The shown lists and mark counters stay empty until they are rebuilt, so marks must not be
    // derived from this folder before then.
    mine.shownFiles.clear();
    mine.shownFolders.clear();
    mine.setMarkCounts(0, 0);
    to->item->state &= ~kStateListOrder;
    auto moveKind = [](std::vector<int64_t>& target, std::vector<int64_t>& source) {
        if (target.empty())
            target.swap(source);
        else
            target.insert(target.end(), source.begin(), source.end());
        source.clear();
    };
    moveKind(mine.allFiles, theirs.allFiles);
    moveKind(mine.allFolders, theirs.allFolders);
    theirs.shownFiles.clear();
    theirs.shownFolders.clear();
    reparent(to);
    return true;
}

}  // namespace file_system
