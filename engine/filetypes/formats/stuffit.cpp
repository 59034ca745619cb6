/*
 * Matches an archive header by its second magic and takes the archive's size from the header as
 * stated, without comparing it to the span.
 */
#include "engine/filetypes/formats/stuffit.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace sit {
constexpr uint32_t kSize = 6, kMagic = 10;
constexpr uint32_t kHeader = 22;
}  // namespace sit

bool CheckStuffItArchive(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace sit;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint32_t size = Be32(d + kSize);
    // A size under 22 could not hold the header itself.
    if (std::memcmp(d + kMagic, "rLau", 4) != 0 || size < kHeader) return false;
    result->size = size;
    return true;
}
