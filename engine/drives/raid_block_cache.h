// CRRaidBlockCache: a window of member rows of a block RAID, held sector by
// sector with a state per sector, and the regenerator that solves the
// layout's parity equations over it: missing sectors are rebuilt from
// their groups, and after a write the parities that cover modified blocks
// are recomputed.
//
// States: 0 missing (not read, unreadable or known wrong), 1 read, 2
// regenerated or recomputed, 3 modified by a write, 4 stale parity. The
// consistency check reuses 3 and 4 as "verified equal" and "verified
// different".
//
// The cache belongs to one block RAID and is used under its block cache
// lock. A cache with 0 block bytes tracks states only (used to work out a
// layout's fault tolerance).
#pragma once

#include <cstdint>

#include "engine/drives/raid_layout.h"
#include "engine/runtime/dyn_array.h"

class CRRaidBlockCache {
public:
    CRRaidBlockCache() noexcept = default;
    CRRaidBlockCache(const CRRaidBlockCache&) = delete;
    CRRaidBlockCache& operator=(const CRRaidBlockCache&) = delete;

    // Stores the table (not owned; null: no layout) and sizes, and prepares
    // the groups and the composite equations. Empties the window.
    bool SetupCache(const CRRaidLayout* table, uint32_t blockBytes, uint32_t sectorSize) noexcept;

    // Empties the window and makes room for `rowCount` rows from
    // `firstRow`, every sector missing; (0, 0) just empties it.
    bool InitWindow(int64_t firstRow, uint32_t rowCount) noexcept;
    bool Contains(int64_t row, uint32_t member) const noexcept;
    uint8_t* BlockData(int64_t row, uint32_t member) noexcept;
    uint32_t GetState(int64_t row, uint32_t member, uint32_t sector) const noexcept;
    bool SetState(int64_t row, uint32_t member, uint32_t sector, uint32_t state) noexcept;
    uint32_t CountState(uint32_t state) const noexcept { return state < 5 ? m_counts[state] : 0; }

    // Solves the groups: after writes (any state 3) recomputes the parities
    // they cover, then rebuilds every missing sector. False when some
    // sector stays missing or a needed group cannot be solved.
    bool Regenerate() noexcept;

    const CRRaidLayout* Table() const noexcept { return m_table; }
    uint32_t BlockBytes() const noexcept { return m_blockBytes; }
    uint32_t SectorsPerBlock() const noexcept { return m_sectorsPerBlock; }
    uint32_t SectorBytes() const noexcept { return m_blockBytes / m_sectorsPerBlock; }
    int64_t FirstRow() const noexcept { return m_firstRow; }
    uint32_t RowCount() const noexcept { return m_rowCount; }

    // The groups that hold the cell (row and column within the period):
    // calls visit(group index) for each; group indices are those of
    // VisitGroupCells.
    template <class Visit>
    void VisitGroupsOfCell(uint32_t row, uint32_t column, Visit visit) const noexcept
    {
        for (uint32_t g = 0; g < m_groups.Count(); ++g) {
            if (m_groups[g].mode == kModeComposite) continue;
            const Group& group = m_groups[g];
            for (uint32_t i = 0; i < group.count; ++i) {
                const Cell& cell = m_cells[group.first + i];
                if (cell.row == row && cell.column == column) {
                    visit(g);
                    break;
                }
            }
        }
    }
    // The cells (row and column within the period) of group g.
    template <class Visit>
    void VisitGroupCells(uint32_t g, Visit visit) const noexcept
    {
        const Group& group = m_groups[g];
        for (uint32_t i = 0; i < group.count; ++i) visit(m_cells[group.first + i].row, m_cells[group.first + i].column);
    }

private:
    static constexpr uint8_t kModeGroup = 0;      // a row group or an explicit group
    static constexpr uint8_t kModeComposite = 2;  // a composite equation

    // What a cell is to its group.
    static constexpr uint8_t kRoleData = 0;
    static constexpr uint8_t kRoleOther = 1;  // another group's parity
    static constexpr uint8_t kRoleXor = 2;
    static constexpr uint8_t kRoleRs = 3;

    struct Cell {
        uint32_t row;  // within the period
        uint32_t column;
        uint8_t role;
        uint8_t pad[3];
    };
    struct Group {
        uint32_t first;  // into m_cells
        uint32_t count;
        uint8_t mode;
        uint8_t implicitRow;  // the row group of row `first row`
        uint8_t conflict;     // two XOR or two Reed-Solomon parities
        uint8_t covers;       // the XOR also covers other groups' parities
    };

    bool AddGroup(const RaidPair* pairs, uint32_t count, uint32_t id, uint8_t mode, bool implicitRow) noexcept;
    bool BuildComposites() noexcept;
    // Sectors from `sector` at which every cell of the group inside the
    // window is in the same state as at `sector` (at least 1).
    uint32_t SameStateRun(int64_t periodStart, uint32_t g, uint32_t sector) noexcept;
    int SolveGroup(uint32_t mode, int64_t periodStart, uint32_t g, uint32_t sector, uint32_t count) noexcept;
    bool SolveAll(uint32_t mode) noexcept;
    uint8_t* StateAt(int64_t row, uint32_t member, uint32_t sector) noexcept;
    void Recount() noexcept;

    const CRRaidLayout* m_table = nullptr;
    uint32_t m_blockBytes = 0;
    uint32_t m_sectorsPerBlock = 1;
    CADynArray<uint8_t> m_data;
    CADynArray<uint8_t> m_states;
    int64_t m_firstRow = 0;
    uint32_t m_rowCount = 0;
    uint32_t m_counts[5] = {};
    CADynArray<Group> m_groups;  // row groups (one per period row), explicit groups, composites
    CADynArray<Cell> m_cells;
    uint32_t m_explicitFirst = 0;    // index of the first explicit group
    uint32_t m_compositeFirst = 0;   // index of the first composite
    CADynArray<uint8_t*> m_buffers;  // scratch of SolveGroup
    CADynArray<uint8_t*> m_moved;
};

// Whether the layout survives every set of `absent` members (0 to 2).
bool RaidSurvivesFailures(const CRRaidLayout* table, uint32_t absent) noexcept;
