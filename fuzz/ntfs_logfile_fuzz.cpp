// $LogFile pages: the source built over a log made of the input (restart
// pages, record pages, spanning records, names), then a run list restored
// from it into an attribute with an empty run list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_logfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    IRIO* log = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
    if (log == nullptr) return 0;
    CNtfsLogFileSource source(log, 4096, 1024, 512);
    for (uint32_t i = 0; i < source.NameCount(); ++i)
        if (source.NameAt(i)->value == nullptr) __builtin_trap();
    uint8_t record[1024] = {};
    SNtfsAttrDesc d;
    d.type = 0x80;
    d.kind = kNtfsAttrNonResident;
    d.nonResHeader = record + 0x10;
    d.headerLength = 72;
    record[0x30] = 72;  // mapping pairs offset
    d.value = record + 72;
    d.valueLength = 8;
    for (uint64_t r = 0; r < 64; ++r) {
        uint32_t room = sizeof record - 72;
        if (RestoreRunList(&source, &d, int64_t(r), 0x38, &room) && room > sizeof record - 72) __builtin_trap();
    }
    log->Release();
    return 0;
}
