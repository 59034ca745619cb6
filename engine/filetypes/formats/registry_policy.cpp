#include "engine/filetypes/formats/registry_policy.h"

#include "engine/runtime/byte_order.h"

namespace pol {
constexpr uint32_t kVersion = 4, kBody = 8;
constexpr uint32_t kFirstVersion = 1;
constexpr uint16_t kOpen = u'[';
}  // namespace pol

bool CheckRegistryPolicy(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace pol;
    const uint8_t* d = HeadCheckBytes(span, result, head, kBody + 2);
    if (d == nullptr) return false;
    return Le32(d + kVersion) == kFirstVersion && Le16(d + kBody) == kOpen;
}
