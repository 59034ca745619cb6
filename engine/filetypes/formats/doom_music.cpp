/*
 * Checks the header's counts and offsets against the format's limits and takes the end of the
 * score as the file's size.
 */
#include "engine/filetypes/formats/doom_music.h"

#include "engine/runtime/byte_order.h"

namespace mus {
constexpr uint32_t kScoreLength = 4, kScoreStart = 6, kChannels = 8, kSecondary = 10, kInstruments = 12, kReserved = 14;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kMaxChannels = 16;
// Instruments 0-127 and percussion notes 135-181.
constexpr uint32_t kMaxInstruments = 128 + 47;
}  // namespace mus

bool CheckDoomMusic(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace mus;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    const uint32_t length = Le16(d + kScoreLength), start = Le16(d + kScoreStart), instruments = Le16(d + kInstruments);
    if (Le16(d + kChannels) > kMaxChannels || Le16(d + kSecondary) > kMaxChannels || instruments > kMaxInstruments ||
        Le16(d + kReserved) != 0)
        return false;
    // Each instrument number takes two bytes, so ten of them put the earliest score at 36; with a
    // length of 1000 the size is then 1036. An empty score is refused.
    if (length == 0 || start < kHeader + 2 * instruments) return false;
    result->size = uint64_t(start) + length;
    return true;
}
