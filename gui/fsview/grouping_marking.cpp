// Marking of the grouping view template: whole folders, single items, the
// upward pass that keeps every ancestor's counters and mark in step, marking
// by filter, and the recount.
#include "gui/fsview/grouping_fs.h"

namespace file_system {

namespace {

// The old mark is cleared first, since setting the new bits on top could leave two marks standing
// together. A mark of 0 does not get the many flag, whatever the caller passes.
void setMarkBits(CItemData* record, uint32_t mark, bool many)
{
    record->state &= ~kStateMarkBits;
    record->state |= mark;
    if (many && mark != 0) record->state |= kStateManyMarked;
}

// Capped at the number of shown children, so a child reported twice cannot push a counter beyond
// what the folder can hold. countDown stops at zero for the same reason.
void countUp(int64_t& counter, int64_t cap)
{
    if (counter < cap) ++counter;
}

void countDown(int64_t& counter)
{
    if (counter > 0) --counter;
}

}  // namespace

// Turns the counters into the folder's mark and repairs them on the way. It does not touch the
// marked statistics, so callers compare the mark before and after and count the folder themselves.
uint32_t CGroupingFS::markStateFromCounts(CFolderContainerEx* folder)
{
    CFolderIndex* index = folder->index;
    if (index != nullptr && (index->fullyMarked > 0 || index->partlyMarked > 0)) {
        const int64_t children = index->shownCount();
        uint32_t mark;
        if (index->fullyMarked < children) {
            // Fully marked children take precedence when the sum is too high: with 5 shown
            // children, 3 full and 4 partly, the partly counter is cut to 2.
            if (index->fullyMarked + index->partlyMarked > children)
                index->partlyMarked = children - index->fullyMarked;
            mark = kStatePartlyMarked;
        } else {
            index->fullyMarked = children;
            if (index->partlyMarked > 0) index->partlyMarked = 0;
            mark = kStateMarked;
        }
        setMarkBits(folder->item, mark, index->fullyMarked + index->partlyMarked > 1);
        return mark;
    }
    // No marked child means no mark, and this includes a folder without child lists, even if it
    // carried a mark before.
    if (index != nullptr) index->setMarkCounts(0, 0);
    folder->item->state &= ~kStateMarkBits;
    return 0;
}

// Recomputes both counters from the marks the shown children carry now, so the children must be up
// to date first. Hidden children are left out, which matches shownCount as the total. Files have
// no partial state and add to the full counter alone.
void CGroupingFS::setCountsFromChildren(CFolderContainerEx* folder)
{
    CFolderIndex* index = folder->index;
    if (index == nullptr) return;
    int64_t fully = 0;
    int64_t partly = 0;
    for (int64_t id : index->shownFolders)
        if (CFolderContainerEx* child = m_folders.Find(id)) {
            const uint32_t mark = child->item->markState();
            fully += mark == kStateMarked;
            partly += mark == kStatePartlyMarked;
        }
    for (int64_t id : index->shownFiles)
        if (CFileContainerEx* file = m_files.Find(id)) fully += file->item->markState() == kStateMarked;
    index->setMarkCounts(fully, partly);
}

// The start position runs through the shown folders first and then the shown files. With 3
// folders, start 4 skips the folders and begins at the second file, while start 1 begins at the
// second folder and takes the files from the first.
void CGroupingFS::markFolderFull(CFolderContainerEx* folder, bool recursive, int start)
{
    if (folder->item->markState() == kStateMarked) return;
    // A partly marked folder is already in the marked statistics, so it is counted here only when
    // it had no mark at all.
    if (folder->item->markState() == 0) countInto(m_markedStats, folder->item, folder->ownId);
    if (CFolderIndex* index = folder->index) {
        const int64_t folders = int64_t(index->shownFolders.size());
        if (recursive)
            for (int64_t i = start < 0 ? 0 : start; i < folders; ++i)
                if (CFolderContainerEx* child = m_folders.Find(index->shownFolders[size_t(i)]))
                    markFolderFull(child, true, 0);
        int64_t first = int64_t(start) - folders;
        for (int64_t i = first < 0 ? 0 : first; i < int64_t(index->shownFiles.size()); ++i) {
            CFileContainerEx* file = m_files.Find(index->shownFiles[size_t(i)]);
            if (file == nullptr || file->item->markState() != 0) continue;
            countInto(m_markedStats, file->item, file->ownId);
            // The record is shared with the source view, so the mark bits set here are seen there
            // too.
            setMarkBits(file->item, kStateMarked, false);
        }
        setCountsFromChildren(folder);
        // The folder gets the full mark even if start or a non-recursive call left children out.
        // The counters still tell the real numbers, so a later markStateFromCounts can lower this
        // mark to partly.
        setMarkBits(folder->item, kStateMarked, index->fullyMarked + index->partlyMarked > 1);
        return;
    }
    setMarkBits(folder->item, kStateMarked, false);
}

// The folder is uncounted and cleared at once, then judged anew from its children at the end. The
// start position works as in markFolderFull, and the children before it keep their marks.
void CGroupingFS::unmarkFolderFull(CFolderContainerEx* folder, bool recursive, int start)
{
    if (folder->item->markState() == 0) return;
    uncountFrom(m_markedStats, folder->item, folder->ownId);
    folder->item->state &= ~kStateMarkBits;
    CFolderIndex* index = folder->index;
    if (index == nullptr) return;
    const int64_t folders = int64_t(index->shownFolders.size());
    if (recursive)
        for (int64_t i = start < 0 ? 0 : start; i < folders; ++i)
            if (CFolderContainerEx* child = m_folders.Find(index->shownFolders[size_t(i)]))
                unmarkFolderFull(child, true, 0);
    int64_t first = int64_t(start) - folders;
    for (int64_t i = first < 0 ? 0 : first; i < int64_t(index->shownFiles.size()); ++i) {
        CFileContainerEx* file = m_files.Find(index->shownFiles[size_t(i)]);
        if (file == nullptr || file->item->markState() == 0) continue;
        uncountFrom(m_markedStats, file->item, file->ownId);
        file->item->state &= ~kStateMarkBits;
    }
    // The counters must be renewed before the mark is derived from them; the old ones would still
    // describe the marked children and bring the mark back.
    setCountsFromChildren(folder);
    // Subfolders left marked by a non-recursive unmark keep the folder
    // partly marked, and counted.
    if (markStateFromCounts(folder) != 0) countInto(m_markedStats, folder->item, folder->ownId);
}

// Tells the ancestors that a child went from mark a to mark b, adjusting counters instead of
// rescanning the lists. The child's own mark and statistics must already be done. If a parent with
// 1 full and 1 partly marked child out of 4 sees the partly one become full, its counters become 2
// and 0; it stays partly marked, and the climb ends.
void CGroupingFS::markPassUp(int64_t parentId, uint32_t a, uint32_t b, bool resync)
{
    CFolderContainerEx* q = findFolder(parentId);
    CFolderContainerEx* first = q;
    for (int64_t steps = int64_t(m_folders.Count()) + 2; q != nullptr && a != b && steps > 0; --steps) {
        if (q->index == nullptr) break;
        const int64_t children = q->index->shownCount();
        if (b == kStateMarked) {
            if (a == kStatePartlyMarked) countDown(q->index->partlyMarked);
            countUp(q->index->fullyMarked, children);
        } else {
            if (a == kStateMarked) countDown(q->index->fullyMarked);
            countUp(q->index->partlyMarked, children);
        }
        const uint32_t before = q->item->markState();
        // Called before the stop test below, so that the clamping and the many flag are refreshed
        // even in the folder where the climb ends.
        const uint32_t after = markStateFromCounts(q);
        if (before == 0 && after != 0) countInto(m_markedStats, q->item, q->ownId);
        // An unchanged mark means that the next parent has nothing to adjust. Otherwise this
        // folder's own change becomes the child change for the level above.
        if (q->ownId == kRootId || before == after) break;
        a = before;
        b = after;
        q = findFolder(q->ownParent);
    }
    if (resync && first != nullptr && first->ownId == kRootId &&
        (m_markedStats.files != m_filteredStats.files || m_markedStats.folders != m_filteredStats.folders))
        m_filteredStats = m_markedStats;
}

// The counterpart of markPassUp. If one of two fully marked files is unmarked, the parent's full
// counter drops to 1 and its mark falls from full to partly; the grandparent then moves one child
// from its full to its partly counter.
void CGroupingFS::unmarkPassUp(int64_t parentId, uint32_t a, uint32_t b, bool resync)
{
    CFolderContainerEx* q = findFolder(parentId);
    CFolderContainerEx* first = q;
    for (int64_t steps = int64_t(m_folders.Count()) + 2; q != nullptr && a != b && steps > 0; --steps) {
        if (q->index == nullptr) break;
        if (a == kStateMarked && b == kStatePartlyMarked) {
            countDown(q->index->fullyMarked);
            countUp(q->index->partlyMarked, q->index->shownCount());
        } else if (b == 0) {
            if (a == kStatePartlyMarked)
                countDown(q->index->partlyMarked);
            else if (a == kStateMarked)
                countDown(q->index->fullyMarked);
        }
        const uint32_t before = q->item->markState();
        const uint32_t after = markStateFromCounts(q);
        // A folder that drops from full to partly marked stays in the marked statistics; it leaves
        // them when its last marked child is gone.
        if (after == 0 && before != after) uncountFrom(m_markedStats, q->item, q->ownId);
        if (q->ownId == kRootId || before == after) break;
        a = before;
        b = after;
        q = findFolder(q->ownParent);
    }
    if (resync && first != nullptr && first->ownId == kRootId) m_markedStats.clear();
}

void CGroupingFS::markItem(const CItemKey& key, bool recursive, int start)
{
    if (key.isFileKey()) {
        CFileContainerEx* file = m_files.Find(key.id);
        // Leaving early for an already marked file protects the statistics and the ancestors'
        // counters from a second count.
        if (file == nullptr || file->item->markState() != 0) return;
        countInto(m_markedStats, file->item, file->ownId);
        setMarkBits(file->item, kStateMarked, false);
        markPassUp(file->ownParent, 0, kStateMarked, false);
        return;
    }
    CFolderContainerEx* folder = findFolder(key.id);
    if (folder == nullptr || folder->item->markState() == kStateMarked) return;
    // Read before the folder is changed, because the upward pass needs the old mark to know which
    // counter the folder was in.
    const uint32_t before = folder->item->markState();
    markFolderFull(folder, recursive, start);
    markPassUp(folder->ownParent, before, folder->item->markState(), folder->ownId == kRootId);
}

void CGroupingFS::unmarkItem(const CItemKey& key, bool recursive, int start)
{
    if (key.isFileKey()) {
        CFileContainerEx* file = m_files.Find(key.id);
        if (file == nullptr || file->item->markState() == 0) return;
        uncountFrom(m_markedStats, file->item, file->ownId);
        file->item->state &= ~kStateMarkBits;
        // A file has no partial mark, so its old state is passed as fully marked without looking
        // at the record.
        unmarkPassUp(file->ownParent, kStateMarked, 0, false);
        return;
    }
    CFolderContainerEx* folder = findFolder(key.id);
    if (folder == nullptr || folder->item->markState() == 0) return;
    const uint32_t before = folder->item->markState();
    unmarkFolderFull(folder, recursive, start);
    // The new mark is read back instead of assumed to be 0, because an unmark that leaves some
    // children marked ends in a partly marked folder.
    unmarkPassUp(folder->ownParent, before, folder->item->markState(), folder->ownId == kRootId);
}

// --- by filter ---

bool CGroupingFS::filterWalk(CFolderContainerEx* folder, bool marking, bool recursive, bool lastFirst,
                             const CFileFilter& filter, COperationCallback* callback, int64_t stopId, bool* ended)
{
    // Marks or unmarks the matching files below one folder, then derives the folder's mark from
    // the result. A subtree is skipped if there is nothing to gain: already full when marking,
    // without a mark when unmarking. The metafiles folder is left out in both cases.
    const uint32_t before = folder->item->markState();
    if ((marking && before == kStateMarked) || (!marking && before == 0) || folder->ownId == kMetafilesId) return true;
    CFolderIndex* index = folder->index;
    if (index == nullptr) return true;
    auto visitFile = [&](int64_t id) {
        CFileContainerEx* file = m_files.Find(id);
        if (file == nullptr) return;
        CItemData* r = file->item;
        if (marking) {
            // Metafiles are passed over when marking even if the filter matches them; unmarking
            // has no such test, so a marked one can still be cleared.
            if (r->markState() == 0 && (r->info.attributes & kAttrMetafile) == 0 && filter.matchesFile(*r)) {
                countInto(m_markedStats, r, id);
                setMarkBits(r, kStateMarked, false);
            }
        } else if (r->markState() != 0 && filter.matchesFile(*r)) {
            uncountFrom(m_markedStats, r, id);
            r->state &= ~kStateMarkBits;
        }
    };
    // Each child: ask the callback, stop at the stop item, visit.
    auto step = [&](int64_t id, bool isFolder) {
        if (callback != nullptr && callback->isCanceled()) {
            *ended = true;
            return;
        }
        // The stop item is excluded going forward and included going backward. With folder 10,
        // files 21, 22, 23 and stop item 22, the forward walk visits 10 and 21, and the backward
        // walk visits 23 and 22.
        if (id == stopId && !lastFirst) {
            *ended = true;
            return;
        }
        if (isFolder) {
            // The flag is shared with the nested call, so a cancel or a stop item found deep in
            // the tree also ends the loops of the folders above.
            if (CFolderContainerEx* child = m_folders.Find(id))
                filterWalk(child, marking, true, lastFirst, filter, callback, stopId, ended);
        } else {
            visitFile(id);
        }
        if (id == stopId) *ended = true;
    };
    // The lists are copied: a walk changes marks, not lists, but a copy
    // keeps the loop safe against any change.
    const std::vector<int64_t> files = index->shownFiles;
    const std::vector<int64_t> folders = index->shownFolders;
    if (lastFirst) {
        // Backward order is the exact reverse of the forward one: files from the end, then folders
        // from the end.
        for (size_t i = files.size(); i > 0 && !*ended; --i) step(files[i - 1], false);
        if (recursive)
            for (size_t i = folders.size(); i > 0 && !*ended; --i) step(folders[i - 1], true);
    } else {
        // The scope's recursion holds in this order too.
        if (recursive)
            for (size_t i = 0; i < folders.size() && !*ended; ++i) step(folders[i], true);
        for (size_t i = 0; i < files.size() && !*ended; ++i) step(files[i], false);
    }
    // Runs after a cancelled walk as well, so the files changed so far are reflected in this
    // folder and in the parents that called the walk.
    setCountsFromChildren(folder);
    const int64_t children = index->shownCount();
    uint32_t mark;
    // Unlike markFolderFull, the full mark is given here only if each shown child is fully marked:
    // 3 of 3 is full, while 2 of 3 or a single partly marked child is partly.
    if (children == 0 || (index->fullyMarked < 1 && index->partlyMarked < 1))
        mark = 0;
    else if (index->fullyMarked > 0 && index->fullyMarked == children)
        mark = kStateMarked;
    else
        mark = kStatePartlyMarked;
    setMarkBits(folder->item, mark, index->fullyMarked + index->partlyMarked > 1);
    // The folder enters or leaves the statistics only when its mark crosses zero; a change between
    // partly and full leaves them alone.
    if (marking && before == 0 && mark != 0) countInto(m_markedStats, folder->item, folder->ownId);
    if (!marking && before != 0 && mark == 0) uncountFrom(m_markedStats, folder->item, folder->ownId);
    return true;
}

// For a file key the answer tells whether the filter matched, even if the mark was already as
// wanted. For a folder, true means that the walk was started, not that a file matched. Unusable or
// empty criteria give false before anything is touched.
bool CGroupingFS::byFilter(const CItemKey& key, bool marking, bool lastFirst, const CFileFilterCriteria& criteria,
                           COperationCallback* callback)
{
    CFileFilter filter;
    if (!filter.update(criteria) || filter.isEmpty()) return false;
    if (key.isFileKey()) {
        CFileContainerEx* file = m_files.Find(key.id);
        if (file == nullptr || !filter.matchesFile(*file->item)) return false;
        CItemData* r = file->item;
        if (marking && r->markState() == 0) {
            countInto(m_markedStats, r, file->ownId);
            setMarkBits(r, kStateMarked, false);
            markPassUp(file->ownParent, 0, kStateMarked, false);
        } else if (!marking && r->markState() != 0) {
            uncountFrom(m_markedStats, r, file->ownId);
            r->state &= ~kStateMarkBits;
            unmarkPassUp(file->ownParent, kStateMarked, 0, false);
        }
        return true;
    }
    // The scope sits in bits 24 to 27, so flags of 0x02000000 give scope 2. Scope 1 walks the
    // whole tree, 2 the key folder without its subfolders, 3 the key folder with them. Other
    // values act like 3 when marking, but when unmarking they walk from the root with the key as
    // stop item.
    const uint32_t scope = (criteria.flags >> 24) & 0xF;
    CFolderContainerEx* start = findFolder(key.id);
    bool recursive = true;
    int64_t stopId = kNoItem;
    if (scope == 1) {
        start = &m_root;
    } else if (scope == 2) {
        recursive = false;
        if (start == nullptr || !start->item->isPresent()) return false;
    } else if (scope == 3) {
        if (!marking && (start == nullptr || !start->item->isPresent())) return false;
    } else if (!marking) {
        // With the root itself as stop item, a forward walk would have nothing before it, so the
        // call is refused. Backward, the walk runs through the tree without meeting that id.
        if (key.id == kRootId && !lastFirst) return false;
        stopId = key.id;
        start = &m_root;
    }
    if (start == nullptr) return false;
    const uint32_t before = start->item->markState();
    if ((marking && before == kStateMarked) || (!marking && before == 0)) return false;
    bool ended = false;
    filterWalk(start, marking, recursive, lastFirst, filter, callback, stopId, &ended);
    // The walk has settled the start folder and what lies below it; the pass carries the
    // difference to the folders above. If the mark did not change, the pass does nothing.
    const uint32_t after = start->item->markState();
    if (marking)
        markPassUp(start->ownParent, before, after, false);
    else
        unmarkPassUp(start->ownParent, before, after, false);
    return true;
}

bool CGroupingFS::markByFilter(const CItemKey& key, bool reserved, bool lastFirst, const CFileFilterCriteria& criteria,
                               COperationCallback* callback)
{
    Q_UNUSED(reserved);
    return byFilter(key, true, lastFirst, criteria, callback);
}

bool CGroupingFS::unmarkByFilter(const CItemKey& key, bool reserved, bool lastFirst,
                                 const CFileFilterCriteria& criteria, COperationCallback* callback)
{
    Q_UNUSED(reserved);
    return byFilter(key, false, lastFirst, criteria, callback);
}

// --- remark and recount ---

void CGroupingFS::remarkFolder(int64_t folderId)
{
    // Renews the marks below a marked folder, for example when its children have changed, and
    // leaves an unmarked folder alone. It does not climb, so the ancestors' counters stay as they
    // were.
    CFolderContainerEx* folder = findFolder(folderId);
    if (folder == nullptr) return;
    const uint32_t mark = folder->item->markState();
    if (mark == 0) return;
    // Clearing and uncounting come first because markFolderFull adds a folder to the statistics
    // only if it finds it without a mark. Otherwise the folder would be missing from them
    // afterwards.
    folder->item->state &= ~kStateMarkBits;
    uncountFrom(m_markedStats, folder->item, folder->ownId);
    if (mark == kStatePartlyMarked) {
        markFolderFull(folder, true, 0);
        return;
    }
    // A fully marked folder: every visible child marked again, whatever
    // the children say now; the folder is counted once.
    if (CFolderIndex* index = folder->index) {
        for (int64_t id : index->shownFolders)
            if (CFolderContainerEx* child = m_folders.Find(id)) {
                // A child that is already full would be skipped by markFolderFull, so it goes
                // through remarkFolder to reach new entries further down.
                if (child->item->markState() == kStateMarked)
                    remarkFolder(id);
                else
                    markFolderFull(child, true, 0);
            }
        for (int64_t id : index->shownFiles)
            if (CFileContainerEx* file = m_files.Find(id))
                if (file->item->markState() == 0) {
                    countInto(m_markedStats, file->item, id);
                    setMarkBits(file->item, kStateMarked, false);
                }
        setCountsFromChildren(folder);
    }
    // Read after the counters were renewed above; a folder without child lists has nothing to
    // count and gets the plain mark.
    const bool many = folder->index != nullptr && folder->index->fullyMarked + folder->index->partlyMarked > 1;
    setMarkBits(folder->item, kStateMarked, many);
    countInto(m_markedStats, folder->item, folder->ownId);
}

// Treats the marks of the files as given and derives those of the folders. Subfolders are handled
// before their parent because setCountsFromChildren reads their marks. A folder with no marked
// child below it loses its mark here.
void CGroupingFS::recountMarkedFolder(CFolderContainerEx* folder)
{
    if (CFolderIndex* index = folder->index) {
        for (int64_t id : index->shownFolders)
            if (CFolderContainerEx* child = m_folders.Find(id)) recountMarkedFolder(child);
        for (int64_t id : index->shownFiles)
            if (CFileContainerEx* file = m_files.Find(id))
                if (file->item->markState() != 0) countInto(m_markedStats, file->item, id);
        setCountsFromChildren(folder);
    }
    if (markStateFromCounts(folder) != 0) countInto(m_markedStats, folder->item, folder->ownId);
}

void CGroupingFS::recountMarked()
{
    // The recursion only adds, so the block has to start empty or the old totals would be counted
    // twice.
    m_markedStats.clear();
    recountMarkedFolder(&m_root);
}

}  // namespace file_system
