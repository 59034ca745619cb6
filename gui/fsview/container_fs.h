// CFS<CFileContainer, CFolderContainer>: the storage behind the real tree:
// one record per found item, a table of file entries and one of folder
// entries (engine hash maps sized once by init), the view root, the child
// lists of every folder, the folder walk, names and paths, marking,
// filtering, statistics, folder versions and the clean-up passes after an
// import. CRealFS fills it from an engine enumeration.
//
// The tree is kept free of cycles (a link that would close one is refused
// and the item goes under a placeholder), and every pass over it walks
// iteratively, so any enumerator output ends cleanly.
#pragma once

#include <vector>

#include "gui/fsview/base_fs.h"

namespace file_system {

template <class FileEntry, class FolderEntry>
class CFS;

template <>
class CFS<CFileContainer, CFolderContainer> : public CBaseFS {
public:
    CFS(void* owner, int recordSize, int viewClass);
    ~CFS() override;

    CFileContainer* fileEntry(int64_t id) override { return m_files.Find(id); }
    CFolderContainer* folderEntry(int64_t id) override { return findFolder(id); }
    CFolderContainer* plainFolderEntry(int64_t id) override { return findFolder(id); }
    CFileContainer* plainFileEntry(int64_t id) override { return m_files.Find(id); }
    bool init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId) override;
    bool rescanFolder(IRFsEnum* enumerator, int64_t folderId) override;
    void remarkFolder(int64_t folderId) override;
    bool itemRef(int64_t id, CCommonFile* ref) override;
    bool fileRef(int64_t id, CCommonFile* ref) override;
    bool folderRef(int64_t id, CCommonFile* ref) override;
    bool selectCrossLinkedFolder(int64_t folderId) override { return activateVersion(folderId); }
    CItemData* folderData(int64_t id) override;
    CItemData* fileData(int64_t id) override;
    bool outerItem(int64_t a, int64_t b, int64_t* out) override;
    bool isAncestor(int64_t folderId, int64_t itemId) override;
    int64_t parentOfFile(int64_t id) override;
    int64_t parentOfFolder(int64_t id) override;
    void markItem(const CItemKey& key, bool recursive, int start) override;
    bool markByFilter(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
                      COperationCallback* callback) override;
    void unmarkItem(const CItemKey& key, bool recursive, int start) override;
    bool unmarkByFilter(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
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
    void finishEnumeration(IRFsEnum* enumerator) override { finishImport(enumerator); }
    void resetFilter() override { applyFilter(CFileFilterCriteria()); }
    int64_t rootVisibleChildCount() override { return m_root.shownCount(); }
    bool rootVisibleFolderRef(int64_t index, CCommonFile* ref) override;
    int64_t rootVisibleFolderId(int64_t index) override;
    CFileFilterCriteria& filterCriteria(CFileFilterCriteria& out) override;
    bool applyFilter(const CFileFilterCriteria& criteria) override;
    void recountMarked() override;
    void recountFiltered() override { recountShown(); }
    intptr_t firstFileCursor() override;
    CItemData* nextFile(intptr_t& cursor) override;
    intptr_t firstFolderCursor() override;
    CItemData* nextFolder(intptr_t& cursor) override;

    // The filter is applied with an injected local "now" (tests).
    bool applyFilterAt(const CFileFilterCriteria& criteria, const CDateTimeValue* now);
    void recountShown();

    // Versions and clean-up.
    bool activateVersion(int64_t folderId);
    void finishImport(IRFsEnum* enumerator);
    void mergeDuplicateFolders();
    void resolveVersions();
    void propagateFlags(int64_t folderId);
    bool pruneEmptyFolders(int64_t folderId, bool showDeletedEmpty);
    void dropOrphanVersions();
    virtual void adoptDuplicate(CFolderContainer* winner, int64_t duplicatedId) = 0;

    CFolderContainer* rootContainer() { return &m_root; }
    CFolderContainer* findFolder(int64_t id);
    CFileContainer* findFile(int64_t id) { return m_files.Find(id); }
    CItemData* itemData(const CItemKey& key) { return key.isFolderKey() ? folderData(key.id) : fileData(key.id); }
    bool filePathOf(const CFileContainer* entry, QString* out, bool withSourceRoot, bool validName);
    bool folderPathOf(const CFolderContainer* entry, QString* out, bool withSourceRoot, bool validName);
    void clear();
    // Removes a folder's content and, with removeSelf, the folder; detach
    // takes it out of its parent's lists.
    void removeFolder(CFolderContainer* entry, bool removeSelf, bool detach);
    bool removeFile(int64_t id);
    const CVersionGroup* versionGroupOf(int64_t folderId);
    uint32_t fileTableSize() const { return m_files.RequestedSize(); }
    uint32_t folderTableSize() const { return m_folders.RequestedSize(); }
    int64_t pendingCount() const { return m_pendingCount; }
    const CItemStatistics& wholeStatistics() const { return m_wholeStats; }
    // Shown-children order of a folder (sorting, Part of the entry sorts).
    void sortFolder(CFolderContainer* folder, uint32_t mode, bool force);
    void reindexFolder(CFolderContainer* folder);

protected:
    // Tree links.
    CFolderContainer* parentFolderOf(const CItemData* record);
    bool addFileChild(CFolderContainer* folder, int64_t fileId);
    bool addFolderChild(CFolderContainer* folder, int64_t folderId);
    void removeFileChild(CFolderContainer* folder, int64_t fileId);
    void removeFolderChild(CFolderContainer* folder, int64_t folderId);
    // Whether linking `child` under `parent` would make a folder its own
    // ancestor.
    bool wouldCycle(const CFolderContainer* parent, int64_t childFolderId);
    // Moves every child of `from` into `to`; refused (false) when `to` lies
    // inside `from`.
    bool adoptChildren(CFolderContainer* to, CFolderContainer* from);
    void dropFolderEntry(int64_t id);
    CFolderContainer* remappedFolder(int64_t id);
    int64_t assignSyntheticId(int64_t replacedId);
    bool leaveGroup(int64_t member, int64_t* newPrimary);

    // Marks.
    void markFile(CFileContainer* file);
    void unmarkFile(CFileContainer* file);
    void markFolderTree(CFolderContainer* folder, bool recursive, int start);
    void unmarkFolderTree(CFolderContainer* folder, bool recursive, int start);
    uint32_t recomputeMark(CFolderContainer* folder);
    void onMarked(int64_t parentId, uint32_t oldMark, uint32_t newMark);
    void onUnmarked(int64_t parentId, uint32_t oldMark, uint32_t newMark);
    void countMarkedRecord(CItemData* record) { m_markedStats.count(*record); }
    void uncountMarkedRecord(CItemData* record) { m_markedStats.uncount(*record); }
    void setMark(CItemData* record, uint32_t mark, bool many);
    bool filterWalk(CFolderContainer* start, bool marking, bool recursive, bool reverse, const CFileFilter& filter,
                    COperationCallback* callback, const CItemKey* stopAt);

    void countFolderMarks(const CFolderIndex& index, int64_t& fully, int64_t& partly);
    template <class Leave>
    void postOrder(CFolderContainer* start, bool shownLists, Leave leave);
    void eraseEmptyGroups();

    // Filter evaluation.
    uint32_t evaluateFolder(CFolderContainer* folder);
    uint32_t settleVersion(CFolderContainer* folder, uint32_t result);
    uint32_t groupResult(const CVersionGroup& group);
    void storeFilterResult(CFolderContainer* folder, uint32_t result);
    void reevaluatePass(int64_t* changes);

    // Clean-up helpers.
    bool betterDuplicate(CFolderContainer* a, CFolderContainer* b);
    CFolderContainer* topVersionAncestor(CFolderContainer* folder, const CVersionGroup& group);
    bool isLiveFolder(CFolderContainer* folder);
    bool isVersionMember(const CVersionGroup& group, int64_t id) const;
    void joinVersionGroup(CFolderContainer* entry, int64_t baseId);

    CTHashMap<int64_t, CFileContainer> m_files;
    CTHashMap<int64_t, CFolderContainer> m_folders;
    CTHashMap<int64_t, std::vector<int64_t>> m_duplicateFolders;
    CTHashMap<int64_t, int64_t> m_remap;
    CFolderContainer m_root;
    CItemData* m_rootRecord = nullptr;
};

using CContainerFS = CFS<CFileContainer, CFolderContainer>;

}  // namespace file_system
