/*
 * Gives a file view its lock and the state common to its kinds: cross-link groups, statistics,
 * sort settings and special folder names. Many methods ending in Locked take m_lock and pass the
 * call to the unsuffixed method, so outside callers use the former and code already under the lock
 * the latter. Some calls nest, so m_lock must let the same thread enter again. A folder's cross
 * links are found in two steps: m_versionMembers gives the key of its group, and m_versionGroups
 * gives the group for that key. initBase sizes both maps and takes effect once.
 */
#include "gui/fsview/base_fs.h"

#include <mutex>

#include "engine/io/fs_enum.h"
#include "engine/scan/fs_enum_base.h"
#include "gui/app/engine_message_text.h"
#include "gui/fsview/real_fs.h"

namespace file_system {

namespace {

using Guard = std::lock_guard<CriticalSection>;

// Keeps a bucket count between 1 and 100000000, given a positive whenZero. With whenZero 9973,
// both 0 and -5 give 9973, and 200000000 gives 100000000; the cap also makes the cast to 32 bits
// lossless.
uint32_t clampCount(int64_t n, int64_t whenZero)
{
    if (n <= 0) n = whenZero;
    if (n > 100000000) n = 100000000;
    return uint32_t(n);
}

// An empty message text counts as missing, so the special folders get a name even without a
// message table entry.
QString specialText(uint32_t number, const char* fallback)
{
    QString text = engineMessageText(number);
    return text.size() > 0 ? text : QString::fromLatin1(fallback);
}

}  // namespace

// A negative record size becomes 0 for both the pool and m_recordSize, so the two agree.
CBaseFS::CBaseFS(void* owner, int recordSize, int viewClass)
    : m_pool(uint32_t(recordSize < 0 ? 0 : recordSize)),
      m_options(1),
      m_viewClass(viewClass),
      m_recordSize(recordSize < 0 ? 0 : recordSize)
{
    Q_UNUSED(owner);
    // A small size to start with; initBase replaces it once the expected number of links is known.
    m_versionGroups.SetBucketCount(17);
    m_versionMembers.SetBucketCount(17);
    m_options &= ~1u;
    m_metafilesName = specialText(kTextMetafiles, "Metafiles");
    m_extraFoundName = specialText(kTextExtraFound, "Extra Found Files");
    m_lostFolderPattern = specialText(kTextLostFolder, "Folder%1");
}

CBaseFS::~CBaseFS() = default;

// Takes no lock itself, so the caller must hold m_lock if another thread can change the groups.
std::vector<int64_t> CBaseFS::versionGroupKeys()
{
    std::vector<int64_t> keys;
    intptr_t position = kHashMapStart;
    int64_t key = 0;
    if (m_versionGroups.Count() > 0)
        while (m_versionGroups.Next(position, &key) != nullptr) keys.push_back(key);
    return keys;
}

intptr_t CBaseFS::firstFileCursorLocked()
{
    Guard guard(m_lock);
    return firstFileCursor();
}

// The lock covers one step only. Between two steps of a walk other threads may change the view;
// the position lives in the caller's cursor.
CItemData* CBaseFS::nextFileLocked(intptr_t& cursor)
{
    Guard guard(m_lock);
    return nextFile(cursor);
}

intptr_t CBaseFS::firstFolderCursorLocked()
{
    Guard guard(m_lock);
    return firstFolderCursor();
}

CItemData* CBaseFS::nextFolderLocked(intptr_t& cursor)
{
    Guard guard(m_lock);
    return nextFolder(cursor);
}

int CBaseFS::itemKindLocked(int64_t id)
{
    Guard guard(m_lock);
    return itemKind(id);
}

bool CBaseFS::initBase(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId)
{
    Q_UNUSED(expectedFiles);
    Guard guard(m_lock);
    // A second call changes nothing: the root id, the bucket counts and the nameless counters stay
    // as the first call left them.
    if (m_initialized) return false;
    m_initialized = true;
    m_sourceRootId = sourceRootId;
    const uint32_t n = clampCount(expectedCrossLinks, 9973);
    m_versionGroups.SetBucketCount(n);
    m_versionMembers.SetBucketCount(n);
    m_namelessFiles = 0;
    m_namelessFolders = 0;
    return true;
}

void CBaseFS::beginEnumeration(IRFsEnum* enumerator)
{
    Guard guard(m_lock);
    // Synthetic ids start over with each enumeration, even when no enumerator is given.
    m_nextSyntheticId = kFirstSyntheticId;
    CEnumInfo info;
    // If the info can't be read, m_mergeDuplicates keeps its previous value instead of falling
    // back to false.
    if (enumerator != nullptr && readEnumInfo(enumerator, &info)) m_mergeDuplicates = (info.flags & 0x800) != 0;
}

CItemStatistics CBaseFS::statistics(int kind)
{
    Guard guard(m_lock);
    // Without a filter, kind 1 gets the whole statistics, as does a kind other than 1 and 2.
    if (kind == 1) return isFilterEmpty() ? m_wholeStats : m_filteredStats;
    if (kind == 2) return m_markedStats;
    return m_wholeStats;
}

// Appends to out without clearing it. False means the folder is in no group; true can still come
// with nothing appended, when the filter hides all the members.
bool CBaseFS::crossLinkedFolders(int64_t folderId, std::vector<int64_t>* out)
{
    Guard guard(m_lock);
    const int64_t* base = m_versionMembers.Find(folderId);
    const CVersionGroup* group = base != nullptr ? m_versionGroups.Find(*base) : nullptr;
    if (group == nullptr) return false;
    // Asked once before the loop, so one answer holds for all the members. This takes m_lock a
    // second time on the same thread.
    const bool empty = isFilterEmptyLocked();
    for (int64_t id : group->members) {
        if (empty) {
            out->push_back(id);
            continue;
        }
        // With a filter set, a member without a record is left out like a hidden one; without a
        // filter its id is passed on unchecked.
        const CItemData* record = folderDataLocked(id);
        if (record != nullptr && (record->state & kStateFilterMask) != kStateHidden) out->push_back(id);
    }
    return true;
}

int64_t CBaseFS::crossLinkCountLocked()
{
    Guard guard(m_lock);
    // Counts entries in the map from folders to groups, not the groups themselves.
    return m_versionMembers.Count();
}

void CBaseFS::recountStatisticsLocked()
{
    // One lock for both recounts, so statistics() can't return new filtered figures while the
    // marked ones are still old.
    Guard guard(m_lock);
    recountFiltered();
    recountMarked();
}

int64_t CBaseFS::sourceRootIdLocked()
{
    Guard guard(m_lock);
    return m_sourceRootId;
}

uint32_t CBaseFS::sortOptionsLocked()
{
    Guard guard(m_lock);
    return m_sortOptions;
}

int32_t CBaseFS::sortLimitLocked()
{
    Guard guard(m_lock);
    return m_sortLimit;
}

void CBaseFS::setSortPolicy(uint32_t options, int32_t limit)
{
    Guard guard(m_lock);
    m_sortOptions = options;
    m_sortLimit = limit;
}

// Expands to two statements, so it must stand in a braced body as its last step. The guard lives
// until the function returns, which means expr and the copy of its result are made under the lock.
// It works for void methods too, as C++ lets them return a void expression.
#define QM_LOCKED(expr)  \
    Guard guard(m_lock); \
    return expr

bool CBaseFS::initLocked(int64_t f, int64_t c, int64_t r) { QM_LOCKED(init(f, c, r)); }
bool CBaseFS::rescanFolderLocked(IRFsEnum* e, int64_t id) { QM_LOCKED(rescanFolder(e, id)); }
int CBaseFS::addSourceItemLocked(const CItemData* s, CCommonFile* a, CCommonFile* b)
{
    QM_LOCKED(addSourceItem(s, a, b));
}
int CBaseFS::importItemLocked(IRFsEnum* e, bool skip, CCommonFile* a, CCommonFile* b)
{
    QM_LOCKED(importItem(e, skip, a, b));
}
bool CBaseFS::itemRefLocked(const CItemKey& key, CCommonFile* ref)
{
    QM_LOCKED(key.isFolderKey() ? folderRef(key.id, ref) : fileRef(key.id, ref));
}
bool CBaseFS::fileRefLocked(int64_t id, CCommonFile* ref) { QM_LOCKED(fileRef(id, ref)); }
bool CBaseFS::folderRefLocked(int64_t id, CCommonFile* ref) { QM_LOCKED(folderRef(id, ref)); }
bool CBaseFS::rootRefLocked(CCommonFile* ref) { QM_LOCKED(rootRef(ref)); }
int64_t CBaseFS::rootIdLocked() { QM_LOCKED(rootId()); }
int64_t CBaseFS::parentOfFolderLocked(int64_t id) { QM_LOCKED(parentOfFolder(id)); }
void CBaseFS::markItemLocked(const CItemKey& key, bool r, int s) { QM_LOCKED(markItem(key, r, s)); }
void CBaseFS::unmarkItemLocked(const CItemKey& key, bool r, int s) { QM_LOCKED(unmarkItem(key, r, s)); }
bool CBaseFS::markByFilterLocked(const CItemKey& key, bool r, bool l, const CFileFilterCriteria& c,
                                 COperationCallback* cb)
{
    QM_LOCKED(markByFilter(key, r, l, c, cb));
}
bool CBaseFS::unmarkByFilterLocked(const CItemKey& key, bool r, bool l, const CFileFilterCriteria& c,
                                   COperationCallback* cb)
{
    QM_LOCKED(unmarkByFilter(key, r, l, c, cb));
}
bool CBaseFS::walkFoldersLocked(int64_t* cursor, bool forward) { QM_LOCKED(walkFolders(cursor, forward)); }
int64_t CBaseFS::fileCountLocked() { QM_LOCKED(fileCount()); }
int64_t CBaseFS::folderCountLocked() { QM_LOCKED(folderCount()); }
int64_t CBaseFS::itemCountLocked() { QM_LOCKED(itemCount()); }
int64_t CBaseFS::rootVisibleChildCountLocked() { QM_LOCKED(rootVisibleChildCount()); }
// The criteria come back through a parameter, so the single expression of the macro does not fit.
// The caller gets its own copy.
CFileFilterCriteria CBaseFS::filterCriteriaLocked()
{
    Guard guard(m_lock);
    CFileFilterCriteria out;
    filterCriteria(out);
    return out;
}
bool CBaseFS::applyFilterLocked(const CFileFilterCriteria& c) { QM_LOCKED(applyFilter(c)); }
bool CBaseFS::isFilterEmptyLocked() { QM_LOCKED(isFilterEmpty()); }
// Only the lookup is under the lock; the returned pointer is used after it has been released.
CItemData* CBaseFS::folderDataLocked(int64_t id) { QM_LOCKED(folderData(id)); }
void CBaseFS::finishEnumerationLocked(IRFsEnum* e) { QM_LOCKED(finishEnumeration(e)); }
bool CBaseFS::sourceFileLocationLocked(int64_t id, QString* out, bool a, bool b)
{
    QM_LOCKED(sourceFileLocation(id, out, a, b));
}
bool CBaseFS::sourceFolderLocationLocked(int64_t id, QString* out, bool a, bool b)
{
    QM_LOCKED(sourceFolderLocation(id, out, a, b));
}
bool CBaseFS::selectCrossLinkedFolderLocked(int64_t id) { QM_LOCKED(selectCrossLinkedFolder(id)); }
// Choosing the default target is the same operation as selecting a cross-linked folder.
bool CBaseFS::setDefaultTargetLocked(int64_t id) { QM_LOCKED(selectCrossLinkedFolder(id)); }
// Reads the primary folder of the group, or kNoItem for a folder that is in no group.
int64_t CBaseFS::defaultTargetLocked(int64_t folderId)
{
    Guard guard(m_lock);
    const int64_t* base = m_versionMembers.Find(folderId);
    const CVersionGroup* group = base != nullptr ? m_versionGroups.Find(*base) : nullptr;
    return group != nullptr ? group->primary : kNoItem;
}
bool CBaseFS::sourcePathLocked(const CItemKey& key, QString* out, bool withSourceRoot, bool validName)
{
    Guard guard(m_lock);
    return key.isFolderKey() ? sourceFolderLocation(key.id, out, withSourceRoot, validName)
                             : sourceFileLocation(key.id, out, withSourceRoot, validName);
}
void CBaseFS::setSortingModeLocked(uint32_t mode)
{
    Guard guard(m_lock);
    // Leaves m_sortLimit as it is; setSortPolicy is the call that changes both.
    m_sortOptions = mode;
}
bool CBaseFS::saveFileNamesLocked(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                                  const FileNamesOptions& options)
{
    // The path is copied: the caller's pointer may change while the lock is
    // waited for.
    const VirtualPathPtr copy = path;
    // The lock is held until the whole save is done, so calls from other threads wait that long.
    QM_LOCKED(saveFileNames(copy, start, callback, options));
}
bool CBaseFS::loadFileNamesLocked(const VirtualPathPtr& path, COperationCallback* callback)
{
    // Copied before the lock is taken, for the same reason as in saveFileNamesLocked.
    const VirtualPathPtr copy = path;
    QM_LOCKED(loadFileNames(copy, callback));
}

#undef QM_LOCKED

// The new object goes straight into the smart pointer, which owns it from then on; callers see it
// only as a CBaseFS.
ViewPtr makeRealView(int recordSize) { return adoptSmart<CBaseFS>(new CRealFS(nullptr, recordSize)); }

// On failure, from a null enumerator or null info, out is left untouched, so callers must test the
// result before using it.
bool readEnumInfo(IRFsEnum* enumerator, CEnumInfo* out)
{
    if (enumerator == nullptr) return false;
    const auto* info = static_cast<const SFsEnumInfo*>(enumerator->GetEnumInfo());
    if (info == nullptr) return false;
    SFsEnumInfo copy;
    std::memcpy(&copy, info, sizeof(copy));
    out->flags = copy.capabilities;
    out->extraSize = copy.locatorSize;
    out->rootId = copy.rootId;
    out->expectedItems = copy.expectedEntries;
    out->expectedVersions = copy.expectedA;
    return true;
}

}  // namespace file_system
