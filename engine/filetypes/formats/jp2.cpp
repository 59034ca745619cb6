#include "engine/filetypes/formats/jp2.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace jp2 {
constexpr uint32_t kLength = 0, kType = 4, kLargeLength = 8;  // box header fields
constexpr uint32_t kHeader = 8, kLargeHeader = 16;
constexpr uint32_t kSignature = 8, kSignatureBox = 12;  // the signature box's content and size
constexpr uint32_t kSignatureValue = 0x0D0A870A;
}  // namespace jp2

namespace j2k {
// A marker, and a marker segment's length (which counts itself, not the marker).
constexpr uint32_t kMarker = 0, kLength = 2, kMarkerSize = 2, kSegmentHead = 4;
// The start of the codestream and the image and tile size segment after it.
constexpr uint32_t kSizMarker = 2, kSizLength = 4, kXsiz = 8, kYsiz = 12, kXOsiz = 16, kYOsiz = 20, kXTsiz = 24,
                   kYTsiz = 28, kXTOsiz = 32, kYTOsiz = 36, kCsiz = 40, kSizFixed = 42;
constexpr uint32_t kSizBase = 38, kComponentBytes = 3, kMaxComponents = 16384;
// The start of a tile part: its tile, its length from the marker on, its
// number among the tile's parts and the number of parts.
constexpr uint32_t kLsot = 2, kIsot = 4, kPsot = 6, kTPsot = 10, kTNsot = 11, kSot = 12;
constexpr uint32_t kSotLength = 10, kMinTilePart = 14;
constexpr uint32_t kSopSegment = 4;  // the length and packet number after a start-of-packet marker
constexpr uint16_t kSoc = 0xFF4F, kSiz = 0xFF51, kSotMarker = 0xFF90, kSod = 0xFF93, kEoc = 0xFFD9;
constexpr uint16_t kFirstSegment = 0xFF50, kLastSegment = 0xFF7F;  // the marker segments of the headers
constexpr uint8_t kSop = 0x91, kEph = 0x92, kEocLow = 0xD9;
constexpr uint8_t kFirstMarkerLow = 0x90;  // data never holds 0xFF followed by this or more
constexpr uint64_t kMaxTiles = 65535;
}  // namespace j2k

namespace {

// The boxes that may follow a JP2 or JPX file's codestream.
bool Jp2BoxAfterCodestream(const uint8_t* type) noexcept
{
    static const char* const kTypes[] = {"jp2c", "jp2i", "xml ", "uuid", "uinf", "free", "asoc", "nlst",
                                         "lbl ", "mdat", "ftbl", "cref", "jpch", "jplh", "drep", "mp7b"};
    return IsOneOfFourCcs(type, kTypes);
}

bool HeaderSegment(uint16_t marker) noexcept
{
    return marker >= j2k::kFirstSegment && marker <= j2k::kLastSegment && marker != j2k::kSiz;
}

}  // namespace

uint32_t CRFTParserJp2::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kSignature = 0, kFileType = 1, kBoxes = 2, kCodestream = 3 };
    if (stage >= kCodestream) return Codestream(b, n);
    if (n < jp2::kHeader) return Need(jp2::kHeader);
    const uint8_t* type = b + jp2::kType;
    uint64_t size = Be32(b + jp2::kLength);
    if (stage == kSignature) {
        if (n < jp2::kSignatureBox) return Need(jp2::kSignatureBox);
        if (size != jp2::kSignatureBox || !IsFourCc(type, "jP  ") || Be32(b + jp2::kSignature) != jp2::kSignatureValue)
            return Fail();
        verifiedEnd = nextOffset = jp2::kSignatureBox;
        stage = kFileType;
        return kBlockContinue;
    }
    // After the codestream, what is no box of the format is no part of the
    // file; before it, a box of any name may stand.
    if (m_codestream && !Jp2BoxAfterCodestream(type)) return EndAt(nextOffset);
    if (stage == kFileType ? !IsFourCc(type, "ftyp") : !Printable4(type)) return Fail();
    const bool codestream = IsFourCc(type, "jp2c");
    uint32_t header = jp2::kHeader;
    if (size == 1) {
        if (n < jp2::kLargeHeader) return Need(jp2::kLargeHeader);
        size = Be64(b + jp2::kLargeLength);
        header = jp2::kLargeHeader;
        if (size < header) return Fail();
    } else if (size == 0) {
        // The last box runs to the file's end: only a codestream tells where that is.
        if (!codestream) return Fail();
        verifiedEnd = nextOffset += jp2::kHeader;
        stage = kCodestream;
        return kBlockContinue;
    } else if (size < header) {
        return Fail();
    }
    if (codestream) {
        if (n < header + j2k::kSegmentHead) return Need(header + j2k::kSegmentHead);
        if (Be16(b + header + j2k::kMarker) != j2k::kSoc || Be16(b + header + j2k::kSizMarker) != j2k::kSiz)
            return Fail();
        m_codestream = true;
    }
    if (size > kMaxFileSize - nextOffset) return Fail();
    verifiedEnd = nextOffset + header;
    nextOffset += size;
    stage = kBoxes;
    return kBlockContinue;
}

uint32_t CRFTParserJp2::Codestream(const uint8_t* b, uint32_t n) noexcept
{
    enum { kStart = 3, kMainHeader = 4, kTileHeader = 5, kTileData = 6, kAfterTile = 7 };
    if (stage == kTileData) return SearchEnd(b, n);
    if (stage == kStart) {
        if (n < j2k::kSizFixed) return Need(j2k::kSizFixed);
        const uint32_t components = Be16(b + j2k::kCsiz), sizLength = Be16(b + j2k::kSizLength);
        const uint64_t width = Be32(b + j2k::kXsiz), height = Be32(b + j2k::kYsiz), left = Be32(b + j2k::kXOsiz),
                       top = Be32(b + j2k::kYOsiz), tileWidth = Be32(b + j2k::kXTsiz),
                       tileHeight = Be32(b + j2k::kYTsiz), tileLeft = Be32(b + j2k::kXTOsiz),
                       tileTop = Be32(b + j2k::kYTOsiz);
        if (Be16(b + j2k::kMarker) != j2k::kSoc || Be16(b + j2k::kSizMarker) != j2k::kSiz || components == 0 ||
            components > j2k::kMaxComponents || sizLength != j2k::kSizBase + j2k::kComponentBytes * components ||
            tileWidth == 0 || tileHeight == 0 || left >= width || top >= height || tileLeft > left || tileTop > top ||
            tileLeft + tileWidth <= left || tileTop + tileHeight <= top)
            return Fail();
        // The tile grid starts at the tile origin and covers the image area.
        const uint64_t across = (width - tileLeft + tileWidth - 1) / tileWidth;
        const uint64_t down = (height - tileTop + tileHeight - 1) / tileHeight;
        if (across > j2k::kMaxTiles || down > j2k::kMaxTiles || across * down > j2k::kMaxTiles) return Fail();
        m_tiles = across * down;
        verifiedEnd = nextOffset += j2k::kSizMarker + j2k::kMarkerSize + sizLength;
        stage = kMainHeader;
        return kBlockContinue;
    }
    if (n < j2k::kMarkerSize) return Need(j2k::kMarkerSize);
    const uint16_t marker = Be16(b + j2k::kMarker);
    if (stage == kAfterTile && marker == j2k::kEoc) return EndAt(nextOffset + j2k::kMarkerSize);
    if (stage == kTileHeader && marker == j2k::kSod) {
        verifiedEnd = nextOffset += j2k::kMarkerSize;
        m_lastFf = false;
        stage = kTileData;
        return kBlockContinue;
    }
    if (marker == j2k::kSotMarker && stage != kTileHeader) {
        if (n < j2k::kSot) return Need(j2k::kSot);
        const uint32_t tilePart = Be32(b + j2k::kPsot), parts = b[j2k::kTNsot];
        if (Be16(b + j2k::kLsot) != j2k::kSotLength || Be16(b + j2k::kIsot) >= m_tiles ||
            (parts != 0 && b[j2k::kTPsot] >= parts))
            return Fail();
        verifiedEnd = nextOffset + j2k::kSot;
        if (tilePart == 0) {
            // The last tile part runs to the end marker.
            nextOffset += j2k::kSot;
            stage = kTileHeader;
            return kBlockContinue;
        }
        if (tilePart < j2k::kMinTilePart) return Fail();
        nextOffset += tilePart;
        stage = kAfterTile;
        return kBlockContinue;
    }
    if (stage == kAfterTile || !HeaderSegment(marker)) return Fail();
    if (n < j2k::kSegmentHead) return Need(j2k::kSegmentHead);
    const uint32_t length = Be16(b + j2k::kLength);
    if (length < j2k::kMarkerSize) return Fail();
    verifiedEnd = nextOffset + j2k::kSegmentHead;
    nextOffset += j2k::kMarkerSize + length;
    return kBlockContinue;
}

// The tile data: arithmetic-coded bytes, in which 0xFF is always followed
// by less than 0x90, and the start-of-packet and end-of-packet-header
// markers; the end marker ends the codestream.
uint32_t CRFTParserJp2::SearchEnd(const uint8_t* b, uint32_t n) noexcept
{
    uint32_t i = 0;
    for (; i < n; ++i) {
        if (m_skip > 0) {
            --m_skip;
            continue;
        }
        const uint8_t c = b[i];
        if (m_lastFf && c >= j2k::kFirstMarkerLow) {
            if (c == j2k::kEocLow) {
                verifiedEnd = nextOffset + i + 1;
                return EndAt(verifiedEnd);
            }
            if (c != j2k::kSop && c != j2k::kEph) return Fail();
            if (c == j2k::kSop) m_skip = j2k::kSopSegment;
            m_lastFf = false;
            continue;
        }
        m_lastFf = c == 0xFF;
    }
    verifiedEnd = nextOffset += n;
    return kBlockContinue;
}

CRFTParser* CreateParserJp2(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserJp2();
}
