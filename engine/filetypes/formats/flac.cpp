#include "engine/filetypes/formats/flac.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace flac {
constexpr uint32_t kMarker = 4, kBlockHeader = 4, kStreamInfo = 34;
constexpr uint32_t kBlockLength = 1;  // u24 after the block header's type byte
// STREAMINFO, from the block's data.
constexpr uint32_t kMinBlock = 0, kMaxBlock = 2, kMaxFrame = 7, kRateChannelsBits = 10, kSamples = 14;
constexpr uint8_t kLastBlock = 0x80, kBlockType = 0x7F, kInvalidBlock = 127;
constexpr uint32_t kMaxFrameHeader = 16;
// A frame header: the sync code with the blocking bit, block size and rate
// codes, channels and sample size, then the coded number.
constexpr uint32_t kSync = 0, kSizeRate = 2, kFormat = 3, kNumber = 4;
// The sync code's 14 bits and its reserved bit (kSyncBits of a word equal
// kSyncCode), then the blocking bit (set: numbered by sample).
constexpr uint16_t kSyncBits = 0xFFFE, kSyncCode = 0xFFF8, kVariableBlocks = 0x0001;
constexpr uint8_t kRateCode = 0x0F;        // low nibble of kSizeRate; the size code is the high one
constexpr uint8_t kFormatReserved = 0x01;  // low bit of kFormat, always clear
// The high 4 bits of the 36-bit sample count: the low nibble of the
// rate, channels and bits word.
constexpr uint32_t kSamplesHigh = 0x0F;
constexpr uint32_t kLpcShiftBits = 5;
}  // namespace flac

namespace {

// STREAMINFO's block sizes (16 samples or more, the least no more than the
// most), a sample rate and 4 bits a sample or more.
bool StreamInfoHolds(const uint8_t* info) noexcept
{
    const uint32_t least = Be16(info + flac::kMinBlock), most = Be16(info + flac::kMaxBlock);
    const uint32_t packed = Be32(info + flac::kRateChannelsBits);
    return most >= 16 && least <= most && (packed >> 12) != 0 && ((packed >> 4) & 31) + 1 >= 4;
}

uint8_t Crc8(const uint8_t* b, uint32_t n) noexcept
{
    uint8_t crc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t((crc & 0x80) != 0 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const uint8_t* b, uint64_t n) noexcept
{
    uint16_t crc = 0;
    for (uint64_t i = 0; i < n; ++i) {
        crc = uint16_t(crc ^ b[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = uint16_t((crc & 0x8000) != 0 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Reads bits most significant first; a read past the end sets `cut`.
struct BitReader {
    const uint8_t* data;
    uint64_t size;    // bytes
    uint64_t at = 0;  // bits
    bool cut = false;

    uint32_t Read(uint32_t bits) noexcept
    {
        if (at + bits > size * 8) {
            cut = true;
            return 0;
        }
        uint32_t v = 0;
        for (uint32_t i = 0; i < bits; ++i, ++at) v = v << 1 | ((data[at >> 3] >> (7 - (at & 7))) & 1);
        return v;
    }
    void Skip(uint64_t bits) noexcept
    {
        if (bits > size * 8 - at) {
            cut = true;
            at = size * 8;
            return;
        }
        at += bits;
    }
    // The zeros before the next one bit (which is taken).
    uint64_t Unary(uint64_t most) noexcept
    {
        uint64_t zeros = 0;
        while (!cut && zeros <= most) {
            if (at >= size * 8) {
                cut = true;
                break;
            }
            const bool one = ((data[at >> 3] >> (7 - (at & 7))) & 1) != 0;
            ++at;
            if (one) return zeros;
            ++zeros;
        }
        return zeros;
    }
};

}  // namespace

CRFTParserFlac::~CRFTParserFlac() { std::free(m_frame); }

int CRFTParserFlac::ReadFrameHeader(const uint8_t* b, uint32_t n, FrameHeader* h) const noexcept
{
    if (n < 4) return kNeedMore;
    const uint16_t sync = Be16(b + flac::kSync);
    const uint8_t sizeRate = b[flac::kSizeRate], format = b[flac::kFormat];
    if ((sync & flac::kSyncBits) != flac::kSyncCode) return 0;
    const uint32_t sizeCode = sizeRate >> 4, rateCode = sizeRate & flac::kRateCode, assignment = format >> 4,
                   bitsCode = (format >> 1) & 7;
    if (sizeCode == 0 || rateCode == 15 || assignment > 10 || bitsCode == 3 || (format & flac::kFormatReserved) != 0)
        return 0;
    // The frame or sample number, coded as UTF-8 is (up to 36 bits).
    uint32_t at = flac::kNumber;
    const uint8_t lead = b[at];
    uint32_t more = 0;
    uint64_t number = 0;
    if (lead < 0x80) {
        number = lead;
    } else if (lead >= 0xC0 && lead < 0xFF) {
        while ((lead << (more + 1) & 0x80) != 0) ++more;
        number = lead & (0x3F >> more);
    } else {
        return 0;
    }
    if (n < at + 1 + more + 4) return n < flac::kMaxFrameHeader ? kNeedMore : 0;
    for (uint32_t i = 1; i <= more; ++i) {
        if ((b[at + i] & 0xC0) != 0x80) return 0;
        number = number << 6 | (b[at + i] & 0x3F);
    }
    at += 1 + more;
    uint32_t blockSize = 0;
    if (sizeCode == 1) {
        blockSize = 192;
    } else if (sizeCode <= 5) {
        blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        blockSize = b[at++] + 1u;
    } else if (sizeCode == 7) {
        blockSize = Be16(b + at) + 1u;
        at += 2;
    } else {
        blockSize = 256u << (sizeCode - 8);
    }
    if (rateCode == 12) at += 1;
    if (rateCode == 13 || rateCode == 14) at += 2;
    if (n < at + 1) return kNeedMore;
    if (Crc8(b, at) != b[at]) return 0;
    static const uint32_t kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h->length = at + 1;
    h->blockSize = blockSize;
    h->assignment = assignment;
    h->channels = assignment < 8 ? assignment + 1 : 2;
    h->bits = bitsCode == 0 ? m_bits : kBits[bitsCode];
    h->number = number;
    h->variable = (sync & flac::kVariableBlocks) != 0;
    return h->bits != 0 && h->channels == m_channels && blockSize <= m_maxBlock ? 1 : 0;
}

bool CRFTParserFlac::Expected(const FrameHeader& h) const noexcept
{
    return h.variable ? h.number == m_next : h.number == m_frames;
}

uint64_t CRFTParserFlac::DecodedLength(const uint8_t* frame, uint64_t size) const noexcept
{
    BitReader r{frame, size};
    r.Skip(uint64_t(m_last.length) * 8);
    const uint32_t block = m_last.blockSize;
    for (uint32_t channel = 0; channel < m_last.channels; ++channel) {
        // The side channel of a stereo pair carries one bit more.
        const bool side = (m_last.assignment == 8 && channel == 1) || (m_last.assignment == 9 && channel == 0) ||
                          (m_last.assignment == 10 && channel == 1);
        uint32_t bits = m_last.bits + (side ? 1 : 0);
        if (r.Read(1) != 0) return kBad;
        const uint32_t type = r.Read(6);
        if (r.Read(1) != 0) {
            const uint64_t wasted = r.Unary(bits) + 1;
            if (wasted >= bits) return kBad;
            bits -= uint32_t(wasted);
        }
        if (r.cut) return 0;
        uint32_t order = 0;
        if (type == 0) {
            r.Skip(bits);
            continue;
        }
        if (type == 1) {
            r.Skip(uint64_t(bits) * block);
            continue;
        }
        if (type >= 8 && type <= 12) {
            order = type - 8;
            r.Skip(uint64_t(order) * bits);
        } else if (type >= 32) {
            order = type - 31;
            r.Skip(uint64_t(order) * bits);
            const uint32_t precision = r.Read(4);
            if (precision == 15) return kBad;
            r.Skip(flac::kLpcShiftBits + uint64_t(order) * (precision + 1));
        } else {
            return kBad;
        }
        if (order > block) return kBad;
        // The residual: Rice-coded partitions.
        const uint32_t method = r.Read(2);
        if (method > 1) return kBad;
        const uint32_t parameterBits = method == 0 ? 4 : 5, escape = (1u << parameterBits) - 1;
        const uint32_t partitionOrder = r.Read(4);
        const uint32_t partitions = 1u << partitionOrder;
        if (r.cut) return 0;
        if (block % partitions != 0 || block / partitions < order) return kBad;
        for (uint32_t p = 0; p < partitions && !r.cut; ++p) {
            const uint32_t samples = block / partitions - (p == 0 ? order : 0);
            const uint32_t parameter = r.Read(parameterBits);
            if (parameter == escape) {
                r.Skip(uint64_t(r.Read(5)) * samples);
                continue;
            }
            for (uint32_t i = 0; i < samples && !r.cut; ++i) {
                r.Unary(~uint64_t(0));
                r.Skip(parameter);
            }
        }
        if (r.cut) return 0;
    }
    if (r.cut) return 0;
    return (r.at + 7) / 8;
}

uint32_t CRFTParserFlac::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kMarker = 0, kMetadata = 1, kFrame = 2, kSearch = 3, kLastFrame = 4 };
    switch (stage) {
    case kMarker:
        if (n < flac::kMarker) return Need(flac::kMarker);
        if (!IsFourCc(b, "fLaC")) return Fail();
        // (the stream's header is its first block, the stream information:
        // the marker alone checks nothing)
        nextOffset = flac::kMarker;
        stage = kMetadata;
        return kBlockContinue;
    case kMetadata: {
        if (n < flac::kBlockHeader) return Need(flac::kBlockHeader);
        const uint8_t kind = b[0] & flac::kBlockType;
        const uint32_t length = Be24(b + flac::kBlockLength);
        const bool first = nextOffset == flac::kMarker;
        if (kind == flac::kInvalidBlock || first != (kind == 0)) return Fail();
        if (first) {
            if (length != flac::kStreamInfo) return Fail();
            if (n < flac::kBlockHeader + flac::kStreamInfo) return Need(flac::kBlockHeader + flac::kStreamInfo);
            const uint8_t* info = b + flac::kBlockHeader;
            m_minBlock = Be16(info + flac::kMinBlock);
            m_maxBlock = Be16(info + flac::kMaxBlock);
            m_maxFrame = Be24(info + flac::kMaxFrame);
            const uint32_t packed = Be32(info + flac::kRateChannelsBits);
            m_channels = ((packed >> 9) & 7) + 1;
            m_bits = ((packed >> 4) & 31) + 1;
            m_samples = uint64_t(packed & flac::kSamplesHigh) << 32 | Be32(info + flac::kSamples);
            if (!StreamInfoHolds(info)) return Fail();
        }
        verifiedEnd = nextOffset + flac::kBlockHeader;
        nextOffset += flac::kBlockHeader + uint64_t(length);
        if ((b[0] & flac::kLastBlock) != 0) stage = kFrame;
        return kBlockContinue;
    }
    case kFrame: {
        FrameHeader h;
        const int got = ReadFrameHeader(b, n, &h);
        if (got == kNeedMore) return Need(flac::kMaxFrameHeader);
        if (got == 0 || !Expected(h)) return Fail();
        m_frameAt = nextOffset;
        verifiedEnd = nextOffset + h.length;
        ++m_frames;
        if (m_samples != 0 && m_next + h.blockSize >= m_samples) {
            // The last frame: collected whole and decoded.
            m_last = h;
            // No frame is longer than its samples stored verbatim (a side
            // channel has a bit more) with the subframe headers.
            const uint64_t verbatim =
                h.length + uint64_t(h.channels) * ((uint64_t(h.blockSize) * (h.bits + 1) + 7) / 8 + 64) + 2;
            m_limit = m_maxFrame != 0 && m_maxFrame < verbatim ? m_maxFrame : verbatim;
            if (m_limit > kMaxFrame) return Fail();
            m_frame = static_cast<uint8_t*>(std::malloc(size_t(m_limit)));
            if (m_frame == nullptr) return Fail();
            m_have = 0;
            stage = kLastFrame;
            return Element(b, n);
        }
        m_next += h.blockSize;
        nextOffset += h.length;
        stage = kSearch;
        return kBlockContinue;
    }
    case kSearch: {
        // The next frame's header: its sync code, CRC-8 and number.
        const uint64_t reach = m_maxFrame != 0 ? m_maxFrame : kMaxFrame;
        uint32_t i = 0;
        for (; i + 1 < n; ++i) {
            const void* sync = std::memchr(b + i, 0xFF, n - 1 - i);
            if (sync == nullptr) {
                i = n - 1;
                break;
            }
            i = uint32_t(static_cast<const uint8_t*>(sync) - b);
            if ((b[i + 1] & 0xFE) != 0xF8) continue;
            FrameHeader h;
            const int got = ReadFrameHeader(b + i, n - i, &h);
            if (got == kNeedMore) {
                if (i == 0) return Need(flac::kMaxFrameHeader);
                break;
            }
            if (got == 1 && Expected(h)) {
                nextOffset += i;
                if (nextOffset - m_frameAt > reach) return Fail();
                stage = kFrame;
                return Element(b + i, n - i);
            }
        }
        if (i == 0) return Need(2);
        nextOffset += i;
        return nextOffset - m_frameAt > reach ? Fail() : kBlockContinue;
    }
    default: {
        const uint64_t take = m_limit - m_have < n ? m_limit - m_have : n;
        std::memcpy(m_frame + m_have, b, size_t(take));
        m_have += take;
        nextOffset += take;
        const uint64_t length = DecodedLength(m_frame, m_have);
        if (length == kBad) return Fail();
        if (length == 0 || length + 2 > m_have) {
            if (m_have == m_limit) return Fail();
            return kBlockContinue;
        }
        if (Crc16(m_frame, length) != Be16(m_frame + length)) return Fail();
        verifiedEnd = nextOffset = m_frameAt + length + 2;
        return EndAt(nextOffset);
    }
    }
}

bool CheckFlacStreamInfo(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, flac::kMarker + flac::kBlockHeader + flac::kStreamInfo);
    if (d == nullptr) return false;
    const uint8_t* block = d + flac::kMarker;
    return IsFourCc(d, "fLaC") && (block[0] & flac::kBlockType) == 0 &&
           Be24(block + flac::kBlockLength) == flac::kStreamInfo && StreamInfoHolds(block + flac::kBlockHeader);
}

CRFTParser* CreateParserFlac(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserFlac();
}
