#include "engine/filetypes/formats/sun_audio.h"

#include "engine/runtime/byte_order.h"

namespace au {
constexpr uint32_t kOffset = 4, kSize = 8, kEncoding = 12, kRate = 16, kChannels = 20;
constexpr uint32_t kHeader = 24;
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// The encodings the format's registry assigned: 1 mu-law ... 27 A-law
// (linear, floating point, DSP and ADPCM codings between).
constexpr uint32_t kFirstEncoding = 1, kLastEncoding = 27;
constexpr uint32_t kMaxOffset = 1 << 20;  // the annotation is a few bytes of text
constexpr uint32_t kMaxRate = 1000000;
constexpr uint32_t kMaxChannels = 64;
}  // namespace au

bool CheckSunAudio(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace au;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint32_t offset = Be32(d + kOffset), size = Be32(d + kSize), encoding = Be32(d + kEncoding),
                   rate = Be32(d + kRate), channels = Be32(d + kChannels);
    if (offset < kHeader || offset > kMaxOffset) return false;
    if (encoding < kFirstEncoding || encoding > kLastEncoding) return false;
    if (rate == 0 || rate > kMaxRate || channels == 0 || channels > kMaxChannels) return false;
    if (size != kUnknownSize) result->size = uint64_t(offset) + size;
    return true;
}
