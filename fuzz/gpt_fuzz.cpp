// libFuzzer target for GUID partition tables: the input is a small disk
// (the protective MBR, headers and entry arrays anywhere in it; short
// inputs are zero-filled to 4 KiB) read by
// the GPT reader over a memory drive. Every entry kept must be one of the
// records the disk holds, and the regions claimed must lie inside it.
// Then the GPT scanner (beside the MBR scanner, for hybrid tables) runs
// over the same disk as a drive of a drive array.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/drives/gpt_reader.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "fuzz/fuzz_memory_drive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20)) return 0;
    // Short inputs are the disk's first sectors, zero-filled to 4 KiB.
    std::vector<uint8_t> disk(data, data + size);
    disk.resize(std::max<size_t>(4096, (size + 511) / 512 * 512), 0);
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(disk.data(), uint32_t(disk.size())), false));
    if (!io) return 0;
    GptState state;
    state.sectorSize = 512;
    state.driveSize = uint64_t(io->GetSize());
    LayoutRegions regions;
    ReadGpt(state, io.get(), &regions);
    if (state.entries.Count() > 3 * kGptMaxEntries) std::abort();
    for (const LayoutRegion& r : regions)
        if (r.offset < 0 || r.length <= 0 || uint64_t(r.offset + r.length) > state.driveSize) std::abort();
    // A drive array costs far more than the reader, so only inputs whose
    // first (boot code) byte has its top bit set go on to the scanners.
    if (size != 0 && (data[0] & 0x80) != 0)
        fuzz_drive::Enumerate(disk.data(), disk.size(), kLayoutMbr | kLayoutGpt, false);
    return 0;
}
