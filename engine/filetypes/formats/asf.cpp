/*
 * Walks an ASF file object by object, with Element judging the one at nextOffset and then moving
 * nextOffset on. The first stage checks the header object and steps inside it, the second goes
 * through its children up to m_headerEnd, and the third takes the data object and then index
 * objects. The size found among the children, kept in m_statedSize, later bounds the top level and
 * helps decide where the file ends.
 */
#include "engine/filetypes/formats/asf.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace asf {
constexpr uint32_t kGuid = 0, kSize = 16;  // every object
constexpr uint32_t kObject = 24;
constexpr uint32_t kHeaderObject = 30;                              // the header object: its count and reserved bytes
constexpr uint32_t kFileSize = 40, kFlags = 88, kProperties = 104;  // file properties
constexpr uint32_t kDataObject = 50;                                // the data object's fixed part
constexpr uint32_t kBroadcast = 1;
const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The objects that may follow the data object: the simple index, index,
// media object index and timecode index objects.
const uint8_t kIndexes[4][16] = {
    {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},
    {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},
    {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},
    {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C},
};
}  // namespace asf

uint32_t CRFTParserAsf::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kChild = 1, kTop = 2 };
    const uint32_t wanted = stage == kHeader ? asf::kHeaderObject : asf::kObject;
    if (n < wanted) return Need(wanted);
    const uint8_t* guid = b + asf::kGuid;
    const uint64_t size = Le64(b + asf::kSize);
    // Compared by subtraction, so that a huge 64-bit size cannot wrap the sum below.
    if (size < asf::kObject || size > kMaxFileSize - nextOffset) return Fail();
    const uint64_t end = nextOffset + size;
    if (stage == kHeader) {
        if (std::memcmp(guid, asf::kHeader, 16) != 0 || size < asf::kHeaderObject) return Fail();
        m_headerEnd = end;
        // Only the 30 fixed bytes are passed, not the whole object, so that the next call meets
        // the first child. A header of exactly 30 bytes has no children and goes straight to the
        // top level.
        verifiedEnd = nextOffset = asf::kHeaderObject;
        stage = kChild;
        if (nextOffset == m_headerEnd) stage = kTop;
        return kBlockContinue;
    }
    if (stage == kChild) {
        if (end > m_headerEnd) return Fail();
        if (std::memcmp(guid, asf::kFileProperties, 16) == 0) {
            if (size < asf::kProperties) return Fail();
            if (n < asf::kProperties) return Need(asf::kProperties);
            const bool broadcast = (Le32(b + asf::kFlags) & asf::kBroadcast) != 0;
            // Zero turns off the later size checks, so a broadcast file runs on until an object
            // that is not known.
            m_statedSize = broadcast ? 0 : Le64(b + asf::kFileSize);
        }
        verifiedEnd = nextOffset + asf::kObject;
        nextOffset = end;
        if (nextOffset == m_headerEnd) stage = kTop;
        return kBlockContinue;
    }
    // The top level: the data object first, then index objects.
    bool known = !m_data && std::memcmp(guid, asf::kData, 16) == 0;
    // Index objects count only after the data object, and a second data object is then unknown.
    if (m_data)
        for (const uint8_t* index : asf::kIndexes) known = known || std::memcmp(guid, index, 16) == 0;
    if (!known) {
        // The stated size must be where the objects end.
        if (!m_data || (m_statedSize != 0 && m_statedSize != nextOffset)) return Fail();
        return EndAt(nextOffset);
    }
    if (!m_data && size < asf::kDataObject) return Fail();
    if (m_statedSize != 0 && end > m_statedSize) return Fail();
    m_data = true;
    verifiedEnd = nextOffset + asf::kObject;
    nextOffset = end;
    // With 5000 stated, an index object from 4900 to 5000 ends the file at once; with 0 stated,
    // nextOffset never matches and the walk goes on.
    return nextOffset == m_statedSize ? EndAt(nextOffset) : kBlockContinue;
}

CRFTParser* CreateParserAsf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserAsf();
}
