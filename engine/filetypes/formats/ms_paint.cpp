#include "engine/filetypes/formats/ms_paint.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace msp {
constexpr uint32_t kWidth = 4, kHeight = 6, kSummed = 13, kHeader = 32;
constexpr uint32_t kKey = 0, kKeyLength = 4;
constexpr char kVersion2[] = "LinS";
}  // namespace msp

bool CheckMsPaint(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace msp;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    uint16_t sum = 0;
    for (uint32_t w = 0; w < kSummed; ++w) sum ^= Le16(d + 2 * w);
    const uint32_t width = Le16(d + kWidth), height = Le16(d + kHeight);
    if (sum != 0 || width == 0 || height == 0) return false;
    if (std::memcmp(d + kKey, kVersion2, kKeyLength) != 0) {
        result->size = kHeader + uint64_t(height) * ((width + 7) / 8);
        return true;
    }
    const uint64_t map = kHeader + uint64_t(height) * 2;
    if (span.size < map) return true;
    uint64_t rows = 0;
    for (uint32_t row = 0; row < height; ++row) rows += Le16(d + kHeader + 2 * row);
    result->size = map + rows;
    return true;
}
