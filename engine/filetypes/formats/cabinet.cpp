#include "engine/filetypes/formats/cabinet.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace cab {
constexpr uint32_t kReserved = 4;       // u32, 0
constexpr uint32_t kSize = 8;           // u32 bytes of the cabinet
constexpr uint32_t kFiles = 16;         // u32 offset of the first file entry
constexpr uint32_t kVersionMajor = 25;  // u8
constexpr uint32_t kFolders = 26;       // u16
constexpr uint32_t kHeader = 36;
}  // namespace cab

uint32_t CRFTParserCab::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < cab::kHeader) return Need(cab::kHeader);
    // Reserved word zero, format version 1.x, the file table inside.
    const uint32_t total = Le32(b + cab::kSize), files = Le32(b + cab::kFiles);
    if (std::memcmp(b, "MSCF", 4) != 0 || Le32(b + cab::kReserved) != 0 || b[cab::kVersionMajor] != 1 ||
        total < cab::kHeader || files < cab::kHeader || files >= total || Le16(b + cab::kFolders) == 0)
        return Fail();
    verifiedEnd = cab::kHeader;
    nextOffset = total;
    return EndAt(total);
}

CRFTParser* CreateParserCab(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserCab;
}
