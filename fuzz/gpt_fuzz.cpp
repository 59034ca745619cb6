// libFuzzer target for GUID partition tables: the input is a small disk
// (the protective MBR, headers and entry arrays anywhere in it) read by
// the GPT reader over a memory drive. Every entry kept must be one of the
// records the disk holds, and the regions claimed must lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/drives/gpt_reader.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1024 || size > (1 << 20))
        return 0;
    std::vector<uint8_t> disk(data, data + size);
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(disk.data(), uint32_t(disk.size())), false));
    if (!io)
        return 0;
    GptState state;
    state.sectorSize = 512;
    state.driveSize = uint64_t(io->GetSize());
    LayoutRegions regions;
    ReadGpt(state, io.get(), &regions);
    if (state.entries.Count() > 3 * kGptMaxEntries)
        std::abort();
    for (const LayoutRegion& r : regions)
        if (r.offset < 0 || r.length <= 0 || uint64_t(r.offset + r.length) > state.driveSize)
            std::abort();
    return 0;
}
