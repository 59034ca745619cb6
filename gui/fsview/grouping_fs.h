// CFS<CFileContainerEx, CFolderContainerEx>: the view template of the
// grouping views. Its entries carry the view's own ids beside the item
// record, which for a file is the record of the same file in the source
// view (shared, not owned) and for a folder is a record the view makes.
// The template gives references by own id, marking with partial marks
// that travel up the tree, the filter and the visibility of every entry
// under it, and the passes that tidy a tree after an enumeration; the
// lookups, names and paths, the pre-order folder walk and the file-name
// lists it shares with the real tree (TEntryTreeFS, entry_tree_fs.h).
//
// The derived views supply the view kind, the source view, the imports and
// the grouping rule. Every operation assumes the view lock is held.
#pragma once

#include <map>
#include <vector>

#include "gui/fsview/base_fs.h"
#include "gui/fsview/entry_tree_fs.h"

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

// A grouping view knows an entry by the own ids it carries, and a reference
// carries them beside the record.
struct SOwnEntryIds {
    static int64_t id(const CFolderContainerEx& entry) { return entry.ownId; }
    static int64_t parent(const CFileContainerEx& entry) { return entry.ownParent; }
    static int64_t parent(const CFolderContainerEx& entry) { return entry.ownParent; }
    template <class Entry>
    static void bind(CBaseFS* view, const Entry& entry, bool folder, CCommonFile* ref)
    {
        ref->bindEntry(view, entry.item, folder, entry.ownId, entry.ownParent);
    }
};

extern template class TEntryTreeFS<CFileContainerEx, CFolderContainerEx, SOwnEntryIds>;

template <class FileEntry, class FolderEntry>
class CFS;

template <>
class CFS<CFileContainerEx, CFolderContainerEx>
    : public TEntryTreeFS<CFileContainerEx, CFolderContainerEx, SOwnEntryIds> {
public:
    CFS(void* owner, int recordSize, int viewClass);
    ~CFS() override;

    bool rescanFolder(IRFsEnum* enumerator, int64_t folderId) override;
    void remarkFolder(int64_t folderId) override;
    bool itemRef(int64_t id, CCommonFile* ref) override;
    bool selectCrossLinkedFolder(int64_t folderId) override;
    bool isAncestor(int64_t folderId, int64_t itemId) override;
    void markItem(const CItemKey& key, bool recursive, int start) override;
    bool markByFilter(const CItemKey& key, bool reserved, bool lastFirst, const CFileFilterCriteria& criteria,
                      COperationCallback* callback) override;
    void unmarkItem(const CItemKey& key, bool recursive, int start) override;
    bool unmarkByFilter(const CItemKey& key, bool reserved, bool lastFirst, const CFileFilterCriteria& criteria,
                        COperationCallback* callback) override;
    bool rootRef(CCommonFile* ref) override;
    int itemKind(int64_t id) override;
    bool fsRootRef(CCommonFile* ref) override;
    bool hasFsRoot() override;
    void finishEnumeration(IRFsEnum* enumerator) override;
    bool applyFilter(const CFileFilterCriteria& criteria) override;
    void recountMarked() override;
    void recountFiltered() override;

    // --- the template's own operations ---
    CFolderContainerEx* rootEntry() { return &m_root; }
    CItemData* itemRecord(const CItemKey& key) { return key.isFolderKey() ? folderData(key.id) : fileData(key.id); }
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
    // The filter is applied with an injected local "now" (tests).
    bool applyFilterAt(const CFileFilterCriteria& criteria, const CDateTimeValue* now);
    int64_t lastRefinementPasses() const { return m_refinementPasses; }
    CVersionGroup* crossLinkGroupOf(int64_t folderId);

protected:
    // Folder records made by the view: attributes 0x3, ids -1, the given
    // name and state; the entry carries the own ids. Counted into the whole
    // block.
    CFolderContainerEx* makeViewFolder(int64_t id, int64_t parentId, const QString& name, uint32_t state);
    bool addFileChild(CFolderContainerEx* folder, CFileContainerEx* file);
    bool addFolderChild(CFolderContainerEx* folder, CFolderContainerEx* child);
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

    // Filled by no operation of the grouping views; read and emptied by
    // resolveRecordedDuplicates.
    std::map<int64_t, std::vector<int64_t>> m_recordedDuplicates;
    std::map<int64_t, int64_t> m_redirects;
    int64_t m_refinementPasses = 0;
};

using CGroupingFS = CFS<CFileContainerEx, CFolderContainerEx>;

}  // namespace file_system
