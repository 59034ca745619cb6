#include "gui/fsview/container_fs.h"

#include <algorithm>

#include "gui/fsview/entry_sort.h"
#include "gui/fsview/files_list.h"

namespace file_system {

namespace {

uint32_t tableSize(int64_t n)
{
    if (n <= 0)
        return 9973;
    return uint32_t(std::min<int64_t>(n, 100000000));
}

// Nodes per block of the big tables: few large blocks instead of many
// small ones.
constexpr uint32_t kTableNodesPerBlock = 4096;

}  // namespace

CContainerFS::CFS(void* owner, int recordSize, int viewClass) : CBaseFS(owner, recordSize, viewClass)
{
    m_files.Init(sizeof(CFileContainer), sizeof(int64_t), 17, kTableNodesPerBlock);
    m_folders.Init(sizeof(CFolderContainer), sizeof(int64_t), 17, kTableNodesPerBlock);
    m_duplicateFolders.SetBucketCount(17);
    m_remap.SetBucketCount(17);
    m_rootRecord = m_pool.allocate(nullptr, m_pool.extraSize());
    if (m_rootRecord != nullptr) {
        m_rootRecord->info.attributes = kAttrExisting | kAttrFolder;
        m_rootRecord->info.id = kRootId;
        m_rootRecord->info.parentId = kNoItem;
        m_rootRecord->state = kStateShown | kStateViewRootKind;
    }
    m_root.item = m_rootRecord;
}

CContainerFS::~CFS()
{
    clear();
    delete m_root.index;
    m_root.index = nullptr;
}

bool CContainerFS::init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId)
{
    if (!initBase(expectedFiles, expectedCrossLinks, sourceRootId))
        return false;
    const uint32_t n = tableSize(expectedFiles);
    m_files.SetBucketCount(n);
    const uint32_t folders = n / 20;
    m_folders.SetBucketCount(folders == 0 ? 17 : folders);
    m_nextSyntheticId = kFirstSyntheticId;
    return true;
}

CFolderContainer* CContainerFS::findFolder(int64_t id)
{
    if (id == kRootId)
        return m_rootRecord != nullptr ? &m_root : nullptr;
    return m_folders.Find(id);
}

CFolderContainer* CContainerFS::remappedFolder(int64_t id)
{
    if (const int64_t* synthetic = m_remap.Find(id))
        if (CFolderContainer* folder = findFolder(*synthetic))
            return folder;
    return findFolder(id);
}

CItemData* CContainerFS::folderData(int64_t id)
{
    CFolderContainer* folder = findFolder(id);
    return folder != nullptr ? folder->item : nullptr;
}

CItemData* CContainerFS::fileData(int64_t id)
{
    CFileContainer* file = m_files.Find(id);
    return file != nullptr ? file->item : nullptr;
}

bool CContainerFS::fileRef(int64_t id, CCommonFile* ref)
{
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr || !file->item->isPresent()) {
        ref->clear();
        return false;
    }
    ref->bind(this, file->item, false);
    return true;
}

bool CContainerFS::folderRef(int64_t id, CCommonFile* ref)
{
    CFolderContainer* folder = findFolder(id);
    if (folder == nullptr || !folder->item->isPresent()) {
        ref->clear();
        return false;
    }
    ref->bind(this, folder->item, true);
    return true;
}

bool CContainerFS::itemRef(int64_t id, CCommonFile* ref)
{
    if (fileRef(id, ref))
        return true;
    return folderRef(id, ref);
}

bool CContainerFS::rootRef(CCommonFile* ref)
{
    ref->bind(this, m_rootRecord, true);
    return true;
}

int64_t CContainerFS::parentOfFile(int64_t id)
{
    CFileContainer* file = m_files.Find(id);
    return file != nullptr ? file->item->info.parentId : kNoItem;
}

int64_t CContainerFS::parentOfFolder(int64_t id)
{
    CFolderContainer* folder = m_folders.Find(id);
    return folder != nullptr ? folder->item->info.parentId : kNoItem;
}

int CContainerFS::itemKind(int64_t id)
{
    if (m_files.Find(id) != nullptr)
        return 1;
    return m_folders.Find(id) != nullptr ? 2 : 0;
}

bool CContainerFS::isAncestor(int64_t folderId, int64_t itemId)
{
    int64_t at = itemId;
    if (CFileContainer* file = m_files.Find(itemId)) {
        const int64_t parent = file->item->info.parentId;
        if (parent == folderId)
            return true;
        if (parent == kRootId)
            return false;
        at = parent;
    }
    // The tree holds no cycle; the bound only guards against a damaged one.
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0; --steps) {
        CFolderContainer* folder = findFolder(at);
        if (folder == nullptr)
            return false;
        const int64_t parent = folder->item->info.parentId;
        if (parent == folderId)
            return true;
        if (parent == kRootId || parent == kNoItem)
            return false;
        at = parent;
    }
    return false;
}

bool CContainerFS::outerItem(int64_t a, int64_t b, int64_t* out)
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

int64_t CContainerFS::rootChildCount()
{
    return m_root.index != nullptr ? m_root.index->allCount() : 0;
}

bool CContainerFS::rootFolderRef(int64_t index, CCommonFile* ref)
{
    const int64_t id = rootFolderId(index);
    if (id == kNoItem) {
        ref->clear();
        return false;
    }
    return folderRef(id, ref);
}

int64_t CContainerFS::rootFolderId(int64_t index)
{
    if (m_root.index == nullptr || index < 0 || index >= int64_t(m_root.index->allFolders.size()))
        return kNoItem;
    return m_root.index->allFolders[size_t(index)];
}

bool CContainerFS::rootVisibleFolderRef(int64_t index, CCommonFile* ref)
{
    const int64_t id = rootVisibleFolderId(index);
    if (id == kNoItem) {
        ref->clear();
        return false;
    }
    return folderRef(id, ref);
}

int64_t CContainerFS::rootVisibleFolderId(int64_t index)
{
    if (m_root.index == nullptr || index < 0 || index >= int64_t(m_root.index->shownFolders.size()))
        return kNoItem;
    return m_root.index->shownFolders[size_t(index)];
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

CFileFilterCriteria& CContainerFS::filterCriteria(CFileFilterCriteria& out)
{
    out = m_filter.criteria();
    return out;
}

intptr_t CContainerFS::firstFileCursor()
{
    return m_files.Count() > 0 ? kHashMapStart : kHashMapEnd;
}

CItemData* CContainerFS::nextFile(intptr_t& cursor)
{
    if (cursor == kHashMapEnd)
        return nullptr;
    CFileContainer* file = m_files.Next(cursor, nullptr);
    return file != nullptr ? file->item : nullptr;
}

intptr_t CContainerFS::firstFolderCursor()
{
    return m_folders.Count() > 0 ? kHashMapStart : kHashMapEnd;
}

CItemData* CContainerFS::nextFolder(intptr_t& cursor)
{
    if (cursor == kHashMapEnd)
        return nullptr;
    CFolderContainer* folder = m_folders.Next(cursor, nullptr);
    return folder != nullptr ? folder->item : nullptr;
}

// --- names and paths ---

bool CContainerFS::fileName(int64_t id, QString* out, bool validName)
{
    out->clear();
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr)
        return false;
    *out = file->item->displayName(validName);
    return true;
}

bool CContainerFS::folderName(int64_t id, QString* out, bool validName)
{
    out->clear();
    CFolderContainer* folder = findFolder(id);
    if (folder == nullptr)
        return false;
    *out = folder->item->displayName(validName);
    return true;
}

namespace {

// The folders from an item's parent up to (and including) the first
// top-level one, nearest first, stopping before the source root unless it
// is wanted.
template <class Find>
void ancestorNames(Find find, int64_t parentId, int64_t limit, bool withSourceRoot, bool validName,
                   QStringList* names)
{
    int64_t at = parentId;
    for (int64_t steps = limit; steps > 0 && at != kRootId; --steps) {
        CFolderContainer* folder = find(at);
        if (folder == nullptr)
            return;
        if ((folder->item->state & kStateFsRoot) == kStateFsRoot && !withSourceRoot)
            return;
        names->append(folder->item->displayName(validName));
        if (folder->item->info.parentId == kRootId)
            return;
        at = folder->item->info.parentId;
    }
}

QString joinLocation(const QStringList& names)
{
    QString out;
    for (qsizetype i = names.size() - 1; i >= 0; --i) {
        out += names[i];
        out += u'/';
    }
    return out;
}

}  // namespace

bool CContainerFS::filePathOf(const CFileContainer* entry, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    if (entry == nullptr)
        return false;
    const QString name = entry->item->displayName(validName);
    if (entry->item->info.parentId == kRootId) {
        *out = name;
        return true;
    }
    QStringList names;
    ancestorNames([this](int64_t id) { return m_folders.Find(id); }, entry->item->info.parentId,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joinLocation(names) + name;
    return true;
}

bool CContainerFS::folderPathOf(const CFolderContainer* entry, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    if (entry == nullptr)
        return false;
    const QString name = entry->item->displayName(validName);
    if (entry->item->info.parentId == kRootId || (entry->item->state & kStateFsRoot) == kStateFsRoot ||
        entry->item->info.id == kRootId) {
        *out = name;
        return true;
    }
    QStringList names;
    ancestorNames([this](int64_t id) { return m_folders.Find(id); }, entry->item->info.parentId,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joinLocation(names) + name;
    return true;
}

bool CContainerFS::filePath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr) {
        out->clear();
        return false;
    }
    return filePathOf(file, out, withSourceRoot, validName);
}

bool CContainerFS::folderPath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    CFolderContainer* folder = findFolder(id);
    if (folder == nullptr) {
        out->clear();
        return false;
    }
    return folderPathOf(folder, out, withSourceRoot, validName);
}

bool CContainerFS::fileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr)
        return false;
    if (file->item->info.parentId == kRootId)
        return true;
    QStringList names;
    ancestorNames([this](int64_t at) { return m_folders.Find(at); }, file->item->info.parentId,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joinLocation(names);
    return true;
}

bool CContainerFS::folderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    out->clear();
    CFolderContainer* folder = findFolder(id);
    if (folder == nullptr)
        return false;
    if (folder->item->info.parentId == kRootId || (folder->item->state & kStateFsRoot) == kStateFsRoot ||
        id == kRootId)
        return true;
    QStringList names;
    ancestorNames([this](int64_t at) { return m_folders.Find(at); }, folder->item->info.parentId,
                  int64_t(m_folders.Count()) + 1, withSourceRoot, validName, &names);
    *out = joinLocation(names);
    return true;
}

// --- folder walk ---

bool CContainerFS::lastDescendant(int64_t* id)
{
    CFolderContainer* folder = findFolder(*id);
    if (folder == nullptr)
        return false;
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0; --steps) {
        reindexFolder(folder);
        if (folder->index == nullptr || folder->index->shownFolders.empty())
            break;
        CFolderContainer* last = findFolder(folder->index->shownFolders.back());
        if (last == nullptr)
            break;
        folder = last;
    }
    *id = folder->item->info.id;
    return true;
}

namespace {

int64_t shownPosition(CFolderContainer* parent, CFolderContainer* child)
{
    const std::vector<int64_t>& list = parent->index->shownFolders;
    const int64_t id = child->item->info.id;
    if (child->position >= 0 && child->position < int64_t(list.size()) && list[size_t(child->position)] == id)
        return child->position;
    auto it = std::find(list.begin(), list.end(), id);
    return it == list.end() ? -1 : int64_t(it - list.begin());
}

}  // namespace

bool CContainerFS::nextFolderPreorder(int64_t* id)
{
    CFolderContainer* folder = findFolder(*id);
    if (folder == nullptr) {
        *id = kNoItem;
        return false;
    }
    reindexFolder(folder);
    if (folder->index != nullptr && !folder->index->shownFolders.empty()) {
        *id = folder->index->shownFolders.front();
        return true;
    }
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0 && folder->item->info.id != kRootId; --steps) {
        CFolderContainer* parent = findFolder(folder->item->info.parentId);
        if (parent == nullptr || parent->index == nullptr)
            break;
        reindexFolder(parent);
        const int64_t position = shownPosition(parent, folder);
        if (position >= 0 && position + 1 < int64_t(parent->index->shownFolders.size())) {
            *id = parent->index->shownFolders[size_t(position + 1)];
            return true;
        }
        if (parent->item->info.id == kRootId)
            break;
        folder = parent;
    }
    *id = kNoItem;
    return false;
}

bool CContainerFS::previousFolderPreorder(int64_t* id)
{
    CFolderContainer* folder = findFolder(*id);
    CFolderContainer* parent = folder != nullptr ? findFolder(folder->item->info.parentId) : nullptr;
    if (folder == nullptr || parent == nullptr || parent->index == nullptr) {
        *id = kNoItem;
        return false;
    }
    reindexFolder(parent);
    const int64_t position = shownPosition(parent, folder);
    if (position <= 0) {
        *id = parent->item->info.id;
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

bool CContainerFS::walkFolders(int64_t* cursor, bool forward)
{
    if (*cursor == kNoItem) {
        if (forward)
            return false;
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
    // A step that stays where it was would walk for ever: the walk ends.
    if (!stepped || at == *cursor)
        at = kNoItem;
    if (at == kRootId)
        at = kNoItem;
    if (at == kNoItem && !forward)
        at = kBeforeFirst;
    *cursor = at;
    return at != kNoItem && at != kBeforeFirst;
}

// --- links ---

CFolderContainer* CContainerFS::parentFolderOf(const CItemData* record)
{
    // A record names the folder whose lists hold it.
    return findFolder(record->info.parentId);
}

bool CContainerFS::addFileChild(CFolderContainer* folder, int64_t fileId)
{
    if (folder->index == nullptr)
        folder->index = new CFolderIndex;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFiles.push_back(fileId);
    CFileContainer* file = m_files.Find(fileId);
    if (file != nullptr && (file->item->state & kStateFilterMask) == kStateShown)
        folder->index->shownFiles.push_back(fileId);
    return true;
}

bool CContainerFS::addFolderChild(CFolderContainer* folder, int64_t folderId)
{
    if (folder->index == nullptr)
        folder->index = new CFolderIndex;
    folder->item->state &= ~kStateListOrder;
    folder->index->allFolders.push_back(folderId);
    CFolderContainer* child = findFolder(folderId);
    if (child != nullptr && (child->item->state & kStateFilterMask) == kStateShown)
        folder->index->shownFolders.push_back(folderId);
    return true;
}

void CContainerFS::removeFileChild(CFolderContainer* folder, int64_t fileId)
{
    if (folder == nullptr || folder->index == nullptr)
        return;
    if (CFolderIndex::eraseId(folder->index->allFiles, fileId))
        CFolderIndex::eraseId(folder->index->shownFiles, fileId);
    folder->item->state &= ~kStateListOrder;
}

void CContainerFS::removeFolderChild(CFolderContainer* folder, int64_t folderId)
{
    if (folder == nullptr || folder->index == nullptr)
        return;
    if (CFolderIndex::eraseId(folder->index->allFolders, folderId))
        CFolderIndex::eraseId(folder->index->shownFolders, folderId);
    folder->item->state &= ~kStateListOrder;
}

bool CContainerFS::wouldCycle(const CFolderContainer* parent, int64_t childFolderId)
{
    // Climb from the parent: meeting the child means the child is the
    // parent or one of its ancestors.
    const CFolderContainer* at = parent;
    for (int64_t steps = int64_t(m_folders.Count()) + 2; steps > 0 && at != nullptr; --steps) {
        const int64_t id = at->item->info.id;
        if (id == childFolderId)
            return true;
        if (id == kRootId)
            return false;
        at = findFolder(at->item->info.parentId);
    }
    return at != nullptr;
}

bool CContainerFS::adoptChildren(CFolderContainer* to, CFolderContainer* from)
{
    if (to == nullptr || from == nullptr)
        return false;
    const int64_t toId = to->item->info.id;
    const int64_t fromId = from->item->info.id;
    if (toId == kNoItem || fromId == kNoItem)
        return false;
    if (toId == fromId || from->index == nullptr || from->index->empty())
        return true;
    if (wouldCycle(to, fromId))
        return false;
    CFolderIndex* moving = from->index;
    from->index = nullptr;
    from->item->state &= ~(kStateListOrder | kStateMarkBits);
    for (int64_t id : moving->allFiles)
        if (CFileContainer* file = m_files.Find(id))
            file->item->info.parentId = toId;
    for (int64_t id : moving->allFolders)
        if (CFolderContainer* folder = m_folders.Find(id))
            folder->item->info.parentId = toId;
    if (to->index == nullptr || to->index->empty()) {
        delete to->index;
        to->index = moving;
        to->item->state &= ~kStateListOrder;
        return true;
    }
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
    const int64_t id = m_nextSyntheticId;
    if (m_nextSyntheticId > INT64_MIN)
        --m_nextSyntheticId;
    m_remap.Set(replacedId, id);
    return id;
}

// --- removal ---

bool CContainerFS::removeFile(int64_t id)
{
    CFileContainer* file = m_files.Find(id);
    if (file == nullptr)
        return false;
    CItemData* record = file->item;
    m_wholeStats.uncount(*record);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown)
        m_filteredStats.uncount(*record);
    if (record->markState() != 0)
        m_markedStats.uncount(*record);
    m_files.Remove(id);
    m_pool.release(record);
    return true;
}

void CContainerFS::dropFolderEntry(int64_t id)
{
    CFolderContainer* folder = m_folders.Find(id);
    if (folder == nullptr)
        return;
    CItemData* record = folder->item;
    m_wholeStats.uncount(*record);
    if (!m_filter.isEmpty() && (record->state & kStateFilterMask) == kStateShown)
        m_filteredStats.uncount(*record);
    if ((record->state & kStatePending) != 0 && m_pendingCount > 0)
        --m_pendingCount;
    delete folder->index;
    folder->index = nullptr;
    m_folders.Remove(id);
    m_pool.release(record);
}

void CContainerFS::removeFolder(CFolderContainer* entry, bool removeSelf, bool detach)
{
    if (entry == nullptr)
        return;
    const int64_t topId = entry->item->info.id;
    if (entry->index != nullptr && entry->item->markState() != 0)
        unmarkItem(CItemKey(topId, 1), true, 0);
    // Every folder below, collected first (no recursion), then emptied
    // deepest last-collected first.
    std::vector<int64_t> below;
    if (entry->index != nullptr)
        below = entry->index->allFolders;
    for (size_t i = 0; i < below.size() && below.size() <= m_folders.Count(); ++i) {
        CFolderContainer* folder = m_folders.Find(below[i]);
        if (folder != nullptr && folder->index != nullptr)
            below.insert(below.end(), folder->index->allFolders.begin(), folder->index->allFolders.end());
    }
    auto emptyOne = [this](CFolderContainer* folder) {
        if (folder->index == nullptr)
            return;
        for (int64_t fileId : folder->index->allFiles) {
            removeFile(fileId);
        }
        delete folder->index;
        folder->index = nullptr;
        folder->item->state &= ~(kStateListOrder | kStateMarkBits);
    };
    for (size_t i = below.size(); i > 0; --i) {
        CFolderContainer* folder = m_folders.Find(below[i - 1]);
        if (folder == nullptr)
            continue;
        emptyOne(folder);
        if (folder->item->isVersion()) {
            int64_t newPrimary = kNoItem;
            if (leaveGroup(below[i - 1], &newPrimary))
                if (CFolderContainer* primary = findFolder(newPrimary))
                    primary->item->state |= kStatePrimary;
        }
        dropFolderEntry(below[i - 1]);
    }
    entry = findFolder(topId);
    if (entry == nullptr)
        return;
    emptyOne(entry);
    if (!removeSelf || topId == kRootId)
        return;
    if (entry->item->isVersion()) {
        int64_t newPrimary = kNoItem;
        if (leaveGroup(topId, &newPrimary) && newPrimary != topId)
            if (CFolderContainer* primary = findFolder(newPrimary))
                primary->item->state |= kStatePrimary;
    }
    if (detach)
        removeFolderChild(parentFolderOf(entry->item), topId);
    dropFolderEntry(topId);
}

void CContainerFS::clear()
{
    intptr_t position = kHashMapStart;
    while (CFileContainer* file = m_files.Next(position, nullptr))
        m_pool.release(file->item);
    m_files.RemoveAll();
    delete m_root.index;
    m_root.index = nullptr;
    m_namelessFiles = 0;
    m_namelessFolders = 0;
    m_wholeStats.clear();
    m_filteredStats.clear();
    m_markedStats.clear();
    position = kHashMapStart;
    while (CFolderContainer* folder = m_folders.Next(position, nullptr)) {
        delete folder->index;
        m_pool.release(folder->item);
    }
    m_folders.RemoveAll();
    m_versionGroups.RemoveAll();
    m_versionMembers.RemoveAll();
    m_duplicateFolders.RemoveAll();
    m_remap.RemoveAll();
    m_pendingCount = 0;
}

bool CContainerFS::saveFileNames(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                                 const FileNamesOptions& options)
{
    TFSToolsFilesList<CContainerFS> list(this);
    return list.saveFileNames(path, start, callback, options);
}

bool CContainerFS::loadFileNames(const VirtualPathPtr& path, COperationCallback* callback)
{
    TFSToolsFilesList<CContainerFS> list(this);
    return list.loadFileNames(path, callback);
}

void CContainerFS::sortFolder(CFolderContainer* folder, uint32_t mode, bool force)
{
    sortFolderChildren(*this, folder, mode, force);
}

void CContainerFS::reindexFolder(CFolderContainer* folder)
{
    reindexFolderChildren(*this, folder);
}

}  // namespace file_system
