/*
 * Measures a True Audio stream without reading its frames. Frames validates the header and works
 * out how many seek table entries follow; both the quick check and the parser rely on it. The
 * parser then adds up the entries, compares their CRC-32 with the stored one, jumps over the
 * frames by that sum and adds the length of a tag behind them.
 */
#include "engine/filetypes/formats/tta.h"

#include <zlib.h>

#include <new>

#include "engine/filetypes/formats/ape_tag.h"
#include "engine/runtime/byte_order.h"

namespace tta {
constexpr uint32_t kFormat = 4, kChannels = 6, kBits = 8, kRate = 10, kSamples = 14, kCrc = 18;
constexpr uint32_t kHeader = 22;
constexpr uint32_t kEntry = 4;
constexpr uint32_t kMaxChannels = 64, kMaxRate = 1000000;
// A frame holds 256/245 seconds of samples.
constexpr uint32_t kFrameNumerator = 256, kFrameDenominator = 245;
}  // namespace tta

namespace {

// The frames the header's fields count, 0 for a header no writer makes.
uint32_t Frames(const uint8_t* d) noexcept
{
    using namespace tta;
    if (!IsFourCc(d, "TTA1") || uint32_t(crc32(0, d, kCrc)) != Le32(d + kCrc)) return 0;
    const uint32_t format = Le16(d + kFormat), channels = Le16(d + kChannels), bits = Le16(d + kBits);
    const uint32_t rate = Le32(d + kRate), samples = Le32(d + kSamples);
    if ((format != 1 && format != 2) || channels == 0 || channels > kMaxChannels) return 0;
    if ((bits != 8 && bits != 16 && bits != 24) || rate == 0 || rate > kMaxRate || samples == 0) return 0;
    // At 44100 Hz a frame is 44100 * 256 / 245 = 46080 samples, and 100000 samples need 3 frames,
    // the last one partly filled. A rate of 1 still gives 1, so the division below has no zero
    // divisor.
    const uint64_t frameSamples = uint64_t(rate) * kFrameNumerator / kFrameDenominator;
    return uint32_t((samples + frameSamples - 1) / frameSamples);
}

}  // namespace

bool CheckTtaHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, tta::kHeader);
    if (d == nullptr) return false;
    return Frames(d) != 0;
}

uint32_t CRFTParserTta::Element(const uint8_t* b, uint32_t n) noexcept
{
    using namespace tta;
    enum { kHead = 0, kTable = 1, kTableCrc = 2, kTag = 3 };
    if (stage == kHead) {
        if (n < kHeader) return Need(kHeader);
        m_frames = Frames(b);
        if (m_frames == 0) return Fail();
        verifiedEnd = nextOffset = kHeader;
        stage = kTable;
        return kBlockContinue;
    }
    if (stage == kTable) {
        if (n < kEntry) return Need(kEntry);
        // The entries at hand, each a frame's size.
        uint32_t take = n / kEntry < m_frames ? n / kEntry : m_frames;
        // The CRC is carried from call to call, so the table may come in pieces. With n = 10, two
        // entries are taken and nextOffset moves by 8; the two bytes left over are read again with
        // the next entry.
        m_tableCrc = uint32_t(crc32(m_tableCrc, b, take * kEntry));
        for (uint32_t i = 0; i < take; ++i) m_frameBytes += Le32(b + kEntry * i);
        m_frames -= take;
        nextOffset += uint64_t(take) * kEntry;
        if (m_frames == 0) stage = kTableCrc;
        return kBlockContinue;
    }
    if (stage == kTableCrc) {
        if (n < kEntry) return Need(kEntry);
        if (Le32(b) != m_tableCrc) return Fail();
        nextOffset += kEntry;
        // The entries count as verified only once their CRC agrees. The frames are skipped unread,
        // so verifiedEnd stays before them while nextOffset moves past them.
        verifiedEnd = nextOffset;
        nextOffset += m_frameBytes;
        fileSize = nextOffset;  // the stream's end; a tag may follow
        stage = kTag;
        return kBlockContinue;
    }
    if (n < ape_tag::kHeader) return Need(ape_tag::kHeader);
    return EndAt(nextOffset + ApeTagLength(b));
}

CRFTParser* CreateParserTta(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserTta();
}
