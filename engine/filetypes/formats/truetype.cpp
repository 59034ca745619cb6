/*
 * Finds a font's length from its table directory. Element checks the 12-byte offset table, hands
 * the records to Record one per call, then jumps to the font header table for its magic number.
 * Record gathers the farthest padded end in m_end, which becomes the font's size. Each stage reads
 * b as the bytes at nextOffset, so nextOffset must be moved before returning.
 */
#include "engine/filetypes/formats/truetype.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace ttf {
// The offset table: the version, the number of tables and three fields of
// a binary search over them.
constexpr uint32_t kVersion = 0, kTables = 4, kOffsetTable = 12;
constexpr uint32_t kVersionTrueType = 0x00010000;
// A table record.
constexpr uint32_t kTag = 0, kOffset = 8, kLength = 12, kRecord = 16;
// The font header table: its magic number.
constexpr uint32_t kMagic = 12, kHeadSize = 16;
constexpr uint32_t kMagicValue = 0x5F0F3CF5;
constexpr uint64_t kAlign = 4;
}  // namespace ttf

uint32_t CRFTParserTrueType::Record(const uint8_t* b, uint32_t n) noexcept
{
    if (n < ttf::kRecord) return Need(ttf::kRecord);
    const uint8_t* tag = b + ttf::kTag;
    const uint64_t at = Be32(b + ttf::kOffset), length = Be32(b + ttf::kLength);
    const uint64_t directoryEnd = ttf::kOffsetTable + uint64_t(m_tables) * ttf::kRecord;
    // A tag equal to the last one fails too, so no table is listed twice. With 10 tables the
    // directory ends at 12 + 160 = 172, the lowest offset allowed.
    if (!Printable4(tag) || (m_read != 0 && std::memcmp(tag, m_lastTag, 4) <= 0) || at % ttf::kAlign != 0 ||
        at < directoryEnd)
        return Fail();
    std::memcpy(m_lastTag, tag, 4);
    // Offset 300 and length 54 end at 354, padded to 356. The sum is 64-bit, so two large fields
    // cannot wrap.
    const uint64_t end = (at + length + ttf::kAlign - 1) / ttf::kAlign * ttf::kAlign;
    if (end > m_end) m_end = end;
    if (IsFourCc(tag, "head")) {
        if (length < ttf::kHeadSize) return Fail();
        m_head = at;
    }
    nextOffset += ttf::kRecord;
    verifiedEnd = nextOffset;
    if (++m_read < m_tables) return kBlockContinue;
    // 0 can mean "no font header" because offsets inside the directory were refused above.
    if (m_head == 0) return EndAt(m_end);
    nextOffset = m_head;
    stage = 2;
    return kBlockContinue;
}

uint32_t CRFTParserTrueType::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kOffsets = 0, kRecords = 1, kHead = 2 };
    if (stage == kOffsets) {
        if (n < ttf::kOffsetTable) return Need(ttf::kOffsetTable);
        m_tables = Be16(b + ttf::kTables);
        if (Be32(b + ttf::kVersion) != ttf::kVersionTrueType || m_tables == 0 || m_tables > kMaxTables) return Fail();
        verifiedEnd = nextOffset = ttf::kOffsetTable;
        stage = kRecords;
        return kBlockContinue;
    }
    if (stage == kRecords) return Record(b, n);
    if (n < ttf::kHeadSize) return Need(ttf::kHeadSize);
    if (Be32(b + ttf::kMagic) != ttf::kMagicValue) return Fail();
    return EndAt(m_end);
}

CRFTParser* CreateParserTrueType(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserTrueType;
}
