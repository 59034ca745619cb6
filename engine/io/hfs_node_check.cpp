#include "engine/io/hfs_node_check.h"

#include "engine/runtime/string_routines.h"

namespace {

// The node descriptor (big-endian), after the forward and backward links.
constexpr uint32_t kDescriptorKind = 8;       // i8 leaf -1, index 0, header 1, map 2
constexpr uint32_t kDescriptorHeight = 9;     // u8
constexpr uint32_t kDescriptorRecords = 10;   // u16 records in the node
constexpr uint32_t kDescriptorReserved = 12;  // u16, always 0
constexpr uint32_t kDescriptorSize = 14;
// The node ends in the records' offsets, u16 each, the first record's last.
constexpr uint32_t kOffsetSize = 2;
constexpr uint32_t kNodeSizes[] = {512, 1024, 4096, 8192};

}  // namespace

uint32_t CheckHfsNodeAtSize(const uint8_t* buffer, uint32_t nodeSize) noexcept
{
    if (buffer == nullptr || nodeSize < 16) return kHfsNotANode;
    const int8_t kind = int8_t(buffer[kDescriptorKind]);
    const uint8_t height = buffer[kDescriptorHeight];
    if (kind < -1 || kind > 2) return kHfsNotANode;
    const bool heightOk =
        (kind == -1 && height == 1) || (kind == 0 && height >= 1) || ((kind == 1 || kind == 2) && height == 0);
    if (!heightOk) return kHfsNotANode;
    if (ReadBE16(buffer + kDescriptorReserved) != 0) return kHfsNotANode;
    if (ReadBE16(buffer + nodeSize - kOffsetSize) != kDescriptorSize) return kHfsNotThisSize;
    const int64_t records = ReadBE16(buffer + kDescriptorRecords);
    const int64_t tableStart = int64_t(nodeSize) - kOffsetSize * (records + 1);
    if (tableStart < int64_t(kDescriptorSize)) return kHfsNotThisSize;
    uint32_t previous = 0;
    for (int64_t i = 0; i <= records; ++i) {
        const uint32_t offset = ReadBE16(buffer + nodeSize - kOffsetSize * (i + 1));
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
