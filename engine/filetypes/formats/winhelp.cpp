#include "engine/filetypes/formats/winhelp.h"

#include "engine/runtime/byte_order.h"

namespace hlp {
constexpr uint32_t kDirectory = 4, kFreeList = 8, kFileSize = 12;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kNoFreeBlock = 0xFFFFFFFF;
// An internal file's header: the bytes reserved for it (this header
// included), the bytes it uses (not included) and its flags. The first
// internal file follows the help file's header.
constexpr uint32_t kReserved = 0, kUsed = 4, kFileHeader = 9;
constexpr uint32_t kMaxSize = 256 << 20;
}  // namespace hlp

bool CheckWinHelpHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace hlp;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint32_t directory = Le32(d + kDirectory), freeList = Le32(d + kFreeList), size = Le32(d + kFileSize);
    if (directory < kHeader || uint64_t(directory) + kFileHeader > size) return false;
    if (size > kMaxSize || (freeList != kNoFreeBlock && (freeList < kHeader || freeList >= size))) return false;
    if (span.size < kHeader + kFileHeader) return false;
    const uint8_t* first = d + kHeader;
    const uint32_t reserved = Le32(first + kReserved), used = Le32(first + kUsed);
    if (uint64_t(used) + kFileHeader > reserved || uint64_t(kHeader) + reserved > size) return false;
    result->size = size;
    return true;
}
