// The record of one found file or folder of a view (CItemData), its key
// (CItemKey), the statistics block (CItemStatistics) and the pool the
// records come from (CRecordPool).
//
// A record is its name (UTF-16, kept once), the engine's 56-byte item
// information block copied as one unit, the view's state word, and then the
// view's extra bytes: the engine's own per-item data, which the view only
// copies and hands back.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace file_system {

// Reserved ids.
constexpr int64_t kNoItem = -1;
constexpr int64_t kBeforeFirst = -2;
constexpr int64_t kRootId = -3;
constexpr int64_t kMetafilesId = -4;
constexpr int64_t kExtraFoundId = -5;
constexpr int64_t kNoGroupId = -6;
constexpr int64_t kFirstSyntheticId = -100;

// Attribute bits (engine item flags).
constexpr uint32_t kAttrExisting = 0x1;
constexpr uint32_t kAttrFolder = 0x2;
constexpr uint32_t kAttrMetafile = 0x4;
constexpr uint32_t kAttrVersion = 0x8;
constexpr uint32_t kAttrHasVersions = 0x10;
constexpr uint32_t kAttrVersionMask = 0x18;
constexpr uint32_t kAttrSecondRecord = 0x200;
constexpr uint32_t kAttrNameless = 0x400;
constexpr uint32_t kAttrOverlay = 0x800;
constexpr uint32_t kAttrExtraFound = 0x2000;
constexpr uint32_t kAttrParentKnown = 0x10000;
constexpr uint32_t kAttrCreatedValid = 0x40000;
constexpr uint32_t kAttrModifiedValid = 0x80000;
constexpr uint32_t kAttrAccessedValid = 0x100000;
constexpr uint32_t kAttrHasLocation = 0x200000;

// State bits (kept by the views).
constexpr uint32_t kStateExcluded = 0x1;
constexpr uint32_t kStateMadeByView = 0x4;
constexpr uint32_t kStateViewRootKind = 0xC;
constexpr uint32_t kStateTopLevel = 0x10;
constexpr uint32_t kStateFsRoot = 0x30;
constexpr uint32_t kStatePlaceholder = 0x40;
constexpr uint32_t kStatePrimary = 0x80;
constexpr uint32_t kStateShown = 0x100;
constexpr uint32_t kStateHidden = 0x200;
constexpr uint32_t kStateFilterMask = 0x300;
constexpr uint32_t kStatePending = 0x400;
constexpr uint32_t kStateRescanSeen = 0x800;
constexpr uint32_t kStatePartlyMarked = 0x1000;
constexpr uint32_t kStateMarked = 0x2000;
constexpr uint32_t kStateMarkMask = 0x3000;
constexpr uint32_t kStateManyMarked = 0x4000;
constexpr uint32_t kStateMarkBits = 0x7000;
constexpr uint32_t kStateSortKind = 0xF0000;
constexpr uint32_t kStateSortDescending = 0x100000;
constexpr uint32_t kStateSortMode = 0x1F0000;
constexpr uint32_t kStateDefaultOrder = 0x200000;
constexpr uint32_t kStatePositionsValid = 0x400000;
constexpr uint32_t kStateListOrder = 0x7F0000;
constexpr uint32_t kStateNameGroup = 0xF000000;

// Longest name a record keeps, in UTF-16 units.
constexpr int kMaxNameLength = 5120;

#pragma pack(push, 1)
// The engine's item information, exactly as it delivers it.
struct SItemInfo {
    uint32_t attributes;
    int64_t id;
    int64_t parentId;
    uint32_t engineValue;
    int64_t created;
    int64_t modified;
    int64_t accessed;
    int64_t size;
};
#pragma pack(pop)
static_assert(sizeof(SItemInfo) == 56);

// The same fields held in a record, naturally aligned.
struct CItemInfo {
    uint32_t attributes = 0;
    int64_t id = -1;
    int64_t parentId = -1;
    uint32_t engineValue = 0;
    int64_t created = 0;
    int64_t modified = 0;
    int64_t accessed = 0;
    int64_t size = 0;

    static CItemInfo fromBlock(const void* block);
    SItemInfo toBlock() const;
};

class CItemData {
public:
    QString name;
    CItemInfo info;
    uint32_t state;

    uint32_t attributes() const { return info.attributes; }
    int64_t id() const { return info.id; }
    int64_t parentId() const { return info.parentId; }
    int64_t size() const { return info.size; }
    bool isFolder() const { return (info.attributes & kAttrFolder) != 0; }
    bool isExisting() const { return (info.attributes & kAttrExisting) != 0; }
    bool isPresent() const { return (state & kStateExcluded) == 0; }
    bool isVersion() const { return (info.attributes & kAttrVersionMask) != 0; }
    bool isPrimaryVersion() const { return isVersion() && (state & kStatePrimary) != 0; }
    uint32_t markState() const { return state & kStateMarkMask; }
    uint32_t filterState() const { return state & kStateFilterMask; }

    // The extra bytes that follow the record in its pool slot.
    unsigned char* extra() { return reinterpret_cast<unsigned char*>(this) + sizeof(CItemData); }
    const unsigned char* extra() const { return reinterpret_cast<const unsigned char*>(this) + sizeof(CItemData); }

    // The display name: with validName made a valid file name ("$" for
    // refused characters, empty when nothing remains); NULs of a nameless
    // record show as "?".
    QString displayName(bool validName) const;
    // Name, information block, state and extra bytes.
    void copyFrom(const CItemData& other, uint32_t extraSize);
    // Information block and extra bytes; name and state stay.
    void takeInfo(const CItemInfo& block, const void* extraBytes, uint32_t extraSize);
};

// Merge kind of a record, 0 to 4 (folder duplicates and link rules).
int mergeKind(const CItemData& record);

class CItemKey {
public:
    CItemKey() = default;
    CItemKey(int64_t itemId, int itemKind) : id(itemId), kind(itemKind) {}
    bool isValid() const { return id != kNoItem; }
    bool isFolderKey() const { return kind == 1; }
    bool isFileKey() const { return kind == 0; }
    // Ids -14 to -1 name special nodes (none, end of a walk, the root, the
    // metafiles and extra-found folders, ...).
    bool isReserved() const { return uint64_t(id) >= uint64_t(-14); }
    bool operator==(const CItemKey& other) const { return id == other.id && kind == other.kind; }

    int64_t id = kNoItem;
    int kind = 0;
};

struct CItemStatistics {
    int64_t files = 0;
    int64_t metafiles = 0;
    int64_t folders = 0;
    int64_t totalSize = 0;

    void clear() { *this = CItemStatistics(); }
    void count(const CItemData& record);
    void count(uint32_t attributes, int64_t id, int64_t size);
    // Subtracts; a counter that would fall below 0 becomes 0.
    void uncount(const CItemData& record);
    void uncount(uint32_t attributes, int64_t id, int64_t size);
    bool operator==(const CItemStatistics& other) const
    {
        return files == other.files && metafiles == other.metafiles && folders == other.folders &&
               totalSize == other.totalSize;
    }
};

// Records of one size (the record plus the view's extra bytes), carved from
// blocks of 10923; released records are kept on a free list.
class CRecordPool {
public:
    static constexpr size_t kRecordsPerBlock = 10923;

    explicit CRecordPool(uint32_t extraSize);
    ~CRecordPool();
    CRecordPool(const CRecordPool&) = delete;
    CRecordPool& operator=(const CRecordPool&) = delete;

    // A new record (state 0x1, block zero, ids -1, empty name) with the
    // extra bytes copied from extraBytes (zeroed for null); null when
    // extraSize is not the pool's.
    CItemData* allocate(const void* extraBytes, uint32_t extraSize);
    void release(CItemData* record);
    uint32_t extraSize() const { return m_extraSize; }
    size_t slotSize() const { return m_slotSize; }
    size_t liveCount() const { return m_live; }

private:
    uint32_t m_extraSize;
    size_t m_slotSize;
    std::vector<unsigned char*> m_blocks;
    size_t m_usedInLast = kRecordsPerBlock;
    std::vector<CItemData*> m_free;
    size_t m_live = 0;
};

}  // namespace file_system
