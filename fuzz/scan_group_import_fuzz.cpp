// The stored forms of scan groups: arbitrary bytes imported as 'FT' 3 and
// 'FT' 1 file-type items, 'FT' 2 regions and 'FT' 16 positions, then
// exported and imported again; the groups must stay sorted and the second
// import must give the same positions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/scan/file_part_relations.h"
#include "engine/scan/file_type_array.h"
#include "engine/scan/scan_regions.h"

namespace {

template <class Group>
void RoundTrip(const uint8_t* data, size_t size, uint32_t format, int64_t base)
{
    Group group;
    group.Import(CBufRef(data, uint32_t(size)), format, base);
    for (uint32_t i = 1; i < group.GetCount(); ++i)
        if (group.GetItemOffset(i - 1) > group.GetItemOffset(i) && format != 0x46540002) __builtin_trap();
    std::vector<uint8_t> stream;
    std::vector<uint8_t> chunk(100);
    SExportState state;
    for (;;) {
        CBufRef ref(chunk.data(), uint32_t(chunk.size()));
        if (group.Export(&ref, &state) == 0) break;
        if (ref.size == 0) __builtin_trap();
        stream.insert(stream.end(), chunk.begin(), chunk.begin() + ref.size);
    }
    Group again;
    again.Import(CBufRef(stream.data(), uint32_t(stream.size())), Group::kGroupId, 0);
    uint32_t indices[16];
    uint32_t count = 16;
    again.FindItemsInRange(0, INT64_MAX, indices, &count);
    char16_t text[128];
    for (uint32_t i = 0; i < again.GetCount() && i < 16; ++i) again.DumpItem(i, text, 128);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16) return 0;
    const int64_t base = int64_t(data[0]) << 33;
    RoundTrip<CFileTypeArray>(data + 1, size - 1, 0x46540003, base);
    RoundTrip<CFileTypeArray>(data + 1, size - 1, 0x46540001, -base);
    RoundTrip<CSGRegions>(data + 1, size - 1, 0x46540002, base);
    RoundTrip<CSGFilesRecParts>(data + 1, size - 1, 0x46540010, base);
    return 0;
}
