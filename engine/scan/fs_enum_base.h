// CRFsEnum: the base of every file enumerator (IRFsEnum). It owns the
// current entry record and name, the enumeration info record, the volume
// parameters read from the file-system object when the enumerator opens,
// and the lost-file step: after its own entries an enumerator lists the
// known-file-type scan items inside a recognised partition at which none of
// its files start, one folder per file type.
//
// A lost file's locator is the 4-byte item index. Because the items may
// change after a rescan or a ".scn" load, the enumerator keeps the
// position and size of every lost file it listed and opens only an item
// that still lies there.
#pragma once

#include <cstdint>

#include "engine/io/fs_enum.h"
#include "engine/io/rebuild_hooks.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/growing_hash_map.h"

class IRInfos;
class CScanGroupFileTypes;

#pragma pack(push, 1)
struct SFsEnumInfo {
    uint32_t capabilities;
    uint32_t flags;
    uint32_t locatorSize;
    int64_t rootId;
    const char16_t* name;
    int64_t expectedEntries;
    int64_t expectedA;
    int64_t expectedB;
};
struct SFsEnumEntry {
    uint32_t flags;
    int64_t id;
    int64_t parentId;
    uint32_t attributes;
    uint64_t creationTime;
    uint64_t modificationTime;
    uint64_t accessTime;
    int64_t size;
};
#pragma pack(pop)
static_assert(sizeof(SFsEnumInfo) == 52);
static_assert(sizeof(SFsEnumEntry) == 56);

struct SFsEnumName {
    uint32_t length;
    const char16_t* chars;
};

constexpr uint32_t kFsEnumFlagLostFilesFs = 0x80;
// Entry flags (SFsEnumEntry::flags) every enumerator sets alike and the
// readers of its entries test: a live entry, a folder, one of the file
// system's own files, an entry whose GetDataPos holds the volume position
// of its data, and one whose parentId names its folder.
constexpr uint32_t kFsEntryLive = 0x1;
constexpr uint32_t kFsEntryFolder = 0x2;
constexpr uint32_t kFsEntrySystem = 0x4;
constexpr uint32_t kFsEntryDataPos = 0x4000;
constexpr uint32_t kFsEntryParent = 0x10000;
// Entry flag of a lost file whose size is a guess: no structure, tail or
// header of its format ended it, so it runs to the next accepted start, to
// the first structure a file-system scanner recorded after its start or to
// the scanned range's end (an open or cut find).
constexpr uint32_t kFsEntrySizeGuessed = 0x100;
constexpr uint32_t kFsEnumFlagRecognized = 0x8000000;
constexpr uint32_t kFsCreateNoLostFiles = 0x100;
constexpr uint32_t kFsCreateLabelOnly = 0x2;
constexpr uint32_t kLostFileFolderLocator = 0xFFFFFFFF;

class CRFsEnum : public CRRebuildableObj, public IRFsEnum {
public:
    // opened: set by the caller before; false afterwards when the opening failed.
    CRFsEnum(bool& opened, IRInfos* fsObject) noexcept;
    ~CRFsEnum() override;

    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override;
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override;
    bool ProvidesDynInfo(InfoId id) noexcept override { return IsFsParamId(id); }

    virtual bool IsFsParamId(InfoId id) noexcept;
    virtual uint32_t GetClusterSize() noexcept { return m_clusterSize; }
    virtual int64_t GetZeroClusterOfs() noexcept { return m_zeroClusterOfs; }
    virtual int64_t GetFirstDataCluster() noexcept { return m_firstDataCluster; }
    virtual int64_t GetVolumeSize() noexcept { return m_volumeSize; }

    // IRFsEnum parts the base supplies.
    const void* GetEnumInfo() noexcept override { return &m_info; }
    uint32_t GetState() noexcept override { return m_state; }
    const void* GetEntry() noexcept override { return &m_entry; }
    const void* GetName() noexcept override { return &m_name; }
    int64_t GetLinkId() noexcept override { return m_linkId; }
    uint32_t GetFileType() noexcept override { return m_scanFileType; }
    int64_t GetMatchKey() noexcept override { return m_matchKey; }
    int64_t GetDataPos() noexcept override { return m_dataPos; }

    // For derived enumerators.
    bool LookupScanFileType(int64_t position) noexcept;
    // Marks the scan item at a volume position found, as LookupScanFileType
    // does, without taking its type as the entry's: where another stream
    // of the entry's file (a named stream) starts.
    void MarkScanItemFound(int64_t position) noexcept;
    bool HasScanItemAt(int64_t position) noexcept;
    IRIO* OpenItemRange(IRIO** out, void* context, uint32_t index) noexcept;
    void RewindLostFiles() noexcept;
    bool NextLostFile(int64_t folderId, uint32_t* locator) noexcept;
    static IRInfos* GetParentDrive(IRInfos* fsObject, int64_t partitionSize) noexcept;

    uint32_t CreateOptions() const noexcept { return m_createOptions; }
    CScanGroupFileTypes* LostFileGroup() const noexcept { return m_lostGroup; }
    int64_t PartitionStart() const noexcept { return m_partStart; }
    int64_t PartitionSize() const noexcept { return m_partSize; }

    // The current entry's extra answers, set by derived enumerators.
    void SetState(uint32_t state) noexcept { m_state = state; }
    void SetLinkId(int64_t id) noexcept { m_linkId = id; }
    void SetMatchKey(int64_t key) noexcept { m_matchKey = key; }
    void SetDataPos(int64_t position) noexcept { m_dataPos = position; }
    void ClearScanFileType() noexcept { m_scanFileType = 0; }

protected:
    SFsEnumInfo m_info{};
    SFsEnumEntry m_entry{};
    SFsEnumName m_name{0, nullptr};

private:
    struct SLostRange {
        int64_t position;
        int64_t size;    // the item's, which names it
        int64_t listed;  // the size listed and opened
    };
    // The size of a find at [offset, offset + size) whose end is a guess,
    // cut at the first structure a file-system scanner recorded after its
    // start.
    int64_t BoundByStructures(int64_t offset, int64_t size) noexcept;
    void SetUpLostFiles(IRInfos* fsObject) noexcept;
    void MakeFolderEntry(const char16_t* name, uint32_t length) noexcept;

    CADynArray<char16_t> m_fsName;
    uint32_t m_createOptions = 0;
    uint32_t m_fsType = 0;
    int32_t m_arrayIndex = -1;
    uint8_t m_readOnly = 0;
    int64_t m_partStart = 0;
    int64_t m_partSize = 0;
    uint32_t m_state = 1;
    int64_t m_linkId = -1;
    uint32_t m_scanFileType = 0;
    int64_t m_matchKey = -1;
    int64_t m_dataPos = -1;
    uint32_t m_lostCount = 0;
    CScanGroupFileTypes* m_lostGroup = nullptr;
    IRInterface* m_lostHolder = nullptr;  // keeps the scan items alive
    CGrowingHashMap<uint32_t, int64_t>* m_typeFolders = nullptr;
    CGrowingHashMap<uint32_t, SLostRange>* m_listed = nullptr;
    char16_t m_nameBuffer[256] = {};
    int64_t m_lostFolderId = 0;
    uint32_t m_nextItem = 0;
    uint32_t m_lostListed = 0;
    uint32_t m_lostDropped = 0;  // scan items whose range passes 64 bits
    int64_t m_rangeStart = 0;
    int64_t m_rangeEnd = 0;
    uint32_t m_sectorSize = 0;
    uint32_t m_clusterSize = 0;
    int64_t m_zeroClusterOfs = 0;
    int64_t m_firstDataCluster = 0;
    int64_t m_volumeSize = 0;
};

// Hands out the enumerator's interface when it opened; releases the
// creation reference in every case.
IRInterface* FsEnumFirst(IRInterface** out, CRFsEnum* enumerator, InterfaceId id, bool opened) noexcept;
