// Scan-group throughput: appends 10^7 'FT' 3 items to a file-type group and
// bisects 10^6 random positions with FindItemsInRange, beside a std::vector
// of the same 12-byte records filled with push_back and searched with
// std::lower_bound in the same run. Prints both and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/scan/file_type_array.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Fields of 4 + 4 + 2 + 1 + 1 bytes leave no padding, and the assert below keeps the size at 12.
struct Record12 {
    uint32_t sector;
    uint32_t size;
    uint16_t type;
    uint8_t a, b;
};
static_assert(sizeof(Record12) == 12);

}  // namespace

int main(int argc, char** argv)
{
    const uint32_t items = argc > 1 ? uint32_t(std::strtoul(argv[1], nullptr, 10)) : 10000000;
    const uint32_t lookups = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1000000;
    std::vector<int64_t> probes(lookups);
    // Xorshift state: it must not be zero, since zero would only yield zero again. The fixed start
    // gives each run the same probes.
    uint64_t seed = 88172645463325252ull;
    for (int64_t& p : probes) {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        // An item's start, plus 512 when the top bit is set: item 3 gives 3072 or 3584. Both lie
        // inside that item, which is at least 4096 bytes long.
        p = int64_t(seed % items) * 1024 + 512 * int64_t(seed >> 63);
    }

    auto start = std::chrono::steady_clock::now();
    CFileTypeArray group;
    {
        // Taken once for the whole fill and released by the block's end, before the append time is
        // read.
        ScopedSpinLock writers(group.WritersLock());
        for (uint32_t i = 0; i < items; ++i) {
            REC_FILETYPE item;
            std::memset(&item, 0, sizeof item);
            item.SetPosition(int64_t(i) * 1024);
            item.SetLength(4096 + i % 512);
            group.AppendFileStart(item);
        }
    }
    const double groupAppend = Seconds(start);
    start = std::chrono::steady_clock::now();
    uint64_t groupFound = 0;
    for (int64_t p : probes) {
        uint32_t index[4];
        // Set again for each probe, because the call gets its address.
        uint32_t count = 4;
        groupFound += group.FindItemsInRange(p, 0, index, &count);
    }
    const double groupFind = Seconds(start);

    start = std::chrono::steady_clock::now();
    std::vector<Record12> vector;
    // Sector i * 2 is byte i * 1024, matching the group's items. Without reserve(), regrowth
    // counts towards the append time.
    for (uint32_t i = 0; i < items; ++i) vector.push_back(Record12{i * 2, 4096 + i % 512, 0, 0, 0});
    const double vectorAppend = Seconds(start);
    start = std::chrono::steady_clock::now();
    uint64_t vectorFound = 0;
    for (int64_t p : probes) {
        // Needs ascending record ends: where i % 512 wraps from 511 to 0, the end still rises by
        // 1024 - 511 = 513. Probe 3584 stops at record 0, which ends at 4096.
        const auto it = std::lower_bound(vector.begin(), vector.end(), p, [](const Record12& r, int64_t x) {
            return int64_t(r.sector) * 512 + r.size <= x;
        });
        vectorFound += it != vector.end() && int64_t(it->sector) * 512 <= p;
    }
    const double vectorFind = Seconds(start);

    std::printf("items %u, lookups %u\n", items, lookups);
    std::printf("%-28s %10s %10s\n", "", "append s", "find s");
    std::printf("%-28s %10.3f %10.3f\n", "CTScanGroupStd<REC_FILETYPE>", groupAppend, groupFind);
    std::printf("%-28s %10.3f %10.3f\n", "std::vector + lower_bound", vectorAppend, vectorFind);
    // Above 1 means the group took longer.
    std::printf("%-28s %10.2f %10.2f\n", "ratio (group / vector)", groupAppend / vectorAppend, groupFind / vectorFind);
    // Printing the sums also keeps the search loops from being optimised away as unused work.
    std::printf("found %llu / %llu\n", (unsigned long long)groupFound, (unsigned long long)vectorFound);
    return 0;
}
