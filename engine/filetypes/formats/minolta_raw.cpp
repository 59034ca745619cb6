#include "engine/filetypes/formats/minolta_raw.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace mrw {
constexpr uint32_t kHeaderLength = 4, kFirstBlock = 8;
// The picture block's data, from the file's start.
constexpr uint32_t kSensorHeight = 24, kSensorWidth = 26, kSampleBits = 32, kStorage = 34;
constexpr uint32_t kHeader = 36;
constexpr uint8_t kPadded = 0x52, kPacked = 0x59;
}  // namespace mrw

bool CheckMinoltaRaw(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace mrw;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    if (std::memcmp(d + kFirstBlock, "\0PRD", 4) != 0) return false;
    const uint32_t height = Be16(d + kSensorHeight), width = Be16(d + kSensorWidth), bits = d[kSampleBits];
    const uint8_t storage = d[kStorage];
    if (height == 0 || width == 0 || (bits != 12 && bits != 16) || (storage != kPadded && storage != kPacked))
        return false;
    result->size = kFirstBlock + uint64_t(Be32(d + kHeaderLength)) + uint64_t(height) * width * bits / 8;
    return true;
}
