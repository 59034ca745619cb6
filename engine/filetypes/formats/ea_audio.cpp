#include "engine/filetypes/formats/ea_audio.h"

#include <cstring>

#include "engine/runtime/byte_order.h"

namespace ea_audio {
constexpr uint32_t kTag = 0, kSize = 4, kBlockHeader = 8;
// The header's patch is tens of bytes; the check reads the block after it.
constexpr uint32_t kHeaderMost = 4096;
constexpr char kEnd[] = "SCEl";

// A block's tag is four letters or digits (the audio's SCCl, SCDl, SCLl,
// SCEl, a video's blocks between them).
bool IsBlockTag(const uint8_t* at) noexcept
{
    for (uint32_t i = 0; i < 4; ++i) {
        const uint8_t c = at[i];
        if (!((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))) return false;
    }
    return true;
}
}  // namespace ea_audio

bool CheckEaAudio(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace ea_audio;
    const uint8_t* d = HeadCheckBytes(span, result, head, kBlockHeader);
    if (d == nullptr) return false;
    // (the sizes are little-endian, big-endian in the streams of some consoles)
    auto fits = [](uint32_t size) { return size >= kBlockHeader + 4 && size <= kHeaderMost; };
    const bool big = !fits(Le32(d + kSize));
    auto sizeAt = [&](uint64_t at) { return big ? Be32(d + at + kSize) : Le32(d + at + kSize); };
    const uint32_t first = sizeAt(0);
    if (!fits(first) || span.size < uint64_t(first) + kBlockHeader || !IsBlockTag(d + first) ||
        sizeAt(first) < kBlockHeader)
        return false;
    // The chain to its end block, while the span holds it.
    uint64_t at = first;
    while (at + kBlockHeader <= span.size && IsBlockTag(d + at + kTag)) {
        const uint32_t size = sizeAt(at);
        if (size < kBlockHeader) break;
        if (std::memcmp(d + at + kTag, kEnd, 4) == 0) {
            result->size = at + size;
            break;
        }
        at += size;
    }
    return true;
}
