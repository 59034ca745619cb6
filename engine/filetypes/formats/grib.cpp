#include "engine/filetypes/formats/grib.h"

#include "engine/runtime/byte_order.h"

namespace grib {
constexpr uint32_t kEdition = 7;
// Edition 1: the length at 4 (u24); the product definition section at 8,
// its length first (u24), at least 28 octets.
constexpr uint32_t kLength1 = 4, kIndicator1 = 8, kMinSection1 = 28;
// Edition 2: the length at 8 (u64); the identification section at 16, its
// length (u32) and number (1), at least 21 octets.
constexpr uint32_t kLength2 = 8, kIndicator2 = 16, kSectionNumber = 4, kMinSection2 = 21;
constexpr uint64_t kMaxLength = uint64_t(1) << 32;
constexpr uint32_t kEnd = 4;  // "7777"
}  // namespace grib

bool CheckGribMessage(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace grib;
    const uint8_t* d = HeadCheckBytes(span, result, head, kIndicator2 + kSectionNumber + 1);
    if (d == nullptr) return false;
    uint64_t length = 0, first = 0;
    if (d[kEdition] == 1) {
        length = Be24(d + kLength1);
        first = Be24(d + kIndicator1);
        if (first < kMinSection1) return false;
        first += kIndicator1;
    } else if (d[kEdition] == 2) {
        length = Be64(d + kLength2);
        const uint8_t* section = d + kIndicator2;
        if (section[kSectionNumber] != 1 || Be32(section) < kMinSection2) return false;
        first = kIndicator2 + uint64_t(Be32(section));
    } else {
        return false;
    }
    if (length > kMaxLength || first + kEnd > length) return false;
    result->size = length;
    return true;
}
