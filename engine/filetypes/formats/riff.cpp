#include "engine/filetypes/formats/riff.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace riff {
// The form: 4-byte name, u32 size of what follows it, 4-byte form type;
// each chunk after it: 4-byte name, u32 size of its data.
constexpr uint32_t kFormSize = 4, kFormType = 8, kChunkSize = 4;
constexpr uint32_t kOddSize = 1;  // the bit of a size whose chunk one pad byte follows
}  // namespace riff

uint32_t CRFTParserRiff::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (stage == 0) {
        if (n < 12) return Need(12);
        const uint32_t size = Be32At(b + riff::kFormSize, m_bigEndian);
        if (!Printable4(b + riff::kFormType)) return Fail();
        // A size of 0 or all ones is written by streaming writers that
        // never came back to fill it in: a form, of no size to walk to.
        if (size == 0 || size == 0xFFFFFFFF) {
            verifiedEnd = 12;
            return Fail();
        }
        if (size < 4) return Fail();
        m_formEnd = 8 + uint64_t(size);
        m_wave = IsFourCc(b + riff::kFormType, "WAVE");
        stage = 1;
        nextOffset = 12;
        if (nextOffset >= m_formEnd) {
            verifiedEnd = nextOffset;
            return EndAt(m_formEnd);
        }
        // (the form is checked by its first chunk: a printable form type
        // alone is one in 50 of random bytes)
        return kBlockContinue;
    }
    if (n < 8) return Need(8);
    if (!Printable4(b)) return Fail();
    const uint32_t size = Be32At(b + riff::kChunkSize, m_bigEndian);
    uint64_t chunkEnd = nextOffset + 8 + uint64_t(size) + (size & riff::kOddSize);
    // The pad byte of an odd last chunk may be left out of the form.
    if (chunkEnd == m_formEnd + 1 && (size & riff::kOddSize) != 0) chunkEnd = m_formEnd;
    if (chunkEnd > m_formEnd) return Fail();
    verifiedEnd = nextOffset + 8;
    if (m_wave && m_samplesAt == 0 && IsFourCc(b, "data")) m_samplesAt = nextOffset + 8;
    nextOffset = chunkEnd;
    if (nextOffset != m_formEnd) return kBlockContinue;
    // The chain of chunks ends where the form's size says: the two agree,
    // so the last chunk's length is checked too. A sound's samples are raw
    // bytes no walk checks and no WAVE holds another file in (an AVI's
    // frames are files of their own): a file found inside them overwrote
    // them, and cuts the sound, whose length stays as stated.
    verifiedEnd = m_samplesAt != 0 ? m_samplesAt : m_formEnd;
    return EndAt(m_formEnd);
}

CRFTParser* CreateParserRiff(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserRiff(false);
}
CRFTParser* CreateParserIff(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserRiff(true);
}
