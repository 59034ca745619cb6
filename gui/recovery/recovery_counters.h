// The recovery task's counters and the small facts it reads per file: the
// statistics the progress poll and the status page read while the task
// thread writes them, the sector kinds of a recovered file's map of read
// regions, and Explorer's "show hidden files" setting.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/objects/infos.h"

namespace recovery {

// Nine counters, each read and written whole: written by the task thread
// alone, read by the user-interface thread without a lock.
struct CRecoverStatistics {
    std::atomic<int64_t> totalFiles{0};
    std::atomic<int64_t> totalBytes{0};
    std::atomic<int64_t> processedFiles{0};
    std::atomic<int64_t> processedBytes{0};
    std::atomic<int64_t> badSectorFiles{0};
    std::atomic<int64_t> unstableSectorFiles{0};
    std::atomic<int64_t> retriedSectorFiles{0};
    std::atomic<int64_t> failedFiles{0};
    // Files not written because the user chose to skip them (an existing
    // target, a broken name): processed, neither recovered nor failed.
    std::atomic<int64_t> skippedFiles{0};

    void clear();
    // Adds to the processed counters, each capped at its total when the
    // total is above 0.
    void addProcessed(int64_t files, int64_t bytes);
};

// Which kinds of sectors a recovered file's map of read regions holds.
struct SSectorKinds {
    bool retried = false;   // read after retries (5)
    bool unstable = false;  // read unstably (8)
    bool bad = false;       // unreadable (16, 17)
};

// From the map's block (the info 'ROPI':0x73); a block that does not parse
// gives the kinds read before the fault.
SSectorKinds sectorKindsOfBlock(const void* bytes, uint64_t size);
// From a recoverer's result object (no map: nothing).
SSectorKinds sectorKindsOf(IRInfos* result);
// Adds at most 1 to each of the three sector counters.
void countSectorKinds(CRecoverStatistics& statistics, const SSectorKinds& kinds);

// Explorer's value "Hidden" under the current user's
// "Software\Microsoft\Windows\CurrentVersion\Explorer\Advanced": true only
// when it reads 1; a missing key or value is false.
bool readExplorerShowsHidden();

}  // namespace recovery
