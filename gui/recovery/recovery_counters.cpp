/*
 * Keeps a recovery's running totals and reduces a file's map of read regions to three yes/no
 * facts. sectorKindsOf copies the map out of a recoverer's result and sectorKindsOfBlock walks it;
 * countSectorKinds then adds the flags to the statistics. The totals have to be stored before
 * progress is added, because a total of 0 switches the cap off. The Explorer setting comes from
 * the registry and shares no state with the rest.
 */
#include "gui/recovery/recovery_counters.h"

#include <algorithm>
#include <vector>

#include "engine/io/single_file_recover.h"
#include "engine/io/stream_region_map.h"
#include "platform/win32/registry_api.h"

namespace recovery {

namespace {

// Load, clamp and store are separate steps, so this relies on a single writing thread. With the
// counter at 90, a total of 100 and an amount of 25, 115 is cut to 100; with a total of 0 it stays
// 115.
void addCapped(std::atomic<int64_t>& counter, const std::atomic<int64_t>& total, int64_t amount)
{
    int64_t value = counter.load() + amount;
    const int64_t limit = total.load();
    if (limit > 0) value = std::min(value, limit);
    counter.store(value);
}

}  // namespace

void CRecoverStatistics::clear()
{
    for (std::atomic<int64_t>* counter : {&totalFiles, &totalBytes, &processedFiles, &processedBytes, &badSectorFiles,
                                          &unstableSectorFiles, &retriedSectorFiles, &failedFiles, &skippedFiles})
        counter->store(0);
}

void CRecoverStatistics::addProcessed(int64_t files, int64_t bytes)
{
    addCapped(processedFiles, totalFiles, files);
    addCapped(processedBytes, totalBytes, bytes);
}

SSectorKinds sectorKindsOfBlock(const void* bytes, uint64_t size)
{
    SSectorKinds kinds;
    StreamRegionMap map;
    map.Parse(bytes, size);
    StreamRegionCursor cursor;
    while (map.Next(cursor)) {
        const IoRegionsByKind& regions = *cursor.value;
        for (uint32_t i = 0; i < regions.Count(); ++i) {
            // A kind listed without regions must not set its flag.
            if (regions.ListAt(i).Count() == 0) continue;
            switch (regions.KindAt(i)) {
            case kIoRegionReadOnRetry:
                kinds.retried = true;
                break;
            case kIoRegionReadUnstably:
                kinds.unstable = true;
                break;
            case kIoRegionUnreadable:
            case kIoRegionUnreadableFilled:
                kinds.bad = true;
                break;
            default:
                break;
            }
        }
    }
    return kinds;
}

SSectorKinds sectorKindsOf(IRInfos* result)
{
    if (result == nullptr) return {};
    const uint32_t size = result->GetInfoSize(DI_REC_REGIONS);
    // Stops before the absent marker could be used as a buffer size.
    if (size == 0 || size == kInfoSizeAbsent) return {};
    std::vector<unsigned char> block(size);
    if (!result->GetInfo(DI_REC_REGIONS, CBufRef(block.data(), size))) return {};
    return sectorKindsOfBlock(block.data(), block.size());
}

// A file with both retried and unreadable regions raises two counters, so their sum is not a
// number of files.
void countSectorKinds(CRecoverStatistics& statistics, const SSectorKinds& kinds)
{
    if (kinds.retried) statistics.retriedSectorFiles.fetch_add(1);
    if (kinds.unstable) statistics.unstableSectorFiles.fetch_add(1);
    if (kinds.bad) statistics.badSectorFiles.fetch_add(1);
}

bool readExplorerShowsHidden()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    const LONG status = RegQueryValueExW(key, u"Hidden", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && size == sizeof(value) && value == 1;
}

}  // namespace recovery
