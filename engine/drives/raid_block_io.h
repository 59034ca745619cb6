// CRBlockRaidIO: the virtual RAID whose data is spread over its members in
// blocks: striping (RAID 0), dedicated parity (RAID 4), rotating parity
// (RAID 5, also with delay), Reed-Solomon double parity (RAID 6) and the XOR
// double-parity codes (EVENODD, RAID-DP, X-Code). Every layout is one layout
// table (raid_layout.h); address mapping, regeneration of absent or failing
// members, parity updates on writes, the fault tolerance and the
// consistency check all work from it.
//
// A read is one member read in the common case; a member that is absent or
// fails has its block rebuilt in the block cache (raid_block_cache.h) from
// the rows that hold its parity equations. A write on a layout with
// redundancy goes through the cache: the rows are loaded, the block is
// changed, the parities are recomputed and every present member's blocks of
// the window are written back; a member write that fails makes the write
// fail with that member's status.
//
// Members whose property set carries DI_IS_EMPTY_OBJ join as absent. Sets
// of more than 256 members are refused (the layout is rebuilt on every
// member and the fault tolerance is quadratic in the member count).
//
// Used as CRLoopIO<CRBlockRaidIO> (NewBlockRaidIo). Its definition is
// record 21: {type, block size, order, table length L}, the table in use,
// then one 16-byte member entry per member.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/drives/raid_block_cache.h"
#include "engine/drives/raid_io.h"
#include "engine/drives/raid_layout.h"
#include "engine/runtime/critical_section.h"
#include "engine/runtime/typed_array.h"

constexpr uint32_t kRaidMaxMembers = 256;
constexpr uint32_t kRaidDefaultBlockSize = 0x10000;
constexpr uint32_t kRaidTableErrorMembers = 0x10000;  // the supplied table is for another member count

// Recovery kinds of a data block.
constexpr uint32_t kRaidKindNone = 0;        // in no parity group
constexpr uint32_t kRaidKindEmptyGroup = 1;  // a group of it holds an empty cell
constexpr uint32_t kRaidKindRow = 2;         // recoverable from its own row
constexpr uint32_t kRaidKindPeriod = 3;      // needs the whole period

struct RaidDataBlock {
    uint32_t row;
    uint32_t member;
    uint32_t kind;
};

// Where one RAID offset lies.
struct RaidMapping {
    uint32_t member;
    uint32_t inBlock;
    int64_t memberRow;
    uint32_t kind;
    int64_t memberOffset;  // bytes in the member, its start offset included
    uint32_t length;       // bytes of the piece, at most to the block's end
};

// Interface 0x11401, offered while the layout tolerates an absent member:
// checks that data and parities of whole rows agree.
class IRRaidConsistencyChecker : public IRInterface {
public:
    // Slot 3: bytes of one checked sector.
    virtual uint32_t GetCheckSectorSize() noexcept = 0;
    // Slot 4: sectors of the RAID that are checked together (one row, or
    // one period where parities lie in other rows).
    virtual uint32_t GetCheckUnit() noexcept = 0;
    // Slot 5: one result byte per sector from `first` (both multiples of
    // the unit): 1 unreadable, 2 not verified, 3 verified, 4 verified and
    // zero, 5 parity mismatch; answers one past the last byte written, 0
    // when nothing could be checked.
    virtual uint32_t CheckSectors(uint64_t first, uint32_t count, uint8_t* results) noexcept = 0;

protected:
    ~IRRaidConsistencyChecker() = default;
};

// Test hook: the consistency check's own allocations fail once this many
// more have been made (-1: no limit). A check that cannot allocate answers
// 0 with its results cleared.
void SetRaidCheckAllocationLimit(int64_t allocations) noexcept;

class CRBlockRaidIO;

class CRRaidConsistencyPart final : public CTIfRedirector<IRRaidConsistencyChecker> {
public:
    explicit CRRaidConsistencyPart(CRBlockRaidIO* owner) noexcept;
    uint32_t GetCheckSectorSize() noexcept override;
    uint32_t GetCheckUnit() noexcept override;
    uint32_t CheckSectors(uint64_t first, uint32_t count, uint8_t* results) noexcept override;

private:
    CRBlockRaidIO* m_raid;
};

class CRBlockRaidIO : public CRRaidIO {
public:
    CRBlockRaidIO(int32_t type, uint32_t blockSize, int32_t order, CBufRef table) noexcept;
    ~CRBlockRaidIO() override;

    bool Constructed() const noexcept { return m_constructed; }

    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool ProvidesDynInfo(InfoId id) noexcept override;

    int64_t GetSize() noexcept override;
    IRIO* MapRegion(void* context, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept override;

    bool AcceptMember(IRIO*& member) noexcept override;
    void OnMemberAdded(int64_t usableLength) noexcept override;
    void ExportRaidInfos(IRInfosRW* infos) noexcept override;
    uint32_t RawRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t RawWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override;
    uint32_t PieceLength(int64_t offset, uint32_t length) noexcept override;
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept override;

    // The state of the layout, for callers that show or check it.
    int32_t Type() const noexcept { return m_type; }
    int32_t Order() const noexcept { return m_order; }
    uint32_t BlockSize() const noexcept { return m_blockSize; }
    uint32_t TableError() const noexcept { return m_tableError; }
    uint32_t DataBlocks() const noexcept { return m_dataBlocks; }
    uint32_t LargestKind() const noexcept { return m_largestKind; }
    const CRRaidLayout& Layout() const noexcept { return m_layout; }
    // 0, 1 or 2 members that may be absent.
    uint32_t FaultTolerance() noexcept;
    bool MapRaidOffset(int64_t offset, uint32_t length, bool allowAbsent, RaidMapping* mapping) noexcept;

    uint32_t CheckSectorSize() noexcept;
    uint32_t CheckUnit() noexcept;
    uint32_t CheckSectors(uint64_t first, uint32_t count, uint8_t* results) noexcept;

protected:
    CRRaidBlockCache& Cache() noexcept { return m_cache; }
    CriticalSection& CacheSection() noexcept { return m_cacheSection; }
    // Loads the rows into the block cache: every present member's part in
    // one read (after a failure, the read goes on after the failed sector).
    bool LoadRows(int64_t firstRow, uint32_t rowCount) noexcept;

private:
    void SetupLayout() noexcept;
    bool BuildDataBlockMap() noexcept;
    bool EnsureRows(const RaidMapping& mapping) noexcept;
    uint32_t CacheTransfer(const RaidMapping& mapping, void* buffer, CRIoStatus* status, bool write) noexcept;
    bool WriteBackRows(CRIoStatus* status) noexcept;

    CRRaidConsistencyPart m_checker;
    bool m_constructed = false;
    int64_t m_usableLength = 0;
    int32_t m_type;
    uint32_t m_blockSize;
    uint32_t m_memberSectorSize = 0;
    int32_t m_order;
    CTypedArray<> m_suppliedTable;
    // What checking the supplied table found (it never changes).
    uint32_t m_suppliedFlags = kRaidTableBad;
    uint32_t m_suppliedData = 0;
    int32_t m_suppliedType = -1;
    int32_t m_suppliedOrder = -1;
    CRRaidLayout m_layout;
    uint32_t m_tableError = kRaidTableErrorMembers;
    uint32_t m_dataBlocks = 0;
    CADynArray<RaidDataBlock> m_map;
    uint32_t m_largestKind = 0;
    // Worked out on first use: -1 until then.
    std::atomic<int32_t> m_faultTolerance{-1};
    CRRaidBlockCache m_cache;
    CriticalSection m_cacheSection;
    CADynArray<uint8_t> m_transfer;  // gathering buffer of multi-row member transfers
};

// A new CRLoopIO<CRBlockRaidIO> (its IRIO) with those parameters and no
// members, or null.
IRIO* NewBlockRaidIo(int32_t type, uint32_t blockSize, int32_t order, CBufRef table) noexcept;
