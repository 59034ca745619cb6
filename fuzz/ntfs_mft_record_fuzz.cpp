// MFT file records from arbitrary bytes: the record parser's walk (with a
// record id, so every message path runs) and the scan parser's test and
// summary, which must leave the given bytes unchanged.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/ntfs/mft_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    CSingleMftRecParser parser;
    if (parser.Init(7, bytes.data(), uint32_t(bytes.size()))) {
        int attributes = 0;
        while (parser.NextAttribute(nullptr) && ++attributes < 4096) {
            const SNtfsAttrDesc& d = parser.Current();
            if (d.value + d.valueLength > bytes.data() + bytes.size()) __builtin_trap();
            SNtfsNonResHeader h;
            ReadNonResHeader(d, &h);
        }
    }
    static CMftRecScanParser scan;
    const std::vector<uint8_t> before(data, data + size);
    scan.ParseForScan(data, uint32_t(size));
    if (size > 0 && std::memcmp(before.data(), data, size) != 0) __builtin_trap();
    return 0;
}
