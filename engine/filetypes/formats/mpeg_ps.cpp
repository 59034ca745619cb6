#include "engine/filetypes/formats/mpeg_ps.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace mpeg {
constexpr uint32_t kStreamId = 3, kStartCode = 4, kPacketLength = 4, kPacketHeader = 6;
constexpr uint32_t kPack1 = 12, kPack2 = 14, kPack2Stuffing = 13;
constexpr uint8_t kPack = 0xBA, kEnd = 0xB9, kSystemHeader = 0xBB;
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
        if ((b[mpeg::kStartCode] & 0xC0) == 0x40) {
            if (n < mpeg::kPack2) return Need(mpeg::kPack2);
            size = mpeg::kPack2 + (b[mpeg::kPack2Stuffing] & 7);
        } else if ((b[mpeg::kStartCode] & 0xF0) == 0x20) {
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
