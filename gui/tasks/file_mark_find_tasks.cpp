/*
 * Marks or unmarks items of a file view, and searches the view for items that match a filter, both
 * as drive tasks. A mark task works either on a given list of items or on a folder with a filter.
 * A find task walks folders in the chosen direction, tests the items one by one and signals each
 * match. Its cursor, which can come from the request, records the last match, so a later search
 * can go on from there. The view's lock is taken for short reads only and is not held while an
 * item is tested or a signal is sent.
 */
#include "gui/tasks/file_mark_find_tasks.h"

#include <QMetaType>

#include <set>
#include <utility>
#include <vector>

#include "gui/app/log_front_end.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"

using namespace file_system;

namespace {

constexpr uint32_t kLookAtFiles = 1;
constexpr uint32_t kLookAtFolders = 2;

uint32_t scopeOf(const CFileFilterCriteria& criteria) { return (criteria.flags >> kFindScopeShift) & kFindScopeMask; }

// The signals of the find task carry this type from the task thread to other threads; Qt can queue
// such an argument only when its type is registered.
void registerItemType() { qRegisterMetaType<CCommonFile>("file_system::CCommonFile"); }

}  // namespace

CFileMarkTask::CFileMarkTask(const SFileMarkRequest& request, bool mark, QWidget* parentWidget)
    : CDriveTask(parentWidget),
      m_view(request.view),
      m_criteria(request.criteria),
      m_down(request.down),
      m_startFolder(request.startFolder),
      m_mark(mark)
{
}

CFileMarkTask::CFileMarkTask(const ViewPtr& view, const QList<CItemKey>& items, bool mark, QWidget* parentWidget)
    : CDriveTask(parentWidget), m_view(view), m_mark(mark), m_items(items)
{
}

bool CFileMarkTask::prepare()
{
    if (m_view.isNull()) return false;
    // An explicit item list needs neither a start folder nor a scope.
    if (!m_items.isEmpty()) return true;
    // Scope 1 replaces the requested folder by the root, 2 keeps to the folder itself, 3 and 4
    // include what lies below it; any other value leaves the request as it was.
    switch (scopeOf(m_criteria)) {
    case 1:
        m_startFolder = CItemKey(m_view->rootIdLocked(), 1);
        break;
    case 2:
        m_recursive = false;
        break;
    case 3:
    case 4:
        m_recursive = true;
        break;
    default:
        break;
    }
    return m_startFolder.isValid();
}

bool CFileMarkTask::execute()
{
    bool result = false;
    if (prepare()) {
        showWaitDialog(tr("Marking"), 5);
        if (!m_items.isEmpty()) {
            for (const CItemKey& key : m_items) {
                if (m_mark)
                    m_view->markItemLocked(key, true, 0);
                else
                    m_view->unmarkItemLocked(key, true, 0);
            }
            // A list counts as a success whatever state its items were in before.
            result = true;
        } else if (m_mark) {
            result = m_view->markByFilterLocked(m_startFolder, m_recursive, m_down, m_criteria, this);
        } else {
            result = m_view->unmarkByFilterLocked(m_startFolder, m_recursive, m_down, m_criteria, this);
        }
        hideWaitDialog();
    }
    if (!result) logMessage(4, tr("No specified files found."));
    // False makes run() set the failed flag, so the task ends with taskFailed unless it was
    // cancelled.
    return result;
}

CFindFileTask::CFindFileTask(const SFindFileRequest& request, uint32_t findAll, bool markFound, QWidget* parentWidget)
    : CDriveTask(parentWidget),
      m_view(request.view),
      m_criteria(request.criteria),
      m_down(request.direction != 0),
      m_findAll(findAll),
      m_lookAt(request.searchKind == SFindFileRequest::kSearchFiles     ? kLookAtFiles
               : request.searchKind == SFindFileRequest::kSearchFolders ? kLookAtFolders
                                                                        : kLookAtFiles | kLookAtFolders),
      m_cursor(request.cursor),
      m_sortMode(request.sortKey),
      m_markFound(markFound)
{
    registerItemType();
    if (IRInterface* object = request.driveObject.get()) {
        // attach takes over a reference without adding one, so one is added first; the request
        // keeps its own.
        object->AddRefInterface(object);
        m_driveObject.attach(object);
    }
    // With 100 steps the poller reports at each whole percent instead of the default 300 steps.
    setProgressSteps(100);
}

CFindFileTask::~CFindFileTask() = default;

bool CFindFileTask::prepare()
{
    if (m_view.isNull() || !m_driveObject) return false;
    // A request without a cursor gets a fresh one, so the code below can write to it without a
    // null test.
    if (!m_cursor) m_cursor = std::make_shared<SFindFileContext>();
    m_filter.update(m_criteria);
    QString name;
    driveDisplayName(CDriveHandle::fromObject(m_driveObject.get()), name);
    m_driveName = name;
    // The total counts only the kinds looked for: with 1000 items, 200 of them folders, a search
    // for files expects 800. It is the divisor of the progress.
    int64_t total = m_view->itemCountLocked();
    if ((m_lookAt & kLookAtFolders) == 0) total -= m_view->folderCountLocked();
    if ((m_lookAt & kLookAtFiles) == 0) total -= m_view->fileCountLocked();
    m_total = total > 0 ? uint64_t(total) : 0;
    m_findAllByCriteria = (m_criteria.flags & kFindAllMatches) != 0;
    return true;
}

bool CFindFileTask::execute()
{
    if (!prepare()) return false;
    showWaitDialog(tr("Searching"), 6);
    const bool result = search();
    if (result)
        logMessage(1, tr("Search has been finished."));
    else
        logMessage(4, tr("No specified files found."));
    // The drive is given back when the search ends, not only when the task object is destroyed.
    m_driveObject.reset();
    if (!result && m_findAll == 0) emit fileNotFound();
    hideWaitDialog();
    return result;
}

bool CFindFileTask::examine(const CCommonFile& item, bool counted)
{
    if (!item.isPresent()) return false;
    // An item met a second time after a sort is tested again but neither counted nor announced.
    // The pause point is here because the callers hold no view lock at this moment, so a paused
    // search does not block the view.
    if (!counted) {
        ++m_processed;
        emit fileProcessed(item);
        waitIfPaused();
    }
    return item.matchesFilter(m_filter);
}

bool CFindFileTask::limitReached(bool emitSignal)
{
    // When a single item is sought the first match is already the limit, and no limit signal is
    // due.
    if (m_findAll == 0) return true;
    if (m_found.load() < kFindLimit) return false;
    if (emitSignal) emit searchLimitReached();
    return true;
}

bool CFindFileTask::accept(const CCommonFile& item)
{
    ++m_found;
    if (m_markFound) m_view->markItemLocked(item.key(), true, 0);
    emit fileFound(item);
    const bool limit = limitReached(true);
    // True tells the caller to stop. Without the find-all flag each match stops the search, and
    // the cursor, which callers store before this call, marks where the next one goes on.
    return !m_findAllByCriteria || limit;
}

bool CFindFileTask::childAt(const CCommonFile& folder, int64_t index, CCommonFile* child)
{
    CriticalSection& lock = m_view->lock();
    // The key at the index and the item behind it are read under one lock, so the list cannot
    // change between the two reads.
    lock.lock();
    bool ok = false;
    if (folder.isViewRoot()) {
        ok = m_view->folderRef(folder.visibleFolderIdAt(index), child);
    } else {
        const CItemKey key = folder.childKeyAt(index);
        ok = key.isFolderKey() ? m_view->folderRef(key.id, child) : m_view->fileRef(key.id, child);
    }
    lock.unlock();
    return ok;
}

// Tests the children of one folder from the position after `from`, or from the first in the search
// direction when it is negative. True means that the search must stop; false also covers a folder
// whose matches were all reported while the search goes on.
bool CFindFileTask::searchChildren(int64_t folderId, int64_t from)
{
    CCommonFile folder;
    if (!m_view->folderRefLocked(folderId, &folder) || !folder.isPresent()) return false;
    CriticalSection& lock = m_view->lock();
    lock.lock();
    const int64_t children = folder.childCount();
    // Folders come before files, so leaving out a kind cuts one end of the range. With 3 folders
    // and 7 files, a search for files covers 3 to 9 and one for folders 0 to 2.
    const int64_t low = (m_lookAt & kLookAtFolders) != 0 ? 0 : folder.visibleFolderCount();
    const int64_t high = children - ((m_lookAt & kLookAtFiles) != 0 ? 0 : folder.visibleFileCount());
    lock.unlock();
    if (children == 0 || high <= 0) return false;
    const int64_t step = m_down ? 1 : -1;
    // With 10 children in range a new search starts at 0 downwards and at 9 upwards; after a match
    // at 4 it goes on at 5 or 3.
    int64_t k = from < 0 ? (m_down ? low : high - 1) : from + step;
    bool sorted = false;
    // The items looked at before the folder was sorted: the look again in
    // the sorted order tests them once more but counts them only once.
    std::set<std::pair<int64_t, int>> seen;
    for (;;) {
        int64_t match = -1;
        CCommonFile item;
        for (int64_t at = k; at >= low && at < high; at += step) {
            if (isCanceled()) return false;
            CCommonFile child;
            // A child that cannot be resolved is passed over and does not end the search.
            if (!childAt(folder, at, &child)) continue;
            const CItemKey key = child.key();
            const bool counted = sorted && seen.count({key.id, key.kind}) != 0;
            if (!sorted) seen.insert({key.id, key.kind});
            if (examine(child, counted)) {
                match = at;
                item = child;
                break;
            }
        }
        if (match < 0) return false;
        // The children are visited in the order the list shows them: sort
        // the folder once by the list's mode and look again from k.
        if (!sorted && folder.childSortKey() != m_sortMode) {
            // The flag allows one sort per call, so the loop ends even if the folder's key still
            // differs afterwards. A folder without a match never gets here and is not sorted. k
            // stays unchanged, because the match found may now be at another index.
            sorted = true;
            lock.lock();
            folder.sortChildren(m_sortMode, false);
            lock.unlock();
            continue;
        }
        m_cursor->folderId = folderId;
        m_cursor->itemIndex = static_cast<int32_t>(match);
        if (accept(item)) return true;
        // Reached only when the search goes on: the next look starts just past this match.
        k = match + step;
    }
}

bool CFindFileTask::searchSubtree(int64_t folderId)
{
    // Depth first, without recursion: a folder's children, then each of its
    // visible subfolders as a subtree, in the direction of the search.
    struct Frame {
        int64_t folder;
        int64_t next;
        int64_t count;
    };
    std::vector<Frame> stack;
    // Searches the folder's own children first and then pushes a frame for its subfolders; true
    // means that the whole search stops.
    auto enter = [&](int64_t id) {
        if (isCanceled()) return false;
        if (searchChildren(id, -1)) return true;
        CCommonFile ref;
        int64_t count = 0;
        if (m_view->folderRefLocked(id, &ref)) {
            CriticalSection& lock = m_view->lock();
            lock.lock();
            count = ref.visibleFolderCount();
            lock.unlock();
        }
        stack.push_back({id, 0, count});
        return false;
    };
    if (enter(folderId)) return true;
    while (!stack.empty()) {
        Frame& top = stack.back();
        // After a cancel the frames are popped one by one without visiting their folders, which
        // ends the loop.
        if (top.next >= top.count || isCanceled()) {
            stack.pop_back();
            continue;
        }
        // Upwards, with 5 subfolders, next = 0 gives position 4 and next = 4 gives position 0.
        const int64_t position = m_down ? top.next : top.count - 1 - top.next;
        // Must precede enter, which can push a frame and move the vector's storage; `top` is not
        // valid after that.
        ++top.next;
        CCommonFile ref;
        int64_t child = kNoItem;
        if (m_view->folderRefLocked(top.folder, &ref)) {
            CriticalSection& lock = m_view->lock();
            lock.lock();
            child = ref.visibleFolderIdAt(position);
            lock.unlock();
        }
        if (child != kNoItem && enter(child)) return true;
    }
    return false;
}

bool CFindFileTask::examineFolder(int64_t folderId, bool* stop)
{
    CCommonFile folder;
    if (!m_view->folderRefLocked(folderId, &folder)) return false;
    if (!examine(folder)) return true;
    m_cursor->folderId = folderId;
    // The match is the folder itself, not one of its children. A search that resumes with -1
    // starts at the beginning of the folder.
    m_cursor->itemIndex = -1;
    *stop = accept(folder);
    return true;
}

int64_t CFindFileTask::cursorFolder()
{
    CCommonFile ref;
    const int64_t folder = m_cursor->folderId.load();
    // A stored folder that no longer resolves is replaced by the root, which then also becomes the
    // start folder.
    if (folder != kNoItem && m_view->folderRefLocked(folder, &ref)) return folder;
    if (!m_view->rootRefLocked(&ref)) return kNoItem;
    const int64_t root = ref.itemId();
    m_cursor->folderId = root;
    m_cursor->itemIndex = -1;
    m_cursor->startFolderId = root;
    return root;
}

bool CFindFileTask::insideStartFolder(int64_t folderId)
{
    const int64_t start = m_cursor->startFolderId.load();
    // Climbs from the folder to its ancestors; the start folder itself counts as inside. A folder
    // that is its own parent ends the climb, and the step bound stops a circular chain.
    for (int64_t id = folderId, steps = 0; id != kNoItem && steps < (int64_t(1) << 32); ++steps) {
        if (id == start) return true;
        const int64_t parent = m_view->parentOfFolderLocked(id);
        if (parent == id) break;
        id = parent;
    }
    return false;
}

// Chooses the route by scope. Finding all in scope 1 visits every folder from the root, scope 2
// stays in the start folder, and finding all in scope 3 takes its subtree. The other cases resume
// at the cursor and move on folder by folder. True means that a match ended the search, false that
// it ran out or was cancelled.
bool CFindFileTask::walk()
{
    const uint32_t scope = scopeOf(m_criteria);
    const bool files = (m_lookAt & kLookAtFiles) != 0;
    const bool folders = (m_lookAt & kLookAtFolders) != 0;
    if (scope == 1 && m_findAllByCriteria) {
        m_cursor->itemIndex = -1;
        int64_t folder = m_view->rootIdLocked();
        for (;;) {
            bool stop = false;
            // When files are sought, wanted folders are found as children of their parent; only a
            // search for folders alone tests the visited folder itself.
            if (files)
                stop = searchChildren(folder, -1);
            else if (folders)
                examineFolder(folder, &stop);
            if (stop) return true;
            if (isCanceled()) return false;
            if (!m_view->walkFoldersLocked(&folder, m_down)) return false;
        }
    }
    if (scope == 2) {
        const int64_t folder = cursorFolder();
        // If cursorFolder fell back to the root it has set the start folder too, so this test
        // still passes.
        if (folder != kNoItem && folder == m_cursor->startFolderId.load())
            return searchChildren(folder, m_cursor->itemIndex.load());
        return false;
    }
    if (scope == 3 && m_findAllByCriteria) {
        const int64_t folder = cursorFolder();
        return folder != kNoItem && searchSubtree(folder);
    }
    // First the rest of the folder that holds the last match. A search for folders alone skips
    // this, since there the cursor's folder is itself the last match.
    if (files && m_cursor->folderId.load() != kNoItem &&
        searchChildren(m_cursor->folderId.load(), m_cursor->itemIndex.load()))
        return true;
    int64_t folder = cursorFolder();
    if (folder == kNoItem) return false;
    for (;;) {
        if (!m_view->walkFoldersLocked(&folder, m_down)) return false;
        // The first folder outside the start folder ends the walk; it is not just skipped.
        if (scope == 3 && !insideStartFolder(folder)) return false;
        if (isCanceled()) return false;
        CCommonFile ref;
        if (!m_view->folderRefLocked(folder, &ref)) continue;
        bool stop = false;
        if (files) {
            stop = searchChildren(folder, -1);
        } else if (folders && examine(ref)) {
            m_cursor->folderId = folder;
            m_cursor->itemIndex = -1;
            stop = accept(ref);
        }
        if (stop) return true;
    }
}

bool CFindFileTask::search()
{
    walk();
    // The count decides, not the answer of walk: a search for all that reports 40 matches and runs
    // to its end gets false from walk but has succeeded.
    const bool foundAny = m_found.load() > 0;
    if (!foundAny || m_findAllByCriteria) limitReached(true);
    // After a search for all the cursor returns to the root, so the next search starts from the
    // beginning.
    if (m_findAllByCriteria) {
        const int64_t root = m_view->rootIdLocked();
        m_cursor->folderId = root;
        m_cursor->startFolderId = root;
        m_cursor->itemIndex = -1;
    }
    return foundAny;
}

void CFindFileTask::updateProgress()
{
    uint64_t total = m_total.load();
    // Avoids a division by zero when nothing was expected; the position is then simply the number
    // of items processed.
    if (total == 0) total = uint64_t(progressScale());
    // With 200 of 800 items processed this is 65535 * 200 / 800 = 16383. The total was taken once
    // before the search, so the count can pass it, and the position is capped at the scale.
    const uint64_t position = uint64_t(progressScale()) * m_processed.load() / total;
    setProgress(static_cast<int>(position > uint64_t(progressScale()) ? uint64_t(progressScale()) : position));
}
