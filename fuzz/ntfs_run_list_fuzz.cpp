// Run lists: an attribute object made from a non-resident descriptor whose
// header and mapping pairs come from the input, then read over a small
// memory volume, and a resident one over the rest.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_attr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 72 + 4 || size > 4096) return 0;
    static std::vector<uint8_t> disk(1 << 20, 0x5A);
    static IRIO* volume = CreateMemRefIo(CBufRef(disk.data(), uint32_t(disk.size())), false);
    std::vector<uint8_t> attr(data, data + size);
    SNtfsAttrDesc d;
    d.type = 0x80;
    d.flags = data[0] & 1 ? 0x0001 : (data[0] & 2 ? 0x8000 : 0);
    d.kind = kNtfsAttrNonResident;
    d.headerLength = 72;
    d.nonResHeader = attr.data() + 0x10;
    // Keep the sizes small so reads stay short.
    for (uint32_t field : {kNrAllocated, kNrDataSize, kNrInitialized}) std::memset(&attr[0x10 + field + 3], 0, 5);
    d.value = attr.data() + 72;
    d.valueLength = uint32_t(size - 72);
    SNtfsAttrContext context;
    context.volume = volume;
    context.clusterSize = 512u << (data[1] % 8);
    context.recordNumber = data[2] % 10;
    if (IRIO* io = CreateNtfsAttr(context, d)) {
        std::vector<uint8_t> buffer(65536);
        const int64_t s = io->GetSize();
        for (int64_t at = 0; at < s && at < (1 << 20); at += 65536) io->Read(buffer.data(), at, 65536, nullptr);
        io->Release();
    }
    SNtfsAttrDesc r;
    r.type = 0x30;
    r.kind = kNtfsAttrResident;
    r.value = attr.data() + 8;
    r.valueLength = uint32_t(size - 8);
    r.valueOffset = 8;
    context.mftData = volume;
    context.recordSize = 1024;
    context.sequenceOffset = 48;
    if (IRIO* io = CreateNtfsAttr(context, r)) {
        uint8_t buffer[4096];
        io->Read(buffer, 0, sizeof buffer, nullptr);
        IoRegionMapping mapping;
        if (IRIO* parent = io->MapRegion(nullptr, 0, io->GetSize(), &mapping)) parent->Release();
        io->Release();
    }
    return 0;
}
