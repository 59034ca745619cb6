/*
 * Keeps a window of RAID rows in memory with one state per sector, and rebuilds missing sectors
 * and outdated parity from the equations of a layout table. SetupCache turns the table into groups
 * of cells, InitWindow then sizes the window and marks it all missing, and blocks and states are
 * filled in before Regenerate is called. Regenerate relies on SolveAll, which runs SolveGroup over
 * the groups until a pass changes nothing. The states steer all of this and m_counts must stay in
 * step with them. A block size of 0 gives a cache that tests solvability without any data.
 */
#include "engine/drives/raid_block_cache.h"

#include <cstring>

#include "engine/drives/raid_gf.h"

namespace {

// State 1 has no name here: RaidSurvivesFailures uses it for a sector that is present and
// unchanged. The values index m_counts, and InitWindow relies on missing being 0.
constexpr uint8_t kStateMissing = 0;
constexpr uint8_t kStateRegenerated = 2;
constexpr uint8_t kStateModified = 3;
constexpr uint8_t kStateStale = 4;

// C++ division rounds toward zero, which would put negative rows in the wrong period. With 4 rows
// per period, -1 / 4 gives 0 and is corrected to -1, so row -1 belongs to the period starting at
// -4 and is row 3 of it.
int64_t FloorDiv(int64_t a, int64_t b) noexcept
{
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Groups are stored in three stretches: one per table row, then the table's own groups from
// m_explicitFirst, then the composites from m_compositeFirst. SolveAll picks groups by these
// positions and expects a row's group at the index of that row, so the steps must keep their
// order. A null or empty table is accepted and leaves a cache that cannot hold rows.
bool CRRaidBlockCache::SetupCache(const CRRaidLayout* table, uint32_t blockBytes, uint32_t sectorSize) noexcept
{
    // The old window was laid out for the previous table and block size, so it is dropped before
    // either changes.
    InitWindow(0, 0);
    m_groups.RemoveAll();
    m_cells.RemoveAll();
    m_table = table != nullptr && !table->Empty() ? table : nullptr;
    m_blockBytes = blockBytes;
    // Blocks of 65536 bytes with 512-byte sectors get 128 states each.
    if (sectorSize != 0 && sectorSize <= blockBytes && blockBytes % sectorSize == 0)
        m_sectorsPerBlock = blockBytes / sectorSize;
    if (m_table == nullptr) return true;
    const uint32_t rows = m_table->Rows();
    const uint32_t members = m_table->Members();
    CADynArray<RaidPair> rowCells;
    for (uint32_t c = 0; c < members; ++c) {
        if (!rowCells.Append(RaidPair{0, c})) return false;
    }
    for (uint32_t r = 0; r < rows; ++r) {
        for (RaidPair& cell : rowCells) cell.row = r;
        if (!AddGroup(rowCells.Items(), members, r + kRaidRowGroupBase, kModeGroup, true)) return false;
    }
    m_explicitFirst = m_groups.Count();
    CADynArray<RaidPair> pairs;
    for (uint32_t g = 0; g < m_table->Groups(); ++g) {
        pairs.RemoveAll();
        for (uint32_t i = 0; i < m_table->GroupCount(g); ++i) {
            if (!pairs.Append(m_table->Pair(m_table->GroupFirst(g) + i))) return false;
        }
        if (!AddGroup(pairs.Items(), pairs.Count(), g, kModeGroup, false)) return false;
    }
    m_compositeFirst = m_groups.Count();
    return BuildComposites();
}

// Gives each cell its role in the group's equation. Ordinary cells are data, the group's own
// parity is XOR or Reed-Solomon, and parity that belongs to another group becomes kRoleOther.
// False means that memory ran out; an equation that cannot be used is still stored, with conflict
// set.
bool CRRaidBlockCache::AddGroup(const RaidPair* pairs, uint32_t count, uint32_t id, uint8_t mode,
                                bool implicitRow) noexcept
{
    Group group{m_cells.Count(), count, mode, uint8_t(implicitRow ? 1 : 0), 0, uint8_t(mode == kModeComposite)};
    bool haveXor = false, haveRs = false;
    for (uint32_t i = 0; i < count; ++i) {
        Cell cell{pairs[i].row, pairs[i].column, kRoleData, {}};
        if (cell.row >= m_table->Rows() || cell.column >= m_table->Members()) {
            group.conflict = 1;  // a pair off the grid can never be solved
            // Points at a real cell so that later state lookups stay inside the grid.
            cell.row = cell.column = 0;
            cell.role = kRoleOther;
        } else if (mode == kModeComposite) {
            // In a pure XOR equation any cell is the XOR of the others, so the first one can serve
            // as the parity.
            cell.role = i == 0 ? kRoleXor : kRoleData;
        } else {
            const uint32_t value = m_table->Cell(cell.row, cell.column);
            if (IsRaidParity(value)) {
                if (CRRaidLayout::ParityGroupId(value, cell.row) != id) {
                    cell.role = kRoleOther;
                } else if (RaidParityClass(value) == 2) {
                    // SolveGroup handles one XOR and one Reed-Solomon parity per group, so a
                    // second one of either kind makes the group unusable.
                    group.conflict |= haveRs ? 1 : 0;
                    haveRs = true;
                    cell.role = kRoleRs;
                } else {
                    group.conflict |= haveXor ? 1 : 0;
                    haveXor = true;
                    cell.role = kRoleXor;
                    // Parity of class 1 also covers parity cells of other groups, so SolveGroup
                    // counts the kRoleOther cells of this group as data.
                    if (RaidParityClass(value) == 1) group.covers = 1;
                }
            }
        }
        if (!m_cells.Append(cell)) return false;
    }
    // Both pointer arrays grow together to fit the largest group, so SolveGroup can index them
    // without allocating.
    if (m_buffers.Count() < count + 2) {
        const uint32_t grow = count + 2 - m_buffers.Count();
        if (!m_buffers.MakeRoom(m_buffers.Count(), grow) || !m_moved.MakeRoom(m_moved.Count(), grow)) return false;
    }
    return m_groups.Append(group);
}

// The composite equations of EVENODD-like tables, whose diagonal groups all
// share the cells of one adjuster diagonal: the XOR of the shared cells and
// of every parity is zero, and so is each group's non-shared part with
// every parity. They let two lost columns be peeled apart.
bool CRRaidBlockCache::BuildComposites() noexcept
{
    // A table without the required shape also returns true and simply gets no composite groups.
    // False is kept for failed allocations.
    const CRRaidLayout& t = *m_table;
    const uint32_t rows = t.Rows(), members = t.Members();
    uint32_t rowParities = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < members; ++c) rowParities += t.Cell(r, c) == kRaidCellP ? 1 : 0;
    }
    // The row count must be even for the shared cells to cancel. With 4 rows, XORing the 4
    // diagonal parities takes in the shared part 4 times, which gives zero, and leaves the other
    // data cells. XORing in the 4 row parities, which cover all data, removes those cells again.
    // What remains of the 8 parities is the shared part alone.
    if (rows % 2 != 0 || rowParities != rows || t.Groups() == 0) return true;
    CADynArray<uint32_t> holders;  // per cell: groups holding it; class-0 parities: 1 once met
    if (!holders.MakeRoom(0, rows * members)) return false;
    std::memset(holders.Items(), 0, holders.Count() * sizeof(uint32_t));
    uint32_t groupParities = 0;
    for (uint32_t g = 0; g < t.Groups(); ++g) {
        for (uint32_t i = 0; i < t.GroupCount(g); ++i) {
            const RaidPair pair = t.Pair(t.GroupFirst(g) + i);
            if (pair.row >= rows || pair.column >= members) continue;
            const uint32_t cell = t.Cell(pair.row, pair.column);
            uint32_t& held = holders[pair.row * members + pair.column];
            if (IsRaidParity(cell)) {
                if (RaidParityClass(cell) != 0) continue;
                // A row parity inside a diagonal group, or a diagonal parity held twice, breaks
                // this derivation, so no composites are built.
                if (cell == kRaidCellP || held != 0) return true;
                held = 1;
                ++groupParities;
            } else {
                ++held;
            }
        }
    }
    CADynArray<RaidPair> shared;
    CADynArray<RaidPair> parities;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < members; ++c) {
            const uint32_t cell = t.Cell(r, c);
            const uint32_t held = holders[r * members + c];
            const bool parity = IsRaidParity(cell) && RaidParityClass(cell) == 0;
            // Each cell must fit the scheme. Row parities and listed diagonal parities are
            // collected, and a data cell held by two or more groups is shared. One held by a
            // single group needs no entry here, while a data cell in no group or parity of another
            // class ends the attempt.
            if (parity && (cell == kRaidCellP || held != 0)) {
                if (!parities.Append(RaidPair{r, c})) return false;
            } else if (parity || IsRaidParity(cell) || held == 0) {
                return true;  // a cell outside every equation
            } else if (held >= 2 && !shared.Append(RaidPair{r, c})) {
                return false;
            }
        }
    }
    if (shared.Count() == 0 || groupParities != rows) return true;
    CADynArray<RaidPair> list;
    if (!list.InsertItems(shared.Items(), 0, shared.Count()) ||
        !list.InsertItems(parities.Items(), list.Count(), parities.Count()) ||
        !AddGroup(list.Items(), list.Count(), 0, kModeComposite, false))
        return false;
    // A diagonal parity is the XOR of its group's own cells and the shared part. Putting all
    // parities in place of the shared part gives an equation free of shared cells. A parity that
    // the group lists itself then appears twice and cancels out.
    for (uint32_t g = 0; g < t.Groups(); ++g) {
        list.RemoveAll();
        uint32_t sharedHeld = 0;
        for (uint32_t i = 0; i < t.GroupCount(g); ++i) {
            const RaidPair pair = t.Pair(t.GroupFirst(g) + i);
            bool isShared = false;
            for (const RaidPair& s : shared) isShared |= s.row == pair.row && s.column == pair.column;
            if (isShared)
                ++sharedHeld;
            else if (!list.Append(pair))
                return false;
        }
        // The replacement holds only for a group that contains the entire shared set.
        if (sharedHeld != shared.Count()) continue;
        if (!list.InsertItems(parities.Items(), list.Count(), parities.Count()) ||
            !AddGroup(list.Items(), list.Count(), 0, kModeComposite, false))
            return false;
    }
    return true;
}

// The window is emptied first, so a failure leaves a cache without rows. The arrays only grow and
// old block bytes are not cleared; marking every state missing is what makes that content count as
// absent.
bool CRRaidBlockCache::InitWindow(int64_t firstRow, uint32_t rowCount) noexcept
{
    m_firstRow = 0;
    m_rowCount = 0;
    std::memset(m_counts, 0, sizeof m_counts);
    if (rowCount == 0) return true;
    if (m_table == nullptr) return false;
    const uint64_t blocks = uint64_t(rowCount) * m_table->Members();
    const uint64_t dataBytes = blocks * m_blockBytes;
    const uint64_t states = blocks * m_sectorsPerBlock;
    // Both totals must stay within 31 bits because the arrays are sized with 32-bit counts. A
    // window of 64 rows, 8 members and 64 KiB blocks takes 32 MiB.
    if (dataBytes > 0x7FFFFFFFu || states > 0x7FFFFFFFu) return false;
    if (m_data.Count() < dataBytes && !m_data.MakeRoom(m_data.Count(), uint32_t(dataBytes - m_data.Count())))
        return false;
    if (m_states.Count() < states && !m_states.MakeRoom(m_states.Count(), uint32_t(states - m_states.Count())))
        return false;
    std::memset(m_states.Items(), kStateMissing, size_t(states));
    m_firstRow = firstRow;
    m_rowCount = rowCount;
    m_counts[0] = uint32_t(states);
    return true;
}

bool CRRaidBlockCache::Contains(int64_t row, uint32_t member) const noexcept
{
    return m_table != nullptr && m_rowCount != 0 && row >= m_firstRow && row - m_firstRow < m_rowCount &&
           member < m_table->Members();
}

// Rows follow one another, with the blocks of a row side by side by member. In a window that
// starts at row 10 with 4 members, row 12 of member 1 is block 2 * 4 + 1 = 9.
uint8_t* CRRaidBlockCache::BlockData(int64_t row, uint32_t member) noexcept
{
    if (m_blockBytes == 0 || !Contains(row, member)) return nullptr;
    const uint64_t block = uint64_t(row - m_firstRow) * m_table->Members() + member;
    return m_data.Items() + block * m_blockBytes;
}

// Does no range check, so callers must have tested the row and member with Contains and the sector
// against m_sectorsPerBlock.
uint8_t* CRRaidBlockCache::StateAt(int64_t row, uint32_t member, uint32_t sector) noexcept
{
    const uint64_t block = uint64_t(row - m_firstRow) * m_table->Members() + member;
    return m_states.Items() + block * m_sectorsPerBlock + sector;
}

uint32_t CRRaidBlockCache::GetState(int64_t row, uint32_t member, uint32_t sector) const noexcept
{
    if (!Contains(row, member) || sector >= m_sectorsPerBlock) return kStateMissing;
    return const_cast<CRRaidBlockCache*>(this)->StateAt(row, member, sector)[0];
}

// Moves the sector from one counter to another, which lets Regenerate see from m_counts alone
// whether work remains. Code that writes m_states directly has to call Recount afterwards.
bool CRRaidBlockCache::SetState(int64_t row, uint32_t member, uint32_t sector, uint32_t state) noexcept
{
    if (state >= 5 || !Contains(row, member) || sector >= m_sectorsPerBlock) return false;
    uint8_t* at = StateAt(row, member, sector);
    --m_counts[*at];
    *at = uint8_t(state);
    ++m_counts[state];
    return true;
}

void CRRaidBlockCache::Recount() noexcept
{
    std::memset(m_counts, 0, sizeof m_counts);
    const uint64_t states = uint64_t(m_rowCount) * (m_table != nullptr ? m_table->Members() : 0) * m_sectorsPerBlock;
    for (uint64_t i = 0; i < states; ++i) ++m_counts[m_states[uint32_t(i)]];
}

// Returns how many sectors, at least one, can be solved together because each cell inside the
// window keeps its state. Starting at sector 2 of 8, a cell that changes at sector 5 cuts the run
// to 3, and further cells can only shorten it.
uint32_t CRRaidBlockCache::SameStateRun(int64_t periodStart, uint32_t g, uint32_t sector) noexcept
{
    const Group& group = m_groups[g];
    const Cell* cells = m_cells.Items() + group.first;
    uint32_t end = m_sectorsPerBlock;
    for (uint32_t i = 0; i < group.count && end > sector + 1; ++i) {
        const int64_t row = periodStart + cells[i].row;
        if (!Contains(row, cells[i].column)) continue;
        const uint8_t* states = StateAt(row, cells[i].column, 0);
        uint32_t k = sector + 1;
        while (k < end && states[k] == states[sector]) ++k;
        end = k;
    }
    return end - sector;
}

// Solves the group for the `count` sectors from `sector`, whose cells are in
// the same state at each of them (SameStateRun): the equations hold byte by
// byte, so one pass over the run does what one pass per sector would.
int CRRaidBlockCache::SolveGroup(uint32_t mode, int64_t periodStart, uint32_t g, uint32_t sector,
                                 uint32_t count) noexcept
{
    // Mode 0 marks parity as stale, while modes 1 and 2 rebuild missing cells in the same way. The
    // answer is the number of sector states changed, 0 when there is nothing to do, or -1 when
    // there is work this group cannot do.
    const Group group = m_groups[g];
    const Cell* cells = m_cells.Items() + group.first;
    bool incomplete = false;
    bool work = false;
    for (uint32_t i = 0; i < group.count; ++i) {
        const int64_t row = periodStart + cells[i].row;
        if (!Contains(row, cells[i].column)) {
            incomplete = true;
            continue;
        }
        const uint8_t state = *StateAt(row, cells[i].column, sector);
        // Stale cells trigger work as well: where one parity covers another, the outer one becomes
        // outdated in turn, and the repeated passes of SolveAll carry this along.
        const bool trigger = mode == 0 ? (state == kStateModified || state == kStateStale) : state == kStateMissing;
        if (trigger && (cells[i].role != kRoleOther || group.covers != 0)) work = true;
    }
    if (!work) return 0;
    // Tested only once there is work, so a group that is unusable or reaches past the window is no
    // failure while its cells need nothing.
    if (group.conflict != 0 || incomplete) return -1;
    auto setRun = [&](int64_t row, uint32_t column, uint8_t state) {
        for (uint32_t s = sector; s < sector + count; ++s) SetState(row, column, s, state);
    };
    if (mode == 0) {
        int changed = 0;
        for (uint32_t i = 0; i < group.count; ++i) {
            if (cells[i].role != kRoleXor && cells[i].role != kRoleRs) continue;
            const int64_t row = periodStart + cells[i].row;
            // Parity that is already stale is not counted again; otherwise SolveAll would never
            // see a pass without changes.
            if (*StateAt(row, cells[i].column, sector) != kStateStale) {
                setRun(row, cells[i].column, kStateStale);
                changed += int(count);
            }
        }
        return changed;
    }

    // The equation's buffers: covered cells, then the XOR parity, then the
    // Reed-Solomon parity.
    const bool buffers = m_blockBytes != 0;
    const uint32_t sectorBytes = SectorBytes();
    // The arithmetic needs whole 8-byte words in every sector, not only in
    // the run.
    const uint32_t runBytes = sectorBytes % 8 == 0 ? count * sectorBytes : 0;
    uint32_t listed = 0;
    int32_t xorCell = -1, rsCell = -1;
    // Holds positions in m_buffers for the arithmetic, while missingAt names the same cells by row
    // and member so that their states can be set.
    uint32_t missing[2];
    uint32_t missingCount = 0;
    struct Where {
        int64_t row;
        uint32_t column;
    };
    Where missingAt[2];
    auto list = [&](uint32_t i) -> bool {
        const int64_t row = periodStart + cells[i].row;
        if (buffers) m_buffers[listed] = BlockData(row, cells[i].column) + uint64_t(sector) * sectorBytes;
        if (*StateAt(row, cells[i].column, sector) == kStateMissing) {
            // Two parities restore two cells at most, so a third missing one ends the attempt.
            if (missingCount == 2) return false;
            missingAt[missingCount] = Where{row, cells[i].column};
            missing[missingCount++] = listed;
        }
        ++listed;
        return true;
    };
    // The three loops list the data first, then the XOR parity at dataCount, then the Reed-Solomon
    // parity. The cases below depend on this order, which also keeps missing[0] below missing[1].
    for (uint32_t i = 0; i < group.count; ++i) {
        const uint8_t role = cells[i].role;
        if ((role == kRoleData || (role == kRoleOther && group.covers != 0)) && !list(i)) return -1;
    }
    const uint32_t dataCount = listed;
    for (uint32_t i = 0; i < group.count; ++i) {
        if (cells[i].role == kRoleXor) {
            xorCell = int32_t(listed);
            if (!list(i)) return -1;
        }
    }
    for (uint32_t i = 0; i < group.count; ++i) {
        if (cells[i].role == kRoleRs) {
            rsCell = int32_t(listed);
            if (!list(i)) return -1;
        }
    }
    if (missingCount == 0) return 0;
    // XOR over the data and P with the cell at `position` rebuilt.
    auto xorRebuild = [&](uint32_t position) -> bool {
        // Swaps the lost cell with P so that it takes the place of the parity to compute. With
        // data D0, D1, D2 and D1 lost, the order becomes D0, P, D2, D1, and D1 results from the
        // XOR of the other three.
        for (uint32_t i = 0; i <= dataCount; ++i) m_moved[i] = m_buffers[i];
        m_moved[position] = m_buffers[dataCount];
        m_moved[dataCount] = m_buffers[position];
        return RaidXorParity(m_moved.Items(), dataCount + 1, runBytes);
    };
    if (missingCount == 1) {
        // A Reed-Solomon parity without an XOR parity beside it is not used, even for a single
        // loss.
        if (xorCell < 0) return -1;
        if (buffers) {
            const bool ok = int32_t(missing[0]) != rsCell ? xorRebuild(missing[0])
                                                          : RaidGenSyndrome(m_buffers.Items(), listed, runBytes);
            if (!ok) return -1;
        }
        setRun(missingAt[0].row, missingAt[0].column, kStateRegenerated);
        return int(count);
    }
    if (xorCell < 0 || rsCell < 0) return -1;
    if (buffers) {
        // Since positions ascend, a lost XOR parity in first place means that the second loss is
        // the Reed-Solomon one, and both follow from intact data. When a data cell and the
        // Reed-Solomon parity are lost, the data has to be rebuilt by XOR first, because the
        // syndrome is computed over all of it.
        const uint32_t a = missing[0], b = missing[1];
        bool ok;
        if (int32_t(a) == xorCell)
            ok = RaidGenSyndrome(m_buffers.Items(), listed, runBytes);
        else if (int32_t(b) == xorCell)
            ok = RaidRecoverDataAndP(m_buffers.Items(), listed, runBytes, a);
        else if (int32_t(b) == rsCell)
            ok = xorRebuild(a) && RaidGenSyndrome(m_buffers.Items(), listed, runBytes);
        else
            ok = RaidRecoverTwoData(m_buffers.Items(), listed, runBytes, a, b);
        if (!ok) return -1;
    }
    // States change only after the arithmetic succeeded, so cells that could not be rebuilt remain
    // missing.
    setRun(missingAt[0].row, missingAt[0].column, kStateRegenerated);
    setRun(missingAt[1].row, missingAt[1].column, kStateRegenerated);
    return 2 * int(count);
}

// A group that fails in one pass may succeed after another group has restored one of its cells.
// Only the failures of the last pass, in which nothing changed, therefore decide the answer. The
// loop ends because a solve step never reverts a sector that it made stale or regenerated.
bool CRRaidBlockCache::SolveAll(uint32_t mode) noexcept
{
    const int64_t rows = m_table->Rows();
    const int64_t end = m_firstRow + m_rowCount;
    for (;;) {
        bool changed = false;
        bool failed = false;
        auto solve = [&](uint32_t solveMode, int64_t periodStart, uint32_t g) {
            if (m_groups[g].count == 0) return;
            for (uint32_t s = 0; s < m_sectorsPerBlock;) {
                const uint32_t run = SameStateRun(periodStart, g, s);
                const int answer = SolveGroup(solveMode, periodStart, g, s, run);
                failed |= answer < 0;
                changed |= answer > 0;
                s += run;
            }
        };
        for (int64_t row = m_firstRow; row < end; ++row) {
            // A row group stays within one row, so it can be solved even when the window cuts its
            // period.
            const int64_t periodStart = rows * FloorDiv(row, rows);
            solve(mode, periodStart, uint32_t(row - periodStart));
        }
        // The other groups may span a whole period and are tried once for each period that touches
        // the window. With 4 rows per period and a window of rows 6 to 9, the starts are 4 and 8.
        const int64_t firstPeriod = rows * FloorDiv(m_firstRow, rows);
        for (int64_t start = firstPeriod; start < end; start += rows) {
            for (uint32_t g = m_explicitFirst; g < m_compositeFirst; ++g) solve(mode, start, g);
        }
        // Composites take no part in mode 0: the cell acting as their parity may hold data, and
        // marking it stale would throw that data away.
        if (mode == 1) {
            for (int64_t start = firstPeriod; start < end; start += rows) {
                for (uint32_t g = m_compositeFirst; g < m_groups.Count(); ++g) solve(2, start, g);
            }
        }
        if (!changed) return !failed;
    }
}

// Works in two phases: parity that depends on modified sectors is first declared missing, then
// everything missing is rebuilt. An empty window counts as done.
bool CRRaidBlockCache::Regenerate() noexcept
{
    if (m_rowCount == 0) return true;
    if (m_table == nullptr) return false;
    if (m_counts[kStateModified] != 0) {
        if (!SolveAll(0)) return false;
        const uint64_t states = uint64_t(m_rowCount) * m_table->Members() * m_sectorsPerBlock;
        for (uint64_t i = 0; i < states; ++i) {
            // Modified sectors now count as current, and stale parity becomes missing so that the
            // second phase recomputes it. A data cell that was already missing loses that parity
            // as a source, so lost data is best regenerated before its group is modified.
            uint8_t& state = m_states[uint32_t(i)];
            if (state == kStateModified)
                state = kStateRegenerated;
            else if (state == kStateStale)
                state = kStateMissing;
        }
        // The loop above wrote states without SetState, so the counters no longer match them.
        Recount();
    }
    // The second test catches missing cells that take part in no equation. SolveGroup finds no
    // work for them, so SolveAll alone would report success.
    if (m_counts[kStateMissing] != 0) return SolveAll(1) && m_counts[kStateMissing] == 0;
    return true;
}

// Tries each choice of one or two lost members on a single period of the table, using states
// without block data. No loss passes without a look at the table, and three or more losses are
// refused outright.
bool RaidSurvivesFailures(const CRRaidLayout* table, uint32_t absent) noexcept
{
    if (absent == 0) return true;
    if (absent >= 3 || table == nullptr || table->Empty() || table->Rows() == 0 || table->Members() < absent + 1)
        return false;
    CRRaidBlockCache cache;
    if (!cache.SetupCache(table, 0, 0) || !cache.InitWindow(0, table->Rows())) return false;
    const uint32_t members = table->Members();
    for (uint32_t first = 0; first < members; ++first) {
        // For two losses among 4 members this walks the six pairs from (0, 1) to (2, 3). For one
        // loss, second equals first and the break below ends the loop after a single round.
        for (uint32_t second = absent == 2 ? first + 1 : first; second < members; ++second) {
            for (uint32_t r = 0; r < table->Rows(); ++r) {
                // Each cell is set anew because the previous round left regenerated states behind.
                for (uint32_t c = 0; c < members; ++c) cache.SetState(r, c, 0, c == first || c == second ? 0 : 1);
            }
            if (!cache.Regenerate()) return false;
            if (absent == 1) break;
        }
    }
    return true;
}
