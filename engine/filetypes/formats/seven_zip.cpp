#include "engine/filetypes/formats/seven_zip.h"

#include <zlib.h>

#include <new>

#include "engine/runtime/byte_order.h"

namespace sevenzip {
constexpr uint32_t kVersionMajor = 6;  // u8
constexpr uint32_t kStartCrc = 8;      // u32 CRC-32 of the start header
constexpr uint32_t kStartHeader = 12;  // u64 next header's offset, u64 its length, u32 its CRC-32
constexpr uint32_t kStartHeaderSize = 20;
constexpr uint32_t kNextLength = 20;  // u64
constexpr uint32_t kHeader = 32;
}  // namespace sevenzip

uint32_t CRFTParser7z::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < sevenzip::kHeader) return Need(sevenzip::kHeader);
    // The start header carries its own CRC-32.
    if (b[sevenzip::kVersionMajor] != 0 ||
        uint32_t(crc32(0, b + sevenzip::kStartHeader, sevenzip::kStartHeaderSize)) != Le32(b + sevenzip::kStartCrc))
        return Fail();
    const uint64_t offset = Le64(b + sevenzip::kStartHeader), length = Le64(b + sevenzip::kNextLength);
    if (offset > kMaxFileSize || length > kMaxFileSize || (length == 0) != (offset == 0)) return Fail();
    const uint64_t size = sevenzip::kHeader + offset + length;
    verifiedEnd = sevenzip::kHeader;
    nextOffset = size;
    return EndAt(size);
}

CRFTParser* CreateParser7z(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParser7z;
}
