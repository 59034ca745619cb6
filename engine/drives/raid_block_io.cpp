/*
 * Maps RAID offsets to member offsets through a layout table and carries reads and writes out
 * either directly on one member or through the block cache. Each added member reruns SetupLayout,
 * which picks a table, derives the data block map from it and prepares the cache; the usable
 * length is worked out after that. Transfers start in MapRaidOffset, whose recovery kind decides
 * whether a block can be rebuilt and whether a write must update parities. EnsureRows,
 * CacheTransfer and WriteBackRows then work on one shared window of rows, so their callers hold
 * m_cacheSection from loading to the last use.
 */
#include "engine/drives/raid_block_io.h"

#include <cstring>
#include <new>

#include "engine/drives/drive_info_copy.h"
#include "engine/drives/obj_defs_rebuild.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/status_codes.h"

namespace {

// These two numbers must stay equal to the sector states 1 and 3 of CRRaidBlockCache, because
// Regenerate looks for state 3 to decide whether parities have to be recomputed. State 0, missing,
// is tested as a plain number in CacheTransfer.
constexpr uint8_t kStateRead = 1;
constexpr uint8_t kStateModified = 3;

// Decides which of the two order infos applies: these types use DI_BL_RAID_56RS_ORDER, while
// kRaidType6Xor has an info of its own.
bool IsRotatingType(int32_t type) noexcept
{
    return type == kRaidType5 || type == kRaidType5Delay || type == kRaidType6Rs;
}

uint32_t MemberSectorSize(IRIO* member) noexcept
{
    IRInterface* found = member->QueryInterface(IID_IRInfos);
    // The size is fetched before the release, since the interface may not be used once its
    // reference is given back.
    const uint32_t size = GetDriveSectorSize(static_cast<IRInfos*>(found));
    if (found != nullptr) found->Release();
    return size;
}

}  // namespace

// Keeps its own copy of the table, so the caller's buffer is not needed afterwards. The copy is
// checked once here and the findings are stored, because SetupLayout runs again for every member
// that joins. If the copy cannot be made, m_constructed turns false and NewBlockRaidIo gives no
// object.
CRBlockRaidIO::CRBlockRaidIO(int32_t type, uint32_t blockSize, int32_t order, CBufRef table) noexcept
    : m_checker(this), m_type(type), m_blockSize(blockSize), m_order(order)
{
    m_constructed = true;
    if (table.data != nullptr && table.size != 0) {
        m_constructed = m_suppliedTable.Write(static_cast<const uint8_t*>(table.data), 0, table.size);
        if (m_constructed)
            m_suppliedFlags = ValidateRaidLayout(m_suppliedTable.Data(), m_suppliedTable.Count(), -1, &m_suppliedData,
                                                 &m_suppliedType, &m_suppliedOrder);
    }
    SetupLayout();
}

CRBlockRaidIO::~CRBlockRaidIO() { DestroyBase(); }

IRInterface* CRBlockRaidIO::GetInterface(InterfaceId id) noexcept
{
    // Asking for the checker can trigger the fault tolerance computation. The answer may change as
    // members join, because SetupLayout resets the stored value.
    if (id == IID_IRRaidConsistencyChecker) return FaultTolerance() != 0 ? &m_checker : nullptr;
    return CRRaidIO::GetInterface(id);
}

bool CRBlockRaidIO::ProvidesDynInfo(InfoId id) noexcept
{
    // The two order infos depend on the current m_type, which an accepted supplied table can
    // replace.
    if (id == DI_PARENTS || id == kRaidMemberEntries || id == DI_BL_RAID_BLOCK_SIZE || id == DI_BL_RAID_TABLE ||
        id == DI_BL_RAID_TYPE)
        return true;
    if (id == DI_BL_RAID_56RS_ORDER) return IsRotatingType(m_type);
    if (id == DI_BL_RAID_6XOR_ORDER) return m_type == kRaidType6Xor;
    return false;
}

// ---- Layout -------------------------------------------------------------------------------

void CRBlockRaidIO::SetupLayout() noexcept
{
    // Everything derived from the previous member count is dropped first, so each exit below
    // leaves either a complete new layout or an empty one. Setting the fault tolerance to -1 makes
    // the next query compute it again.
    m_tableError = kRaidTableBad;
    m_layout.Clear();
    m_dataBlocks = 0;
    m_map.RemoveAll();
    m_largestKind = 0;
    m_faultTolerance.store(-1);
    const uint32_t members = Chunks().Count();
    // A supplied table takes precedence, and once accepted its detected type and order replace the
    // constructor's. If it has flags or is meant for another member count, m_tableError keeps the
    // reason and a table is built from type and order instead. With a table for 4 members, the
    // first three joins therefore run on built layouts, where the type allows one, and the fourth
    // switches to the supplied table.
    if (m_suppliedTable.Count() != 0) {
        if (m_suppliedFlags != 0) {
            m_tableError = m_suppliedFlags;
        } else if ([&] {
                       uint32_t n;  // a table without flags has its header
                       std::memcpy(&n, m_suppliedTable.Data() + kRaidTableMembers, 4);
                       return n != members;
                   }()) {
            m_tableError = kRaidTableErrorMembers;
        } else if (m_layout.AssignBytes(m_suppliedTable.Data(), m_suppliedTable.Count())) {
            m_type = m_suppliedType;
            m_order = m_suppliedOrder;
            m_dataBlocks = m_suppliedData;
            m_tableError = 0;
        }
    }
    if (m_layout.Empty() && members != 0) {
        CADynArray<uint32_t> words;
        uint32_t data = 0;
        if (BuildRaidLayoutTable(m_type, m_order, members, 0, &words, &data) && data != 0 &&
            m_layout.Assign(words.Items(), words.Count()))
            m_dataBlocks = data;
    }
    // MapRaidOffset indexes m_map without further checks, so a layout whose map cannot be built is
    // not kept.
    if (!m_layout.Empty() && !BuildDataBlockMap()) {
        m_layout.Clear();
        m_dataBlocks = 0;
        m_map.RemoveAll();
    }
    ScopedCriticalSectionLock lock(m_cacheSection);
    if (m_layout.Empty()) {
        m_cache.SetupCache(nullptr, 0, 0);
        return;
    }
    // The cache stores a pointer to m_layout rather than a copy, so it has to be set up again
    // whenever the layout changes and set to null whenever the layout is emptied.
    if (!m_cache.SetupCache(&m_layout, m_blockSize, m_memberSectorSize)) {
        m_cache.SetupCache(nullptr, 0, 0);
        m_layout.Clear();
        m_dataBlocks = 0;
        m_map.RemoveAll();
        return;
    }
    // The kinds are ordered by how many rows a rebuild needs, so the maximum tells whether windows
    // must span a whole period. EnsureRows and OnMemberAdded both rely on it.
    for (const RaidDataBlock& block : m_map) {
        if (block.kind > m_largestKind) m_largestKind = block.kind;
    }
}

// Finds for each data block number its row and member within the period and how it can be
// recovered. It first gathers facts per row and per explicit group, then lists the groups of each
// cell, and finally combines the facts for each data cell. False means no memory or a table whose
// data numbers are out of range or repeated.
bool CRBlockRaidIO::BuildDataBlockMap() noexcept
{
    const CRRaidLayout& t = m_layout;
    const uint32_t rows = t.Rows(), members = t.Members();
    if (m_dataBlocks == 0 || !m_map.MakeRoom(0, m_dataBlocks)) return false;
    for (RaidDataBlock& block : m_map) block = RaidDataBlock{UINT32_MAX, UINT32_MAX, kRaidKindNone};

    // What each group holds: an empty cell, parities in which rows.
    struct GroupFacts {
        bool empty;
        bool parity;
        uint32_t firstParityRow;
        uint32_t lastParityRow;
    };
    CADynArray<GroupFacts> rowFacts, groupFacts;
    if (!rowFacts.MakeRoom(0, rows) || !groupFacts.MakeRoom(0, t.Groups())) return false;
    for (uint32_t r = 0; r < rows; ++r) {
        // A row's own parity lies in that row by definition, so first and last parity row are both
        // r. This lets rows and explicit groups go through the same test in meet.
        GroupFacts facts{false, false, r, r};
        for (uint32_t c = 0; c < members; ++c) {
            const uint32_t cell = t.Cell(r, c);
            facts.empty |= cell == kRaidCellEmpty;
            facts.parity |= IsRaidRowParity(cell);
        }
        rowFacts[r] = facts;
    }
    // Which explicit groups list each cell: a count per cell, then the lists.
    CADynArray<uint32_t> start, lists;
    if (!start.MakeRoom(0, rows * members + 1)) return false;
    std::memset(start.Items(), 0, start.Count() * sizeof(uint32_t));
    uint64_t pairTotal = 0;
    for (uint32_t g = 0; g < t.Groups(); ++g) {
        // The first row starts at the maximum and the last at 0, so the first parity found sets
        // both. Without a parity the values mean nothing, and meet ignores them because parity is
        // false.
        GroupFacts facts{false, false, UINT32_MAX, 0};
        for (uint32_t i = 0; i < t.GroupCount(g); ++i) {
            const RaidPair pair = t.Pair(t.GroupFirst(g) + i);
            if (pair.row >= rows || pair.column >= members) continue;
            const uint32_t cell = t.Cell(pair.row, pair.column);
            facts.empty |= cell == kRaidCellEmpty;
            if (IsRaidParity(cell)) {
                facts.parity = true;
                facts.firstParityRow = pair.row < facts.firstParityRow ? pair.row : facts.firstParityRow;
                facts.lastParityRow = pair.row > facts.lastParityRow ? pair.row : facts.lastParityRow;
            }
            // Counts go one slot too high on purpose: after the running sum below, start[i] is
            // where cell i's list begins and start[i + 1] where it ends. Counts of 2, 0 and 1 for
            // three cells give 0, 2, 2, 3, so the middle cell has an empty list.
            ++start[pair.row * members + pair.column + 1];
            ++pairTotal;
        }
        groupFacts[g] = facts;
    }
    if (pairTotal > 0x7FFFFFFF || !lists.MakeRoom(0, uint32_t(pairTotal))) return false;
    for (uint32_t i = 1; i < start.Count(); ++i) start[i] += start[i - 1];
    {
        // The copy serves as a write position per cell and moves forward as groups are entered,
        // while start keeps the list borders for the loop further down. The range test must match
        // the one in the counting pass, or the lists would overrun each other.
        CADynArray<uint32_t> fill;
        if (!fill.InsertItems(start.Items(), 0, start.Count())) return false;
        for (uint32_t g = 0; g < t.Groups(); ++g) {
            for (uint32_t i = 0; i < t.GroupCount(g); ++i) {
                const RaidPair pair = t.Pair(t.GroupFirst(g) + i);
                if (pair.row < rows && pair.column < members) lists[fill[pair.row * members + pair.column]++] = g;
            }
        }
    }

    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < members; ++c) {
            const uint32_t cell = t.Cell(r, c);
            if (!IsRaidData(cell)) continue;
            // The row still being UINT32_MAX marks a number not seen yet, so a second cell with
            // the same data number refuses the layout.
            if (cell >= m_dataBlocks || m_map[cell].row != UINT32_MAX) return false;
            uint32_t kind = kRaidKindNone;
            // Merges one group into the block's kind and returns false to stop the search. An
            // empty cell in a group overrides whatever was found before. Otherwise a parity in
            // another row makes the kind period, and a later group with its parities in row r
            // cannot lower it again. For a block in row 0 whose groups have parities in rows 0 and
            // 2, the result is period in either order.
            auto meet = [&](const GroupFacts& facts) -> bool {
                if (facts.empty) {
                    kind = kRaidKindEmptyGroup;
                    return false;
                }
                if (facts.parity) {
                    if (facts.firstParityRow != r || facts.lastParityRow != r)
                        kind = kRaidKindPeriod;
                    else if (kind != kRaidKindPeriod)
                        kind = kRaidKindRow;
                }
                return true;
            };
            // A row without row parity forms no group, so an empty cell in it does not count
            // against the block.
            bool going = !rowFacts[r].parity || meet(rowFacts[r]);
            for (uint32_t k = start[r * members + c]; going && k < start[r * members + c + 1]; ++k)
                going = meet(groupFacts[lists[k]]);
            m_map[cell] = RaidDataBlock{r, c, kind};
        }
    }
    return true;
}

// Raises the count while the layout survives one more absent member, up to 2 and always leaving at
// least one member present. With two members only a single absence is tried, since 2 is not below
// 2. The stored value is read without the lock, so two callers may both do the work, which yields
// the same result for the same layout.
uint32_t CRBlockRaidIO::FaultTolerance() noexcept
{
    int32_t known = m_faultTolerance.load();
    if (known >= 0) return uint32_t(known);
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    uint32_t tolerance = 0;
    if (!m_layout.Empty()) {
        while (tolerance < 2 && tolerance + 1 < m_layout.Members() && RaidSurvivesFailures(&m_layout, tolerance + 1))
            ++tolerance;
    }
    m_faultTolerance.store(int32_t(tolerance));
    return tolerance;
}

// ---- Geometry ----------------------------------------------------------------------------------

bool CRBlockRaidIO::AcceptMember(IRIO*& member) noexcept
{
    if (Chunks().Count() >= kRaidMaxMembers) return false;
    if (member != nullptr) {
        IRInterface* found = member->QueryInterface(IID_IRInfos);
        if (found != nullptr) {
            if (static_cast<IRInfos*>(found)->GetInfoSize(DI_IS_EMPTY_OBJ) != kInfoSizeAbsent) member = nullptr;
            found->Release();
        }
    }
    return true;
}

// The order of steps matters: the largest sector size must be known before SetupLayout hands it to
// the cache, and the rounding unit depends on the m_largestKind that SetupLayout finds.
void CRBlockRaidIO::OnMemberAdded(int64_t) noexcept
{
    CRRaidChunks& chunks = Chunks();
    m_memberSectorSize = 0;
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        if (IRIO* member = chunks.At(i).member) {
            const uint32_t size = MemberSectorSize(member);
            if (size > m_memberSectorSize) m_memberSectorSize = size;
        }
    }
    SetupLayout();
    m_usableLength = 0;
    if (m_layout.Empty() || m_blockSize == 0 || m_layout.Rows() == 0) return;
    uint64_t unit = m_blockSize;
    // Where parities lie in other rows, a partly present period could not be solved, so only whole
    // periods count. With 64 KiB blocks and 3 rows, a member of 900 KiB gives 768 KiB here, but
    // 896 KiB when rows stand alone.
    if (m_largestKind == kRaidKindPeriod) unit *= m_layout.Rows();
    if (unit > uint64_t(INT64_MAX)) return;
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        const CRRaidChunk& chunk = chunks.At(i);
        // An absent member has no length of its own and does not limit the others.
        if (chunk.member == nullptr) continue;
        int64_t length;
        if (__builtin_sub_overflow(chunk.member->GetSize(), chunk.start, &length) || length <= 0) continue;
        length = int64_t(unit * (uint64_t(length) / unit));
        if (length > 0 && (m_usableLength == 0 || length < m_usableLength)) m_usableLength = length;
    }
}

// Per period of Rows() blocks on each member, the RAID holds m_dataBlocks blocks. With 3 rows, 6
// data blocks and 640 KiB usable per member, that is 1280 KiB. The product is formed in 128 bits
// because it can exceed 64 before the division.
int64_t CRBlockRaidIO::GetSize() noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    if (m_layout.Empty() || m_layout.Rows() == 0) return 0;
    const __int128 size = __int128(m_usableLength) * m_dataBlocks / m_layout.Rows();
    return size > INT64_MAX ? INT64_MAX : int64_t(size);
}

// Splits the offset into period, block within the period and byte within the block. With
// 65536-byte blocks, 6 data blocks and 3 rows, offset 500000 is block 7, byte 41248: map entry 1
// of the second period, at member row 3 plus the entry's row, with at most 24288 bytes left in the
// block. The mapping is written only on success.
bool CRBlockRaidIO::MapRaidOffset(int64_t offset, uint32_t length, bool allowAbsent, RaidMapping* mapping) noexcept
{
    if (m_layout.Empty() || m_blockSize == 0 || m_dataBlocks == 0 || offset < 0) return false;
    const int64_t block = offset / m_blockSize;
    const RaidDataBlock& entry = m_map[uint32_t(block % m_dataBlocks)];
    const __int128 memberRow = __int128(block / m_dataBlocks) * m_layout.Rows() + entry.row;
    if (memberRow * m_blockSize + m_blockSize > m_usableLength) return false;
    const CRRaidChunk& chunk = Chunks().At(entry.member);
    const uint32_t inBlock = uint32_t(offset % m_blockSize);
    const __int128 memberOffset = __int128(chunk.start) + inBlock + memberRow * m_blockSize;
    if (memberOffset < 0 || memberOffset > INT64_MAX) return false;
    // Reads and writes pass allowAbsent because they may work through the cache; MapRegion needs a
    // real member to return.
    if (chunk.member == nullptr && !allowAbsent) return false;
    const uint32_t rest = m_blockSize - inBlock;
    *mapping = RaidMapping{
        entry.member, inBlock, int64_t(memberRow), entry.kind, int64_t(memberOffset), length < rest ? length : rest};
    return true;
}

// Cuts a transfer at the next block border, since the following block usually lies on another
// member. It uses the block size alone and does not check that the offset is inside the RAID.
uint32_t CRBlockRaidIO::PieceLength(int64_t offset, uint32_t length) noexcept
{
    if (m_blockSize == 0 || offset < 0) return length;
    const uint32_t rest = m_blockSize - uint32_t(offset % m_blockSize);
    return length < rest ? length : rest;
}

IRIO* CRBlockRaidIO::MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping == nullptr) return nullptr;
    *mapping = IoRegionMapping{};
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    // GetSize takes the same section again, so the section has to allow re-entry by its holder.
    const int64_t size = GetSize();
    if (offset < 0 || offset >= size) return nullptr;
    int64_t clipped = length < size - offset ? length : size - offset;
    if (clipped < 0) return nullptr;
    RaidMapping where;
    if (!MapRaidOffset(offset, clipped > UINT32_MAX ? UINT32_MAX : uint32_t(clipped), false, &where)) return nullptr;
    IRIO* member = Chunks().At(where.member).member;
    // The caller receives a reference of its own to the member, in addition to the one the RAID
    // holds.
    member = static_cast<IRIO*>(member->AddRefInterface(member));
    if (member == nullptr) return nullptr;
    mapping->kind = kIoMapByteForByte;
    mapping->parentOffset = where.memberOffset;
    mapping->parentLength = where.length;
    mapping->length = where.length;
    return member;
}

// ---- Transfers ---------------------------------------------------------------------------------

uint32_t CRBlockRaidIO::RawRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    RaidMapping where;
    if (!MapRaidOffset(offset, length, true, &where)) return CRIoStatus::SetError(status, 0u, kStatusInvalidParameter);
    {
        // The window is asked first, so blocks already rebuilt are served without trying a failing
        // member again. The lock is released before the direct member read, which keeps ordinary
        // reads from waiting for each other here.
        ScopedCriticalSectionLock lock(m_cacheSection);
        if (m_cache.Contains(where.memberRow, where.member)) return CacheTransfer(where, buffer, status, false);
    }
    if (IRIO* member = Chunks().At(where.member).member) {
        const uint32_t got = member->Read(buffer, where.memberOffset, where.length, status);
        // A short read counts as a failure of the whole piece: the cache path below fills the
        // buffer again from its beginning.
        if (got == where.length) return got;
    }
    if (where.kind == kRaidKindRow || where.kind == kRaidKindPeriod) {
        ScopedCriticalSectionLock lock(m_cacheSection);
        if (EnsureRows(where)) return CacheTransfer(where, buffer, status, false);
    }
    return CRIoStatus::SetError(status, 0u, kStatusRaidChecksum);
}

uint32_t CRBlockRaidIO::RawWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    RaidMapping where;
    if (!MapRaidOffset(offset, length, true, &where)) return CRIoStatus::SetError(status, 0u, kStatusInvalidParameter);
    // No parity covers this block, so the write needs neither the other members nor the cache.
    if (where.kind == kRaidKindNone) {
        IRIO* member = Chunks().At(where.member).member;
        if (member == nullptr) return CRIoStatus::SetError(status, 0u, kStatusRaidChecksum);
        return member->Write(buffer, where.memberOffset, where.length, status);
    }
    if (where.kind == kRaidKindRow || where.kind == kRaidKindPeriod) {
        ScopedCriticalSectionLock lock(m_cacheSection);
        // The rows must be complete before the block changes, because the new parities are
        // computed from the other blocks of the window. If one of these steps fails, nothing has
        // been written yet, but the window may hold changed data, so it is emptied below.
        if (EnsureRows(where) && CacheTransfer(where, const_cast<void*>(buffer), status, true) == where.length &&
            m_cache.Regenerate()) {
            if (WriteBackRows(status)) {
                CRIoStatus::ClearError(status);
                return where.length;
            }
            // The members no longer match the cache: the next access reads them again.
            m_cache.InitWindow(0, 0);
            // The status is left alone here, so that the member failure stored by WriteBackRows
            // reaches the caller.
            return 0;
        }
        m_cache.InitWindow(0, 0);
    }
    return CRIoStatus::SetError(status, 0u, kStatusRaidChecksum);
}

// A window that already holds the block is accepted as it is, even if an earlier Regenerate left
// sectors missing; CacheTransfer tests the block's sectors itself.
bool CRBlockRaidIO::EnsureRows(const RaidMapping& mapping) noexcept
{
    if (m_cache.Contains(mapping.memberRow, mapping.member)) return true;
    if (m_layout.Empty() || (mapping.kind != kRaidKindRow && mapping.kind != kRaidKindPeriod)) return false;
    int64_t first = mapping.memberRow;
    uint32_t count = 1;
    // The largest kind of the layout decides, not that of this block, so the windows of one layout
    // all have the same shape. With 3 rows per period, member row 7 loads rows 6 to 8.
    if (m_largestKind == kRaidKindPeriod) {
        count = m_layout.Rows();
        first = (mapping.memberRow / count) * count;
    }
    return LoadRows(first, count) && m_cache.Regenerate();
}

// True means the window was set up and reading was tried, not that all sectors arrived. Absent
// members and failed sectors stay in state 0, and Regenerate then decides whether they can be
// rebuilt.
bool CRBlockRaidIO::LoadRows(int64_t firstRow, uint32_t rowCount) noexcept
{
    if (rowCount == 0 || m_cache.BlockBytes() == 0 || m_layout.Empty()) return false;
    if (!m_cache.InitWindow(firstRow, rowCount)) return false;
    const uint32_t blockBytes = m_cache.BlockBytes();
    const uint32_t sectors = m_cache.SectorsPerBlock();
    const uint32_t sectorBytes = m_cache.SectorBytes();
    const uint64_t total = uint64_t(rowCount) * sectors;  // sectors of one member in the window
    const uint64_t bytes = uint64_t(rowCount) * blockBytes;
    // One member's rows are read in a single run and distributed afterwards, which needs a buffer
    // of all its rows. The buffer only grows and is kept for later transfers. A single row is read
    // straight into the cache.
    if (rowCount > 1 && m_transfer.Count() < bytes &&
        !m_transfer.MakeRoom(m_transfer.Count(), uint32_t(bytes - m_transfer.Count())))
        return false;
    CRRaidChunks& chunks = Chunks();
    for (uint32_t m = 0; m < chunks.Count(); ++m) {
        IRIO* member = chunks.At(m).member;
        int64_t start = 0;
        // A member whose rows lie past 64 bits gives none: they stay missing.
        if (member == nullptr || !MemberPosition(chunks.At(m), firstRow * int64_t(blockBytes), int64_t(bytes), &start))
            continue;
        uint8_t* target = rowCount == 1 ? m_cache.BlockData(firstRow, m) : m_transfer.Items();
        uint64_t k = 0;
        // Each pass ends the member or moves on by at least one sector, so the loop ends even if
        // every read fails. With 16 sectors and a read that stops within sector 5, sectors 0 to 4
        // are marked as read, 5 is skipped and the next read starts at 6. A partly read sector
        // counts as failed.
        while (k < total) {
            CRIoStatus fresh;
            fresh.hook = &RaidMemberIoHook;
            const uint32_t want = uint32_t((total - k) * sectorBytes);
            const uint32_t got = member->Read(target + k * sectorBytes, start + int64_t(k * sectorBytes), want, &fresh);
            const uint64_t whole = got / sectorBytes;
            for (uint64_t j = k; j < k + whole; ++j)
                m_cache.SetState(firstRow + int64_t(j / sectors), m, uint32_t(j % sectors), kStateRead);
            k += whole;
            if (got < want) ++k;  // the sector where the read stopped stays missing
        }
        if (rowCount > 1) {
            // Bytes of failed sectors are copied too, but have no meaning: their state remains 0.
            for (uint32_t r = 0; r < rowCount; ++r)
                std::memcpy(m_cache.BlockData(firstRow + r, m), target + uint64_t(r) * blockBytes, blockBytes);
        }
    }
    return true;
}

// Moves one piece between the caller's buffer and a block in the window. All sectors of the block
// must be present, even when the piece touches only some of them. For a write, the buffer is only
// read from.
uint32_t CRBlockRaidIO::CacheTransfer(const RaidMapping& mapping, void* buffer, CRIoStatus* status, bool write) noexcept
{
    if (m_layout.Empty() || !m_cache.Contains(mapping.memberRow, mapping.member))
        return CRIoStatus::SetError(status, 0u, kStatusInternalError);
    const uint32_t sectors = m_cache.SectorsPerBlock();
    for (uint32_t s = 0; s < sectors; ++s) {
        if (m_cache.GetState(mapping.memberRow, mapping.member, s) == 0)
            return CRIoStatus::SetError(status, 0u, kStatusRaidChecksum);
    }
    uint8_t* block = m_cache.BlockData(mapping.memberRow, mapping.member) + mapping.inBlock;
    if (write) {
        std::memcpy(block, buffer, mapping.length);
        // The whole block is marked, not just the sectors the piece covers, so Regenerate treats
        // all of it as changed. This leads to more parity work than a small write needs, but not
        // to a different result.
        for (uint32_t s = 0; s < sectors; ++s) m_cache.SetState(mapping.memberRow, mapping.member, s, kStateModified);
    } else {
        std::memcpy(buffer, block, mapping.length);
    }
    CRIoStatus::ClearError(status);
    return mapping.length;
}

// Writes all rows of the window to each present member, unchanged blocks included. It expects
// Regenerate to have succeeded, since it does not look at sector states before writing.
bool CRBlockRaidIO::WriteBackRows(CRIoStatus* status) noexcept
{
    const uint32_t rowCount = m_cache.RowCount();
    const uint32_t blockBytes = m_cache.BlockBytes();
    if (rowCount == 0 || blockBytes == 0 || m_layout.Empty()) return false;
    const int64_t firstRow = m_cache.FirstRow();
    const uint64_t bytes = uint64_t(rowCount) * blockBytes;
    if (rowCount > 1 && m_transfer.Count() < bytes &&
        !m_transfer.MakeRoom(m_transfer.Count(), uint32_t(bytes - m_transfer.Count())))
        return false;
    const uint32_t sectors = m_cache.SectorsPerBlock();
    uint32_t failure = 0;
    CRRaidChunks& chunks = Chunks();
    for (uint32_t m = 0; m < chunks.Count(); ++m) {
        IRIO* member = chunks.At(m).member;
        // New data for an absent member cannot be stored directly; it survives through the
        // recomputed parities on the others.
        if (member == nullptr) continue;
        uint8_t* source = m_cache.BlockData(firstRow, m);
        if (rowCount > 1) {
            source = m_transfer.Items();
            for (uint32_t r = 0; r < rowCount; ++r)
                std::memcpy(source + uint64_t(r) * blockBytes, m_cache.BlockData(firstRow + r, m), blockBytes);
        }
        CRIoStatus fresh;
        fresh.hook = &RaidMemberIoHook;
        int64_t start = 0;
        const uint32_t written = MemberPosition(chunks.At(m), firstRow * int64_t(blockBytes), int64_t(bytes), &start)
                                     ? member->Write(source, start, uint32_t(bytes), &fresh)
                                     : 0;
        // Only rows written in full return to the read state, so that a later Regenerate does not
        // take them for new changes. With 64 KiB blocks, 100 KiB written out of three rows resets
        // only the first.
        for (uint32_t r = 0; r < written / blockBytes; ++r) {
            for (uint32_t s = 0; s < sectors; ++s) m_cache.SetState(firstRow + r, m, s, kStateRead);
        }
        // The first failure is the one reported, and the remaining members are still written. A
        // member whose position cannot be computed counts as 0 bytes written with no status of its
        // own, hence the general write error.
        if (written < bytes && failure == 0) failure = fresh.statusCode != 0 ? fresh.statusCode : kStatusWriteFailed;
    }
    if (failure != 0) {
        CRIoStatus::StoreError(status, failure);
        return false;
    }
    return true;
}

// ---- Infos and definition ----------------------------------------------------------------------

void CRBlockRaidIO::ExportRaidInfos(IRInfosRW* infos) noexcept
{
    if (infos == nullptr) return;
    if (!m_layout.Empty())
        infos->SetInfo(DI_BL_RAID_TABLE, CBufRef(const_cast<uint32_t*>(m_layout.Words()), m_layout.ByteSize()), 0,
                       IID_IRIO);
    const uint32_t type = uint32_t(m_type);
    const uint32_t order = uint32_t(m_order);
    // Type, orders and table error are either set or deleted, so a property set filled earlier
    // does not keep values that no longer apply. Here -1 stands for no known type or order.
    if (m_type == -1)
        infos->DeleteInfo(DI_BL_RAID_TYPE, 0, IID_IRIO);
    else
        SetInfoDword(infos, DI_BL_RAID_TYPE, &type, 0, IID_IRIO);
    if (m_order != -1 && IsRotatingType(m_type))
        SetInfoDword(infos, DI_BL_RAID_56RS_ORDER, &order, 0, IID_IRIO);
    else
        infos->DeleteInfo(DI_BL_RAID_56RS_ORDER, 0, IID_IRIO);
    if (m_order != -1 && m_type == kRaidType6Xor)
        SetInfoDword(infos, DI_BL_RAID_6XOR_ORDER, &order, 0, IID_IRIO);
    else
        infos->DeleteInfo(DI_BL_RAID_6XOR_ORDER, 0, IID_IRIO);
    // A value of 0 is exported as well: it tells that the supplied table was accepted, whereas a
    // missing info means that none was supplied.
    if (m_suppliedTable.Count() != 0)
        SetInfoDword(infos, DI_BL_RAID_TABLE_ERR, &m_tableError, 0, IID_IRIO);
    else
        infos->DeleteInfo(DI_BL_RAID_TABLE_ERR, 0, IID_IRIO);
}

bool CRBlockRaidIO::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    // The table in use is saved even if it was built from type and order. With an empty layout the
    // length is 0 and no table bytes follow.
    const uint32_t head[4] = {uint32_t(m_type), m_blockSize, uint32_t(m_order), m_layout.ByteSize()};
    return ExportRecord(kObjDefBlockRaid, uid, writer, CBufRef(const_cast<uint32_t*>(head), sizeof head),
                        CBufRef(const_cast<uint32_t*>(m_layout.Words()), m_layout.ByteSize()));
}

IRIO* NewBlockRaidIo(int32_t type, uint32_t blockSize, int32_t order, CBufRef table) noexcept
{
    auto* object = new (std::nothrow) CRLoopIO<CRBlockRaidIO>(type, blockSize, order, table);
    // Constructed is called only if the allocation succeeded; an object that could not copy its
    // table is turned down in the same way as a failed allocation.
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr && object->Constructed()));
}
