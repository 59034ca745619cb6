#include "engine/filetypes/formats/bmp.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace {

// The file header, then the picture's header (its size first).
constexpr uint32_t kBmpFileSize = 2;       // u32 bytes of the file
constexpr uint32_t kBmpPixelsOffset = 10;  // u32 where the pixels begin
constexpr uint32_t kBmpHeader = 14;        // u32 size of the picture's header
// The 12-byte core header.
constexpr uint32_t kBmpCoreWidth = 18;   // u16
constexpr uint32_t kBmpCoreHeight = 20;  // u16
constexpr uint32_t kBmpCorePlanes = 22;  // u16
constexpr uint32_t kBmpCoreBits = 24;    // u16
// The 40-byte and longer headers.
constexpr uint32_t kBmpWidth = 18;        // i32
constexpr uint32_t kBmpHeight = 22;       // i32, negative for top-down rows
constexpr uint32_t kBmpPlanes = 26;       // u16
constexpr uint32_t kBmpBits = 28;         // u16
constexpr uint32_t kBmpCompression = 30;  // u32
constexpr uint32_t kBmpImageSize = 34;    // u32
// The version 5 header's colour space and embedded profile size.
constexpr uint32_t kBmpV5ColourSpace = kBmpHeader + 56;   // u32
constexpr uint32_t kBmpV5ProfileSize = kBmpHeader + 116;  // u32

}  // namespace

uint32_t CRFTParserBmp::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < 18) return Need(18);
    if (std::memcmp(b, "BM", 2) != 0) return Fail();
    const uint32_t header = Le32(b + kBmpHeader);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return Fail();
    const uint32_t wanted = header == 124 ? 14 + 120 : header == 12 ? 14 + 12 : 14 + 40;
    if (n < wanted) return Need(wanted);
    const uint64_t fileField = Le32(b + kBmpFileSize), pixels = Le32(b + kBmpPixelsOffset);
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0;
    uint64_t imageSize = 0;
    if (header == 12) {
        width = Le16(b + kBmpCoreWidth);
        height = Le16(b + kBmpCoreHeight);
        planes = Le16(b + kBmpCorePlanes);
        bits = Le16(b + kBmpCoreBits);
    } else {
        width = int32_t(Le32(b + kBmpWidth));
        height = int32_t(Le32(b + kBmpHeight));
        planes = Le16(b + kBmpPlanes);
        bits = Le16(b + kBmpBits);
        compression = Le32(b + kBmpCompression);
        imageSize = Le32(b + kBmpImageSize);
    }
    if (height < 0) height = -height;
    if (planes != 1 || width <= 0 || height <= 0 || width > (1 << 20) || height > (1 << 20)) return Fail();
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return Fail();
    if (pixels < 14 + uint64_t(header) || pixels > fileField) return Fail();
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t plain = rowBytes * uint64_t(height);
    uint64_t data = 0;
    if (compression == 0 || compression == 3 || compression == 6) {
        // Uncompressed (or with bit fields): the rows fill the picture; a
        // stated image size may carry a little padding, never less.
        if (imageSize != 0 && (imageSize < plain || imageSize > plain + 4)) return Fail();
        data = plain;
    } else if (compression <= 5) {
        if (imageSize == 0) return Fail();
        data = imageSize;
    } else {
        return Fail();
    }
    // After the pixels only an embedded colour profile (version 5 headers)
    // and a little padding may follow.
    uint64_t slack = 4096;
    if (header == 124 && Le32(b + kBmpV5ColourSpace) == 0x4D424544) slack += uint64_t(Le32(b + kBmpV5ProfileSize));
    if (fileField < pixels + data || fileField > pixels + data + slack) return Fail();
    // The file size agrees with the pixels' size the header's other fields
    // give: a BMP it is, of that length as stated. The pixels are raw bytes
    // no walk checks and no BMP holds another file in: a file found inside
    // them overwrote them, and cuts the picture.
    verifiedEnd = pixels;
    nextOffset = fileField;
    return EndAt(fileField);
}

CRFTParser* CreateParserBmp(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserBmp();
}
