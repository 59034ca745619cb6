#include "engine/io/hfs_node_check.h"

#include "engine/runtime/string_routines.h"

namespace {

constexpr uint32_t kDescriptorSize = 14;
constexpr uint32_t kNodeSizes[] = {512, 1024, 4096, 8192};

}  // namespace

uint32_t CheckHfsNodeAtSize(const uint8_t* buffer, uint32_t nodeSize) noexcept
{
    if (buffer == nullptr || nodeSize < 16) return kHfsNotANode;
    const int8_t kind = int8_t(buffer[8]);
    const uint8_t height = buffer[9];
    if (kind < -1 || kind > 2) return kHfsNotANode;
    const bool heightOk =
        (kind == -1 && height == 1) || (kind == 0 && height >= 1) || ((kind == 1 || kind == 2) && height == 0);
    if (!heightOk) return kHfsNotANode;
    if (ReadBE16(buffer + 12) != 0) return kHfsNotANode;
    if (ReadBE16(buffer + nodeSize - 2) != kDescriptorSize) return kHfsNotThisSize;
    const int64_t records = ReadBE16(buffer + 10);
    const int64_t tableStart = int64_t(nodeSize) - 2 * (records + 1);
    if (tableStart < int64_t(kDescriptorSize)) return kHfsNotThisSize;
    uint32_t previous = 0;
    for (int64_t i = 0; i <= records; ++i) {
        const uint32_t offset = ReadBE16(buffer + nodeSize - 2 - 2 * i);
        if (offset < kDescriptorSize || int64_t(offset) > tableStart || (i > 0 && offset <= previous))
            return kHfsNotThisSize;
        previous = offset;
    }
    return kHfsNodeOfThisSize;
}

uint32_t CheckHfsNodeSize(const uint8_t* buffer, uint32_t length) noexcept
{
    for (uint32_t size : kNodeSizes) {
        if (size > length) continue;
        const uint32_t answer = CheckHfsNodeAtSize(buffer, size);
        if (answer == kHfsNodeOfThisSize) return size;
        if (answer == kHfsNotANode) return 0;
    }
    return 0;
}
