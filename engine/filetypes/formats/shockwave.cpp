#include "engine/filetypes/formats/shockwave.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace swf {
constexpr uint32_t kFileLength = 4;  // u32 bytes of the file
constexpr uint32_t kFrameRect = 8;   // the frame rectangle, its field width in the first 5 bits
// then its left, right, top and bottom edges, each of that many bits
constexpr uint32_t kRectFieldWidth = 5, kRectFieldShift = 3;
constexpr uint32_t kHeader = 8;  // signature, version, length
}  // namespace swf

uint32_t CRFTParserSwf::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < swf::kHeader + 1) return Need(swf::kHeader + 1);
    if (std::memcmp(b, "FWS", 3) != 0) return Fail();
    // The header (8 bytes, a frame rectangle, rate and count) comes first.
    const uint64_t size = Le32(b + swf::kFileLength);
    const uint32_t fieldBits = uint32_t(b[swf::kFrameRect] >> swf::kRectFieldShift);
    const uint32_t rectBits = swf::kRectFieldWidth + 4 * fieldBits;
    if (n < swf::kHeader + (rectBits + 7) / 8) return Need(swf::kHeader + (rectBits + 7) / 8);
    // The frame rectangle's fields: its left and top edges are 0, as every
    // writer puts the stage (random bytes after the signature seldom hold
    // two runs of zero bits where they lie).
    auto field = [&](uint32_t k) {
        uint32_t value = 0;
        for (uint32_t bit = swf::kRectFieldWidth + k * fieldBits; bit < swf::kRectFieldWidth + (k + 1) * fieldBits;
             ++bit)
            value = value << 1 | uint32_t(b[swf::kFrameRect + bit / 8] >> (7 - bit % 8) & 1);
        return value;
    };
    if (field(0) != 0 || field(2) != 0) return Fail();
    if (size < swf::kHeader + (rectBits + 7) / 8 + 4) return Fail();
    verifiedEnd = swf::kHeader;
    nextOffset = size;
    return EndAt(size);
}

CRFTParser* CreateParserSwf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserSwf;
}
