// CFS<CFileContainer, CFolderContainer>: the storage behind the real tree:
// one record per found item, a table of file entries and one of folder
// entries (engine hash maps sized once by init), the view root, the child
// lists of every folder, the folder walk, names and paths, marking,
// filtering, statistics, folder versions and the clean-up passes after an
// import. CRealFS fills it from an engine enumeration. What it does alike
// with the grouping views comes from TEntryTreeFS (entry_tree_fs.h).
//
// The tree is kept free of cycles (a link that would close one is refused
// and the item goes under a placeholder), and every pass over it walks
// iteratively, so any enumerator output ends cleanly.
#pragma once

#include <vector>

#include "gui/fsview/base_fs.h"
#include "gui/fsview/entry_tree_fs.h"

namespace file_system {

// The real tree knows an entry by its record: the record's id and parent
// are the tree's own links, and a reference binds the record alone.
struct SRecordEntryIds {
    static int64_t id(const CFolderContainer& entry) { return entry.item->info.id; }
    static int64_t parent(const CFileContainer& entry) { return entry.item->info.parentId; }
    static int64_t parent(const CFolderContainer& entry) { return entry.item->info.parentId; }
    template <class Entry>
    static void bind(CBaseFS* view, const Entry& entry, bool folder, CCommonFile* ref)
    {
        ref->bind(view, entry.item, folder);
    }
};

extern template class TEntryTreeFS<CFileContainer, CFolderContainer, SRecordEntryIds>;

template <class FileEntry, class FolderEntry>
class CFS;

template <>
class CFS<CFileContainer, CFolderContainer> : public TEntryTreeFS<CFileContainer, CFolderContainer, SRecordEntryIds> {
public:
    CFS(void* owner, int recordSize, int viewClass);
    ~CFS() override;

    bool rescanFolder(IRFsEnum* enumerator, int64_t folderId) override;
    void remarkFolder(int64_t folderId) override;
    bool itemRef(int64_t id, CCommonFile* ref) override;
    bool selectCrossLinkedFolder(int64_t folderId) override { return activateVersion(folderId); }
    bool isAncestor(int64_t folderId, int64_t itemId) override;
    void markItem(const CItemKey& key, bool recursive, int start) override;
    bool markByFilter(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
                      COperationCallback* callback) override;
    void unmarkItem(const CItemKey& key, bool recursive, int start) override;
    bool unmarkByFilter(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
                        COperationCallback* callback) override;
    bool rootRef(CCommonFile* ref) override;
    int itemKind(int64_t id) override;
    bool fsRootRef(CCommonFile* ref) override;
    bool hasFsRoot() override;
    void finishEnumeration(IRFsEnum* enumerator) override { finishImport(enumerator); }
    bool applyFilter(const CFileFilterCriteria& criteria) override;
    void recountMarked() override;
    void recountFiltered() override { recountShown(); }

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
    CItemData* itemData(const CItemKey& key) { return key.isFolderKey() ? folderData(key.id) : fileData(key.id); }
    void clear();
    // Removes a folder's content and, with removeSelf, the folder; detach
    // takes it out of its parent's lists.
    void removeFolder(CFolderContainer* entry, bool removeSelf, bool detach);
    bool removeFile(int64_t id);
    const CVersionGroup* versionGroupOf(int64_t folderId);
    const CItemStatistics& wholeStatistics() const { return m_wholeStats; }

protected:
    // Tree links.
    CFolderContainer* parentFolderOf(const CItemData* record);
    bool addFileChild(CFolderContainer* folder, int64_t fileId);
    bool addFolderChild(CFolderContainer* folder, int64_t folderId);
    void removeFileChild(CFolderContainer* folder, int64_t fileId);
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
    template <class Enter, class Descend, class Finish>
    void markWalk(CFolderContainer* top, bool recursive, int start, Enter enter, Descend descend, Finish finish);
    // Marks (or unmarks) the folder's shown files from fileStart on: how many
    // of its shown files are marked after.
    int64_t markShownFiles(const CFolderIndex& index, size_t fileStart, bool mark);
    uint32_t recomputeMark(CFolderContainer* folder);
    void onMarked(int64_t parentId, uint32_t oldMark, uint32_t newMark);
    void onUnmarked(int64_t parentId, uint32_t oldMark, uint32_t newMark);
    void countMarkedRecord(CItemData* record) { m_markedStats.count(*record); }
    void uncountMarkedRecord(CItemData* record) { m_markedStats.uncount(*record); }
    void setMark(CItemData* record, uint32_t mark, bool many);
    bool filterWalk(CFolderContainer* start, bool marking, bool recursive, bool reverse, const CFileFilter& filter,
                    COperationCallback* callback, const CItemKey* stopAt);
    // Marks (or unmarks) the file when the filter matches it: false when
    // there is no such file or it is marked (unmarked) already.
    bool markFileByFilter(int64_t id, const CFileFilter& filter, bool mark);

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

    CTHashMap<int64_t, std::vector<int64_t>> m_duplicateFolders;
    CTHashMap<int64_t, int64_t> m_remap;
};

using CContainerFS = CFS<CFileContainer, CFolderContainer>;

}  // namespace file_system
