/*
 * Follows an icon or cursor through three stages. The header gives the image count, the directory
 * entries are read one per call while m_first and m_end widen to span their images, and the start
 * of the lowest image is checked before the file ends at m_end.
 */
#include "engine/filetypes/formats/icon.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace ico {
constexpr uint32_t kReserved = 0, kType = 2, kCount = 4, kDirectory = 6;       // the header
constexpr uint32_t kEntryReserved = 3, kBytes = 8, kOffset = 12, kEntry = 16;  // a directory entry
constexpr uint32_t kMaxImages = 256;
constexpr uint64_t kMaxImage = uint64_t(1) << 24;
constexpr uint32_t kBitmapHeader = 40;  // a BITMAPINFOHEADER begins an image that is no PNG
}  // namespace ico

uint32_t CRFTParserIcon::Element(const uint8_t* b, uint32_t n) noexcept
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    enum { kHeader = 0, kEntries = 1, kImage = 2 };
    if (stage == kHeader) {
        if (n < ico::kDirectory) return Need(ico::kDirectory);
        const uint16_t type = Le16(b + ico::kType);
        m_count = Le16(b + ico::kCount);
        if (Le16(b + ico::kReserved) != 0 || (type != 1 && type != 2) || m_count == 0 || m_count > ico::kMaxImages)
            return Fail();
        verifiedEnd = nextOffset = ico::kDirectory;
        stage = kEntries;
        return kBlockContinue;
    }
    // One image puts the directory's end at 6 + 16 = 22; no image may start before it.
    const uint64_t directoryEnd = ico::kDirectory + uint64_t(m_count) * ico::kEntry;
    if (stage == kEntries) {
        if (n < ico::kEntry) return Need(ico::kEntry);
        const uint64_t bytes = Le32(b + ico::kBytes), offset = Le32(b + ico::kOffset);
        if (b[ico::kEntryReserved] != 0 || bytes == 0 || bytes > ico::kMaxImage || offset < directoryEnd ||
            offset > kMaxFileSize)
            return Fail();
        // Entries may list their images in any order. m_first starts at 0, so the first entry has
        // to set it outright.
        m_first = m_read == 0 || offset < m_first ? offset : m_first;
        m_end = offset + bytes > m_end ? offset + bytes : m_end;
        // The sum exposes overlaps: two 100-byte images both at 38 total 200 in a span of 100 and
        // fail, while gaps between images pass.
        m_bytes += bytes;
        nextOffset += ico::kEntry;
        verifiedEnd = nextOffset;
        if (++m_read == m_count) {
            // The images lie side by side after the directory.
            if (m_bytes > m_end - directoryEnd) return Fail();
            nextOffset = m_first;
            stage = kImage;
        }
        return kBlockContinue;
    }
    if (n < 8) return Need(8);
    // Only the image at m_first is looked at; the others rest on their directory entries.
    if (std::memcmp(b, kPng, 8) != 0 && Le32(b) != ico::kBitmapHeader) return Fail();
    nextOffset = m_end;
    return EndAt(m_end);
}

CRFTParser* CreateParserIcon(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserIcon();
}
