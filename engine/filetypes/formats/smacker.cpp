#include "engine/filetypes/formats/smacker.h"

#include <initializer_list>
#include <new>

#include "engine/runtime/byte_order.h"

namespace smacker {
constexpr uint32_t kWidth = 4, kHeight = 8, kFrames = 12, kRate = 16, kFlags = 20, kAudioSizes = 24;
constexpr uint32_t kTreesSize = 52, kMMapSize = 56, kMClrSize = 60, kFullSize = 64, kTypeSize = 68;
constexpr uint32_t kAudioRates = 72, kHeader = 104;
constexpr uint32_t kTracks = 7, kSizeEntry = 4, kTypeEntry = 1;
constexpr uint32_t kRingFrame = 0x1, kKnownFlags = 0x7;
constexpr uint32_t kFrameSizeFlags = 0x3;  // the low bits of a size entry mark a key frame
// Pictures and counts as large as any Smacker encoder makes, with room.
constexpr uint32_t kMaxSide = 8192, kMaxFrames = 1u << 20, kMaxTrees = 1u << 24, kMaxFrame = 1u << 26;
// An audio track's rate word: the rate in the low 24 bits, flags above.
constexpr uint32_t kRateMask = 0xFFFFFF, kMaxAudioRate = 192000;
}  // namespace smacker

namespace {

bool HeaderFits(const uint8_t* d) noexcept
{
    using namespace smacker;
    const uint32_t width = Le32(d + kWidth), height = Le32(d + kHeight), frames = Le32(d + kFrames);
    if (width == 0 || width > kMaxSide || height == 0 || height > kMaxSide || frames == 0 || frames > kMaxFrames)
        return false;
    if ((Le32(d + kFlags) & ~kKnownFlags) != 0) return false;
    // The rate: milliseconds a frame (positive), tens of microseconds
    // (negative) or the default 10 frames a second (0).
    const int32_t rate = int32_t(Le32(d + kRate));
    if (rate > 100000 || rate < -10000000) return false;
    const uint32_t trees = Le32(d + kTreesSize);
    if (trees > kMaxTrees) return false;
    // The four trees' unpacked sizes are those of the tables the trees
    // build: bounded, as the trees are.
    for (uint32_t at : {kMMapSize, kMClrSize, kFullSize, kTypeSize})
        if (Le32(d + at) > kMaxTrees) return false;
    for (uint32_t t = 0; t < kTracks; ++t)
        if ((Le32(d + kAudioRates + t * 4) & kRateMask) > kMaxAudioRate || Le32(d + kAudioSizes + t * 4) > kMaxFrame)
            return false;
    return true;
}

}  // namespace

bool CheckSmackerHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, smacker::kHeader);
    if (d == nullptr) return false;
    return HeaderFits(d);
}

uint32_t CRFTParserSmacker::Element(const uint8_t* b, uint32_t n) noexcept
{
    using namespace smacker;
    enum { kHead = 0, kSizes = 1 };
    if (stage == kHead) {
        if (n < kHeader) return Need(kHeader);
        if (!HeaderFits(b)) return Fail();
        m_tables = uint64_t(Le32(b + kFrames)) + ((Le32(b + kFlags) & kRingFrame) != 0 ? 1 : 0);
        m_trees = Le32(b + kTreesSize);
        verifiedEnd = nextOffset = kHeader;
        stage = kSizes;
        return kBlockContinue;
    }
    // The frame-size table, as many entries as the bytes given hold.
    if (n < kSizeEntry) return Need(kSizeEntry);
    uint32_t taken = 0;
    while (m_sizesRead < m_tables && taken + kSizeEntry <= n) {
        const uint32_t size = Le32(b + taken) & ~kFrameSizeFlags;
        if (size == 0 || size > kMaxFrame) return Fail();
        m_frameBytes += size;
        ++m_sizesRead;
        taken += kSizeEntry;
    }
    nextOffset += taken;
    verifiedEnd = nextOffset;
    if (m_sizesRead < m_tables) return kBlockContinue;
    // The frame types, the trees and the frames follow the table.
    return EndAt(nextOffset + m_tables * kTypeEntry + m_trees + m_frameBytes);
}

CRFTParser* CreateParserSmacker(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserSmacker();
}
