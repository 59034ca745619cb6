// libFuzzer target for MBR sectors: the plausibility check and verdicts and
// the fingerprints over arbitrary sectors.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/drives/mbr_check.h"
#include "engine/drives/mbr_fingerprint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    MbrCheckResult r{};
    if (CheckMbrSector(copy.data(), uint32_t(copy.size()), 0xFFFFFFFF, &r)) {
        if (r.entryCount > 4)
            std::abort();
        if (MbrSectorVerdict(r, true) && !MbrSectorVerdict(r, false))
            std::abort();
    }
    uint32_t end = 0, crc = 0, distinct = 0;
    MbrSingleType(copy.data(), uint32_t(copy.size()), &end);
    if (BootCodeCrc(copy.data(), uint32_t(copy.size()), &crc, &distinct) && (distinct == 0 || distinct > 256))
        std::abort();
    return 0;
}
