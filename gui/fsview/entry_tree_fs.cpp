#include "gui/fsview/entry_tree_fs.h"

#include <algorithm>

#include "gui/fsview/container_fs.h"
#include "gui/fsview/entry_sort.h"
#include "gui/fsview/files_list.h"
#include "gui/fsview/grouping_fs.h"

namespace file_system {

namespace {

// Nodes per block of the big tables: few large blocks instead of many
// small ones.
constexpr uint32_t kTableNodesPerBlock = 4096;

// The file table's bucket count for the expected files.
uint32_t tableSize(int64_t n)
{
    if (n <= 0) return 9973;
    return uint32_t(std::min<int64_t>(n, 100000000));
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

template <class FileEntry, class FolderEntry, class Ids>
TEntryTreeFS<FileEntry, FolderEntry, Ids>::TEntryTreeFS(void* owner, int recordSize, int viewClass)
    : CBaseFS(owner, recordSize, viewClass)
{
    m_files.Init(sizeof(FileEntry), sizeof(int64_t), 17, kTableNodesPerBlock);
    m_folders.Init(sizeof(FolderEntry), sizeof(int64_t), 17, kTableNodesPerBlock);
    m_rootRecord = m_pool.allocate(nullptr, m_pool.extraSize());
    if (m_rootRecord != nullptr) {
        m_rootRecord->info.attributes = kAttrExisting | kAttrFolder;
        m_rootRecord->info.id = kRootId;
        m_rootRecord->info.parentId = kNoItem;
        m_rootRecord->state = kStateShown | kStateViewRootKind;
    }
    m_root.item = m_rootRecord;
}

// The kind's own destructor has emptied the tables by then.
template <class FileEntry, class FolderEntry, class Ids>
TEntryTreeFS<FileEntry, FolderEntry, Ids>::~TEntryTreeFS()
{
    delete m_root.index;
    m_root.index = nullptr;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::init(int64_t expectedFiles, int64_t expectedCrossLinks,
                                                     int64_t sourceRootId)
{
    if (!initBase(expectedFiles, expectedCrossLinks, sourceRootId)) return false;
    const uint32_t n = tableSize(expectedFiles);
    m_files.SetBucketCount(n);
    const uint32_t folders = n / 20;
    m_folders.SetBucketCount(folders == 0 ? 17 : folders);
    m_nextSyntheticId = kFirstSyntheticId;
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
FolderEntry* TEntryTreeFS<FileEntry, FolderEntry, Ids>::findFolder(int64_t id)
{
    if (id == kRootId) return m_rootRecord != nullptr ? &m_root : nullptr;
    return m_folders.Find(id);
}

template <class FileEntry, class FolderEntry, class Ids>
CItemData* TEntryTreeFS<FileEntry, FolderEntry, Ids>::folderData(int64_t id)
{
    FolderEntry* folder = findFolder(id);
    return folder != nullptr ? folder->item : nullptr;
}

template <class FileEntry, class FolderEntry, class Ids>
CItemData* TEntryTreeFS<FileEntry, FolderEntry, Ids>::fileData(int64_t id)
{
    FileEntry* file = m_files.Find(id);
    return file != nullptr ? file->item : nullptr;
}

template <class FileEntry, class FolderEntry, class Ids>
int64_t TEntryTreeFS<FileEntry, FolderEntry, Ids>::parentOfFile(int64_t id)
{
    FileEntry* file = m_files.Find(id);
    return file != nullptr ? Ids::parent(*file) : kNoItem;
}

template <class FileEntry, class FolderEntry, class Ids>
int64_t TEntryTreeFS<FileEntry, FolderEntry, Ids>::parentOfFolder(int64_t id)
{
    FolderEntry* folder = findFolder(id);
    return folder != nullptr ? Ids::parent(*folder) : kNoItem;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::outerItem(int64_t a, int64_t b, int64_t* out)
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

// --- the view root's lists ---

template <class FileEntry, class FolderEntry, class Ids>
int64_t TEntryTreeFS<FileEntry, FolderEntry, Ids>::rootChildCount()
{
    return m_root.index != nullptr ? m_root.index->allCount() : 0;
}

template <class FileEntry, class FolderEntry, class Ids>
int64_t TEntryTreeFS<FileEntry, FolderEntry, Ids>::rootListId(int64_t index, bool shown)
{
    if (m_root.index == nullptr) return kNoItem;
    const std::vector<int64_t>& list = shown ? m_root.index->shownFolders : m_root.index->allFolders;
    return index >= 0 && index < int64_t(list.size()) ? list[size_t(index)] : kNoItem;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::rootListRef(int64_t id, CCommonFile* ref)
{
    if (id == kNoItem) {
        ref->clear();
        return false;
    }
    return folderRef(id, ref);
}

template <class FileEntry, class FolderEntry, class Ids>
CFileFilterCriteria& TEntryTreeFS<FileEntry, FolderEntry, Ids>::filterCriteria(CFileFilterCriteria& out)
{
    out = m_filter.criteria();
    return out;
}

// --- table cursors ---

template <class FileEntry, class FolderEntry, class Ids>
intptr_t TEntryTreeFS<FileEntry, FolderEntry, Ids>::firstFileCursor()
{
    return m_files.Count() > 0 ? kHashMapStart : kHashMapEnd;
}

template <class FileEntry, class FolderEntry, class Ids>
CItemData* TEntryTreeFS<FileEntry, FolderEntry, Ids>::nextFile(intptr_t& cursor)
{
    if (cursor == kHashMapEnd) return nullptr;
    FileEntry* file = m_files.Next(cursor, nullptr);
    return file != nullptr ? file->item : nullptr;
}

template <class FileEntry, class FolderEntry, class Ids>
intptr_t TEntryTreeFS<FileEntry, FolderEntry, Ids>::firstFolderCursor()
{
    return m_folders.Count() > 0 ? kHashMapStart : kHashMapEnd;
}

template <class FileEntry, class FolderEntry, class Ids>
CItemData* TEntryTreeFS<FileEntry, FolderEntry, Ids>::nextFolder(intptr_t& cursor)
{
    if (cursor == kHashMapEnd) return nullptr;
    FolderEntry* folder = m_folders.Next(cursor, nullptr);
    return folder != nullptr ? folder->item : nullptr;
}

// --- names and paths ---

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::fileName(int64_t id, QString* out, bool validName)
{
    out->clear();
    FileEntry* file = m_files.Find(id);
    if (file == nullptr) return false;
    *out = file->item->displayName(validName);
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::folderName(int64_t id, QString* out, bool validName)
{
    out->clear();
    FolderEntry* folder = findFolder(id);
    if (folder == nullptr) return false;
    *out = folder->item->displayName(validName);
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
void TEntryTreeFS<FileEntry, FolderEntry, Ids>::ancestorNames(int64_t at, bool withSourceRoot, bool validName,
                                                              QStringList* names)
{
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0 && at != kRootId; --steps) {
        FolderEntry* folder = m_folders.Find(at);
        if (folder == nullptr) return;
        if ((folder->item->state & kStateFsRoot) == kStateFsRoot && !withSourceRoot) return;
        names->append(folder->item->displayName(validName));
        if (Ids::parent(*folder) == kRootId) return;
        at = Ids::parent(*folder);
    }
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::entryFilePath(const FileEntry* entry, QString* out, bool withSourceRoot,
                                                              bool validName)
{
    out->clear();
    if (entry == nullptr) return false;
    const QString name = entry->item->displayName(validName);
    if (Ids::parent(*entry) == kRootId) {
        *out = name;
        return true;
    }
    QStringList names;
    ancestorNames(Ids::parent(*entry), withSourceRoot, validName, &names);
    *out = joinLocation(names) + name;
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::entryFolderPath(const FolderEntry* entry, QString* out,
                                                                bool withSourceRoot, bool validName)
{
    out->clear();
    if (entry == nullptr) return false;
    const QString name = entry->item->displayName(validName);
    if (Ids::parent(*entry) == kRootId || Ids::id(*entry) == kRootId ||
        (entry->item->state & kStateFsRoot) == kStateFsRoot) {
        *out = name;
        return true;
    }
    QStringList names;
    ancestorNames(Ids::parent(*entry), withSourceRoot, validName, &names);
    *out = joinLocation(names) + name;
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::filePathOf(const CFileContainer* entry, QString* out,
                                                           bool withSourceRoot, bool validName)
{
    return entryFilePath(static_cast<const FileEntry*>(entry), out, withSourceRoot, validName);
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::folderPathOf(const CFolderContainer* entry, QString* out,
                                                             bool withSourceRoot, bool validName)
{
    return entryFolderPath(static_cast<const FolderEntry*>(entry), out, withSourceRoot, validName);
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::filePath(int64_t id, QString* out, bool withSourceRoot, bool validName)
{
    FileEntry* file = m_files.Find(id);
    if (file == nullptr) {
        out->clear();
        return false;
    }
    return entryFilePath(file, out, withSourceRoot, validName);
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::folderPath(int64_t id, QString* out, bool withSourceRoot,
                                                           bool validName)
{
    FolderEntry* folder = findFolder(id);
    if (folder == nullptr) {
        out->clear();
        return false;
    }
    return entryFolderPath(folder, out, withSourceRoot, validName);
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::fileLocation(int64_t id, QString* out, bool withSourceRoot,
                                                             bool validName)
{
    out->clear();
    FileEntry* file = m_files.Find(id);
    if (file == nullptr) return false;
    if (Ids::parent(*file) == kRootId) return true;
    QStringList names;
    ancestorNames(Ids::parent(*file), withSourceRoot, validName, &names);
    *out = joinLocation(names);
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::folderLocation(int64_t id, QString* out, bool withSourceRoot,
                                                               bool validName)
{
    out->clear();
    FolderEntry* folder = findFolder(id);
    if (folder == nullptr) return false;
    if (Ids::parent(*folder) == kRootId || id == kRootId || (folder->item->state & kStateFsRoot) == kStateFsRoot)
        return true;
    QStringList names;
    ancestorNames(Ids::parent(*folder), withSourceRoot, validName, &names);
    *out = joinLocation(names);
    return true;
}

template <class FileEntry, class FolderEntry, class Ids>
void TEntryTreeFS<FileEntry, FolderEntry, Ids>::removeFolderChild(FolderEntry* folder, int64_t childId)
{
    if (folder == nullptr || folder->index == nullptr) return;
    if (CFolderIndex::eraseId(folder->index->allFolders, childId))
        CFolderIndex::eraseId(folder->index->shownFolders, childId);
    folder->item->state &= ~kStateListOrder;
}

// --- shown-list order ---

template <class FileEntry, class FolderEntry, class Ids>
void TEntryTreeFS<FileEntry, FolderEntry, Ids>::sortFolder(CFolderContainer* folder, uint32_t mode, bool force)
{
    if (folder != nullptr) sortChildren(*this, sortTargetOf(folder), mode, force);
}

template <class FileEntry, class FolderEntry, class Ids>
void TEntryTreeFS<FileEntry, FolderEntry, Ids>::reindexFolder(CFolderContainer* folder)
{
    if (folder == nullptr || (folder->item->state & kStatePositionsValid) != 0) return;
    ensureDefaultOrder(*this, sortTargetOf(folder));
    if (folder->index != nullptr) {
        const std::vector<int64_t>& list = folder->index->shownFolders;
        for (size_t i = 0; i < list.size(); ++i)
            if (FolderEntry* child = findFolder(list[i])) child->position = int64_t(i);
    }
    folder->item->state |= kStatePositionsValid;
}

// --- folder walk ---

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::lastDescendant(int64_t* id)
{
    FolderEntry* folder = findFolder(*id);
    if (folder == nullptr) return false;
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0; --steps) {
        reindexFolder(folder);
        if (folder->index == nullptr || folder->index->shownFolders.empty()) break;
        FolderEntry* last = findFolder(folder->index->shownFolders.back());
        if (last == nullptr) break;
        folder = last;
    }
    *id = Ids::id(*folder);
    return true;
}

namespace {

// The position of a folder in its parent's shown list: the one it keeps
// when that still holds, else found; -1 when it is not listed.
template <class Ids, class FolderEntry>
int64_t shownPosition(FolderEntry* parent, FolderEntry* child)
{
    const std::vector<int64_t>& list = parent->index->shownFolders;
    const int64_t id = Ids::id(*child);
    if (child->position >= 0 && child->position < int64_t(list.size()) && list[size_t(child->position)] == id)
        return child->position;
    auto it = std::find(list.begin(), list.end(), id);
    return it == list.end() ? -1 : int64_t(it - list.begin());
}

}  // namespace

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::nextFolderPreorder(int64_t* id)
{
    FolderEntry* folder = findFolder(*id);
    if (folder == nullptr) {
        *id = kNoItem;
        return false;
    }
    reindexFolder(folder);
    if (folder->index != nullptr && !folder->index->shownFolders.empty()) {
        *id = folder->index->shownFolders.front();
        return true;
    }
    for (int64_t steps = int64_t(m_folders.Count()) + 1; steps > 0 && Ids::id(*folder) != kRootId; --steps) {
        FolderEntry* parent = findFolder(Ids::parent(*folder));
        if (parent == nullptr || parent->index == nullptr) break;
        reindexFolder(parent);
        const int64_t position = shownPosition<Ids>(parent, folder);
        if (position >= 0 && position + 1 < int64_t(parent->index->shownFolders.size())) {
            *id = parent->index->shownFolders[size_t(position + 1)];
            return true;
        }
        if (Ids::id(*parent) == kRootId) break;
        folder = parent;
    }
    *id = kNoItem;
    return false;
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::previousFolderPreorder(int64_t* id)
{
    FolderEntry* folder = findFolder(*id);
    FolderEntry* parent = folder != nullptr ? findFolder(Ids::parent(*folder)) : nullptr;
    if (folder == nullptr || parent == nullptr || parent->index == nullptr) {
        *id = kNoItem;
        return false;
    }
    reindexFolder(parent);
    const int64_t position = shownPosition<Ids>(parent, folder);
    if (position <= 0) {
        *id = Ids::id(*parent);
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

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::walkFolders(int64_t* cursor, bool forward)
{
    if (*cursor == kNoItem) {
        if (forward) return false;
        // Ordering the root's list changes what it holds in no way; the
        // last descendant below orders it again anyway.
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
        if (!forward) return false;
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
    // A step that stays where it was would walk for ever: the walk ends, as
    // it does on reaching the view root.
    if (!stepped || at == *cursor || at == kRootId) at = kNoItem;
    if (at == kNoItem && !forward) at = kBeforeFirst;
    *cursor = at;
    return at != kNoItem && at != kBeforeFirst;
}

// --- file-name lists ---

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::saveFileNames(const VirtualPathPtr& path, const CItemKey& start,
                                                              COperationCallback* callback,
                                                              const FileNamesOptions& options)
{
    TFSToolsFilesList<TEntryTreeFS> list(this);
    return list.saveFileNames(path, start, callback, options);
}

template <class FileEntry, class FolderEntry, class Ids>
bool TEntryTreeFS<FileEntry, FolderEntry, Ids>::loadFileNames(const VirtualPathPtr& path, COperationCallback* callback)
{
    TFSToolsFilesList<TEntryTreeFS> list(this);
    return list.loadFileNames(path, callback);
}

template <class FileEntry, class FolderEntry, class Ids>
void TEntryTreeFS<FileEntry, FolderEntry, Ids>::clearTables(bool releaseFileRecords)
{
    intptr_t position = kHashMapStart;
    if (releaseFileRecords)
        while (FileEntry* file = m_files.Next(position, nullptr)) m_pool.release(file->item);
    m_files.RemoveAll();
    delete m_root.index;
    m_root.index = nullptr;
    m_namelessFiles = 0;
    m_namelessFolders = 0;
    m_wholeStats.clear();
    m_filteredStats.clear();
    m_markedStats.clear();
    position = kHashMapStart;
    while (FolderEntry* folder = m_folders.Next(position, nullptr)) {
        delete folder->index;
        m_pool.release(folder->item);
    }
    m_folders.RemoveAll();
    m_versionGroups.RemoveAll();
    m_versionMembers.RemoveAll();
    m_pendingCount = 0;
}

template class TEntryTreeFS<CFileContainer, CFolderContainer, SRecordEntryIds>;
template class TEntryTreeFS<CFileContainerEx, CFolderContainerEx, SOwnEntryIds>;

}  // namespace file_system
