/*
 * Accepts or refuses a picture from its header and as much of the colour map as the span holds,
 * and derives the file's size from the width and height.
 */
#include "engine/filetypes/formats/animator_picture.h"

#include "engine/runtime/byte_order.h"

namespace animator_pic {
constexpr uint32_t kWidth = 2, kHeight = 4, kDepth = 10, kCompression = 11, kImageSize = 12, kReserved = 16;
constexpr uint32_t kHeader = 32, kMap = 768;
constexpr uint8_t kMapMost = 63;
}  // namespace animator_pic

bool CheckAnimatorPicture(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace animator_pic;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint64_t pixels = uint64_t(Le16(d + kWidth)) * Le16(d + kHeight);
    if (d[kDepth] != 8 || d[kCompression] != 0 || pixels == 0 || Le32(d + kImageSize) != pixels) return false;
    for (uint32_t i = kReserved; i < kHeader; ++i)
        if (d[i] != 0) return false;
    // A span shorter than 800 bytes has only its part of the map tested: 100 bytes leave 68 to
    // look at, and exactly 32 leave none.
    const uint32_t mapped = span.size >= kHeader + kMap ? kMap : uint32_t(span.size) - kHeader;
    for (uint32_t i = 0; i < mapped; ++i)
        if (d[kHeader + i] > kMapMost) return false;
    result->size = kHeader + kMap + pixels;
    return true;
}
