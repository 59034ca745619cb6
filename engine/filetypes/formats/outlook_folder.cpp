#include "engine/filetypes/formats/outlook_folder.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace pst {
constexpr uint32_t kClient = 8, kVersion = 10;
constexpr uint32_t kHeader = 12;
constexpr uint32_t kAnsi = 14, kAnsiLast = 15, kUnicode = 23, kLastVersion = 40;
}  // namespace pst

bool CheckOutlookFolderHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace pst;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    if (std::memcmp(d + kClient, "SM", 2) != 0 && std::memcmp(d + kClient, "SO", 2) != 0) return false;
    const uint32_t version = Le16(d + kVersion);
    return (version >= kAnsi && version <= kAnsiLast) || (version >= kUnicode && version <= kLastVersion);
}
