// libFuzzer target for the HFS Plus B-tree node check: the answer is one of
// the sizes tried or 0, and no byte outside the buffer is read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/io/hfs_node_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 16384) return 0;
    std::vector<uint8_t> copy(data, data + size);
    const uint32_t answer = CheckHfsNodeSize(copy.data(), uint32_t(copy.size()));
    if (answer != 0 && answer != 512 && answer != 1024 && answer != 4096 && answer != 8192) std::abort();
    if (answer > size) std::abort();
    return 0;
}
