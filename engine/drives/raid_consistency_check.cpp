// The consistency check of a block RAID: in every row of the checked range
// as many present sectors as the layout tolerates are set aside and
// regenerated from the rest; a regenerated sector equal to the one read
// verifies its groups, a different one marks them as mismatching.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/drives/raid_block_io.h"
#include "engine/runtime/dyn_array.h"

namespace {

// The states of one sector in the cache window. The check meets the first three after loading and
// regenerating, and sets the last two itself as its findings. All five go through the same
// GetState and SetState, so no two may share a number.
constexpr uint8_t kMissing = 0;
constexpr uint8_t kRead = 1;
constexpr uint8_t kRegenerated = 2;
constexpr uint8_t kVerified = 3;
constexpr uint8_t kMismatch = 4;

std::atomic<int64_t>& AllocationsLeft() noexcept
{
    static std::atomic<int64_t> left{-1};  // -1: no limit
    return left;
}

// The C run-time heap, with the test limit on the check's allocations.
struct CheckHeap {
    static void* Alloc(size_t bytes) noexcept
    {
        int64_t left = AllocationsLeft().load();
        // A failed exchange reloads left, so the limit is tested again and two threads can't both
        // take the last allocation. With a limit of 2, two calls reach malloc and the third gets
        // null; at -1 the loop is never entered.
        while (left >= 0) {
            if (left == 0) return nullptr;
            if (AllocationsLeft().compare_exchange_weak(left, left - 1)) break;
        }
        return std::malloc(bytes);
    }
    static void Free(void* block) noexcept { std::free(block); }
};

// A present sector set aside to be regenerated: where it lies and where its
// bytes were copied to.
struct SavedSector {
    int64_t row;
    uint32_t member;
    uint32_t sector;
    uint32_t at;  // into the saved bytes
};

}  // namespace

void SetRaidCheckAllocationLimit(int64_t allocations) noexcept
{
    AllocationsLeft().store(allocations < 0 ? -1 : allocations);
}

CRRaidConsistencyPart::CRRaidConsistencyPart(CRBlockRaidIO* owner) noexcept
    : CTIfRedirector<IRRaidConsistencyChecker>(static_cast<IRObj*>(owner)), m_raid(owner)
{
}

// The part keeps nothing but the pointer to its RAID: these three calls pass straight through, and
// the RAID takes the cache lock itself.
uint32_t CRRaidConsistencyPart::GetCheckSectorSize() noexcept { return m_raid->CheckSectorSize(); }

uint32_t CRRaidConsistencyPart::GetCheckUnit() noexcept { return m_raid->CheckUnit(); }

uint32_t CRRaidConsistencyPart::CheckSectors(uint64_t first, uint32_t count, uint8_t* results) noexcept
{
    return m_raid->CheckSectors(first, count, results);
}

uint32_t CRBlockRaidIO::CheckSectorSize() noexcept
{
    ScopedCriticalSectionLock lock(CacheSection());
    return Cache().BlockBytes() != 0 ? Cache().SectorBytes() : 0;
}

uint32_t CRBlockRaidIO::CheckUnit() noexcept
{
    ScopedCriticalSectionLock lock(CacheSection());
    if (Layout().Empty()) return 0;
    // DataBlocks() counts the data blocks of a whole period of rows. Kinds other than the period
    // kind can be checked row by row: with 8 sectors per block, 12 data blocks and 4 rows, the
    // period holds 96 sectors and the unit becomes 24.
    uint64_t unit = uint64_t(Cache().SectorsPerBlock()) * DataBlocks();
    if (LargestKind() != kRaidKindPeriod && unit % Layout().Rows() == 0) unit /= Layout().Rows();
    // 0 means that no unit can be given, and CheckSectors then refuses the range.
    return unit > UINT32_MAX ? 0 : uint32_t(unit);
}

// Checks whole units only and answers how far results is filled, counted from first; 0 means that
// nothing was checked. The work is done inside the cache window itself, whose bytes and states are
// altered on the way, so each exit after that drops the window.
uint32_t CRBlockRaidIO::CheckSectors(uint64_t first, uint32_t count, uint8_t* results) noexcept
{
    if (results == nullptr || count == 0) return 0;
    std::memset(results, 0, count);
    const uint32_t tolerance = FaultTolerance();
    const uint32_t unit = CheckUnit();
    const uint32_t sectorBytes = CheckSectorSize();
    if (tolerance == 0 || unit == 0 || sectorBytes == 0 || first % unit != 0 || count % unit != 0 || Layout().Empty())
        return 0;
    RaidMapping where;
    // The product can pass 64 bits: sector 2^55 of 512 bytes lies at 2^64, which would wrap to
    // offset 0 and check the wrong rows.
    const __int128 offset = __int128(first) * sectorBytes;
    if (offset > INT64_MAX || !MapRaidOffset(int64_t(offset), 1, true, &where) || where.inBlock != 0) return 0;

    ScopedCriticalSectionLock lock(CacheSection());
    CRRaidBlockCache& cache = Cache();
    const CRRaidLayout& table = Layout();
    const uint32_t R = table.Rows(), N = table.Members();
    uint32_t rows = count / unit;
    // A unit of the period kind spans all R rows, so 2 units with R = 4 need 8 rows.
    if (LargestKind() == kRaidKindPeriod) rows *= R;
    if (!LoadRows(where.memberRow, rows) || cache.FirstRow() != where.memberRow || cache.RowCount() != rows) return 0;
    const uint32_t sectors = cache.SectorsPerBlock();
    const int64_t firstRow = cache.FirstRow();
    // The flat position of a sector in the two mark arrays. With firstRow 10, N 4 and 8 sectors
    // per block, row 11, member 2, sector 3 gives (1 * 4 + 2) * 8 + 3 = 51.
    auto index = [&](int64_t row, uint32_t member, uint32_t s) {
        return uint32_t((uint64_t(row - firstRow) * N + member) * sectors + s);
    };
    // The window was made, so its state count fits in 31 bits.
    const uint32_t cells = uint32_t(uint64_t(rows) * N * sectors);
    // wasMissing has to be recorded before sectors are set aside, because those become kMissing
    // too and could not be told from the really absent ones afterwards.
    CADynArray<uint8_t, CheckHeap> wasMissing, zero;
    CADynArray<SavedSector, CheckHeap> saved;
    CADynArray<uint8_t, CheckHeap> savedBytes;
    if (!wasMissing.MakeRoom(0, cells) || !zero.MakeRoom(0, cells)) {
        cache.InitWindow(0, 0);
        return 0;
    }
    std::memset(wasMissing.Items(), 0, cells);
    std::memset(zero.Items(), 0, cells);
    for (int64_t row = firstRow; row < firstRow + rows; ++row) {
        for (uint32_t s = 0; s < sectors; ++s) {
            uint32_t missing = 0;
            for (uint32_t m = 0; m < N; ++m) {
                if (cache.GetState(row, m, s) == kMissing) {
                    wasMissing[index(row, m, s)] = 1;
                    ++missing;
                }
            }
            // Real gaps count towards the tolerance first. At tolerance 2 with one member missing,
            // one present sector is set aside; with two missing none is, as a further gap would
            // exceed what the layout can rebuild.
            for (uint32_t m = 0; m < N && missing < tolerance; ++m) {
                uint8_t* data = cache.BlockData(row, m);
                if (cache.GetState(row, m, s) == kMissing || data == nullptr) continue;
                data += size_t(s) * sectorBytes;
                const uint32_t at = savedBytes.Count();
                // Positions in savedBytes are kept as 32-bit offsets, so the bytes may not grow
                // past that range. An offset, unlike a pointer, also stays good if the array moves
                // while growing.
                if (uint64_t(at) + sectorBytes > UINT32_MAX || !savedBytes.InsertItems(data, at, sectorBytes) ||
                    !saved.Append(SavedSector{row, m, s, at})) {
                    cache.InitWindow(0, 0);  // the next access reads the members again
                    return 0;
                }
                // The read bytes now exist only in savedBytes, so they can't pass for regenerated
                // ones in the comparison.
                std::memset(data, 0, sectorBytes);
                cache.SetState(row, m, s, kMissing);
                ++missing;
            }
        }
    }
    cache.Regenerate();

    auto isZero = [&](int64_t row, uint32_t member, uint32_t s) {
        const uint8_t* data = cache.BlockData(row, member) + size_t(s) * sectorBytes;
        for (uint32_t i = 0; i < sectorBytes; ++i)
            if (data[i] != 0) return false;
        return true;
    };
    // Calls visit(absolute row, member) for every cell of every group that
    // holds the cell, inside the window.
    auto forGroupCells = [&](int64_t row, uint32_t member, auto visit) {
        // Groups are described by rows within a period, while the cache counts rows from the start
        // of the RAID: with R = 4, row 10 is row 2 of the period starting at 8. The window may
        // cover only part of a period, hence the range test on each cell.
        const int64_t periodStart = (row / R) * R;
        cache.VisitGroupsOfCell(uint32_t(row - periodStart), member, [&](uint32_t g) {
            cache.VisitGroupCells(g, [&](uint32_t r, uint32_t c) {
                const int64_t absolute = periodStart + r;
                if (absolute >= firstRow && absolute < firstRow + rows) visit(g, absolute, c);
            });
        });
    };
    for (const SavedSector& entry : saved) {
        if (cache.GetState(entry.row, entry.member, entry.sector) != kRegenerated) continue;
        const uint8_t* data = cache.BlockData(entry.row, entry.member) + size_t(entry.sector) * sectorBytes;
        const bool equal = std::memcmp(data, savedBytes.Items() + entry.at, sectorBytes) == 0;
        const uint8_t verdict = equal ? kVerified : kMismatch;
        cache.SetState(entry.row, entry.member, entry.sector, verdict);
        if (equal && isZero(entry.row, entry.member, entry.sector))
            zero[index(entry.row, entry.member, entry.sector)] = 1;
        // A mismatch outweighs a match whatever the order of the entries: it replaces kVerified,
        // while a cell already at kMismatch is left alone. Missing cells take no verdict.
        forGroupCells(entry.row, entry.member, [&](uint32_t, int64_t r, uint32_t c) {
            const uint32_t state = cache.GetState(r, c, entry.sector);
            if (state == kMismatch || state == kMissing) return;
            if (verdict == kMismatch || state == kRead || state == kRegenerated)
                cache.SetState(r, c, entry.sector, verdict);
        });
        if (equal && zero[index(entry.row, entry.member, entry.sector)] != 0) {
            // A group is remembered as zero only when all of it is zero.
            cache.VisitGroupsOfCell(uint32_t(entry.row % R), entry.member, [&](uint32_t g) {
                const int64_t periodStart = (entry.row / R) * R;
                bool allZero = true;
                cache.VisitGroupCells(g, [&](uint32_t r, uint32_t c) {
                    const int64_t absolute = periodStart + r;
                    if (absolute >= firstRow && absolute < firstRow + rows)
                        allZero = allZero && isZero(absolute, c, entry.sector);
                });
                if (allZero)
                    cache.VisitGroupCells(g, [&](uint32_t r, uint32_t c) {
                        const int64_t absolute = periodStart + r;
                        if (absolute >= firstRow && absolute < firstRow + rows)
                            zero[index(absolute, c, entry.sector)] = 1;
                    });
            });
        }
    }
    // Sectors not reached by a verdict take over the state of a cell they share a group with,
    // which may in turn reach others in the next pass. Starting one above the count forces a first
    // pass; with 5 left, then 2, then 2 again, the loop stops after the third count.
    for (uint32_t before = cache.CountState(kRead) + 1; cache.CountState(kRead) < before;) {
        before = cache.CountState(kRead);
        for (int64_t row = firstRow; row < firstRow + rows; ++row)
            for (uint32_t m = 0; m < N; ++m)
                for (uint32_t s = 0; s < sectors; ++s) {
                    if (cache.GetState(row, m, s) != kRead) continue;
                    bool taken = false;
                    forGroupCells(row, m, [&](uint32_t, int64_t r, uint32_t c) {
                        const uint32_t state = cache.GetState(r, c, s);
                        // The first suitable cell in visiting order decides; taken keeps later
                        // ones from overwriting it.
                        if (!taken && state != kMissing && state != kRead) {
                            cache.SetState(row, m, s, state);
                            taken = true;
                        }
                    });
                }
    }
    // Absent sectors may have been regenerated and given a verdict meanwhile. They go back to
    // kMissing so that the caller sees them as missing.
    for (int64_t row = firstRow; row < firstRow + rows; ++row)
        for (uint32_t m = 0; m < N; ++m)
            for (uint32_t s = 0; s < sectors; ++s)
                if (wasMissing[index(row, m, s)] != 0) cache.SetState(row, m, s, kMissing);

    uint32_t answer = 0;
    for (int64_t row = firstRow; row < firstRow + rows; ++row) {
        for (uint32_t m = 0; m < N; ++m) {
            const uint32_t cell = table.Cell(uint32_t(row % R), m);
            // Parity cells have no sector number of their own, so what was found on them shows
            // only through the data cells of their groups.
            if (!IsRaidData(cell)) continue;
            // With R = 4 and 12 data blocks per period, row 9 lies in period 2, so its cell 5 is
            // block 2 * 12 + 5 = 29.
            const uint64_t block = uint64_t(row / R) * DataBlocks() + cell;
            for (uint32_t s = 0; s < sectors; ++s) {
                const uint64_t sector = block * sectors + s;
                // The order of the tests matters: the unsigned difference would wrap for a sector
                // before first.
                if (sector < first || sector - first >= count) continue;
                const uint32_t state = cache.GetState(row, m, s);
                // Results are 1 missing, 2 not decided, 3 verified, 4 verified and marked as zero,
                // 5 mismatch. A 0 left from the initial clearing means that no data cell covered
                // the position.
                uint8_t result = 2;
                if (state == kMissing)
                    result = 1;
                else if (state == kVerified)
                    result = zero[index(row, m, s)] != 0 ? 4 : 3;
                else if (state == kMismatch)
                    result = 5;
                results[sector - first] = result;
                if (uint32_t(sector - first) + 1 > answer) answer = uint32_t(sector - first) + 1;
            }
        }
    }
    // The window now holds regenerated bytes and verdicts in place of what was read, so it must
    // not serve ordinary reads.
    cache.InitWindow(0, 0);
    return answer;
}
