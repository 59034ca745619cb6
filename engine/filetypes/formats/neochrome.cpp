#include "engine/filetypes/formats/neochrome.h"

#include <initializer_list>
#include <new>

#include "engine/runtime/byte_order.h"

namespace neochrome {
constexpr uint32_t kWidth = 4, kHeight = 6, kSize = 8, kFrames = 14;
constexpr uint32_t kHeader = 22;
constexpr uint32_t kSizeExtra = 10;  // the size field counts 10 bytes more than the picture's
constexpr uint32_t kWidthStep = 8;
// A picture as large as the screen's memory: 160 bytes a line, 400 lines.
constexpr uint32_t kMaxWidth = 160, kMaxHeight = 400;
}  // namespace neochrome

namespace {

uint16_t Word(const uint8_t* p, bool big) noexcept { return big ? Be16(p) : Le16(p); }

// The header's picture size, 0 where its fields do not fit in each other.
// The Atari writes its words big-endian; the row's magic is the long's
// bytes in the other order, and a header of either order is read.
uint64_t FileSize(const uint8_t* d) noexcept
{
    using namespace neochrome;
    for (bool big : {true, false}) {
        const uint32_t width = Word(d + kWidth, big), height = Word(d + kHeight, big);
        const uint32_t frames = Word(d + kFrames, big);
        if (width == 0 || width % kWidthStep != 0 || width > kMaxWidth || height == 0 || height > kMaxHeight ||
            frames == 0)
            continue;
        const uint32_t picture = width * height;
        if (Word(d + kSize, big) != picture + kSizeExtra) continue;
        return kHeader + uint64_t(frames) * picture;
    }
    return 0;
}

}  // namespace

bool CheckNeochromeAnimation(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, neochrome::kHeader);
    if (d == nullptr) return false;
    return FileSize(d) != 0;
}

uint32_t CRFTParserNeochrome::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < neochrome::kHeader) return Need(neochrome::kHeader);
    const uint64_t size = FileSize(b);
    if (size == 0) return Fail();
    verifiedEnd = nextOffset = neochrome::kHeader;
    return EndAt(size);
}

CRFTParser* CreateParserNeochrome(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserNeochrome();
}
