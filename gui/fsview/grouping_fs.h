// CFS<CFileContainerEx, CFolderContainerEx>: the view template of the
// grouping views. Its entries carry the view's own ids beside the item
// record, which for a file is the record of the same file in the source
// view (shared, not owned) and for a folder is a record the view makes.
// The template gives lookups and references by own id, names and paths,
// the pre-order folder walk, marking with partial marks that travel up the
// tree, the filter and the visibility of every entry under it, the passes
// that tidy a tree after an enumeration, and the file-name lists.
//
// The derived views supply the view kind, the source view, the imports and
// the grouping rule. Every operation assumes the view lock is held.
#pragma once

#include <map>
#include <vector>

#include "gui/fsview/base_fs.h"

namespace file_system {

// A file of a grouping view: the record, its own id and the own id of the
// folder that holds it (-1 until placed).
struct CFileContainerEx : CFileContainer {
    int64_t ownId = kNoItem;
    int64_t ownParent = kNoItem;
    uint32_t entryWord = 1;
};

// A folder of a grouping view; the child lists are the shared CFolderIndex.
struct CFolderContainerEx : CFolderContainer {
    int64_t ownId = kNoItem;
    int64_t ownParent = kNoItem;
    uint32_t entryWord = 1;
};

// The hash of a name for the name-keyed groups: 32-bit FNV-1 of the UTF-16
// units, low 31 bits, one Park-Miller step.
uint32_t nameKeyHash(const QString& name);

template <class FileEntry, class FolderEntry>
class CFS;

template <>
class CFS<CFileContainerEx, CFolderContainerEx> : public CBaseFS {
public:
    CFS(void* owner, int recordSize, int viewClass);
    ~CFS() override;

    CFileContainer* fileEntry(int64_t id) override { return findFile(id); }
    CFolderContainer* folderEntry(int64_t id) override { return findFolder(id); }
    CFolderContainer* plainFolderEntry(int64_t id) override { return findFolder(id); }
    CFileContainer* plainFileEntry(int64_t id) override { return findFile(id); }
    bool init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId) override;
    bool rescanFolder(IRFsEnum* enumerator, int64_t folderId) override;
    void remarkFolder(int64_t folderId) override;
    bool itemRef(int64_t id, CCommonFile* ref) override;
    bool fileRef(int64_t id, CCommonFile* ref) override;
    bool folderRef(int64_t id, CCommonFile* ref) override;
    bool selectCrossLinkedFolder(int64_t folderId) override;
    CItemData* folderData(int64_t id) override;
    CItemData* fileData(int64_t id) override;
    bool outerItem(int64_t a, int64_t b, int64_t* out) override;
    bool isAncestor(int64_t folderId, int64_t itemId) override;
    int64_t parentOfFile(int64_t id) override;
    int64_t parentOfFolder(int64_t id) override;
    void markItem(const CItemKey& key, bool recursive, int start) override;
    bool markByFilter(const CItemKey& key, bool reserved, bool lastFirst, const CFileFilterCriteria& criteria,
                      COperationCallback* callback) override;
    void unmarkItem(const CItemKey& key, bool recursive, int start) override;
    bool unmarkByFilter(const CItemKey& key, bool reserved, bool lastFirst, const CFileFilterCriteria& criteria,
                        COperationCallback* callback) override;
    bool saveFileNames(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                       const FileNamesOptions& options) override;
    bool loadFileNames(const VirtualPathPtr& path, COperationCallback* callback) override;
    int64_t rootChildCount() override;
    bool rootFolderRef(int64_t index, CCommonFile* ref) override;
    int64_t rootFolderId(int64_t index) override;
    bool rootRef(CCommonFile* ref) override;
    bool walkFolders(int64_t* cursor, bool forward) override;
    bool nextFolderPreorder(int64_t* id) override;
    bool previousFolderPreorder(int64_t* id) override;
    bool lastDescendant(int64_t* id) override;
    int64_t fileCount() override { return m_files.Count(); }
    int64_t folderCount() override { return m_folders.Count(); }
    int64_t itemCount() override { return fileCountLocked() + folderCountLocked(); }
    int itemKind(int64_t id) override;
    bool filePath(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool folderPath(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool fileName(int64_t id, QString* out, bool validName) override;
    bool folderName(int64_t id, QString* out, bool validName) override;
    bool fileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool folderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) override;
    bool hasFile(int64_t id) override { return m_files.Find(id) != nullptr; }
    bool hasFolder(int64_t id) override { return findFolder(id) != nullptr; }
    bool fsRootRef(CCommonFile* ref) override;
    bool hasFsRoot() override;
    void finishEnumeration(IRFsEnum* enumerator) override;
    void resetFilter() override { applyFilter(CFileFilterCriteria()); }
    int64_t rootVisibleChildCount() override { return m_root.shownCount(); }
    bool rootVisibleFolderRef(int64_t index, CCommonFile* ref) override;
    int64_t rootVisibleFolderId(int64_t index) override;
    CFileFilterCriteria& filterCriteria(CFileFilterCriteria& out) override;
    bool applyFilter(const CFileFilterCriteria& criteria) override;
    intptr_t firstFileCursor() override;
    CItemData* nextFile(intptr_t& cursor) override;
    intptr_t firstFolderCursor() override;
    CItemData* nextFolder(intptr_t& cursor) override;
    void recountMarked() override;
    void recountFiltered() override;

    // --- the template's own operations ---
    CFileContainerEx* findFile(int64_t id) { return m_files.Find(id); }
    CFolderContainerEx* findFolder(int64_t id);
    CFolderContainerEx* rootEntry() { return &m_root; }
    CItemData* itemRecord(const CItemKey& key) { return key.isFolderKey() ? folderData(key.id) : fileData(key.id); }
    bool entryFilePath(const CFileContainerEx* entry, QString* out, bool withSourceRoot, bool validName);
    bool entryFolderPath(const CFolderContainerEx* entry, QString* out, bool withSourceRoot, bool validName);
    // The same paths for any entry of the view (the file-name lists).
    bool filePathOf(const CFileContainer* entry, QString* out, bool withSourceRoot, bool validName);
    bool folderPathOf(const CFolderContainer* entry, QString* out, bool withSourceRoot, bool validName);
    bool pruneFolders(int64_t folderId, bool strict);
    void dropCrossLinkGroups(bool strict);
    void pushDownAttributes(int64_t folderId);
    void mergeCrossLinkedFolders();
    void resolveRecordedDuplicates();
    void clearView();
    void deleteFolder(CFolderContainerEx* folder, bool withSelf, bool detach);
    // The folder's own mark from its counters (stored and answered).
    uint32_t markStateFromCounts(CFolderContainerEx* folder);
    bool adoptChildren(CFolderContainerEx* to, CFolderContainerEx* from);
    void sortFolder(CFolderContainer* folder, uint32_t mode, bool force);
    void reindexFolder(CFolderContainer* folder);
    // The filter is applied with an injected local "now" (tests).
    bool applyFilterAt(const CFileFilterCriteria& criteria, const CDateTimeValue* now);
    int64_t pendingCount() const { return m_pendingCount; }
    uint32_t fileTableSize() const { return m_files.RequestedSize(); }
    uint32_t folderTableSize() const { return m_folders.RequestedSize(); }
    int64_t lastRefinementPasses() const { return m_refinementPasses; }
    CVersionGroup* crossLinkGroupOf(int64_t folderId);

protected:
    // Folder records made by the view: attributes 0x3, ids -1, the given
    // name and state; the entry carries the own ids. Counted into the whole
    // block.
    CFolderContainerEx* makeViewFolder(int64_t id, int64_t parentId, const QString& name, uint32_t state);
    bool addFileChild(CFolderContainerEx* folder, CFileContainerEx* file);
    bool addFolderChild(CFolderContainerEx* folder, CFolderContainerEx* child);
    void removeFolderChild(CFolderContainerEx* folder, int64_t childId);
    void eraseFile(int64_t id);
    void eraseFolderEntry(CFolderContainerEx* folder);
    void leaveCrossLinkGroup(CFolderContainerEx* folder);
    void bindFile(CFileContainerEx* file, CCommonFile* ref);
    void bindFolder(CFolderContainerEx* folder, CCommonFile* ref);

    // Statistics of an entry (the own id decides whether a folder counts).
    void countInto(CItemStatistics& block, const CItemData* record, int64_t ownId)
    {
        block.count(record->info.attributes, ownId, record->info.size);
    }
    void uncountFrom(CItemStatistics& block, const CItemData* record, int64_t ownId)
    {
        block.uncount(record->info.attributes, ownId, record->info.size);
    }

    // Marking.
    void markFolderFull(CFolderContainerEx* folder, bool recursive, int start);
    void unmarkFolderFull(CFolderContainerEx* folder, bool recursive, int start);
    void setCountsFromChildren(CFolderContainerEx* folder);
    void markPassUp(int64_t parentId, uint32_t oldState, uint32_t newState, bool resync);
    void unmarkPassUp(int64_t parentId, uint32_t oldState, uint32_t newState, bool resync);
    bool filterWalk(CFolderContainerEx* folder, bool marking, bool recursive, bool lastFirst, const CFileFilter& filter,
                    COperationCallback* callback, int64_t stopId, bool* ended);
    bool byFilter(const CItemKey& key, bool marking, bool lastFirst, const CFileFilterCriteria& criteria,
                  COperationCallback* callback);
    void recountMarkedFolder(CFolderContainerEx* folder);

    // Visibility.
    void setVisibility(CItemData* record, uint32_t visibility);
    void countOffPending(CItemData* record);
    uint32_t evaluateFolder(CFolderContainerEx* folder);
    uint32_t groupRule(CFolderContainerEx* folder, uint32_t result);
    void refinePass(CFolderContainerEx* folder, int64_t* changes);
    void evaluateVisibility();
    void recountFilteredFolder(CFolderContainerEx* folder);
    void remarkFromCounts(CFolderContainerEx* folder);
    void countChildMark(CFolderContainerEx* folder, uint32_t mark);
    bool betterOf(CFolderContainerEx* a, CFolderContainerEx* b);
    // The survivor of a recorded duplicate takes over the placeholder of
    // that id (state 0x40); an emptied placeholder, or a survivor without
    // one and without children, goes.
    void replacePlaceholderFolder(CFolderContainerEx* survivor, int64_t folderId);
    bool hangsFromRoot(CFolderContainerEx* folder);
    bool isCrossLinked(const CFolderContainerEx* folder) const
    {
        return (folder->item->info.attributes & kAttrVersionMask) != 0;
    }

    CTHashMap<int64_t, CFileContainerEx> m_files;
    CTHashMap<int64_t, CFolderContainerEx> m_folders;
    // Filled by no operation of the grouping views; read and emptied by
    // resolveRecordedDuplicates.
    std::map<int64_t, std::vector<int64_t>> m_recordedDuplicates;
    std::map<int64_t, int64_t> m_redirects;
    CFolderContainerEx m_root;
    CItemData* m_rootRecord = nullptr;
    int64_t m_refinementPasses = 0;
};

using CGroupingFS = CFS<CFileContainerEx, CFolderContainerEx>;

}  // namespace file_system
