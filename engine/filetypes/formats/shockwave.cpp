#include "engine/filetypes/formats/shockwave.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace swf {
constexpr uint32_t kFileLength = 4;  // u32 bytes of the file
constexpr uint32_t kFrameRect = 8;   // the frame rectangle, its field width in the first 5 bits
constexpr uint32_t kHeader = 8;      // signature, version, length
}  // namespace swf

uint32_t CRFTParserSwf::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < swf::kHeader + 1) return Need(swf::kHeader + 1);
    if (std::memcmp(b, "FWS", 3) != 0) return Fail();
    // The header (8 bytes, a frame rectangle, rate and count) comes first.
    const uint64_t size = Le32(b + swf::kFileLength);
    const uint32_t rectBits = 5 + 4 * uint32_t(b[swf::kFrameRect] >> 3);
    if (size < swf::kHeader + (rectBits + 7) / 8 + 4) return Fail();
    verifiedEnd = swf::kHeader;
    nextOffset = size;
    return EndAt(size);
}

CRFTParser* CreateParserSwf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserSwf;
}
