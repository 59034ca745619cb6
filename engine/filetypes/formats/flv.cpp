/*
 * Walks an FLV file one element at a time. After the header, stage alternates between a four-byte
 * back size and a tag header. Each tag leaves its full size in m_tagSize for the next back size to
 * confirm, and m_lastEnd keeps the end to fall back on.
 */
#include "engine/filetypes/formats/flv.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace flv {
constexpr uint32_t kVersion = 3, kFlags = 4, kDataOffset = 5, kHeader = 9;
constexpr uint32_t kType = 0, kDataSize = 1, kStreamId = 8, kTagHeader = 11;
constexpr uint32_t kBackSize = 4;
constexpr uint8_t kAudio = 8, kVideo = 9, kScript = 18, kTypeBits = 0x1F, kFiltered = 0x20;
}  // namespace flv

uint32_t CRFTParserFlv::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kBackSize = 1, kTag = 2 };
    if (stage == kHeader) {
        if (n < flv::kHeader) return Need(flv::kHeader);
        const uint32_t offset = Be32(b + flv::kDataOffset);
        if (std::memcmp(b, "FLV", 3) != 0 || b[flv::kVersion] != 1 || (b[flv::kFlags] & ~0x05) != 0 ||
            offset < flv::kHeader || offset > 1024)
            return Fail();
        verifiedEnd = nextOffset = offset;
        stage = kBackSize;
        return kBlockContinue;
    }
    if (stage == kBackSize) {
        if (n < flv::kBackSize) return Need(flv::kBackSize);
        // The back size right after the header has no tag before it and must be 0, the initial
        // m_tagSize.
        if (Be32(b) != m_tagSize) {
            // The tag before was no tag of the file.
            if (m_tags <= 1) return Fail();
            return EndAt(m_lastEnd);
        }
        // Past the header, only an agreeing back size moves verifiedEnd: a tag with 100 data bytes
        // must be followed by 111, which puts the end 115 bytes after the tag's start.
        nextOffset += flv::kBackSize;
        m_lastEnd = verifiedEnd = nextOffset;
        stage = kTag;
        return kBlockContinue;
    }
    if (n < flv::kTagHeader) return Need(flv::kTagHeader);
    const uint8_t type = b[flv::kType] & flv::kTypeBits;
    if ((b[flv::kType] & ~(flv::kTypeBits | flv::kFiltered)) != 0 ||
        (type != flv::kAudio && type != flv::kVideo && type != flv::kScript) || Be24(b + flv::kStreamId) != 0) {
        if (m_tags == 0) return Fail();
        return EndAt(m_lastEnd);
    }
    const uint32_t size = Be24(b + flv::kDataSize);
    m_tagSize = flv::kTagHeader + size;
    ++m_tags;
    // The tag's data is skipped unread.
    nextOffset += m_tagSize;
    stage = kBackSize;
    return kBlockContinue;
}

CRFTParser* CreateParserFlv(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserFlv();
}
