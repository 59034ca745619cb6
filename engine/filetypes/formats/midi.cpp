#include "engine/filetypes/formats/midi.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace midi {
constexpr uint32_t kId = 0, kLength = 4, kFormat = 8, kTracks = 10, kHeader = 14;
constexpr uint32_t kChunk = 8;
constexpr uint32_t kMaxOtherChunks = 64;
}  // namespace midi

uint32_t CRFTParserMidi::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (stage == 0) {
        if (n < midi::kHeader) return Need(midi::kHeader);
        const uint32_t length = Be32(b + midi::kLength);
        const uint16_t format = Be16(b + midi::kFormat);
        m_tracks = Be16(b + midi::kTracks);
        if (!IsFourCc(b + midi::kId, "MThd") || length < 6 || length > 256 || format > 2 || m_tracks == 0 ||
            (format == 0 && m_tracks != 1))
            return Fail();
        verifiedEnd = midi::kHeader;
        nextOffset = midi::kChunk + uint64_t(length);
        stage = 1;
        return kBlockContinue;
    }
    if (n < midi::kChunk) return Need(midi::kChunk);
    if (!Printable4(b + midi::kId)) return Fail();
    const bool track = IsFourCc(b + midi::kId, "MTrk");
    if (!track && ++m_chunks > midi::kMaxOtherChunks) return Fail();
    verifiedEnd = nextOffset + midi::kChunk;
    nextOffset += midi::kChunk + uint64_t(Be32(b + midi::kLength));
    if (track && --m_tracks == 0) return EndAt(nextOffset);
    return kBlockContinue;
}

CRFTParser* CreateParserMidi(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserMidi();
}
