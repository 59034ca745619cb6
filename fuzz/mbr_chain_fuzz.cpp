// libFuzzer target for MBR sectors: the plausibility check and verdicts and
// the fingerprints over arbitrary sectors, then the MBR scanner with its
// extended chains over a memory drive holding the input as its sectors.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/drives/mbr_check.h"
#include "engine/drives/mbr_fingerprint.h"
#include "fuzz/fuzz_memory_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    std::vector<uint8_t> copy(data, data + size);
    MbrCheckResult r{};
    if (CheckMbrSector(copy.data(), uint32_t(copy.size()), 0xFFFFFFFF, &r)) {
        if (r.entryCount > 4) std::abort();
        if (MbrSectorVerdict(r, true) && !MbrSectorVerdict(r, false)) std::abort();
    }
    uint32_t end = 0, crc = 0, distinct = 0;
    MbrSingleType(copy.data(), uint32_t(copy.size()), &end);
    if (BootCodeCrc(copy.data(), uint32_t(copy.size()), &crc, &distinct) && (distinct == 0 || distinct > 256))
        std::abort();
    // The disk: the input from sector 0, zero-filled to at least 4 KiB and
    // to whole sectors, so that short inputs reach the scanner too. A drive
    // array costs far more than the checks above, so only inputs whose
    // first (boot code) byte has its top bit set go on to the scanner.
    if (size == 0 || (data[0] & 0x80) == 0) return 0;
    copy.resize(std::max<size_t>(4096, (copy.size() + 511) / 512 * 512), 0);
    fuzz_drive::Enumerate(copy.data(), copy.size(), kLayoutMbr, false);
    return 0;
}
