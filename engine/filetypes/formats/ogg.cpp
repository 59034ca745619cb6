#include "engine/filetypes/formats/ogg.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace ogg {
constexpr uint32_t kCapture = 0, kVersion = 4, kFlags = 5, kSerial = 14, kSequence = 18, kSegments = 26;
constexpr uint32_t kHeader = 27;  // the segment table follows
constexpr uint8_t kFirstPage = 0x02, kLastPage = 0x04, kAllFlags = 0x07;
}  // namespace ogg

uint32_t CRFTParserOgg::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < ogg::kHeader) return Need(ogg::kHeader);
    const uint8_t flags = b[ogg::kFlags];
    if (!IsFourCc(b + ogg::kCapture, "OggS") || b[ogg::kVersion] != 0 || (flags & ~ogg::kAllFlags) != 0) return Fail();
    const uint32_t segments = b[ogg::kSegments];
    if (n < ogg::kHeader + segments) return Need(ogg::kHeader + segments);
    uint64_t body = 0;
    for (uint32_t i = 0; i < segments; ++i) body += b[ogg::kHeader + i];
    const uint32_t serial = Le32(b + ogg::kSerial), sequence = Le32(b + ogg::kSequence);
    Stream* stream = nullptr;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_streams[i].serial == serial) stream = &m_streams[i];
    if ((flags & ogg::kFirstPage) != 0) {
        // A stream begins once, with its page 0, before the first stream ends.
        if (stream != nullptr || m_count == kMaxStreams || sequence != 0 || (m_count > 0 && m_open < m_count))
            return Fail();
        stream = &m_streams[m_count++];
        *stream = Stream{serial, 0, false};
        ++m_open;
    } else if (stream == nullptr || stream->ended) {
        return Fail();
    }
    if (sequence != stream->nextPage) return Fail();
    stream->nextPage = sequence + 1;
    stage = 1;
    verifiedEnd = nextOffset + ogg::kHeader + segments;
    nextOffset += ogg::kHeader + segments + body;
    if ((flags & ogg::kLastPage) != 0) {
        stream->ended = true;
        if (--m_open == 0) return EndAt(nextOffset);
    }
    return kBlockContinue;
}

CRFTParser* CreateParserOgg(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserOgg();
}
