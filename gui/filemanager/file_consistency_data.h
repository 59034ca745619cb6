// The results of a file map check: per-sector states of the sectors
// checked last (whole file: the first 65536; window: up to 32768 from the
// page start) and, for the whole file, 65536 blocks counting the states of
// the sectors that fell into each. The check task writes the record while
// the sector map and its model read it, all under the record's mutex.
#pragma once

#include <QMutex>

#include <cstdint>
#include <memory>
#include <vector>

#include "gui/filemanager/file_map_painting.h"

// Sectors per state. The pairs come out, and merges visit the states, in
// the order a mixed cell shows them: 0, 8, 16, 1, 17, 4, 5, then any
// other state number in ascending order.
class SectorStateCounts {
public:
    void add(SectorState state, int64_t count = 1);
    void merge(const SectorStateCounts& other);
    bool isEmpty() const { return m_counts.empty(); }
    void clear() { m_counts.clear(); }
    void pairs(SectorStatePairs* out) const;
    int64_t count(SectorState state) const;

private:
    // Kept sorted by display rank.
    SectorStatePairs m_counts;
};

class CFileConsistencyData {
public:
    static constexpr int32_t kWholeFileCapacity = 65536;
    static constexpr int32_t kWindowCapacity = 32768;

    QMutex& mutex() { return m_mutex; }

    // The operations below expect the caller to hold the mutex.
    void init(int32_t capacity, int64_t totalSectors);
    void resetWindow();
    void resetBlocks();
    void setSectorState(int64_t position, SectorState state);
    void addBlockState(int64_t sector, SectorState state);
    // Sectors per block: ceiling of totalSectors / capacity (all of them
    // when the capacity is 0), at least 1.
    int64_t sectorsPerBlock() const;

    int32_t capacity = 0;
    int64_t totalSectors = 0;
    int64_t runChecked = 0;
    int64_t fileChecked = 0;
    int64_t pageStart = 0;
    int64_t fileSize = -1;
    int64_t sectorSize = -1;
    std::vector<SectorStateCounts> blocks;
    std::vector<SectorState> sectorStates;

private:
    QMutex m_mutex;
};
using FileConsistencyDataPtr = std::shared_ptr<CFileConsistencyData>;
