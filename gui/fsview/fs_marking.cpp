// Marks, filter evaluation and the statistics blocks of the container view.
// Every pass over the tree keeps its own stack instead of recursing, so a
// very deep tree cannot overflow the thread's stack.
#include <algorithm>

#include "gui/fsview/container_fs.h"

namespace file_system {

namespace {

// Reads a record's mark without its other state bits. The mask has to leave out kStateManyMarked,
// or the == tests against kStateMarked would fail for a folder with several marked children.
uint32_t markOf(const CItemData* record) { return record->state & kStateMarkMask; }

}  // namespace

// Fully and partly marked shown subfolders of a folder.
void CContainerFS::countFolderMarks(const CFolderIndex& index, int64_t& fully, int64_t& partly)
{
    // Adds to the two totals without resetting them, so callers start both at 0. Shown files are
    // left to the caller, and an id findFolder does not know is skipped.
    for (int64_t id : index.shownFolders)
        if (CFolderContainer* child = findFolder(id)) {
            const uint32_t m = markOf(child->item);
            fully += m == kStateMarked;
            partly += m == kStatePartlyMarked;
        }
}

// Each folder below start once, children before their parent, through the
// shown or the all-lists; the bound keeps a damaged tree from looping.
template <class Leave>
void CContainerFS::postOrder(CFolderContainer* start, bool shownLists, Leave leave)
{
    struct Frame {
        CFolderContainer* folder;
        size_t next;
    };
    std::vector<Frame> stack{{start, 0}};
    int64_t visits = 0;
    // In a sound tree each folder is reached once, so more visits than this mean a folder is
    // listed twice or sits below itself. Further children are then not entered, but the stack
    // still unwinds and leave runs for each folder already on it.
    const int64_t limit = int64_t(m_folders.Count()) + 2;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderIndex* index = frame.folder->index;
        const std::vector<int64_t>* list = index == nullptr ? nullptr
                                           : shownLists     ? &index->shownFolders
                                                            : &index->allFolders;
        if (list != nullptr && frame.next < list->size()) {
            // The position is advanced before the push, because push_back may move the stack's
            // storage and leave frame dangling. The loop therefore starts over and fetches
            // stack.back() again.
            if (CFolderContainer* child = findFolder((*list)[frame.next++]))
                if (++visits <= limit) stack.push_back({child, 0});
            continue;
        }
        // The folder is copied out because the pop destroys its frame. Since leave runs after the
        // pop, it may rewrite this folder's own lists, as recountShown does.
        CFolderContainer* folder = frame.folder;
        stack.pop_back();
        leave(folder);
    }
}

namespace {

}  // namespace

// Replaces the mark bits in the record and nothing else: the marked statistics and the parent's
// counters are up to the caller. The many flag is dropped when the mark is 0, so an unmarked
// record never carries it.
void CContainerFS::setMark(CItemData* record, uint32_t mark, bool many)
{
    record->state = (record->state & ~kStateMarkBits) | mark | (many && mark != 0 ? kStateManyMarked : 0);
}

// Derives a folder's mark from the two counters in its index, which must be up to date, and
// repairs counters that exceed the shown count. It leaves the statistics alone; callers compare
// the mark before and after to decide about them. A folder without an index or without marked
// shown children ends at 0.
uint32_t CContainerFS::recomputeMark(CFolderContainer* folder)
{
    CFolderIndex* index = folder->index;
    uint32_t mark = 0;
    bool many = false;
    if (index != nullptr && (index->fullyMarked > 0 || index->partlyMarked > 0)) {
        const int64_t shown = index->shownCount();
        if (index->fullyMarked < shown) {
            // Keeps the sum of both counters within the shown children: with 3 shown, 2 fully and
            // 2 partly marked, the partly count drops to 1.
            if (index->fullyMarked + index->partlyMarked > shown) index->partlyMarked = shown - index->fullyMarked;
            mark = kStatePartlyMarked;
        } else {
            // All shown children are fully marked, so none can be partly marked. With 3 shown and
            // a fully count of 3 or more, the counters become 3 and 0.
            index->fullyMarked = shown;
            index->partlyMarked = 0;
            mark = kStateMarked;
        }
        // Tells one marked child from several: 1 fully plus 1 partly marked gives 2 and sets the
        // flag, a single marked child does not.
        many = index->fullyMarked + index->partlyMarked > 1;
        // Counters can outlive the shown children, for instance when a list was emptied. With
        // nothing shown the branch above chose kStateMarked because 0 < 0 is false, and this takes
        // it back.
        if (shown == 0) mark = 0;
    } else if (index != nullptr) {
        index->fullyMarked = 0;
        index->partlyMarked = 0;
    }
    setMark(folder->item, mark, many);
    return mark;
}

// One climb for both directions: the child went from oldMark to newMark.
void CContainerFS::onMarked(int64_t parentId, uint32_t oldMark, uint32_t newMark)
{
    // The caller has already stored the child's new mark; only the ancestors are adjusted here.
    // Example: in a folder with 2 shown files, marking the first gives fully 1 and a partly marked
    // folder, which its own parent counts as one more partly marked child. Marking the second
    // gives fully 2, and the parent moves the folder from its partly to its fully counter.
    CFolderContainer* folder = findFolder(parentId);
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0 && folder != nullptr && oldMark != newMark;
         --steps) {
        CFolderIndex* index = folder->index;
        if (index == nullptr) return;
        const int64_t shown = index->shownCount();
        // Both steps are clamped, so the counters stay between 0 and the shown count even if a
        // change is reported for a child that is not in the shown lists.
        auto up = [shown](int64_t& counter) { counter = std::min(counter + 1, shown); };
        auto down = [](int64_t& counter) { counter = counter > 0 ? counter - 1 : 0; };
        if (oldMark == kStateMarked)
            down(index->fullyMarked);
        else if (oldMark == kStatePartlyMarked)
            down(index->partlyMarked);
        if (newMark == kStateMarked)
            up(index->fullyMarked);
        else if (newMark == kStatePartlyMarked)
            up(index->partlyMarked);
        // Has to be read before recomputeMark overwrites it. The statistics hold a folder once for
        // as long as its mark is not 0, so a change between partly and fully marked does not touch
        // them.
        const uint32_t before = markOf(folder->item);
        const uint32_t after = recomputeMark(folder);
        if (before == 0 && after != 0)
            countMarkedRecord(folder->item);
        else if (before != 0 && after == 0)
            uncountMarkedRecord(folder->item);
        // An unchanged mark means that nothing changes for the folders above, so the climb ends
        // early. The root ends it as well, before its parentId would be used.
        if (folder->item->info.id == kRootId || before == after) return;
        oldMark = before;
        newMark = after;
        folder = findFolder(folder->item->info.parentId);
    }
}

void CContainerFS::onUnmarked(int64_t parentId, uint32_t oldMark, uint32_t newMark)
{
    onMarked(parentId, oldMark, newMark);
}

// Marks one file and passes the change up to its ancestors. A file that already has a mark is left
// alone; otherwise it would be counted twice in the statistics and in its parent's counter.
void CContainerFS::markFile(CFileContainer* file)
{
    CItemData* record = file->item;
    if (markOf(record) != 0) return;
    countMarkedRecord(record);
    setMark(record, kStateMarked, false);
    onMarked(record->info.parentId, 0, kStateMarked);
}

void CContainerFS::unmarkFile(CFileContainer* file)
{
    CItemData* record = file->item;
    // Kept because setMark clears it, while the parent has to know which of its two counters to
    // lower.
    const uint32_t old = markOf(record);
    if (old == 0) return;
    uncountMarkedRecord(record);
    setMark(record, 0, false);
    onUnmarked(record->info.parentId, old, 0);
}

// The walk of a marking: enter(folder) as each folder is reached (the top
// one first, then, with recursive, each shown subfolder descend(child) lets
// in), finish(folder, index, fileStart) once its subfolders are done, with
// the first of its shown files the marking starts at (the top folder's
// start counts its shown folders, then its files; a subfolder's is 0). The
// bound keeps a damaged tree from looping.
template <class Enter, class Descend, class Finish>
void CContainerFS::markWalk(CFolderContainer* top, bool recursive, int start, Enter enter, Descend descend,
                            Finish finish)
{
    struct Frame {
        CFolderContainer* folder;
        size_t next;
        int start;
    };
    std::vector<Frame> stack;
    int64_t visits = 0;
    const int64_t limit = int64_t(m_folders.Count()) + 2;
    // A negative start is treated as 0 for the subfolder position. The unclamped value goes into
    // the frame, where it later yields the first file.
    auto reach = [&](CFolderContainer* folder, int from) {
        if (++visits > limit) return;
        enter(folder);
        stack.push_back({folder, size_t(std::max(from, 0)), from});
    };
    reach(top, start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderIndex* index = frame.folder->index;
        if (recursive && index != nullptr && frame.next < index->shownFolders.size()) {
            CFolderContainer* child = findFolder(index->shownFolders[frame.next++]);
            // reach may move the stack's storage, so frame is not used after this call. A child
            // that descend refuses is never entered, yet its mark still counts when finish totals
            // the parent.
            if (child != nullptr && descend(child)) reach(child, 0);
            continue;
        }
        CFolderContainer* folder = frame.folder;
        const int from = frame.start;
        stack.pop_back();
        // With 3 shown folders and start 5, next begins at 5, no subfolder is entered and the
        // files begin at index 2. With start 1, folders 1 and 2 are walked if recursive is set,
        // and 1 - 3 is raised to 0, so all files take part.
        const size_t fileStart =
            index == nullptr ? 0 : size_t(std::max<int64_t>(from - int64_t(index->shownFolders.size()), 0));
        finish(folder, index, fileStart);
    }
}

// Sets or clears the marks from fileStart on, but returns the number of marked files in the whole
// list. The files before fileStart keep their marks and still count, because the folder's counter
// covers all shown files.
int64_t CContainerFS::markShownFiles(const CFolderIndex& index, size_t fileStart, bool mark)
{
    int64_t marked = 0;
    for (size_t i = 0; i < index.shownFiles.size(); ++i) {
        CFileContainer* file = m_files.Find(index.shownFiles[i]);
        if (file == nullptr) continue;
        // Picks only files whose mark has to change: unmarked ones when marking, marked ones when
        // unmarking. The statistics therefore see each file once per real change.
        if (i >= fileStart && (markOf(file->item) == 0) == mark) {
            if (mark)
                countMarkedRecord(file->item);
            else
                uncountMarkedRecord(file->item);
            setMark(file->item, mark ? kStateMarked : 0, false);
        }
        marked += markOf(file->item) == kStateMarked;
    }
    return marked;
}

// Marks a folder and, with recursive, its shown subfolders, working only downwards; markItem
// passes the change on to the ancestors. A fully marked top or subfolder is skipped together with
// all that lies below it.
void CContainerFS::markFolderTree(CFolderContainer* top, bool recursive, int start)
{
    if (markOf(top->item) == kStateMarked) return;
    markWalk(
        top, recursive, start,
        [&](CFolderContainer* folder) {
            // A partly marked folder is already in the statistics and must not be counted again.
            if (markOf(folder->item) == 0) countMarkedRecord(folder->item);
        },
        [&](CFolderContainer* child) { return markOf(child->item) != kStateMarked; },
        [&](CFolderContainer* folder, CFolderIndex* index, size_t fileStart) {
            int64_t fully = 0, partly = 0;
            if (index != nullptr) {
                countFolderMarks(*index, fully, partly);
                fully += markShownFiles(*index, fileStart, true);
                index->setMarkCounts(fully, partly);
            }
            // The folder becomes fully marked whatever the counters say, so also when it is empty
            // or when start left out some children. The counters just stored still describe the
            // real marks of the children.
            setMark(folder->item, kStateMarked, fully + partly > 1);
        });
}

// Takes each folder out of the statistics on the way down and puts it back on the way up if marked
// children remain. Example: a folder with one marked subfolder and 2 marked files, unmarked
// without recursive, loses both file marks, keeps fully at 1 of 3 shown and is counted again as
// partly marked.
void CContainerFS::unmarkFolderTree(CFolderContainer* top, bool recursive, int start)
{
    if (markOf(top->item) == 0) return;
    markWalk(
        top, recursive, start,
        [&](CFolderContainer* folder) {
            uncountMarkedRecord(folder->item);
            setMark(folder->item, 0, false);
        },
        [&](CFolderContainer* child) { return markOf(child->item) != 0; },
        [&](CFolderContainer* folder, CFolderIndex* index, size_t fileStart) {
            if (index == nullptr) return;
            int64_t fully = 0, partly = 0;
            countFolderMarks(*index, fully, partly);
            fully += markShownFiles(*index, fileStart, false);
            index->setMarkCounts(fully, partly);
            // Children left marked (not recursive) keep the folder partly marked.
            if (recomputeMark(folder) != 0) countMarkedRecord(folder->item);
        });
}

// Entry point for marking by key. A file updates its ancestors through markFile; for a folder the
// subtree is marked first and then the change of the top folder climbs once, instead of one climb
// per item below it.
void CContainerFS::markItem(const CItemKey& key, bool recursive, int start)
{
    if (key.isFileKey()) {
        if (CFileContainer* file = m_files.Find(key.id)) markFile(file);
        return;
    }
    CFolderContainer* folder = findFolder(key.id);
    if (folder == nullptr || markOf(folder->item) == kStateMarked) return;
    // Read before markFolderTree replaces the mark, since onMarked needs both the old and the new
    // one to move the folder between the parent's counters.
    const uint32_t old = markOf(folder->item);
    markFolderTree(folder, recursive, start);
    if (folder->item->info.id != kRootId) onMarked(folder->item->info.parentId, old, markOf(folder->item));
}

void CContainerFS::unmarkItem(const CItemKey& key, bool recursive, int start)
{
    if (key.isFileKey()) {
        if (CFileContainer* file = m_files.Find(key.id)) unmarkFile(file);
        return;
    }
    CFolderContainer* folder = findFolder(key.id);
    if (folder == nullptr || markOf(folder->item) == 0) return;
    const uint32_t old = markOf(folder->item);
    unmarkFolderTree(folder, recursive, start);
    // The new mark is read from the record and need not be 0: children that stayed marked keep the
    // folder marked. If old and new are equal, the climb ends at once.
    if (folder->item->info.id != kRootId) onUnmarked(folder->item->info.parentId, old, markOf(folder->item));
}

// Brings the marks below a marked folder in line with what is shown now. The unmark step is needed
// because markItem returns at once for a fully marked folder and would miss children that are
// still unmarked. A partly marked folder ends up fully marked; an unmarked one is left alone.
void CContainerFS::remarkFolder(int64_t folderId)
{
    CFolderContainer* folder = findFolder(folderId);
    if (folder == nullptr || markOf(folder->item) == 0) return;
    unmarkItem(CItemKey(folderId, 1), true, 0);
    markItem(CItemKey(folderId, 1), true, 0);
}

// Marks or unmarks the shown files that match the filter. File marks are set directly, without a
// climb for each file; every folder is recounted from its children when the walk leaves it. Only
// start's own ancestors remain, and the caller updates those with onMarked or onUnmarked. Returns
// false if the callback or stopAt ended the walk early.
bool CContainerFS::filterWalk(CFolderContainer* start, bool marking, bool recursive, bool reverse,
                              const CFileFilter& filter, COperationCallback* callback, const CItemKey* stopAt)
{
    struct Frame {
        CFolderContainer* folder;
        size_t position;
        bool recursive;
        uint32_t oldMark;
    };
    bool stopped = false;
    std::vector<Frame> stack;
    // Leaves out subfolders where nothing can change: fully marked ones when marking, unmarked
    // ones when unmarking. The folder kMetafilesId is left out in both cases. The start folder is
    // not tested here.
    auto skip = [marking](CFolderContainer* folder) {
        const uint32_t m = markOf(folder->item);
        return folder->item->info.id == kMetafilesId || (marking ? m == kStateMarked : m == 0);
    };
    int64_t visits = 0;
    const int64_t limit = int64_t(m_folders.Count()) + 2;
    auto enter = [&](CFolderContainer* folder, bool deep) {
        if (++visits > limit) return;
        // The mark on entry is remembered, so that on leaving it is clear whether the folder has
        // to enter or leave the statistics.
        stack.push_back({folder, 0, deep, markOf(folder->item)});
    };
    enter(start, recursive);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderIndex* index = frame.folder->index;
        // Without recursion the subfolders take up no positions, so the walk covers the files
        // alone.
        const size_t folders = index != nullptr && frame.recursive ? index->shownFolders.size() : 0;
        const size_t files = index != nullptr ? index->shownFiles.size() : 0;
        // Once stopped, no further child is looked at, but the open folders are still left one by
        // one. Otherwise their counters and marks would miss the files changed before the stop.
        if (!stopped && frame.position < folders + files) {
            // Forward: subfolders, then files; reverse: files from the last,
            // then subfolders from the last.
            const size_t p = frame.position++;
            // With 2 folders and 3 files, forward positions 0 to 4 give folders 0, 1 and files 0,
            // 1, 2. In reverse they give files 2, 1, 0 and then folders 1, 0: position 3 yields 2
            // - 1 - (3 - 3) = 1.
            bool isFolder;
            int64_t id;
            if (!reverse) {
                isFolder = p < folders;
                id = isFolder ? index->shownFolders[p] : index->shownFiles[p - folders];
            } else {
                isFolder = p >= files;
                id = isFolder ? index->shownFolders[folders - 1 - (p - files)] : index->shownFiles[files - 1 - p];
            }
            if (callback != nullptr && callback->isCanceled()) {
                stopped = true;
                continue;
            }
            // The item itself is not touched. The kind is compared along with the id, because a
            // file and a folder may have the same number.
            if (stopAt != nullptr && stopAt->id == id && stopAt->isFolderKey() == isFolder) {
                stopped = true;
                continue;
            }
            if (isFolder) {
                CFolderContainer* child = findFolder(id);
                // Only the start folder can be non-recursive; whatever is entered below it is
                // walked in full.
                if (child != nullptr && !skip(child)) enter(child, true);
                continue;
            }
            CFileContainer* file = m_files.Find(id);
            if (file == nullptr) continue;
            CItemData* record = file->item;
            if (marking) {
                if ((record->info.attributes & kAttrMetafile) == 0 && markOf(record) == 0 &&
                    filter.matchesFile(*record)) {
                    countMarkedRecord(record);
                    setMark(record, kStateMarked, false);
                }
            } else if (markOf(record) != 0 && filter.matchesFile(*record)) {
                uncountMarkedRecord(record);
                setMark(record, 0, false);
            }
            continue;
        }
        CFolderContainer* folder = frame.folder;
        const uint32_t before = frame.oldMark;
        stack.pop_back();
        int64_t fully = 0, partly = 0, shown = 0;
        if (index != nullptr) {
            countFolderMarks(*index, fully, partly);
            for (int64_t id : index->shownFiles)
                if (CFileContainer* file = m_files.Find(id)) fully += markOf(file->item) == kStateMarked;
            shown = index->shownCount();
            index->setMarkCounts(fully, partly);
        }
        uint32_t mark = 0;
        // Fully marked needs every shown child to be fully marked: 4 of 4 qualifies, while 3 fully
        // and 1 partly marked of 4 give a partly marked folder. With nothing shown the mark is 0.
        if (fully > 0 && fully == shown)
            mark = kStateMarked;
        else if (fully + partly > 0 && shown > 0)
            mark = kStatePartlyMarked;
        setMark(folder->item, mark, fully + partly > 1);
        if (before == 0 && mark != 0)
            countMarkedRecord(folder->item);
        else if (before != 0 && mark == 0)
            uncountMarkedRecord(folder->item);
    }
    return !stopped;
}

namespace {

// The scope is held in bits 24 to 27 of the flags, so flags of 0x02000000 give 2.
uint32_t scopeOf(const CFileFilterCriteria& criteria) { return (criteria.flags >> 24) & 0xF; }

}  // namespace

// Returns false if the file is unknown or already has the wanted mark. True means the filter was
// asked, not that the file matched.
bool CContainerFS::markFileByFilter(int64_t id, const CFileFilter& filter, bool mark)
{
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr || markOf(file->item) == (mark ? kStateMarked : 0)) return false;
    if (filter.matchesFile(*file->item)) {
        if (mark)
            markFile(file);
        else
            unmarkFile(file);
    }
    return true;
}

bool CContainerFS::markByFilter(const CItemKey& key, bool recursive, bool lastFirst,
                                const CFileFilterCriteria& criteria, COperationCallback* callback)
{
    Q_UNUSED(recursive);
    CFileFilter filter;
    if (!filter.update(criteria) || filter.isEmpty()) return false;
    if (key.isFileKey()) return markFileByFilter(key.id, filter, true);
    CFolderContainer* start = nullptr;
    bool deep = true;
    // Scope 1 walks the whole tree, scope 2 just the shown files in the folder that holds the
    // key's item, and any other value the key's folder with everything below it.
    switch (scopeOf(criteria)) {
    case 1:
        start = &m_root;
        break;
    case 2: {
        CCommonFile ref;
        if (!itemRef(key.id, &ref)) return false;
        start = findFolder(ref.parentItemId());
        deep = false;
        break;
    }
    default:
        start = findFolder(key.id);
        break;
    }
    if (start == nullptr || markOf(start->item) == kStateMarked) return false;
    const uint32_t old = markOf(start->item);
    filterWalk(start, true, deep, lastFirst, filter, callback, nullptr);
    if (start->item->info.id != kRootId) onMarked(start->item->info.parentId, old, markOf(start->item));
    return true;
}

bool CContainerFS::unmarkByFilter(const CItemKey& key, bool recursive, bool lastFirst,
                                  const CFileFilterCriteria& criteria, COperationCallback* callback)
{
    Q_UNUSED(recursive);
    CFileFilter filter;
    if (!filter.update(criteria) || filter.isEmpty()) return false;
    if (key.isFileKey()) return markFileByFilter(key.id, filter, false);
    CFolderContainer* start = nullptr;
    bool deep = true;
    const CItemKey* stopAt = nullptr;
    const uint32_t scope = scopeOf(criteria);
    if (scope == 1) {
        start = &m_root;
    } else if (scope == 2 || scope == 3) {
        CCommonFile ref;
        // The root is accepted even if folderRef yields nothing for it.
        if (!folderRef(key.id, &ref) && key.id != kRootId) return false;
        start = findFolder(key.id);
        deep = scope == 3;
    } else {
        // In this scope the walk starts at the root and ends when it reaches the key's item. Going
        // forward nothing comes before the root, so there is nothing to do. In reverse the root is
        // never met as a child, so the whole tree is walked.
        if (key.id == kRootId && !lastFirst) return true;
        start = &m_root;
        stopAt = &key;
    }
    if (start == nullptr || markOf(start->item) == 0) return false;
    const uint32_t old = markOf(start->item);
    filterWalk(start, false, deep, lastFirst, filter, callback, stopAt);
    if (start->item->info.id != kRootId) onUnmarked(start->item->info.parentId, old, markOf(start->item));
    return true;
}

// Rebuilds the marked statistics, both counters and all folder marks from the file marks alone.
// Children are left before their parent, so countFolderMarks reads marks that are already renewed.
// Only items in the shown lists are reached, so those lists must be correct first.
void CContainerFS::recountMarked()
{
    m_markedStats.clear();
    postOrder(&m_root, true, [this](CFolderContainer* folder) {
        if (CFolderIndex* index = folder->index) {
            int64_t fully = 0, partly = 0;
            countFolderMarks(*index, fully, partly);
            for (int64_t id : index->shownFiles)
                if (CFileContainer* file = m_files.Find(id))
                    if (markOf(file->item) == kStateMarked) {
                        ++fully;
                        countMarkedRecord(file->item);
                    }
            index->setMarkCounts(fully, partly);
        }
        if (recomputeMark(folder) != 0) countMarkedRecord(folder->item);
    });
}

// Rebuilds the shown lists and the filtered statistics from the filter states stored in the
// records. The walk uses the all-lists, because the shown lists are being replaced, and settles
// children first, because a parent is shown if any child is.
void CContainerFS::recountShown()
{
    m_filteredStats.clear();
    const bool empty = m_filter.isEmpty();
    postOrder(&m_root, false, [this, empty](CFolderContainer* folder) {
        CFolderIndex* index = folder->index;
        CItemData* record = folder->item;
        if (index != nullptr && !index->empty()) {
            // The lists are refilled in the order of the all-lists, so an earlier display order no
            // longer holds.
            record->state &= ~kStateListOrder;
            index->shownFolders.clear();
            index->shownFiles.clear();
            for (int64_t id : index->allFolders)
                if (CFolderContainer* child = findFolder(id))
                    if ((child->item->state & kStateFilterMask) == kStateShown) index->shownFolders.push_back(id);
            for (int64_t id : index->allFiles)
                if (CFileContainer* file = m_files.Find(id))
                    if ((file->item->state & kStateFilterMask) == kStateShown) {
                        index->shownFiles.push_back(id);
                        m_filteredStats.count(*file->item);
                    }
            // Without a filter every folder stays shown, empty or not.
            const bool shown = empty || index->shownCount() > 0 || m_filter.matchesFolder(*record, 0);
            record->state = (record->state & ~kStateFilterMask) | (shown ? kStateShown : kStateHidden);
        }
        if (record->info.id != kRootId && (record->state & kStateFilterMask) == kStateShown)
            m_filteredStats.count(*record);
    });
    // The root stays shown even when the filter lets nothing below it through.
    m_rootRecord->state = (m_rootRecord->state & ~kStateFilterMask) | kStateShown;
}

// --- filter evaluation ---

bool CContainerFS::applyFilter(const CFileFilterCriteria& criteria) { return applyFilterAt(criteria, nullptr); }

// Stores a result and keeps m_pendingCount equal to the number of records with the pending bit, so
// a repeated pending is not counted twice. Pending leaves the filter bits as they are; a final
// result replaces them and clears the pending bit.
void CContainerFS::storeFilterResult(CFolderContainer* folder, uint32_t result)
{
    CItemData* record = folder->item;
    if (result == kStatePending) {
        if ((record->state & kStatePending) == 0) ++m_pendingCount;
        record->state |= kStatePending;
        return;
    }
    if ((record->state & kStatePending) != 0 && m_pendingCount > 0) --m_pendingCount;
    record->state = (record->state & ~(kStateFilterMask | kStatePending)) | result;
}

// Gives one answer for all versions of a group: shown if any member is shown, or is undecided and
// matches the filter. Otherwise it is pending while the primary has children, and hidden if it has
// none. It never returns 0.
uint32_t CContainerFS::groupResult(const CVersionGroup& group)
{
    CFolderContainer* primary = nullptr;
    for (int64_t id : group.members) {
        CFolderContainer* member = findFolder(id);
        if (member == nullptr) continue;
        const uint32_t state = member->item->state & kStateFilterMask;
        if (state == kStateShown) return kStateShown;
        if (state == 0 && m_filter.matchesFolder(*member->item, member->shownCount())) return kStateShown;
        if ((member->item->state & kStatePrimary) != 0) primary = member;
    }
    if (primary == nullptr) primary = findFolder(group.primary);
    if (primary != nullptr && primary->hasChildren()) return kStatePending;
    return kStateHidden;
}

// Matches a version's result with its group and hands it to the other members. The folder's own
// result is only returned; the caller stores it. Without a group the result passes through
// unchanged.
uint32_t CContainerFS::settleVersion(CFolderContainer* folder, uint32_t result)
{
    const int64_t* base = m_versionMembers.Find(folder->item->info.id);
    CVersionGroup* group = base != nullptr ? m_versionGroups.Find(*base) : nullptr;
    if (group == nullptr) return result;
    const bool isPrimary = (folder->item->state & kStatePrimary) != 0;
    if (result != kStateShown) {
        uint32_t replaced = groupResult(*group);
        // A primary's own subtree has just been evaluated, so it may stay pending only if that
        // evaluation was itself pending. If it came out hidden while the group says pending, it
        // becomes hidden.
        if (isPrimary && replaced != kStateShown && replaced != kStateHidden &&
            !(result == kStatePending && replaced == kStatePending))
            replaced = kStateHidden;
        result = replaced == 0 ? kStateHidden : replaced;
    }
    CFolderContainer* groupPrimary = findFolder(group->primary);
    const bool primaryEmpty = groupPrimary == nullptr || !groupPrimary->hasChildren();
    for (int64_t id : group->members) {
        CFolderContainer* member = findFolder(id);
        if (member == nullptr || member == folder) continue;
        // Another version must not decide for a primary that has children, because the primary has
        // its own subtree to judge by. Its filter bits go back to 0, since evaluateFolder enters
        // only folders without a result.
        if ((member->item->state & kStatePrimary) != 0 && !isPrimary && !primaryEmpty) {
            member->item->state &= ~kStateFilterMask;
            continue;
        }
        storeFilterResult(member, result);
    }
    return result;
}

uint32_t CContainerFS::evaluateFolder(CFolderContainer* top)
{
    // Post-order over the all-lists; each folder's result is stored in its
    // state, where its parent reads it.
    struct Frame {
        CFolderContainer* folder;
        size_t next;
    };
    auto resultOf = [](const CItemData* record) -> uint32_t {
        if ((record->state & kStatePending) != 0) return kStatePending;
        return record->state & kStateFilterMask;
    };
    std::vector<Frame> stack;
    int64_t visits = 0;
    const int64_t limit = int64_t(m_folders.Count()) + 2;
    auto enter = [&](CFolderContainer* folder) -> bool {
        CItemData* record = folder->item;
        if (++visits > limit) return false;
        // A result that is already there, perhaps handed over by another version of the group, is
        // kept, and the subtree is not walked.
        if (resultOf(record) != 0) return false;
        // A version that is not the primary takes the answer of its group, and its own children
        // are not evaluated at this point.
        if (record->isVersion() && (record->state & kStatePrimary) == 0) {
            const int64_t* base = m_versionMembers.Find(record->info.id);
            const CVersionGroup* group = base != nullptr ? m_versionGroups.Find(*base) : nullptr;
            if (group != nullptr) {
                const uint32_t r = groupResult(*group);
                storeFilterResult(folder, r == 0 ? kStateHidden : r);
                return false;
            }
        }
        record->state &= ~kStateListOrder;
        if (folder->index != nullptr) {
            folder->index->shownFiles.clear();
            folder->index->shownFolders.clear();
            folder->index->setMarkCounts(0, 0);
        }
        stack.push_back({folder, 0});
        return true;
    };
    // If the top is refused, its stored result is the answer.
    if (!enter(top)) return resultOf(top->item);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        CFolderIndex* index = frame.folder->index;
        if (index != nullptr && frame.next < index->allFolders.size()) {
            if (CFolderContainer* child = findFolder(index->allFolders[frame.next++])) enter(child);
            continue;
        }
        CFolderContainer* folder = frame.folder;
        stack.pop_back();
        bool pendingChild = false;
        if (index != nullptr) {
            for (int64_t id : index->allFolders) {
                CFolderContainer* child = findFolder(id);
                if (child == nullptr) continue;
                const uint32_t r = resultOf(child->item);
                if (r == kStatePending) {
                    // A pending child goes into neither the shown list nor the statistics;
                    // reevaluatePass adds it if it turns out to be shown.
                    pendingChild = true;
                } else if (r == kStateShown) {
                    m_filteredStats.count(*child->item);
                    index->shownFolders.push_back(id);
                } else if (markOf(child->item) != 0) {
                    // Hidden items lose their mark here without any change to the marked
                    // statistics, which applyFilterAt rebuilds at the end.
                    setMark(child->item, 0, false);
                }
            }
            for (int64_t id : index->allFiles) {
                CFileContainer* file = m_files.Find(id);
                if (file == nullptr) continue;
                CItemData* record = file->item;
                if (m_filter.matchesFile(*record)) {
                    record->state = (record->state & ~kStateFilterMask) | kStateShown;
                    m_filteredStats.count(*record);
                    index->shownFiles.push_back(id);
                } else {
                    record->state = (record->state & ~kStateFilterMask) | kStateHidden;
                    setMark(record, 0, false);
                }
            }
        }
        const int64_t shown = folder->shownCount();
        // One shown child is enough: if a folder's files all fail but a subfolder holds a match,
        // shown is 1 and the folder is shown. With nothing shown and no match of its own, a
        // pending child makes the folder pending too.
        uint32_t result = shown > 0 || m_filter.matchesFolder(*folder->item, shown) ? kStateShown
                          : pendingChild                                            ? kStatePending
                                                                                    : kStateHidden;
        if (folder->item->isVersion()) result = settleVersion(folder, result);
        storeFilterResult(folder, result);
    }
    return resultOf(top->item);
}

// Settles pending folders from the bottom up: each parent turns its pending children into shown or
// hidden, then its own state is reconsidered. The number settled goes into changes, which tells
// applyFilterAt whether another pass is worthwhile.
void CContainerFS::reevaluatePass(int64_t* changes)
{
    postOrder(&m_root, false, [this, changes](CFolderContainer* folder) {
        CFolderIndex* index = folder->index;
        if (index == nullptr) return;
        bool considered = false, allShown = true;
        for (int64_t id : index->allFolders) {
            CFolderContainer* child = findFolder(id);
            if (child == nullptr || (child->item->state & kStatePending) == 0) continue;
            considered = true;
            uint32_t state = child->item->state & kStateFilterMask;
            // A pending child with no filter bits has found nothing to show, so it counts as
            // hidden.
            if (state == 0) state = kStateHidden;
            ++*changes;
            storeFilterResult(child, state);
            if (state == kStateShown) {
                m_filteredStats.count(*child->item);
                if (std::find(index->shownFolders.begin(), index->shownFolders.end(), id) == index->shownFolders.end())
                    index->shownFolders.push_back(id);
                folder->item->state &= ~kStateListOrder;
            } else {
                allShown = false;
                setMark(child->item, 0, false);
            }
        }
        const uint32_t current = folder->item->state & kStateFilterMask;
        if (current == kStateShown || folder->item->info.id == kRootId) return;
        uint32_t next = current;
        if (!considered)
            next = (folder->item->state & kStatePending) != 0 ? current : kStateHidden;
        else if (folder->shownCount() > 0)
            next = kStateShown;
        else if (allShown)
            next = kStateHidden;
        if (next != current && next != 0) {
            if (folder->item->isVersion()) next = settleVersion(folder, next);
            storeFilterResult(folder, next);
        }
    });
}

bool CContainerFS::applyFilterAt(const CFileFilterCriteria& criteria, const CDateTimeValue* now)
{
    m_pendingCount = 0;
    bool changed = false;
    if (!m_filter.update(criteria, &changed, now)) return false;
    // With unchanged criteria the stored states and lists still hold, so the tree is not walked.
    if (!changed) return true;
    intptr_t position = kHashMapStart;
    if (m_filter.isEmpty()) {
        m_filteredStats = m_wholeStats;
        if (m_files.Count() > 0)
            while (CFileContainer* file = m_files.Next(position, nullptr))
                file->item->state = (file->item->state & ~(kStateFilterMask | kStatePending)) | kStateShown;
        position = kHashMapStart;
        auto show = [](CFolderContainer* folder) {
            folder->item->state =
                (folder->item->state & ~(kStateFilterMask | kStatePending | kStateListOrder)) | kStateShown;
            if (folder->index != nullptr) folder->index->showAll();
        };
        if (m_folders.Count() > 0)
            while (CFolderContainer* folder = m_folders.Next(position, nullptr)) show(folder);
        show(&m_root);
        recountMarked();
        return true;
    }
    m_filteredStats.clear();
    // The states must go back to 0 first, since evaluateFolder skips a folder that has a result.
    // Files need no reset; their state is overwritten when their folder is left.
    auto reset = [](CFolderContainer* folder) { folder->item->state &= ~(kStateFilterMask | kStatePending); };
    if (m_folders.Count() > 0)
        while (CFolderContainer* folder = m_folders.Next(position, nullptr)) reset(folder);
    reset(&m_root);
    evaluateFolder(&m_root);
    if (m_versionGroups.Count() > 0 || m_pendingCount > 0) {
        int64_t changes = 1;
        // Versions can make one another pending, so passes repeat until nothing is pending or a
        // pass settles nothing. The fixed limit guarantees an end even if results keep changing.
        for (int pass = 0; pass < 1000 && changes > 0 && m_pendingCount > 0; ++pass) {
            changes = 0;
            reevaluatePass(&changes);
        }
        position = kHashMapStart;
        if (m_folders.Count() > 0)
            while (CFolderContainer* folder = m_folders.Next(position, nullptr))
                if ((folder->item->state & kStatePending) != 0) {
                    // What the passes could not settle is hidden, and its mark goes with it.
                    storeFilterResult(folder, kStateHidden);
                    setMark(folder->item, 0, false);
                }
        m_rootRecord->state &= ~(kStatePending | kStateFilterMask);
        int64_t changes2 = 0;
        // With the leftovers settled, this pass mainly reaches folders whose filter bits are still
        // 0, such as those below a version that was not entered, and turns them to hidden.
        reevaluatePass(&changes2);
    }
    m_pendingCount = 0;
    m_rootRecord->state = (m_rootRecord->state & ~(kStateFilterMask | kStatePending)) | kStateShown;
    // The shown lists and marks are rebuilt from the stored states, so the
    // blocks and the folder marks agree whatever order the passes took.
    recountShown();
    // Has to follow recountShown, because it walks the shown lists and counts only the marked
    // files in them.
    recountMarked();
    return true;
}

}  // namespace file_system
