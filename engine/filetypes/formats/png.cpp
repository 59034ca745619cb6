#include "engine/filetypes/formats/png.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace {

constexpr uint32_t kPngSignatureSize = 8;
// A chunk: u32 length, four letters of type, the data, u32 CRC-32.
constexpr uint32_t kPngChunkLength = 0;
constexpr uint32_t kPngChunkType = 4;
// The letters of a chunk type whose case bit says something: the first's
// (clear: critical), the third's (reserved, clear).
constexpr uint32_t kPngCriticalLetter = 0, kPngReservedLetter = 2;
// The case bit of a letter: set in lower case.
constexpr uint8_t kPngLowerCaseBit = 0x20;

// A chunk type a writer puts after the header: a critical one (its first
// letter upper case) that a decoder knows, or an ancillary one; the third
// letter's case bit is reserved, clear. (The bytes after a cut picture that
// read as a chunk header, an MP3's padding "UUUU" with a length of 1.4 GB,
// are neither.)
bool KnownOrAncillary(const uint8_t* type) noexcept
{
    if ((type[kPngReservedLetter] & kPngLowerCaseBit) != 0) return false;
    if ((type[kPngCriticalLetter] & kPngLowerCaseBit) != 0) return true;
    static const char* const kCritical[] = {"IHDR", "PLTE", "IDAT", "IEND"};
    return IsOneOfFourCcs(type, kCritical);
}

}  // namespace

uint32_t CRFTParserPng::Element(const uint8_t* b, uint32_t n) noexcept
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (stage == 0) {
        if (n < 16) return Need(16);
        // The first chunk is the 13-byte header.
        const uint8_t* first = b + kPngSignatureSize;
        if (std::memcmp(b, kSignature, kPngSignatureSize) != 0 || Be32(first + kPngChunkLength) != 13 ||
            std::memcmp(first + kPngChunkType, "IHDR", 4) != 0)
            return Fail();
        stage = 1;
        verifiedEnd = nextOffset = 8;
        return kBlockContinue;
    }
    if (n < 8) return Need(8);
    const uint32_t length = Be32(b + kPngChunkLength);
    if (length > 0x7FFFFFFF || !Letters4(b + kPngChunkType) || !KnownOrAncillary(b + kPngChunkType)) return Fail();
    const bool last = std::memcmp(b + kPngChunkType, "IEND", 4) == 0;
    if (last && length != 0) return Fail();
    verifiedEnd = nextOffset + 8;
    nextOffset += 12 + uint64_t(length);
    return last ? EndAt(nextOffset) : kBlockContinue;
}

CRFTParser* CreateParserPng(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPng();
}
