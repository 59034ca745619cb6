#include "engine/filetypes/formats/iso_media.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace iso {
constexpr uint32_t kSize = 0, kType = 4, kLargeSize = 8;  // box header fields
constexpr uint32_t kHeader = 8, kLargeHeader = 16;
}  // namespace iso

namespace {

// The box types that stand at a file's top level ("ftyp" only first).
bool TopLevelBox(const uint8_t* type) noexcept
{
    static const char* const kTypes[] = {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof",
                                         "mfra", "styp", "sidx", "ssix", "prft", "emsg", "pdin", "pnot"};
    return IsOneOfFourCcs(type, kTypes);
}

}  // namespace

uint32_t CRFTParserIsoMedia::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < iso::kHeader) return Need(iso::kHeader);
    const uint8_t* type = b + iso::kType;
    const bool first = stage == 0;
    if (!(first && IsFourCc(type, "ftyp")) && !TopLevelBox(type)) {
        // What follows the last box is no box of the file.
        if (first || !m_described) return Fail();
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
    if (IsFourCc(type, "moov") || IsFourCc(type, "moof") || IsFourCc(type, "meta")) m_described = true;
    stage = 1;
    verifiedEnd = nextOffset + iso::kHeader;
    nextOffset += size;
    return kBlockContinue;
}

CRFTParser* CreateParserIsoMedia(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserIsoMedia();
}
