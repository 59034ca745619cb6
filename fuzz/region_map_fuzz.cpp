// The recoverer's region-map block ('ROPI':0x73) as the front end reads it
// back: parsing any bytes must fail cleanly or give a map whose block
// parses again to the same streams and regions (streams sharing a bucket
// may come back in another order).
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/stream_region_map.h"

namespace {

std::vector<uint8_t> Block(const StreamRegionMap& map)
{
    std::vector<uint8_t> block(static_cast<size_t>(map.Serialize(nullptr, 0)));
    if (map.Serialize(block.data(), block.size()) != block.size()) abort();
    return block;
}

bool SameLists(const IoRegionsByKind& a, const IoRegionsByKind& b)
{
    if (a.Count() != b.Count()) return false;
    for (uint32_t i = 0; i < a.Count(); ++i) {
        const RegionList& x = a.ListAt(i);
        const RegionList* y = b.Find(a.KindAt(i));
        if (y == nullptr || x.Count() != y->Count()) return false;
        for (uint32_t r = 0; r < x.Count(); ++r) {
            if (x.At(r).start != y->At(r).start || x.At(r).length != y->At(r).length) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StreamRegionMap map;
    if (!map.Parse(data, size)) return 0;
    const std::vector<uint8_t> block = Block(map);
    StreamRegionMap again;
    if (!again.Parse(block.data(), block.size()) || again.Count() != map.Count()) abort();
    StreamRegionCursor cursor;
    while (map.Next(cursor)) {
        const IoRegionsByKind* other = again.Find(cursor.key);
        // A list emptied by a later, worse kind is not written back, so
        // only non-empty lists are compared.
        if (other == nullptr) abort();
        IoRegionsByKind kept;
        for (uint32_t i = 0; i < cursor.value->Count(); ++i) {
            const RegionList& list = cursor.value->ListAt(i);
            for (uint32_t r = 0; r < list.Count(); ++r) kept.Add(cursor.value->KindAt(i), list.At(r));
        }
        if (!SameLists(kept, *other)) abort();
    }
    return 0;
}
