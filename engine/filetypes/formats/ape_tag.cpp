/*
 * Recognises a tag's header from its 32 bytes and turns the stated size into the whole length,
 * with 0 as the answer for anything else.
 */
#include "engine/filetypes/formats/ape_tag.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace ape_tag {
constexpr uint32_t kVersion = 8, kSize = 12, kFlags = 20, kReserved = 24, kReserved2 = 28;
constexpr uint32_t kIsHeader = 1u << 29;
constexpr uint32_t kMaxSize = 1u << 24;  // cover pictures included, a tag is far smaller
}  // namespace ape_tag

uint32_t ApeTagLength(const uint8_t* b) noexcept
{
    using namespace ape_tag;
    if (std::memcmp(b, "APETAGEX", 8) != 0) return 0;
    const uint32_t version = Le32(b + kVersion), size = Le32(b + kSize);
    if ((version != 1000 && version != 2000) || (Le32(b + kFlags) & kIsHeader) == 0) return 0;
    if (size < kHeader || size > kMaxSize || Le32(b + kReserved) != 0 || Le32(b + kReserved2) != 0) return 0;
    // The stated size leaves the header out, so 232 gives 264. The cap above keeps the 32-bit sum
    // from wrapping.
    return kHeader + size;
}
