#include "engine/filetypes/formats/sun_raster.h"

#include "engine/runtime/byte_order.h"

namespace ras {
constexpr uint32_t kWidth = 4, kHeight = 8, kDepth = 12, kLength = 16, kType = 20, kMapType = 24, kMapLength = 28;
constexpr uint32_t kHeader = 32;
// Types: 0 old (length often 0), 1 standard, 2 byte-encoded, 3 RGB order,
// 4 converted from TIFF, 5 from IFF.
constexpr uint32_t kOld = 0, kStandard = 1, kByteEncoded = 2, kRgb = 3, kLastType = 5;
// Colour maps: 0 none, 1 red, green and blue planes, 2 raw bytes.
constexpr uint32_t kNoMap = 0, kRgbMap = 1, kRawMap = 2;
constexpr uint32_t kMaxSide = 65535;
constexpr uint32_t kMaxRgbMap = 3 * 256;
constexpr uint32_t kMaxRawMap = 1 << 20;
}  // namespace ras

bool CheckSunRaster(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace ras;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint32_t width = Be32(d + kWidth), height = Be32(d + kHeight), depth = Be32(d + kDepth);
    const uint32_t length = Be32(d + kLength), type = Be32(d + kType), mapType = Be32(d + kMapType),
                   mapLength = Be32(d + kMapLength);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return false;
    if (type > kLastType) return false;
    if (mapType == kNoMap) {
        if (mapLength != 0) return false;
    } else if (mapType == kRgbMap) {
        if (mapLength == 0 || mapLength % 3 != 0 || mapLength > kMaxRgbMap) return false;
    } else if (mapType != kRawMap || mapLength > kMaxRawMap) {
        return false;
    }
    // Rows of 16-bit units; some writers state the rows unpadded.
    const uint64_t rows = uint64_t(height) * ((uint64_t(width) * depth + 15) / 16 * 2);
    if (type == kByteEncoded) {
        // (a run of one 0x80 byte takes two)
        if (length == 0 || length > 2 * rows + 2) return false;
        result->size = kHeader + uint64_t(mapLength) + length;
    } else if (type == kOld || type == kStandard || type == kRgb) {
        if (length > rows) return false;
        result->size = kHeader + uint64_t(mapLength) + rows;
    }
    return true;
}
