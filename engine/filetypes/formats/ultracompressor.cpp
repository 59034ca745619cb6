/*
 * Accepts a header of at least 29 bytes whose second length field equals the first plus a
 * constant, in 32-bit arithmetic that wraps, and whose directory volume is 1.
 */
#include "engine/filetypes/formats/ultracompressor.h"

#include "engine/runtime/byte_order.h"

namespace uc2 {
constexpr uint32_t kLength = 4, kValidation = 8, kCdirVolume = 13, kHeaders = 29;
constexpr uint32_t kValidationAdded = 0x01B2C3D4;
}  // namespace uc2

bool CheckUltraCompressor(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace uc2;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeaders);
    if (d == nullptr) return false;
    return Le32(d + kValidation) == uint32_t(Le32(d + kLength) + kValidationAdded) && Le32(d + kCdirVolume) == 1;
}
