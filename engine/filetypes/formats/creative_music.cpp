/*
 * Accepts a file from its header alone, by the version, the channel table and the order of the two
 * blocks; no size is worked out here.
 */
#include "engine/filetypes/formats/creative_music.h"

#include "engine/runtime/byte_order.h"

namespace cmf {
constexpr uint32_t kMajor = 5, kInstrumentBlock = 6, kMusicBlock = 8, kChannelsInUse = 0x14, kInstruments = 0x24;
constexpr uint32_t kHeader = 0x28, kChannels = 16, kInstrument = 16;
constexpr uint8_t kVersion1 = 1;
}  // namespace cmf

bool CheckCreativeMusic(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace cmf;
    const uint8_t* d = HeadCheckBytes(span, result, head, kHeader);
    if (d == nullptr) return false;
    if (d[kMajor] != kVersion1) return false;
    for (uint32_t i = 0; i < kChannels; ++i)
        if (d[kChannelsInUse + i] > 1) return false;
    const uint32_t instruments = Le16(d + kInstrumentBlock), music = Le16(d + kMusicBlock);
    // With two instruments starting at 40, the music may start at 72 or later; a gap between them
    // is allowed.
    return instruments >= kHeader && music >= instruments + uint32_t(Le16(d + kInstruments)) * kInstrument;
}
