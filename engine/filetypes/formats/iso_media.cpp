#include "engine/filetypes/formats/iso_media.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace iso {
constexpr uint32_t kSize = 0, kType = 4, kLargeSize = 8;  // box header fields
constexpr uint32_t kHeader = 8, kLargeHeader = 16;
// ftyp: the major brand, a u32 minor version, then compatible brands.
constexpr uint32_t kMajorBrand = 8, kBrands = 16;
}  // namespace iso

namespace {

// The box types that stand at a file's top level ("ftyp" only first).
bool TopLevelBox(const uint8_t* type) noexcept
{
    static const char* const kTypes[] = {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof",
                                         "mfra", "styp", "sidx", "ssix", "prft", "emsg", "pdin", "pnot"};
    return IsOneOfFourCcs(type, kTypes);
}

// Whether a file type box of `size` bytes, held whole, has the fields one
// has: brands of four printable characters (a compatible one may be
// zeros), in whole fields.
bool FileTypeBoxFields(const uint8_t* b, uint64_t size) noexcept
{
    if (size < iso::kBrands || (size - iso::kBrands) % 4 != 0 || !Printable4(b + iso::kMajorBrand)) return false;
    for (uint64_t at = iso::kBrands; at < size; at += 4)
        if (!Printable4(b + at) && Be32(b + at) != 0) return false;
    return true;
}

}  // namespace

uint32_t CRFTParserIsoMedia::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < iso::kHeader) return Need(iso::kHeader);
    const uint8_t* type = b + iso::kType;
    const bool first = stage == 0;
    if (!(first && IsFourCc(type, "ftyp")) && !TopLevelBox(type)) {
        // What follows the last box is no box of the file (a lone first
        // box that checked nothing is none of one).
        if (first || !m_described || verifiedEnd == 0) return Fail();
        return EndAt(nextOffset);
    }
    uint64_t size = Be32(b + iso::kSize);
    if (size == 1) {
        if (n < iso::kLargeHeader) return Need(iso::kLargeHeader);
        size = Be64(b + iso::kLargeSize);
        if (size < iso::kLargeHeader) return Fail();
    } else if (size < iso::kHeader) {
        // 0 runs to the file's end, which is what is looked for.
        return Fail();
    }
    if (size > kMaxFileSize - nextOffset) return Fail();
    if (first && IsFourCc(type, "ftyp") && size <= kHold) {
        if (n < size) return Need(uint32_t(size));
        m_brands = FileTypeBoxFields(b, size);
    }
    // A file type box whose fields are one's and a top-level box after it
    // check the file's start, however soon the boxes after them break off
    // (a cut movie whose data another file overwrote).
    if (!first && m_brands) startChecked = true;
    if (IsFourCc(type, "moov") || IsFourCc(type, "moof") || IsFourCc(type, "meta")) m_described = true;
    stage = 1;
    // A first box other than a file type box whose fields are one's checks
    // nothing but the signature (a box name where random bytes hold it):
    // the box after it checks the start.
    if (!first || m_brands) verifiedEnd = nextOffset + iso::kHeader;
    nextOffset += size;
    return kBlockContinue;
}

CRFTParser* CreateParserIsoMedia(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserIsoMedia();
}
