/*
 * Accepts a palette header by its fixed text and the zero bytes behind it, and sets no size
 * itself.
 */
#include "engine/filetypes/formats/halo_palette.h"

#include <cstring>

namespace halo_pal {
constexpr uint32_t kName = 20, kFiller = 28, kHeader = 40;
constexpr char kNameText[] = "Dr. Halo";
}  // namespace halo_pal

bool CheckHaloPalette(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace halo_pal;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    // Compares 28 - 20 = 8 bytes, leaving out the text's terminating null.
    if (d == nullptr || std::memcmp(d + kName, kNameText, kFiller - kName) != 0) return false;
    for (uint32_t i = kFiller; i < kHeader; ++i)
        if (d[i] != 0) return false;
    return true;
}
