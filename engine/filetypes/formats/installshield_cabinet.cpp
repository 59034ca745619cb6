/*
 * Accepts a cabinet header when the descriptor it points to has a plausible offset and size.
 */
#include "engine/filetypes/formats/installshield_cabinet.h"

#include "engine/runtime/byte_order.h"

namespace iscab {
constexpr uint32_t kDescriptorOffset = 12, kDescriptorSize = 16, kHeader = 20;
constexpr uint32_t kMost = 64u << 20;
}  // namespace iscab

bool CheckInstallShieldCabinet(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace iscab;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint32_t offset = Le32(d + kDescriptorOffset), size = Le32(d + kDescriptorSize);
    // The lowest offset, 20, puts the descriptor right behind the header; its bytes are not read
    // here.
    return offset >= kHeader && offset < kMost && size != 0 && size < kMost;
}
