/*
 * Collects check results at two scales: a window of single sector states and blocks that count
 * states over the whole file. init() has to come first, because both resets and the block size
 * depend on the capacity it stores.
 */
#include "gui/filemanager/file_consistency_data.h"

#include <algorithm>

namespace {

// The display rank of a state: the seven known states first, in the order
// of a mixed cell, then every other number after them in ascending order.
uint64_t rankOf(SectorState state)
{
    static constexpr SectorState kOrder[] = {kSectorNotProcessed, kSectorUnstable, kSectorBad,          kSectorSkipped,
                                             kSectorBadIgnored,   kSectorOk,       kSectorOkWithRetries};
    for (size_t i = 0; i < std::size(kOrder); ++i)
        if (kOrder[i] == state) return i;
    // Unknown states rank behind the seven known ones, so state 30 gets 37. No two states share a
    // rank, which add() relies on.
    return std::size(kOrder) + uint64_t(state);
}

}  // namespace

// Binary search by rank keeps the list sorted with one entry per state: adding a bad sector to
// counts of unprocessed and ok ones inserts it between them.
void SectorStateCounts::add(SectorState state, int64_t count)
{
    const uint64_t rank = rankOf(state);
    auto at =
        std::lower_bound(m_counts.begin(), m_counts.end(), rank,
                         [](const std::pair<SectorState, int64_t>& p, uint64_t r) { return rankOf(p.first) < r; });
    if (at != m_counts.end() && at->first == state)
        at->second += count;
    else
        m_counts.insert(at, {state, count});
}

void SectorStateCounts::merge(const SectorStateCounts& other)
{
    for (const auto& pair : other.m_counts) add(pair.first, pair.second);
}

void SectorStateCounts::pairs(SectorStatePairs* out) const { *out = m_counts; }

int64_t SectorStateCounts::count(SectorState state) const
{
    for (const auto& pair : m_counts)
        if (pair.first == state) return pair.second;
    return 0;
}

void CFileConsistencyData::init(int32_t newCapacity, int64_t newTotalSectors)
{
    capacity = newCapacity;
    totalSectors = newTotalSectors;
}

void CFileConsistencyData::resetWindow()
{
    runChecked = 0;
    // The vector starts empty and grows as states arrive, so its size tells how many are recorded.
    sectorStates.clear();
    sectorStates.reserve(size_t(std::max(capacity, 0)));
}

void CFileConsistencyData::resetBlocks()
{
    fileChecked = 0;
    blocks.resize(size_t(std::max(capacity, 0)));
    // resize() keeps existing blocks with their old counts, so each is emptied explicitly.
    for (SectorStateCounts& block : blocks) block.clear();
}

// A position past the end is appended directly after the last state, so new positions must come in
// order without gaps for index and position to agree.
void CFileConsistencyData::setSectorState(int64_t position, SectorState state)
{
    if (position < 0 || position >= capacity) return;
    if (uint64_t(position) < sectorStates.size())
        sectorStates[size_t(position)] = state;
    else
        sectorStates.push_back(state);
}

int64_t CFileConsistencyData::sectorsPerBlock() const
{
    if (capacity <= 0) return std::max<int64_t>(totalSectors, 1);
    // Rounding up makes the blocks cover every sector: 10 sectors in 4 blocks gives 3 per block.
    // The minimum of 1 keeps addBlockState() from dividing by zero.
    return std::max<int64_t>((totalSectors + capacity - 1) / capacity, 1);
}

void CFileConsistencyData::addBlockState(int64_t sector, SectorState state)
{
    if (sector < 0) return;
    // With 3 sectors per block, sector 7 is counted in block 2; sectors beyond the last block are
    // ignored.
    const int64_t block = sector / sectorsPerBlock();
    if (uint64_t(block) >= blocks.size()) return;
    blocks[size_t(block)].add(state);
}
