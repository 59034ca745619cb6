// CCommonFile: a reference to one item of one view: the item's record, its
// id and parent id in the view, its state at binding with the kind bits, and
// a counted pointer that keeps the view alive (not the record: a record the
// view removes must not be read through an older reference).
//
// The accessors read the record without the view lock; a caller that needs a
// stable answer while another thread changes the view holds the view lock.
// The navigation operations take the lock themselves.
#pragma once

#include <QString>

#include <cstdint>

#include "gui/fsview/item_data.h"
#include "gui/app/smart_ptr.h"

namespace file_system {

class CBaseFS;
class CFileFilter;
struct CFolderContainer;

constexpr uint32_t kRefFile = 0x10000000;
constexpr uint32_t kRefFolder = 0x20000000;
constexpr uint32_t kRefExtended = 0x40000000;

class CCommonFile {
public:
    CCommonFile();
    // A queued signal's copy is made on the emitting thread and read on the
    // receiver's after Qt's event queue has handed it over; the copy
    // releases itself, and a slot that takes a queued CCommonFile acquires it
    // before reading (hidden_sync.h).
    CCommonFile(const CCommonFile& other);
    CCommonFile& operator=(const CCommonFile& other);
    ~CCommonFile();

    void clear();
    // Binds a record of the view (id and parent id from the record).
    void bind(CBaseFS* view, CItemData* record, bool folder);
    // Binds an entry of a grouping view: its own id and parent id.
    void bindEntry(CBaseFS* view, CItemData* record, bool folder, int64_t ownId, int64_t ownParent);

    bool isFolder() const { return (refFlags & kRefFolder) != 0; }
    bool isFile() const { return (refFlags & kRefFile) != 0; }
    bool isPresent() const { return data != nullptr && (data->state & kStateExcluded) == 0; }
    CItemKey key() const { return data != nullptr ? CItemKey(id, isFolder() ? 1 : 0) : CItemKey(); }
    int64_t itemId() const { return id; }
    int64_t parentItemId() const { return parentId; }
    int64_t recordId() const { return data != nullptr ? data->info.id : kNoItem; }
    int64_t recordParentId() const { return data != nullptr ? data->info.parentId : kNoItem; }
    CItemData* record() const { return data; }
    unsigned char* engineRecord() const { return data != nullptr ? data->extra() : nullptr; }
    int64_t size() const { return data != nullptr ? data->info.size : 0; }
    bool info(SItemInfo* out) const;
    bool name(QString* out, bool validName) const;
    QString rawName() const { return data != nullptr ? data->name : QString(); }
    uint32_t markState() const { return data != nullptr ? data->state & kStateMarkMask : 0; }
    bool isViewRoot() const { return data != nullptr && data->info.id == kRootId; }
    bool isMetafilesFolder() const { return data != nullptr && data->info.id == kMetafilesId; }
    bool isExtraFoundFolder() const { return data != nullptr && data->info.id == kExtraFoundId; }
    bool isFsRootFolder() const { return stateHas(kStateFsRoot); }
    bool isViewRootKind() const { return stateHas(kStateViewRootKind); }
    bool isPlaceholder() const { return stateHas(kStatePlaceholder); }
    bool isWholeMarked() const { return stateHas(kStateManyMarked); }
    uint32_t childSortKey() const { return data != nullptr ? data->state & kStateSortKind : 0; }
    bool isDeleted() const { return data != nullptr && (data->info.attributes & kAttrExisting) == 0; }
    bool isCrossLinked() const { return data != nullptr && (data->info.attributes & kAttrVersionMask) != 0; }
    bool hasThirdOverlay() const { return attrHas(kAttrOverlay); }
    bool isMetafile() const { return attrHas(kAttrMetafile); }
    bool isExtraFound() const { return attrHas(kAttrExtraFound); }
    bool hasNulName() const { return attrHas(kAttrNameless); }
    bool hasCreated() const { return attrHas(kAttrCreatedValid); }
    bool hasModified() const { return attrHas(kAttrModifiedValid); }
    bool hasAccessed() const { return attrHas(kAttrAccessedValid); }
    bool hasLocation() const { return attrHas(kAttrHasLocation); }

    // Navigation (under the view lock).
    int recordSize() const;
    int64_t childCount() const;
    CItemKey childKeyAt(int64_t position) const;
    int64_t positionOfKey(const CItemKey& key) const;
    int64_t visibleFolderCount() const;
    int64_t visibleFolderIdAt(int64_t position) const;
    int64_t positionOfFolder(int64_t folderId) const;
    int64_t allChildCount() const;
    int64_t visibleFileCount() const;
    int64_t visibleFileIdAt(int64_t position) const;
    void sortChildren(uint32_t mode, bool force) const;
    void reindexChildren() const;
    bool location(QString* out, bool withSourceRoot, bool validName) const;
    bool matchesFilter(const CFileFilter& filter) const;

    CBaseFS* viewPtr() const { return view.get(); }

    CItemData* data = nullptr;
    int64_t id = kNoItem;
    int64_t parentId = kNoItem;
    uint32_t refFlags = 0;
    smart_ptr<CBaseFS> view;

private:
    bool stateHas(uint32_t bits) const { return data != nullptr && (data->state & bits) == bits; }
    bool attrHas(uint32_t bits) const { return data != nullptr && (data->info.attributes & bits) != 0; }
    CFolderContainer* folderEntry() const;
};

}  // namespace file_system
