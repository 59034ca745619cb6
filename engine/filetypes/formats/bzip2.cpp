/*
 * Finds the end of a bzip2 file by sliding over its bits in search of block and end marks, without
 * decompressing. Element alternates between two stages: one checks a stream header, the other
 * searches for marks until an end mark leads back to the first. m_end keeps the last complete
 * stream's end, where the file ends if no further header follows.
 */
#include "engine/filetypes/formats/bzip2.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace bzip2 {
constexpr uint32_t kLevel = 3, kBlockMagic = 4, kHeader = 10;
constexpr uint64_t kBlockMark = 0x314159265359, kEndMark = 0x177245385090, kMask = 0xFFFFFFFFFFFF;
constexpr uint64_t kCrcBits = 32;
}  // namespace bzip2

uint32_t CRFTParserBzip2::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kStreamHeader = 0, kMarks = 1 };
    if (stage == kStreamHeader) {
        if (n < bzip2::kHeader) return Need(bzip2::kHeader);
        static const uint8_t kBlock[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
        const bool stream = std::memcmp(b, "BZh", 3) == 0 && b[bzip2::kLevel] >= '1' && b[bzip2::kLevel] <= '9' &&
                            std::memcmp(b + bzip2::kBlockMagic, kBlock, 6) == 0;
        if (!stream) return m_end != 0 ? EndAt(m_end) : Fail();
        // The first block mark is taken; the search goes on after it.
        m_register = 0;
        m_bits = 0;
        m_lastMark = nextOffset;
        verifiedEnd = nextOffset += bzip2::kHeader;
        stage = kMarks;
        return kBlockContinue;
    }
    // The register outlives the call, so a mark split between two pieces is still found.
    for (uint32_t i = 0; i < n; ++i) {
        m_register = m_register << 8 | b[i];
        m_bits += 8;
        for (uint32_t shift = 0; shift < 8; ++shift) {
            // Too few bits are in yet for a 48-bit word at this shift; the register's initial
            // zeros would otherwise count as data.
            if (m_bits < 48 + shift) break;
            const uint64_t word = (m_register >> shift) & bzip2::kMask;
            if (word == bzip2::kBlockMark) {
                m_lastMark = nextOffset + i;
            } else if (word == bzip2::kEndMark) {
                // The stream's CRC follows the mark; the last byte is padded.
                const uint64_t markEnd = (nextOffset + i + 1) * 8 - shift;
                // Rounded up to a whole byte: a mark ending at bit 797 puts the CRC's end at bit
                // 829, so the stream ends at byte 104.
                m_end = (markEnd + bzip2::kCrcBits + 7) / 8;
                verifiedEnd = nextOffset = m_end;
                stage = kStreamHeader;
                return kBlockContinue;
            }
        }
    }
    nextOffset += n;
    if (nextOffset - m_lastMark > kMaxBlock) return Fail();
    return kBlockContinue;
}

CRFTParser* CreateParserBzip2(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserBzip2();
}
