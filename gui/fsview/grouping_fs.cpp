#include "gui/fsview/grouping_fs.h"

#include <algorithm>

#include "gui/fsview/entry_sort.h"
#include "gui/fsview/files_list.h"

namespace file_system {

namespace {

constexpr uint32_t kTableNodesPerBlock = 4096;

}  // namespace

uint32_t nameKeyHash(const QString& name)
{
    uint64_t h = 2166136261u;
    for (QChar c : name) {
        h = (h * 16777619u) & 0xFFFFFFFFu;
        h ^= c.unicode();
    }
    const int64_t x = int64_t(h & 0x7FFFFFFF);
    const int64_t q = x / 127773;
    const int64_t r = x % 127773;
    int64_t v = 16807 * r - 2836 * q;
    if (v < 0)
        v += 0x7FFFFFFF;
    return uint32_t(v);
}

CGroupingFS::CFS(void* owner, int recordSize, int viewClass) : CBaseFS(owner, recordSize, viewClass)
{
    m_files.Init(sizeof(CFileContainerEx), sizeof(int64_t), 17, kTableNodesPerBlock);
    m_folders.Init(sizeof(CFolderContainerEx), sizeof(int64_t), 17, kTableNodesPerBlock);
    m_rootRecord = m_pool.allocate(nullptr, m_pool.extraSize());
    if (m_rootRecord != nullptr) {
        m_rootRecord->info.attributes = kAttrExisting | kAttrFolder;
        m_rootRecord->info.id = kRootId;
        m_rootRecord->info.parentId = kNoItem;
        m_rootRecord->state = kStateShown | kStateViewRootKind;
    }
    m_root.item = m_rootRecord;
    m_root.ownId = kRootId;
    m_root.ownParent = kNoItem;
}

CGroupingFS::~CFS()
{
    clearView();
    delete m_root.index;
    m_root.index = nullptr;
}

bool CGroupingFS::init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId)
{
    if (!initBase(expectedFiles, expectedCrossLinks, sourceRootId))
        return false;
    if (expectedFiles > 100000000)
        expectedFiles = 100000000;
    if (expectedFiles <= 0)
        expectedFiles = 9973;
    m_files.SetBucketCount(uint32_t(expectedFiles));
    const uint32_t folders = uint32_t(expectedFiles / 20);
    m_folders.SetBucketCount(folders == 0 ? 17 : folders);
    m_nextSyntheticId = kFirstSyntheticId;
    return true;
}

CFolderContainerEx* CGroupingFS::findFolder(int64_t id)
{
    if (id == kRootId)
        return m_rootRecord != nullptr ? &m_root : nullptr;
    return m_folders.Find(id);
}

CItemData* CGroupingFS::folderData(int64_t id)
{
    CFolderContainerEx* folder = findFolder(id);
    return folder != nullptr ? folder->item : nullptr;
}

CItemData* CGroupingFS::fileData(int64_t id)
{
    CFileContainerEx* file = m_files.Find(id);
    return file != nullptr ? file->item : nullptr;
}

void CGroupingFS::bindFile(CFileContainerEx* file, CCommonFile* ref)
{
    ref->bindEntry(this, file->item, false, file->ownId, file->ownParent);
}

void CGroupingFS::bindFolder(CFolderContainerEx* folder, CCommonFile* ref)
{
    ref->bindEntry(this, folder->item, true, folder->ownId, folder->ownParent);
}

bool CGroupingFS::fileRef(int64_t id, CCommonFile* ref)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr || !file->item->isPresent()) {
        ref->clear();
        return false;
    }
    bindFile(file, ref);
    return true;
}

bool CGroupingFS::folderRef(int64_t id, CCommonFile* ref)
{
    CFolderContainerEx* folder = findFolder(id);
    if (folder == nullptr || !folder->item->isPresent()) {
        ref->clear();
        return false;
    }
    bindFolder(folder, ref);
    return true;
}

bool CGroupingFS::itemRef(int64_t id, CCommonFile* ref)
{
    if (m_files.Find(id) != nullptr)
        return fileRef(id, ref);
    return folderRef(id, ref);
}

bool CGroupingFS::rootRef(CCommonFile* ref)
{
    bindFolder(&m_root, ref);
    return true;
}

int64_t CGroupingFS::parentOfFile(int64_t id)
{
    CFileContainerEx* file = m_files.Find(id);
    return file != nullptr ? file->ownParent : kNoItem;
}

int64_t CGroupingFS::parentOfFolder(int64_t id)
{
    CFolderContainerEx* folder = findFolder(id);
    return folder != nullptr ? folder->ownParent : kNoItem;
}

int CGroupingFS::itemKind(int64_t id)
{
    if (m_files.Find(id) != nullptr)
        return 1;
    return findFolder(id) != nullptr ? 2 : 0;
}

bool CGroupingFS::isAncestor(int64_t folderId, int64_t itemId)
{
    int64_t at = itemId;
    if (CFileContainerEx* file = m_files.Find(itemId)) {
        if (file->ownParent == folderId)
            return true;
        if (file->ownParent == kRootId)
            return false;
        at = file->ownParent;
    }
    // The bound only guards against a damaged chain.
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0; --steps) {
        CFolderContainerEx* folder = m_folders.Find(at);
        if (folder == nullptr)
            return false;
        if (folder->ownParent == folderId)
            return true;
        if (folder->ownParent == kRootId)
            return false;
        at = folder->ownParent;
    }
    return false;
}

bool CGroupingFS::outerItem(int64_t a, int64_t b, int64_t* out)
{
    if (isAncestor(a, b)) {
        *out = a;
        return true;
    }
    if (isAncestor(b, a)) {
        *out = b;
        return true;
    }
    return false;
}

int64_t CGroupingFS::rootChildCount()
{
    return m_root.index != nullptr ? m_root.index->allCount() : 0;
}

int64_t CGroupingFS::rootFolderId(int64_t index)
{
    if (m_root.index == nullptr || index < 0 || index >= int64_t(m_root.index->allFolders.size()))
        return kNoItem;
    return m_root.index->allFolders[size_t(index)];
}

bool CGroupingFS::rootFolderRef(int64_t index, CCommonFile* ref)
{
    const int64_t id = rootFolderId(index);
    if (id == kNoItem) {
        ref->clear();
        return false;
    }
    return folderRef(id, ref);
}

int64_t CGroupingFS::rootVisibleFolderId(int64_t index)
{
    if (m_root.index == nullptr || index < 0 || index >= int64_t(m_root.index->shownFolders.size()))
        return kNoItem;
    return m_root.index->shownFolders[size_t(index)];
}

bool CGroupingFS::rootVisibleFolderRef(int64_t index, CCommonFile* ref)
{
    const int64_t id = rootVisibleFolderId(index);
    if (id == kNoItem) {
        ref->clear();
        return false;
    }
    return folderRef(id, ref);
}

bool CGroupingFS::hasFsRoot()
{
    CFolderContainerEx* folder = m_folders.Find(m_sourceRootId);
    return folder != nullptr && (folder->item->state & kStateFsRoot) == kStateFsRoot && folder->item->isPresent();
}

bool CGroupingFS::fsRootRef(CCommonFile* ref)
{
    if (!hasFsRoot()) {
        ref->clear();
        return false;
    }
    return folderRef(m_sourceRootId, ref);
}

CFileFilterCriteria& CGroupingFS::filterCriteria(CFileFilterCriteria& out)
{
    out = m_filter.criteria();
    return out;
}

intptr_t CGroupingFS::firstFileCursor()
{
    return m_files.Count() > 0 ? kHashMapStart : kHashMapEnd;
}

CItemData* CGroupingFS::nextFile(intptr_t& cursor)
{
    if (cursor == kHashMapEnd)
        return nullptr;
    CFileContainerEx* file = m_files.Next(cursor, nullptr);
    return file != nullptr ? file->item : nullptr;
}

intptr_t CGroupingFS::firstFolderCursor()
{
    return m_folders.Count() > 0 ? kHashMapStart : kHashMapEnd;
}

CItemData* CGroupingFS::nextFolder(intptr_t& cursor)
{
    if (cursor == kHashMapEnd)
        return nullptr;
    CFolderContainerEx* folder = m_folders.Next(cursor, nullptr);
    return folder != nullptr ? folder->item : nullptr;
}

CVersionGroup* CGroupingFS::crossLinkGroupOf(int64_t folderId)
{
    const int64_t* base = m_versionMembers.Find(folderId);
    return m_versionGroups.Find(base != nullptr ? *base : folderId);
}

// --- names and paths ---

bool CGroupingFS::fileName(int64_t id, QString* out, bool validName)
{
    out->clear();
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr)
        return false;
    *out = file->item->displayName(validName);
    return true;
}

bool CGroupingFS::folderName(int64_t id, QString* out, bool validName)
{
    out->clear();
    CFolderContainerEx* folder = findFolder(id);
    if (folder == nullptr)
        return false;
    *out = folder->item->displayName(validName);
    return true;
}

namespace {

// Names of the folders from `at` upwards, nearest first: a folder that is
// the file-system root ends the walk unless it is wanted, and a folder
// right below the view root is the last.
template <class Find>
void ancestorNames(Find find, int64_t at, int64_t limit, bool withSourceRoot, bool validName, QStringList* names)
{
    for (int64_t steps = limit; steps > 0 && at != kRootId; --steps) {
        CFolderContainerEx* folder = find(at);
        if (folder == nullptr)
            return;
        if ((folder->item->state & kStateFsRoot) == kStateFsRoot && !withSourceRoot)
            return;
        names->append(folder->item->displayName(validName));
        if (folder->ownParent == kRootId)
            return;
        at = folder->ownParent;
    }
}

QString joined(const QStringList& names)
{
    QString out;
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        out += names[i];
        out += u'/';
    }
    return out;
}

}  // namespace

bool CGroupingFS::entryFilePath(const CFileContainerEx* entry, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    if (entry == nullptr)
        return false;
    const QString name = entry->item->displayName(validName);
    if (entry->ownParent == kRootId) {
        *out = name;
        return true;
    }
    QStringList names;
    ancestorNames([this](int64_t id) { return m_folders.Find(id); }, entry->ownParent,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joined(names) + name;
    return true;
}

bool CGroupingFS::entryFolderPath(const CFolderContainerEx* entry, QString* out, bool withSourceRoot,
                                  bool validName)
{
    out->clear();
    if (entry == nullptr)
        return false;
    const QString name = entry->item->displayName(validName);
    if (entry->ownParent == kRootId || entry->ownId == kRootId ||
        (entry->item->state & kStateFsRoot) == kStateFsRoot) {
        *out = name;
        return true;
    }
    QStringList names;
    ancestorNames([this](int64_t id) { return m_folders.Find(id); }, entry->ownParent,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joined(names) + name;
    return true;
}

bool CGroupingFS::filePathOf(const CFileContainer* entry, QString* out, bool withSourceRoot, bool validName)
{
    return entryFilePath(static_cast<const CFileContainerEx*>(entry), out, withSourceRoot, validName);
}

bool CGroupingFS::folderPathOf(const CFolderContainer* entry, QString* out, bool withSourceRoot, bool validName)
{
    return entryFolderPath(static_cast<const CFolderContainerEx*>(entry), out, withSourceRoot, validName);
}

bool CGroupingFS::filePath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr) {
        out->clear();
        return false;
    }
    return entryFilePath(file, out, withSourceRoot, validName);
}

bool CGroupingFS::folderPath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    CFolderContainerEx* folder = findFolder(id);
    if (folder == nullptr) {
        out->clear();
        return false;
    }
    return entryFolderPath(folder, out, withSourceRoot, validName);
}

bool CGroupingFS::fileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr)
        return false;
    if (file->ownParent == kRootId)
        return true;
    QStringList names;
    ancestorNames([this](int64_t at) { return m_folders.Find(at); }, file->ownParent,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joined(names);
    return true;
}

bool CGroupingFS::folderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    CFolderContainerEx* folder = findFolder(id);
    if (folder == nullptr)
        return false;
    if (folder->ownParent == kRootId || id == kRootId || (folder->item->state & kStateFsRoot) == kStateFsRoot)
        return true;
    QStringList names;
    ancestorNames([this](int64_t at) { return m_folders.Find(at); }, folder->ownParent,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joined(names);
    return true;
}

// --- sorting ---

void CGroupingFS::sortFolder(CFolderContainer* folder, uint32_t mode, bool force)
{
    if (folder != nullptr)
        sortChildren(*this, sortTargetOf(folder), mode, force);
}

void CGroupingFS::reindexFolder(CFolderContainer* folder)
{
    if (folder == nullptr || (folder->item->state & kStatePositionsValid) != 0)
        return;
    ensureDefaultOrder(*this, sortTargetOf(folder));
    if (folder->index != nullptr) {
        const std::vector<int64_t>& list = folder->index->shownFolders;
        for (size_t i = 0; i < list.size(); ++i)
            if (CFolderContainerEx* child = findFolder(list[i]))
                child->position = int64_t(i);
    }
    folder->item->state |= kStatePositionsValid;
}

// --- folder walk ---

bool CGroupingFS::lastDescendant(int64_t* id)
{
    CFolderContainerEx* folder = findFolder(*id);
    if (folder == nullptr)
        return false;
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0; --steps) {
        reindexFolder(folder);
        if (folder->index == nullptr || folder->index->shownFolders.empty())
            break;
        CFolderContainerEx* last = findFolder(folder->index->shownFolders.back());
        if (last == nullptr)
            break;
        folder = last;
    }
    *id = folder->ownId;
    return true;
}

namespace {

int64_t shownPosition(CFolderContainerEx* parent, CFolderContainerEx* child)
{
    const std::vector<int64_t>& list = parent->index->shownFolders;
    if (child->position >= 0 && child->position < int64_t(list.size()) && list[size_t(child->position)] == child->ownId)
        return child->position;
    auto it = std::find(list.begin(), list.end(), child->ownId);
    return it == list.end() ? -1 : int64_t(it - list.begin());
}

}  // namespace

bool CGroupingFS::nextFolderPreorder(int64_t* id)
{
    CFolderContainerEx* folder = findFolder(*id);
    if (folder == nullptr) {
        *id = kNoItem;
        return false;
    }
    reindexFolder(folder);
    if (folder->index != nullptr && !folder->index->shownFolders.empty()) {
        *id = folder->index->shownFolders.front();
        return true;
    }
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0 && folder->ownId != kRootId; --steps) {
        CFolderContainerEx* parent = findFolder(folder->ownParent);
        if (parent == nullptr || parent->index == nullptr)
            break;
        reindexFolder(parent);
        const int64_t position = shownPosition(parent, folder);
        if (position >= 0 && position + 1 < int64_t(parent->index->shownFolders.size())) {
            *id = parent->index->shownFolders[size_t(position + 1)];
            return true;
        }
        if (parent->ownId == kRootId)
            break;
        folder = parent;
    }
    *id = kNoItem;
    return false;
}

bool CGroupingFS::previousFolderPreorder(int64_t* id)
{
    CFolderContainerEx* folder = findFolder(*id);
    CFolderContainerEx* parent = folder != nullptr ? findFolder(folder->ownParent) : nullptr;
    if (folder == nullptr || parent == nullptr || parent->index == nullptr) {
        *id = kNoItem;
        return false;
    }
    reindexFolder(parent);
    const int64_t position = shownPosition(parent, folder);
    if (position <= 0) {
        *id = parent->ownId;
        return true;
    }
    int64_t previous = parent->index->shownFolders[size_t(position - 1)];
    if (!lastDescendant(&previous)) {
        *id = kNoItem;
        return false;
    }
    *id = previous;
    return true;
}

bool CGroupingFS::walkFolders(int64_t* cursor, bool forward)
{
    if (*cursor == kNoItem) {
        if (forward)
            return false;
        reindexFolder(&m_root);
        if (m_root.index == nullptr || m_root.index->shownFolders.empty()) {
            *cursor = kBeforeFirst;
            return false;
        }
        int64_t last = kRootId;
        lastDescendant(&last);
        *cursor = last;
        return true;
    }
    if (*cursor == kBeforeFirst) {
        if (!forward)
            return false;
        reindexFolder(&m_root);
        if (m_root.index == nullptr || m_root.index->shownFolders.empty()) {
            *cursor = kNoItem;
            return false;
        }
        *cursor = m_root.index->shownFolders.front();
        return true;
    }
    int64_t at = *cursor;
    const bool stepped = forward ? nextFolderPreorder(&at) : previousFolderPreorder(&at);
    if (!stepped || at == *cursor || at == kRootId)
        at = kNoItem;
    if (at == kNoItem && !forward)
        at = kBeforeFirst;
    *cursor = at;
    return at != kNoItem && at != kBeforeFirst;
}

// --- children, making and deleting ---

CFolderContainerEx* CGroupingFS::makeViewFolder(int64_t id, int64_t parentId, const QString& name, uint32_t state)
{
    if (id == kRootId || m_folders.Find(id) != nullptr)
        return nullptr;
    CItemData* record = m_pool.allocate(nullptr, m_pool.extraSize());
    if (record == nullptr)
        return nullptr;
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
    countInto(m_wholeStats, record, id);
    return m_folders.Find(id);
}

bool CGroupingFS::addFileChild(CFolderContainerEx* folder, CFileContainerEx* file)
{
    if (folder->index == nullptr)
        folder->index = new (std::nothrow) CFolderIndex;
    if (folder->index == nullptr)
        return false;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFiles.push_back(file->ownId);
    if ((file->item->state & kStateFilterMask) == kStateShown)
        folder->index->shownFiles.push_back(file->ownId);
    return true;
}

bool CGroupingFS::addFolderChild(CFolderContainerEx* folder, CFolderContainerEx* child)
{
    if (folder->index == nullptr)
        folder->index = new (std::nothrow) CFolderIndex;
    if (folder->index == nullptr)
        return false;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFolders.push_back(child->ownId);
    if ((child->item->state & kStateFilterMask) == kStateShown)
        folder->index->shownFolders.push_back(child->ownId);
    return true;
}

void CGroupingFS::removeFolderChild(CFolderContainerEx* folder, int64_t childId)
{
    if (folder == nullptr || folder->index == nullptr)
        return;
    if (CFolderIndex::eraseId(folder->index->allFolders, childId))
        CFolderIndex::eraseId(folder->index->shownFolders, childId);
    folder->item->state &= ~kStateListOrder;
}

void CGroupingFS::eraseFile(int64_t id)
{
    CFileContainerEx* file = m_files.Find(id);
    if (file == nullptr)
        return;
    CItemData* record = file->item;
    uncountFrom(m_wholeStats, record, id);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown)
        uncountFrom(m_filteredStats, record, id);
    if (record->markState() != 0)
        uncountFrom(m_markedStats, record, id);
    // A file record belongs to the source view, which releases it.
    m_files.Remove(id);
}

void CGroupingFS::eraseFolderEntry(CFolderContainerEx* folder)
{
    const int64_t id = folder->ownId;
    CItemData* record = folder->item;
    uncountFrom(m_wholeStats, record, id);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown)
        uncountFrom(m_filteredStats, record, id);
    if ((record->state & kStatePending) != 0 && m_pendingCount > 0)
        --m_pendingCount;
    delete folder->index;
    folder->index = nullptr;
    m_folders.Remove(id);
    m_pool.release(record);
}

void CGroupingFS::leaveCrossLinkGroup(CFolderContainerEx* folder)
{
    if (!isCrossLinked(folder))
        return;
    const int64_t id = folder->ownId;
    const int64_t* base = m_versionMembers.Find(id);
    CVersionGroup* group = m_versionGroups.Find(base != nullptr ? *base : id);
    m_versionMembers.Remove(id);
    if (group == nullptr)
        return;
    CFolderIndex::eraseId(group->members, id);
    if (group->primary == id) {
        group->primary = group->members.empty() ? kNoItem : group->members.front();
        if (CFolderContainerEx* next = findFolder(group->primary))
            next->item->state |= kStatePrimary;
    }
}

void CGroupingFS::deleteFolder(CFolderContainerEx* folder, bool withSelf, bool detach)
{
    if (folder == nullptr)
        return;
    // The subtree, collected top down, is deleted bottom up without
    // recursion.
    std::vector<CFolderContainerEx*> order{folder};
    for (size_t i = 0; i < order.size() && order.size() <= m_folders.Count() + 1; ++i)
        if (order[i]->index != nullptr)
            for (int64_t child : order[i]->index->allFolders)
                if (CFolderContainerEx* entry = m_folders.Find(child))
                    order.push_back(entry);
    const int64_t topId = folder->ownId;
    for (size_t i = order.size(); i > 0; --i) {
        const int64_t id = order[i - 1]->ownId;
        CFolderContainerEx* entry = findFolder(id);
        if (entry == nullptr)
            continue;
        if (entry->index != nullptr) {
            const std::vector<int64_t> files = entry->index->allFiles;
            for (int64_t file : files)
                eraseFile(file);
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
        if (i == 1 && (!withSelf || id == kRootId))
            break;
        leaveCrossLinkGroup(entry);
        if (i == 1 && detach) {
            const int64_t* redirect = nullptr;
            auto it = m_redirects.find(entry->ownParent);
            if (it != m_redirects.end())
                redirect = &it->second;
            removeFolderChild(findFolder(redirect != nullptr ? *redirect : entry->ownParent), topId);
        }
        eraseFolderEntry(entry);
    }
}

void CGroupingFS::clearView()
{
    // File records belong to the source view.
    m_files.RemoveAll();
    delete m_root.index;
    m_root.index = nullptr;
    m_namelessFiles = 0;
    m_namelessFolders = 0;
    m_wholeStats.clear();
    m_filteredStats.clear();
    m_markedStats.clear();
    intptr_t position = kHashMapStart;
    while (CFolderContainerEx* folder = m_folders.Next(position, nullptr)) {
        delete folder->index;
        m_pool.release(folder->item);
    }
    m_folders.RemoveAll();
    if (m_rootRecord != nullptr)
        m_rootRecord->state &= ~(kStateMarkBits | kStateListOrder);
    m_versionGroups.RemoveAll();
    m_versionMembers.RemoveAll();
    m_pendingCount = 0;
}

bool CGroupingFS::adoptChildren(CFolderContainerEx* to, CFolderContainerEx* from)
{
    if (to == nullptr || from == nullptr || to->ownId == kNoItem || from->ownId == kNoItem)
        return false;
    if (to->ownId == from->ownId)
        return true;
    auto reparent = [this](CFolderContainerEx* folder) {
        if (folder->index == nullptr)
            return;
        for (int64_t id : folder->index->allFiles)
            if (CFileContainerEx* file = m_files.Find(id))
                file->ownParent = folder->ownId;
        for (int64_t id : folder->index->allFolders)
            if (CFolderContainerEx* child = m_folders.Find(id))
                child->ownParent = folder->ownId;
    };
    // Nothing to move; taking the other's empty lists would drop this
    // folder's own children.
    if (from->index == nullptr || from->index->empty())
        return true;
    if (to->index == nullptr || to->index->empty()) {
        std::swap(to->index, from->index);
        to->item->state &= ~kStateListOrder;
        from->item->state &= ~kStateListOrder;
        reparent(to);
        return true;
    }
    CFolderIndex& mine = *to->index;
    CFolderIndex& theirs = *from->index;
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

// --- file-name lists ---

bool CGroupingFS::saveFileNames(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                                const FileNamesOptions& options)
{
    TFSToolsFilesList<CGroupingFS> list(this);
    return list.saveFileNames(path, start, callback, options);
}

bool CGroupingFS::loadFileNames(const VirtualPathPtr& path, COperationCallback* callback)
{
    TFSToolsFilesList<CGroupingFS> list(this);
    return list.loadFileNames(path, callback);
}

}  // namespace file_system
