#include "engine/filetypes/formats/matroska.h"

#include <new>

namespace mkv {
constexpr uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kCluster = 0x1F43B675;
constexpr uint32_t kVoid = 0xEC, kCrc32 = 0xBF;
constexpr uint32_t kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kEncryptedBlock = 0xAF;
constexpr uint32_t kLongestHeader = 12;  // a 4-byte id and an 8-byte size
constexpr uint32_t kBlockHead = 4;       // a block's track number (1 byte at least), timecode and flags
}  // namespace mkv

namespace {

// An EBML number at b: the first byte's leading zeros give its length (1
// to `longest` bytes). An id keeps the length's marker bit; a size drops
// it, and one of all ones is unknown.
bool ReadNumber(const uint8_t* b, uint32_t n, uint32_t longest, bool id, uint64_t* value, uint32_t* length) noexcept
{
    if (n == 0 || b[0] == 0) return false;
    uint32_t k = 1;
    while ((b[0] & (0x80u >> (k - 1))) == 0) ++k;
    if (k > longest || k > n) return false;
    uint64_t v = id ? b[0] : b[0] & (0xFFu >> k);
    for (uint32_t i = 1; i < k; ++i) v = v << 8 | b[i];
    *value = v;
    *length = k;
    return true;
}

bool SegmentChildId(uint64_t id) noexcept
{
    static const uint32_t kIds[] = {0x114D9B74, 0x1549A966, 0x1654AE6B, mkv::kCluster, 0x1C53BB6B,
                                    0x1043A770, 0x1254C367, 0x1941A469, mkv::kVoid,    mkv::kCrc32};
    for (uint32_t known : kIds)
        if (id == known) return true;
    return false;
}

bool ClusterChildId(uint64_t id) noexcept
{
    static const uint32_t kIds[] = {
        0xE7, 0xA7, 0xAB, mkv::kSimpleBlock, mkv::kBlockGroup, mkv::kEncryptedBlock, 0x5854, mkv::kVoid, mkv::kCrc32};
    for (uint32_t known : kIds)
        if (id == known) return true;
    return false;
}

}  // namespace

uint32_t CRFTParserMatroska::Break() noexcept
{
    // A Segment of unknown size ends where no element follows (a live
    // writer's file, or one cut there); one whose size was stated broke
    // off before it.
    if (m_segmentEnd == kOpen && m_walked) return EndAt(nextOffset);
    if (m_segmentEnd != kOpen && nextOffset >= kGuessFloor) return CutAt(nextOffset);
    return Fail();
}

uint32_t CRFTParserMatroska::Advance(uint64_t to) noexcept
{
    nextOffset = to;
    return m_segmentEnd != kOpen && to == m_segmentEnd ? EndAt(to) : kBlockContinue;
}

uint32_t CRFTParserMatroska::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (stage == 2 && m_segmentEnd != kOpen && nextOffset >= m_segmentEnd) return EndAt(m_segmentEnd);
    if (m_clusterEnd != 0 && m_clusterEnd != kOpen && nextOffset >= m_clusterEnd) m_clusterEnd = 0;
    const uint64_t left = stage == 2 && m_segmentEnd != kOpen ? m_segmentEnd - nextOffset : mkv::kLongestHeader;
    const uint32_t want = left < mkv::kLongestHeader ? uint32_t(left) : mkv::kLongestHeader;
    if (n < want) return Need(want);
    uint64_t id = 0, size = 0;
    uint32_t idLength = 0, sizeLength = 0;
    if (!ReadNumber(b, n, 4, true, &id, &idLength) ||
        !ReadNumber(b + idLength, n - idLength, 8, false, &size, &sizeLength))
        return stage == 2 ? Break() : Fail();
    const bool unknown = size == (uint64_t(1) << (7 * sizeLength)) - 1;
    const uint64_t body = nextOffset + idLength + sizeLength;
    if (stage == 0) {
        // The EBML header the row's check read.
        if (id != mkv::kEbml || unknown || size > kMaxFileSize) return Fail();
        stage = 1;
        verifiedEnd = nextOffset = body + size;
        return kBlockContinue;
    }
    if (stage == 1) {
        if (id != mkv::kSegment || (!unknown && (size == 0 || size > kMaxFileSize - body))) return Fail();
        m_segmentEnd = unknown ? kOpen : body + size;
        stage = 2;
        verifiedEnd = nextOffset = body;
        return kBlockContinue;
    }
    // Inside a cluster: its blocks and fields, each within the cluster; a
    // cluster of unknown size ends at the next element of the Segment.
    if (m_clusterEnd != 0 && ClusterChildId(id)) {
        const uint64_t limit = m_clusterEnd != kOpen ? m_clusterEnd : m_segmentEnd;
        if (unknown || size > kMaxFileSize - body || (limit != kOpen && size > limit - body)) return Break();
        const bool block = id == mkv::kSimpleBlock || id == mkv::kEncryptedBlock;
        // (a block's track number is an EBML number: its first byte is not 0)
        if (block && (size < mkv::kBlockHead || (n > body - nextOffset && b[body - nextOffset] == 0))) return Break();
        verifiedEnd = body;
        m_walked = true;
        return Advance(body + size);
    }
    if (m_clusterEnd != 0 && m_clusterEnd != kOpen) return Break();
    m_clusterEnd = 0;
    if (!SegmentChildId(id)) return Break();
    if (id == mkv::kCluster) {
        if (!unknown && m_segmentEnd != kOpen && size > m_segmentEnd - body) return Break();
        m_clusterEnd = unknown ? kOpen : body + size;
        verifiedEnd = nextOffset = body;
        return kBlockContinue;
    }
    if (unknown || size > kMaxFileSize - body || (m_segmentEnd != kOpen && size > m_segmentEnd - body)) return Break();
    verifiedEnd = body;
    m_walked = true;
    return Advance(body + size);
}

CRFTParser* CreateParserMatroska(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserMatroska();
}
