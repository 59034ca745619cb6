// CBaseFS: the abstract view over the found files and folders of one scanned
// file system: the reference count, the view lock, the record pool, the
// cross-link (version) index, the three statistics blocks, the filter, the
// special folder texts and the id conventions. It declares the virtual
// interface every view implements and offers the locked wrappers through
// which the tasks and the models reach a view.
//
// Unlocked virtual operations assume the caller holds the lock (recursive);
// operations ending in Locked take it.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/hash_map.h"
#include "gui/app/file_filter_criteria.h"
#include "gui/fsview/common_file.h"
#include "gui/fsview/file_filter.h"
#include "gui/fsview/folder_index.h"
#include "gui/fsview/item_data.h"
#include "gui/app/smart_ptr.h"
#include "gui/vfs/virtual_path.h"

class IRFsEnum;

// The save options of a file-name list: the encoding (0 UTF-16LE, 1
// UTF-16BE, 2 UTF-8, anything else the local 8-bit code page), whether a
// folder's subfolders are written, whether a byte-order mark starts the
// file, and whether unmarked items are left out.
struct FileNamesOptions {
    int32_t encoding = 2;
    bool withSubfolders = true;
    bool writeBom = true;
    bool markedOnly = false;
};

namespace file_system {

class CBaseFS;

class COperationCallback {
public:
    virtual ~COperationCallback() = default;
    virtual bool isCanceled() = 0;
};

class COperationCallback2 final : public COperationCallback {
public:
    bool isCanceled() override { return false; }
};

// The version group of a base folder: its member folder ids in joining
// order and the shown (primary) one.
struct CVersionGroup {
    std::vector<int64_t> members;
    int64_t primary = kNoItem;
    int64_t baseId = kNoItem;
};

using ViewPtr = smart_ptr<CBaseFS>;

class CBaseFS : public smart_ptr_data<CBaseFS, 0, objects_counter::CAutoKiller<CBaseFS, 0>> {
public:
    // The engine texts of the special folders.
    static constexpr uint32_t kTextMetafiles = 45349;
    static constexpr uint32_t kTextExtraFound = 45350;
    static constexpr uint32_t kTextLostFolder = 45352;

    CBaseFS(void* owner, int recordSize, int viewClass);
    virtual ~CBaseFS();
    CBaseFS(const CBaseFS&) = delete;
    CBaseFS& operator=(const CBaseFS&) = delete;

    // --- virtual interface ---
    virtual int viewKind() const = 0;
    virtual bool hasSourceView() const = 0;
    virtual void clearGroups() {}
    virtual bool rebuildFromSource() = 0;
    virtual ViewPtr sourceView() = 0;
    virtual intptr_t firstFileCursorLocked();
    virtual CItemData* nextFileLocked(intptr_t& cursor);
    virtual intptr_t firstFolderCursorLocked();
    virtual CItemData* nextFolderLocked(intptr_t& cursor);
    virtual int itemKindLocked(int64_t id);
    virtual CFileContainer* fileEntry(int64_t id) = 0;
    virtual CFolderContainer* folderEntry(int64_t id) = 0;
    virtual bool init(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId) = 0;
    virtual bool rescanFolder(IRFsEnum* enumerator, int64_t folderId) = 0;
    virtual void remarkFolder(int64_t folderId) = 0;
    virtual int addSourceItem(const CItemData* source, CCommonFile* fileRef, CCommonFile* folderRef) = 0;
    virtual int importItem(IRFsEnum* enumerator, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef) = 0;
    virtual int addItem(const CItemInfo& info, const QString& name, const void* extra, uint32_t extraSize,
                        int64_t baseId, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef) = 0;
    virtual bool itemRef(int64_t id, CCommonFile* ref) = 0;
    virtual bool fileRef(int64_t id, CCommonFile* ref) = 0;
    virtual bool folderRef(int64_t id, CCommonFile* ref) = 0;
    virtual bool selectCrossLinkedFolder(int64_t folderId) = 0;
    virtual CItemData* folderData(int64_t id) = 0;
    virtual CItemData* fileData(int64_t id) = 0;
    virtual bool outerItem(int64_t a, int64_t b, int64_t* out) = 0;
    virtual bool isAncestor(int64_t folderId, int64_t itemId) = 0;
    virtual int64_t parentOfFile(int64_t id) = 0;
    virtual int64_t parentOfFolder(int64_t id) = 0;
    virtual void markItem(const CItemKey& key, bool recursive, int start) = 0;
    virtual bool markByFilter(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
                              COperationCallback* callback) = 0;
    virtual void unmarkItem(const CItemKey& key, bool recursive, int start) = 0;
    virtual bool unmarkByFilter(const CItemKey& key, bool recursive, bool lastFirst,
                                const CFileFilterCriteria& criteria, COperationCallback* callback) = 0;
    virtual int64_t rootChildCount() = 0;
    virtual bool rootFolderRef(int64_t index, CCommonFile* ref) = 0;
    virtual int64_t rootFolderId(int64_t index) = 0;
    virtual bool rootRef(CCommonFile* ref) = 0;
    virtual int64_t rootId() const { return kRootId; }
    virtual bool walkFolders(int64_t* cursor, bool forward) = 0;
    virtual bool nextFolderPreorder(int64_t* id) = 0;
    virtual bool previousFolderPreorder(int64_t* id) = 0;
    virtual bool lastDescendant(int64_t* id) = 0;
    virtual int64_t fileCount() = 0;
    virtual int64_t folderCount() = 0;
    virtual int64_t itemCount() = 0;
    virtual int itemKind(int64_t id) = 0;
    virtual bool filePath(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool folderPath(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool fileName(int64_t id, QString* out, bool validName) = 0;
    virtual bool folderName(int64_t id, QString* out, bool validName) = 0;
    virtual bool fileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool folderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool sourceFilePath(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool sourceFolderPath(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool sourceFileLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool sourceFolderLocation(int64_t id, QString* out, bool withSourceRoot, bool validName) = 0;
    virtual bool hasFile(int64_t id) = 0;
    virtual bool hasFolder(int64_t id) = 0;
    virtual bool fsRootRef(CCommonFile* ref) = 0;
    virtual bool hasFsRoot() = 0;
    virtual void finishEnumeration(IRFsEnum* enumerator) = 0;
    virtual bool isFilterEmpty() { return m_filter.isEmpty(); }
    virtual void resetFilter() = 0;
    virtual int64_t rootVisibleChildCount() = 0;
    virtual bool rootVisibleFolderRef(int64_t index, CCommonFile* ref) = 0;
    virtual int64_t rootVisibleFolderId(int64_t index) = 0;
    virtual CFileFilterCriteria& filterCriteria(CFileFilterCriteria& out) = 0;
    virtual bool applyFilter(const CFileFilterCriteria& criteria) = 0;
    virtual int64_t sourceFolderId(int64_t folderId) { return folderId; }
    virtual int64_t sourceFileId(int64_t fileId) { return fileId; }
    virtual ViewPtr realView() = 0;
    // Cursors over the file and folder tables: 0 none, then each call
    // answers the record at the cursor and advances it (0 after the last).
    virtual intptr_t firstFileCursor() = 0;
    virtual CItemData* nextFile(intptr_t& cursor) = 0;
    virtual intptr_t firstFolderCursor() = 0;
    virtual CItemData* nextFolder(intptr_t& cursor) = 0;
    virtual void recountMarked() = 0;
    virtual void recountFiltered() = 0;
    virtual CFolderContainer* plainFolderEntry(int64_t id)
    {
        Q_UNUSED(id);
        return nullptr;
    }
    virtual CFileContainer* plainFileEntry(int64_t id)
    {
        Q_UNUSED(id);
        return nullptr;
    }
    virtual const CFileFilter& filter() const { return m_filter; }
    // Writes the items under start as a file-name list; reads one and marks
    // or unmarks what it names.
    virtual bool saveFileNames(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                               const FileNamesOptions& options) = 0;
    virtual bool loadFileNames(const VirtualPathPtr& path, COperationCallback* callback) = 0;

    // --- non-virtual operations ---
    bool initBase(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId);
    void beginEnumeration(IRFsEnum* enumerator);
    // Kind 1: filtered (whole while the filter is empty); 2 marked; else whole.
    CItemStatistics statistics(int kind);
    bool crossLinkedFolders(int64_t folderId, std::vector<int64_t>* out);
    int64_t crossLinkCountLocked();
    void recountStatisticsLocked();
    int64_t sourceRootIdLocked();
    int recordSize() const { return m_recordSize; }
    bool isInitialized() const { return m_initialized; }
    bool isGroupingView() const { return (m_viewClass & 1) != 0; }
    bool isRealView() const { return !isGroupingView(); }
    // Set for a grouping view (bit 0 of the view class).
    bool isEnumerated() const { return (m_viewClass & 1) != 0; }
    CriticalSection& lock() { return m_lock; }
    uint32_t sortOptionsLocked();
    int32_t sortLimitLocked();
    void setSortPolicy(uint32_t options, int32_t limit);
    const QString& metafilesName() const { return m_metafilesName; }
    const QString& extraFoundName() const { return m_extraFoundName; }
    // The name the source's root folder shows and is recovered under:
    // "Root", or for the files found by signature alone (a drive that is
    // only the extra found files) "Extra Found Files". Set before the
    // enumeration.
    void setRootIsExtraFound(bool extra) { m_rootIsExtraFound = extra; }
    QString sourceRootName() const { return m_rootIsExtraFound ? m_extraFoundName : QStringLiteral("Root"); }
    const QString& lostFolderPattern() const { return m_lostFolderPattern; }
    int64_t namelessFileCount() const { return m_namelessFiles; }
    int64_t namelessFolderCount() const { return m_namelessFolders; }
    uint32_t crossLinkTableSize() const { return m_versionGroups.RequestedSize(); }

    // --- locked wrappers ---
    bool initLocked(int64_t expectedFiles, int64_t expectedCrossLinks, int64_t sourceRootId);
    bool rescanFolderLocked(IRFsEnum* enumerator, int64_t folderId);
    int addSourceItemLocked(const CItemData* source, CCommonFile* fileRef, CCommonFile* folderRef);
    int importItemLocked(IRFsEnum* enumerator, bool skipVersions, CCommonFile* itemRef, CCommonFile* parentRef);
    bool itemRefLocked(const CItemKey& key, CCommonFile* ref);
    bool fileRefLocked(int64_t id, CCommonFile* ref);
    bool folderRefLocked(int64_t id, CCommonFile* ref);
    bool rootRefLocked(CCommonFile* ref);
    int64_t rootIdLocked();
    int64_t parentOfFolderLocked(int64_t id);
    void markItemLocked(const CItemKey& key, bool recursive, int start);
    void unmarkItemLocked(const CItemKey& key, bool recursive, int start);
    bool markByFilterLocked(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
                            COperationCallback* callback);
    bool unmarkByFilterLocked(const CItemKey& key, bool recursive, bool lastFirst, const CFileFilterCriteria& criteria,
                              COperationCallback* callback);
    bool walkFoldersLocked(int64_t* cursor, bool forward);
    int64_t fileCountLocked();
    int64_t folderCountLocked();
    int64_t itemCountLocked();
    int64_t rootVisibleChildCountLocked();
    CFileFilterCriteria filterCriteriaLocked();
    bool applyFilterLocked(const CFileFilterCriteria& criteria);
    bool isFilterEmptyLocked();
    CItemData* folderDataLocked(int64_t id);
    void finishEnumerationLocked(IRFsEnum* enumerator);
    bool sourceFileLocationLocked(int64_t id, QString* out, bool withSourceRoot, bool validName);
    bool sourceFolderLocationLocked(int64_t id, QString* out, bool withSourceRoot, bool validName);
    bool selectCrossLinkedFolderLocked(int64_t folderId);
    bool saveFileNamesLocked(const VirtualPathPtr& path, const CItemKey& start, COperationCallback* callback,
                             const FileNamesOptions& options);
    bool loadFileNamesLocked(const VirtualPathPtr& path, COperationCallback* callback);
    // The file manager's calls: the default target of a cross-linked
    // folder's link group (set, or read: -1 outside any group), the path of
    // an item in the source file system, and the sorting mode word.
    bool setDefaultTargetLocked(int64_t folderId);
    int64_t defaultTargetLocked(int64_t folderId);
    bool sourcePathLocked(const CItemKey& key, QString* out, bool withSourceRoot, bool validName);
    void setSortingModeLocked(uint32_t mode);

protected:
    // The keys of the version (cross-link) groups, taken before a pass
    // changes the table.
    std::vector<int64_t> versionGroupKeys();

    // The version-group tables: base id -> group, member id -> base id.
    CTHashMap<int64_t, CVersionGroup> m_versionGroups;
    CTHashMap<int64_t, int64_t> m_versionMembers;

    CriticalSection m_lock;
    CRecordPool m_pool;
    int64_t m_namelessFiles = 0;
    int64_t m_namelessFolders = 0;
    int64_t m_sourceRootId = kNoItem;
    QString m_metafilesName;
    QString m_extraFoundName;
    bool m_rootIsExtraFound = false;
    QString m_lostFolderPattern;
    uint32_t m_options = 0;
    int m_viewClass;
    int m_recordSize;
    bool m_initialized = false;
    int64_t m_pendingCount = 0;
    uint32_t m_sortOptions = 0;
    int32_t m_sortLimit = -1;
    int64_t m_nextSyntheticId = kFirstSyntheticId;
    bool m_mergeDuplicates = false;
    CItemStatistics m_wholeStats;
    CItemStatistics m_filteredStats;
    CItemStatistics m_markedStats;
    CFileFilter m_filter;
};

// A new real view with its one reference held by the answer.
ViewPtr makeRealView(int recordSize);

// The engine's enumeration records, read through their layout.
struct CEnumInfo {
    uint32_t flags = 0;
    uint32_t extraSize = 0;
    int64_t rootId = kNoItem;
    int64_t expectedItems = 0;
    int64_t expectedVersions = 0;
};
bool readEnumInfo(IRFsEnum* enumerator, CEnumInfo* out);

}  // namespace file_system
