#include "engine/filetypes/formats/pcx.h"

#include <new>

#include "engine/runtime/byte_order.h"
#include "engine/filetypes/match_weight.h"

namespace pcx {
constexpr uint32_t kMark = 0, kVersion = 1, kEncoding = 2, kBits = 3;
constexpr uint32_t kLeft = 4, kTop = 6, kRight = 8, kBottom = 10;  // u16 each, the window
constexpr uint32_t kReserved = 64, kPlanes = 65, kLineBytes = 66;
constexpr uint32_t kHeader = 128;
constexpr uint8_t kManufacturer = 0x0A, kRunLength = 1, kPaletteVersion = 5;
constexpr uint8_t kRun = 0xC0, kCount = 0x3F;
constexpr uint8_t kPaletteMark = 0x0C;
constexpr uint32_t kPalette = 769;
constexpr uint32_t kLinePadding = 3;  // a row padded to a 32-bit word at most
}  // namespace pcx

bool CheckPcxImage(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, pcx::kHeader);
    if (d == nullptr) return false;
    // The three signature bytes are weak; the header's picture must be one
    // the format holds: 1, 2, 4 or 8 bits in 1 to 4 planes, a window whose
    // corners are in order, a line length that holds a window row, and the
    // reserved byte 0. Writers size a line to the row's bytes, some padded
    // to an even count (ImageMagick writes odd widths unpadded), never by
    // more than a few bytes: a line longer than a padded row is noise.
    const uint32_t bits = d[pcx::kBits], planes = d[pcx::kPlanes], line = Le16(d + pcx::kLineBytes);
    const uint32_t left = Le16(d + pcx::kLeft), top = Le16(d + pcx::kTop);
    const uint32_t right = Le16(d + pcx::kRight), bottom = Le16(d + pcx::kBottom);
    if ((bits != 1 && bits != 2 && bits != 4 && bits != 8) || planes == 0 || planes > 4 || d[pcx::kReserved] != 0)
        return false;
    if (right < left || bottom < top || line == 0) return false;
    const uint64_t row = (uint64_t(right - left + 1) * bits + 7) / 8;
    if (line < row || line > row + pcx::kLinePadding) return false;
    // A header that passes all of this is good evidence of a picture.
    if (WeightGreater(MakeWeight(1, 24), result->weight)) result->weight = MakeWeight(1, 24);
    return true;
}

uint32_t CRFTParserPcx::Data(const uint8_t* b, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t c = b[i];
        if (m_repeat != 0) {
            m_decoded += m_repeat;
            m_repeat = 0;
        } else if ((c & pcx::kRun) == pcx::kRun) {
            m_repeat = c & pcx::kCount;
            if (m_repeat == 0) return Fail();
            continue;
        } else {
            ++m_decoded;
        }
        if (m_decoded >= m_total) {
            nextOffset += i + 1;
            verifiedEnd = nextOffset;
            if (!m_palette) return EndAt(nextOffset);
            stage = 2;
            return kBlockContinue;
        }
    }
    nextOffset += n;
    verifiedEnd = nextOffset;
    return kBlockContinue;
}

uint32_t CRFTParserPcx::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeaderStage = 0, kData = 1, kPaletteStage = 2 };
    if (stage == kHeaderStage) {
        if (n < pcx::kHeader) return Need(pcx::kHeader);
        const uint32_t bits = b[pcx::kBits], planes = b[pcx::kPlanes], line = Le16(b + pcx::kLineBytes);
        const uint32_t left = Le16(b + pcx::kLeft), top = Le16(b + pcx::kTop);
        const uint32_t right = Le16(b + pcx::kRight), bottom = Le16(b + pcx::kBottom);
        if (b[pcx::kMark] != pcx::kManufacturer || b[pcx::kEncoding] != pcx::kRunLength || b[pcx::kReserved] != 0 ||
            (bits != 1 && bits != 2 && bits != 4 && bits != 8) || planes == 0 || planes > 4 || right < left ||
            bottom < top || line == 0 || uint64_t(line) * 8 < uint64_t(right - left + 1) * bits)
            return Fail();
        m_total = uint64_t(planes) * line * (bottom - top + 1);
        m_palette = b[pcx::kVersion] == pcx::kPaletteVersion && bits == 8 && planes == 1;
        verifiedEnd = nextOffset = pcx::kHeader;
        stage = kData;
        return kBlockContinue;
    }
    if (stage == kData) return Data(b, n);
    // The palette follows the picture where its mark does.
    if (b[0] != pcx::kPaletteMark) return EndAt(nextOffset);
    return EndAt(nextOffset + pcx::kPalette);
}

CRFTParser* CreateParserPcx(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPcx;
}
