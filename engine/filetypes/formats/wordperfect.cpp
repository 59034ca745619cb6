#include "engine/filetypes/formats/wordperfect.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace wp {
constexpr uint32_t kDocument = 4;  // u32 where the document area begins
constexpr uint32_t kProduct = 8, kFileType = 9, kMajor = 10;
constexpr uint32_t kFileSize = 0x14;   // u32 bytes of the file
constexpr uint32_t kPrefix = 0x18;     // the fixed prefix and its first extension
constexpr uint32_t kFixedPrefix = 16;  // every version's prefix
constexpr uint8_t kWordPerfect = 1, kSixAndLater = 2;
}  // namespace wp

uint32_t CRFTParserWordPerfect::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < wp::kPrefix) return Need(wp::kPrefix);
    const uint32_t document = Le32(b + wp::kDocument), size = Le32(b + wp::kFileSize);
    if (std::memcmp(b, "\xFFWPC", 4) != 0 || b[wp::kProduct] != wp::kWordPerfect || b[wp::kFileType] == 0 ||
        document < wp::kFixedPrefix)
        return Fail();
    if (b[wp::kMajor] != wp::kSixAndLater || document < wp::kPrefix || size <= document) {
        // A prefix of the word processor's (every version's fields hold)
        // that states no size this parser reads: a file, of no end to walk
        // to.
        verifiedEnd = wp::kFixedPrefix;
        return Fail();
    }
    verifiedEnd = wp::kPrefix;
    nextOffset = size;
    return EndAt(size);
}

bool CheckWordPerfectPrefix(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, wp::kFixedPrefix);
    if (d == nullptr) return false;
    // The company's files share the signature; its word processor's (and
    // their pictures') name product 1, then the kind of file.
    return d[wp::kProduct] == wp::kWordPerfect && d[wp::kFileType] != 0 && Le32(d + wp::kDocument) >= wp::kFixedPrefix;
}

CRFTParser* CreateParserWordPerfect(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserWordPerfect;
}
