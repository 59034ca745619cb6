#include "engine/filetypes/formats/outlook_express.h"

#include <cstring>

namespace dbx {
constexpr uint32_t kClass = 4, kClassRest = 8;
constexpr uint32_t kHeader = 20;
// The class identifiers' first words (messages, folders, POP3 UIDLs,
// offline), then the rest the first three share.
constexpr uint32_t kOffline = 3;
constexpr uint8_t kKinds[][4] = {
    {0xC5, 0xFD, 0x74, 0x6F}, {0xC6, 0xFD, 0x74, 0x6F}, {0xC7, 0xFD, 0x74, 0x6F}, {0x30, 0x9D, 0xFE, 0x26}};
constexpr uint8_t kRest[] = {0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};
}  // namespace dbx

bool CheckOutlookExpressStore(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace dbx;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    for (uint32_t i = 0; i < kOffline; ++i)
        if (std::memcmp(d + kClass, kKinds[i], 4) == 0) return std::memcmp(d + kClassRest, kRest, sizeof kRest) == 0;
    return std::memcmp(d + kClass, kKinds[kOffline], 4) == 0;
}
