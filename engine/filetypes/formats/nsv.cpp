#include "engine/filetypes/formats/nsv.h"

#include <new>

#include "engine/runtime/byte_order.h"

namespace nsv {
constexpr uint32_t kHeaderSize = 4, kFileSize = 8, kMetadataSize = 16, kTocRoom = 20, kTocUsed = 24;
constexpr uint32_t kHeader = 28;
constexpr uint32_t kUnknown = 0xFFFFFFFF;
constexpr uint32_t kTocEntry = 4;
// A header holds metadata and a table of contents, not frames: 16 MiB is
// far more than any writer makes.
constexpr uint32_t kMaxHeader = 1u << 24;
// The frames: 'NSVs', video and audio formats, width, height, frame rate and
// sync offset before the part sizes; the short sync is two bytes.
constexpr uint32_t kLongSync = 19, kShortSync = 2, kPartSizes = 5;
constexpr uint16_t kShortSyncWord = 0xBEEF;
// The part sizes: 24 bits, the video part's size in the top 20 (the low 4
// count auxiliary chunks inside it), then the audio part's, 16 bits.
constexpr uint32_t kVideoSize = 0, kVideoSizeBytes = 3, kVideoSizeShift = 4, kAudioSize = 3;
constexpr uint32_t kMaxVideo = 524288, kMaxAudio = 32768;  // the largest parts a frame may hold
}  // namespace nsv

namespace {

bool HeaderFits(const uint8_t* d) noexcept
{
    using namespace nsv;
    const uint32_t header = Le32(d + kHeaderSize), file = Le32(d + kFileSize);
    if (header < kHeader || header > kMaxHeader) return false;
    const uint64_t room = uint64_t(Le32(d + kMetadataSize)) + uint64_t(Le32(d + kTocRoom)) * kTocEntry;
    if (kHeader + room > header || Le32(d + kTocUsed) > Le32(d + kTocRoom)) return false;
    return file == kUnknown || file >= header;
}

// The sync a frame starts with: its length, 0 for none.
uint32_t SyncAt(const uint8_t* b) noexcept
{
    if (IsFourCc(b, "NSVs")) return nsv::kLongSync;
    return Le16(b) == nsv::kShortSyncWord ? nsv::kShortSync : 0;
}

}  // namespace

bool CheckNsvHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, nsv::kHeader);
    if (d == nullptr) return false;
    return HeaderFits(d);
}

uint32_t CRFTParserNsv::Element(const uint8_t* b, uint32_t n) noexcept
{
    using namespace nsv;
    enum { kHead = 0, kFirstFrame = 1, kFrames = 2 };
    if (stage == kHead) {
        if (n < kHeader) return Need(kHeader);
        if (!HeaderFits(b)) return Fail();
        m_stated = Le32(b + kFileSize) == kUnknown ? 0 : Le32(b + kFileSize);
        verifiedEnd = nextOffset = Le32(b + kHeaderSize);
        stage = kFirstFrame;
        return kBlockContinue;
    }
    if (n < kLongSync + kPartSizes) return Need(kLongSync + kPartSizes);
    const uint32_t sync = SyncAt(b);
    if (stage == kFirstFrame) {
        // The frames start where the header ends: a header with no frame
        // after it is none of this format's.
        if (sync == 0) return Fail();
        verifiedEnd = nextOffset + sync;
        if (m_stated != 0) return EndAt(m_stated);
        stage = kFrames;
    }
    if (sync == 0) return EndAt(nextOffset);  // no frame follows the last one
    const uint8_t* sizes = b + sync;
    const uint32_t video = uint32_t(LeN(sizes + kVideoSize, kVideoSizeBytes)) >> kVideoSizeShift;
    const uint32_t audio = Le16(sizes + kAudioSize);
    if (video > kMaxVideo || audio > kMaxAudio) return EndAt(nextOffset);
    nextOffset += sync + kPartSizes + video + audio;
    verifiedEnd = nextOffset;
    return kBlockContinue;
}

CRFTParser* CreateParserNsv(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserNsv();
}
