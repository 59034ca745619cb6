#include "engine/filetypes/formats/monkeys_audio.h"

#include <new>

#include "engine/filetypes/formats/ape_tag.h"
#include "engine/runtime/byte_order.h"

namespace ape {
constexpr uint32_t kVersion = 4;  // u16, times 1000
constexpr uint32_t kDescriptorVersion = 3980;
constexpr uint32_t kMinVersion = 3800, kMaxVersion = 5000;
// The descriptor (version 3.98 on): the parts' sizes, u32 each.
constexpr uint32_t kDescriptorBytes = 8, kHeaderBytes = 12, kSeekTableBytes = 16, kWavHeaderBytes = 20;
constexpr uint32_t kFrameBytes = 24, kFrameBytesHigh = 28, kTerminatingBytes = 32;
constexpr uint32_t kDescriptor = 52, kHeader = 24;
// The header after the descriptor.
constexpr uint32_t kCompression = 0, kBlocksPerFrame = 4, kFinalBlocks = 8, kTotalFrames = 12, kBits = 16;
constexpr uint32_t kChannels = 18, kRate = 20;
// An older header, after the version: compression, flags, channels, rate,
// the original header's and trailing bytes, frames, the final frame's blocks.
constexpr uint32_t kOldCompression = 6, kOldChannels = 10, kOldRate = 12, kOldTotalFrames = 24;
// Parts an encoder writes far smaller than these.
constexpr uint32_t kMaxHeader = 1024, kMaxWavHeader = 1u << 24;
constexpr uint32_t kMaxChannels = 32, kMaxRate = 1000000;
}  // namespace ape

namespace {

// Fast, normal, high, extra high and insane.
bool KnownCompression(uint32_t level) noexcept { return level != 0 && level % 1000 == 0 && level <= 5000; }

bool KnownStream(uint32_t channels, uint32_t rate) noexcept
{
    return channels != 0 && channels <= ape::kMaxChannels && rate != 0 && rate <= ape::kMaxRate;
}

// The file's length the descriptor states (the tag not counted), 0 for a
// descriptor and header no encoder writes.
uint64_t StatedLength(const uint8_t* d) noexcept
{
    using namespace ape;
    // (the encoders write a 52-byte descriptor, so the header is read there)
    const uint32_t descriptor = Le32(d + kDescriptorBytes), header = Le32(d + kHeaderBytes);
    if (descriptor != kDescriptor || header < kHeader || header > kMaxHeader) return 0;
    const uint8_t* h = d + kDescriptor;
    const uint32_t frames = Le32(h + kTotalFrames), blocks = Le32(h + kBlocksPerFrame);
    const uint32_t bits = Le16(h + kBits);
    if (!KnownCompression(Le16(h + kCompression)) || !KnownStream(Le16(h + kChannels), Le32(h + kRate))) return 0;
    if (frames == 0 || blocks == 0 || Le32(h + kFinalBlocks) > blocks ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return 0;
    const uint64_t table = Le32(d + kSeekTableBytes), wav = Le32(d + kWavHeaderBytes);
    const uint64_t data = uint64_t(Le32(d + kFrameBytesHigh)) << 32 | Le32(d + kFrameBytes);
    if (table / 4 < frames || wav > kMaxWavHeader || data == 0) return 0;
    return uint64_t(descriptor) + header + table + wav + data + Le32(d + kTerminatingBytes);
}

bool OldHeaderFits(const uint8_t* d) noexcept
{
    using namespace ape;
    return KnownCompression(Le16(d + kOldCompression)) && KnownStream(Le16(d + kOldChannels), Le32(d + kOldRate)) &&
           Le32(d + kOldTotalFrames) != 0;
}

}  // namespace

bool CheckMonkeysAudioHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    using namespace ape;
    const uint8_t* d = HeadCheckBytes(span, result, head, kDescriptor + kHeader);
    if (d == nullptr) return false;
    const uint32_t version = Le16(d + kVersion);
    if (version < kMinVersion || version >= kMaxVersion) return false;
    return version >= kDescriptorVersion ? StatedLength(d) != 0 : OldHeaderFits(d);
}

uint32_t CRFTParserMonkeysAudio::Element(const uint8_t* b, uint32_t n) noexcept
{
    using namespace ape;
    if (stage == 0) {
        if (n < kDescriptor + kHeader) return Need(kDescriptor + kHeader);
        const bool described = Le16(b + kVersion) >= kDescriptorVersion;
        const uint64_t length = described ? StatedLength(b) : 0;
        if (length == 0) {
            // An older header (one the row's check passed) states no length:
            // a file, of no end to walk to.
            if (!described && OldHeaderFits(b)) verifiedEnd = kDescriptor + kHeader;
            return Fail();
        }
        verifiedEnd = kDescriptor + kHeader;
        fileSize = nextOffset = length;  // the stream's end; a tag may follow
        stage = 1;
        return kBlockContinue;
    }
    if (n < ape_tag::kHeader) return Need(ape_tag::kHeader);
    return EndAt(nextOffset + ApeTagLength(b));
}

CRFTParser* CreateParserMonkeysAudio(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserMonkeysAudio();
}
