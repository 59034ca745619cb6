/*
 * Tests the header's flags, sample size and rate, then works out the file's size from the length,
 * channels and sample width.
 */
#include "engine/filetypes/formats/avr.h"

#include <initializer_list>

#include "engine/runtime/byte_order.h"

namespace avr {
constexpr uint32_t kStereo = 12, kBits = 14, kSigned = 16, kLoop = 18, kRate = 22, kLength = 26;
constexpr uint32_t kHeader = 128;
constexpr uint16_t kOff = 0, kOn = 0xFFFF;
constexpr uint32_t kRateBits = 0x00FFFFFF;  // the top byte holds other data
}  // namespace avr

bool CheckAvrSound(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace avr;
    const uint8_t* d = HeadCheckBytes(span, result, head, kLength + 4);
    if (d == nullptr) return false;
    const uint16_t stereo = Be16(d + kStereo), bits = Be16(d + kBits);
    for (const uint32_t flag : {kStereo, kSigned, kLoop})
        if (Be16(d + flag) != kOff && Be16(d + flag) != kOn) return false;
    if ((bits != 8 && bits != 12 && bits != 16) || (Be32(d + kRate) & kRateBits) == 0) return false;
    // A 12-bit sample takes two bytes like a 16-bit one, so a stereo 12-bit sound has frames of 4
    // bytes, and a length of 1000 gives 128 + 4000 = 4128 bytes.
    const uint64_t frame = uint64_t(stereo == kOn ? 2 : 1) * (bits == 8 ? 1 : 2);
    result->size = kHeader + uint64_t(Be32(d + kLength)) * frame;
    return true;
}
