#include "engine/filetypes/formats/musepack.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace musepack {
constexpr uint32_t kVersion = 3, kFrames = 4, kFlags = 8, kGapless = 20;
constexpr uint32_t kHeader = 28;
// The version byte: the major version in its low nibble, the minor above.
constexpr uint32_t kMajorMask = 0x0F, kMinorShift = 4;
constexpr uint32_t kMajor = 7, kMaxMinor = 1;
constexpr uint32_t kBandShift = 24, kBandMask = 0x3F, kMaxBand = 31;
constexpr uint32_t kTrueGapless = 1u << 31, kLastFrameShift = 20, kLastFrameMask = 0x7FF;
constexpr uint32_t kFrameSamples = 1152;
// Ten hours at 48 kHz.
constexpr uint32_t kMaxFrames = 1500000;
}  // namespace musepack

bool CheckMusepackHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace musepack;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr || std::memcmp(d, "MP+", 3) != 0) return false;
    if ((d[kVersion] & kMajorMask) != kMajor || d[kVersion] >> kMinorShift > kMaxMinor) return false;
    const uint32_t frames = Le32(d + kFrames);
    if (frames == 0 || frames > kMaxFrames) return false;
    if ((Le32(d + kFlags) >> kBandShift & kBandMask) > kMaxBand) return false;
    const uint32_t gapless = Le32(d + kGapless);
    const uint32_t last = gapless >> kLastFrameShift & kLastFrameMask;
    return (gapless & kTrueGapless) == 0 || (last != 0 && last <= kFrameSamples);
}
