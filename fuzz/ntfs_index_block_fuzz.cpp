// Index blocks: the block reader over a range made of the input, and the
// scan collection of one "INDX" position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_journal_readers.h"
#include "engine/ntfs/ntfs_scan_items.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18) return 0;
    std::vector<uint8_t> bytes(data, data + size);
    if (IRIO* range = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false)) {
        CIndexBlockReader reader(range);
        int entries = 0;
        while (reader.Next() && ++entries < 100000) {
            if (reader.Key() == nullptr) __builtin_trap();
        }
        range->Release();
    }
    static CSGNtfsDiskIdxAllocs group;
    const uint32_t consumed = CollectIndexBlock(&group, 0, data, uint32_t(size));
    if (consumed > 65536) __builtin_trap();
    group.Clear();
    return 0;
}
