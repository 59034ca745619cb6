// The recoverer's region-map block ('ROPI':0x73) as the front end reads it
// back: parsing any bytes must fail cleanly or give a map whose block
// parses again; after one round (which drops lists emptied by a worse kind
// and names cut at a terminator) the block is stable.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/io/stream_region_map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StreamRegionMap map;
    if (!map.Parse(data, size))
        return 0;
    const uint64_t length = map.Serialize(nullptr, 0);
    std::vector<uint8_t> block(size_t(length));
    if (map.Serialize(block.data(), block.size()) != length)
        abort();
    StreamRegionMap again;
    if (!again.Parse(block.data(), block.size()))
        abort();
    std::vector<uint8_t> second(size_t(again.Serialize(nullptr, 0)));
    again.Serialize(second.data(), second.size());
    StreamRegionMap third;
    if (!third.Parse(second.data(), second.size()))
        abort();
    std::vector<uint8_t> last(size_t(third.Serialize(nullptr, 0)));
    third.Serialize(last.data(), last.size());
    if (last.size() != second.size() || std::memcmp(last.data(), second.data(), second.size()) != 0)
        abort();
    return 0;
}
