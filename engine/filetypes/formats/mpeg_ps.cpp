#include "engine/filetypes/formats/mpeg_ps.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace mpeg {
constexpr uint32_t kStreamId = 3, kStartCode = 4, kPacketLength = 4, kPacketHeader = 6;
constexpr uint32_t kPack1 = 12, kPack2 = 14, kPack2Stuffing = 13;
constexpr uint8_t kPack = 0xBA, kEnd = 0xB9, kSystemHeader = 0xBB;
// The pack header's first byte after the start code: '01' in its top two
// bits for MPEG-2, '0010' in its top four for MPEG-1; the MPEG-2 pack's
// stuffing length in the low three bits of kPack2Stuffing.
constexpr uint8_t kPack2MarkerBits = 0xC0, kPack2Marker = 0x40;
constexpr uint8_t kPack1MarkerBits = 0xF0, kPack1Marker = 0x20;
constexpr uint8_t kStuffingLength = 0x07;
}  // namespace mpeg

uint32_t CRFTParserMpegPs::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < mpeg::kStartCode) return Need(mpeg::kStartCode);
    // The stream begins with a pack; many writers leave out the end code,
    // and then the packs end where no start code follows.
    const bool startCode = Be24(b) == 1;
    if (stage == 0 && (!startCode || b[mpeg::kStreamId] != mpeg::kPack)) return Fail();
    if (!startCode) return EndAt(nextOffset);
    const uint8_t id = b[mpeg::kStreamId];
    stage = 1;
    uint64_t size = 0;
    if (id == mpeg::kPack) {
        if (n < mpeg::kPack1) return Need(mpeg::kPack1);
        if ((b[mpeg::kStartCode] & mpeg::kPack2MarkerBits) == mpeg::kPack2Marker) {
            if (n < mpeg::kPack2) return Need(mpeg::kPack2);
            size = mpeg::kPack2 + (b[mpeg::kPack2Stuffing] & mpeg::kStuffingLength);
        } else if ((b[mpeg::kStartCode] & mpeg::kPack1MarkerBits) == mpeg::kPack1Marker) {
            size = mpeg::kPack1;
        } else {
            return Fail();
        }
    } else if (id == mpeg::kEnd) {
        verifiedEnd = nextOffset + mpeg::kStartCode;
        return EndAt(nextOffset + mpeg::kStartCode);
    } else if (id >= mpeg::kSystemHeader) {
        if (n < mpeg::kPacketHeader) return Need(mpeg::kPacketHeader);
        size = mpeg::kPacketHeader + uint64_t(Be16(b + mpeg::kPacketLength));
    } else {
        return Fail();
    }
    verifiedEnd = nextOffset + mpeg::kStartCode;
    nextOffset += size;
    return kBlockContinue;
}

CRFTParser* CreateParserMpegPs(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserMpegPs();
}
