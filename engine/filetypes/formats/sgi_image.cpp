/*
 * Checks the fields of an image header and works out where the image ends. Verbatim images get
 * their size from the dimensions alone; coded ones get it from the row tables, and only when the
 * span holds both tables in full.
 */
#include "engine/filetypes/formats/sgi_image.h"

#include "engine/runtime/byte_order.h"

namespace sgi {
constexpr uint32_t kStorage = 2, kBytesPerValue = 3, kDimension = 4, kWidth = 6, kHeight = 8, kChannels = 10;
constexpr uint32_t kColourMap = 104, kHeader = 512;
constexpr uint8_t kVerbatim = 0, kCoded = 1;
constexpr uint32_t kLastColourMap = 3;
}  // namespace sgi

bool CheckSgiImage(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace sgi;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint8_t storage = d[kStorage], bytes = d[kBytesPerValue];
    const uint32_t dimension = Be16(d + kDimension);
    if ((storage != kVerbatim && storage != kCoded) || (bytes != 1 && bytes != 2) || dimension < 1 || dimension > 3 ||
        Be32(d + kColourMap) > kLastColourMap)
        return false;
    const uint64_t width = Be16(d + kWidth);
    const uint64_t height = dimension >= 2 ? Be16(d + kHeight) : 1;
    const uint64_t channels = dimension == 3 ? Be16(d + kChannels) : 1;
    if (width == 0 || height == 0 || channels == 0) return false;
    if (storage == kVerbatim) {
        result->size = kHeader + width * height * channels * bytes;
        return true;
    }
    // A coded image ends at its furthest row's end.
    const uint64_t rows = height * channels;
    // Each row takes a 4-byte offset and a 4-byte length: 200 rows of 3 channels need 512 + 600 *
    // 8 = 5312 bytes. With fewer the image still matches, but no size is set here.
    if (span.size < kHeader + rows * 8) return true;
    uint64_t end = kHeader + rows * 8;
    for (uint64_t row = 0; row < rows; ++row) {
        // Widened before the addition, so an offset and length near 4 GB cannot wrap to a small
        // end.
        const uint64_t rowEnd = uint64_t(Be32(d + kHeader + 4 * row)) + Be32(d + kHeader + 4 * (rows + row));
        if (rowEnd > end) end = rowEnd;
    }
    result->size = end;
    return true;
}
