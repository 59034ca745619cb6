#include "engine/filetypes/ole_parser.h"

#include "engine/runtime/byte_order.h"

#include <cstring>
#include <new>

namespace {

constexpr uint64_t kNone = ~uint64_t(0);
constexpr uint32_t kMaxSector = 0x1000000;
constexpr uint32_t kDirectoryEntry = 128;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;

// The compound file's header: its first 512 bytes.
namespace ole_header {
constexpr uint32_t kSectorShift = 0x1E;       // u16, 9 or 12
constexpr uint32_t kFatSectors = 0x2C;        // u32
constexpr uint32_t kFirstDirectory = 0x30;    // u32, a sector
constexpr uint32_t kMiniStreamCutoff = 0x38;  // u32
constexpr uint32_t kFirstDifat = 0x44;        // u32, a sector
constexpr uint32_t kDifatSectors = 0x48;      // u32
constexpr uint32_t kDifat = 0x4C;             // u32[109], the first FAT sectors
}  // namespace ole_header

// One 128-byte directory entry.
namespace dir_entry {
constexpr uint32_t kNameLength = 64;    // u16, in bytes
constexpr uint32_t kKind = 66;          // u8, 0 for unused
constexpr uint32_t kStartSector = 116;  // u32
constexpr uint32_t kStreamSize = 120;   // u32, the low half
}  // namespace dir_entry

bool Valid(uint32_t sector) noexcept { return sector < kMaxSector; }

struct StreamName {
    const char* name;
    uint32_t typeId;
};
constexpr StreamName kStreamNames[] = {
    {"WordDocument", FileTypeId("WORD")},
    {"Workbook", FileTypeId("MXLS")},
    {"PowerPoint Document", FileTypeId("MPPT")},
};

}  // namespace

void CRFTParserOLE::RaiseSize(uint64_t size) noexcept
{
    if (size > fileSize) fileSize = size;
}

void CRFTParserOLE::AddFatSector(uint32_t sector) noexcept
{
    if (!Valid(sector) || fatSectors.Count() >= m_fatSectorLimit) return;
    RaiseSize((uint64_t(sector) + 2) * sectorSize);
    uint32_t at = 0;
    while (at < fatSectors.Count() && fatSectors[at] < sector) ++at;
    if (at < fatSectors.Count() && fatSectors[at] == sector) return;
    fatSectors.InsertItems(&sector, at, 1);
    m_fatOrder.Append(sector);
    // A sector learned from the DIFAT may lie nearer than the one waited for.
    if (m_fatSectorEnd == 0) UpdateNextFatOffset(m_point);
}

uint64_t CRFTParserOLE::FatIndex(uint64_t at) const noexcept
{
    // The FAT sector holding `at` and its place in the FAT (the DIFAT's order).
    const uint64_t sector = at / sectorSize - 1;
    for (uint32_t k = 0; k < m_fatOrder.Count(); ++k)
        if (m_fatOrder[k] == sector) return uint64_t(k) * (sectorSize / 4);
    return kNone;
}

void CRFTParserOLE::UpdateNextFatOffset(uint64_t position) noexcept
{
    nextFatOffset = kNone;
    for (uint32_t s : fatSectors) {
        const uint64_t start = (uint64_t(s) + 1) * sectorSize;
        if (start >= position) {
            nextFatOffset = start;
            break;
        }
    }
}

bool CRFTParserOLE::ReadHeader(const uint8_t* h) noexcept
{
    const uint16_t shift = Le16(h + ole_header::kSectorShift);
    if (shift != 9 && shift != 12) return false;
    sectorSize = 1u << shift;
    m_fatSectorLimit = Le32(h + ole_header::kFatSectors);
    m_miniStreamCutoff = Le32(h + ole_header::kMiniStreamCutoff);
    const uint32_t listed = m_fatSectorLimit < 109 ? m_fatSectorLimit : 109;
    for (uint32_t i = 0; i < listed; ++i) AddFatSector(Le32(h + ole_header::kDifat + 4 * i));
    directoryOffset = uint64_t(uint32_t(Le32(h + ole_header::kFirstDirectory) + 1)) * sectorSize;
    const uint32_t difat = Le32(h + ole_header::kFirstDifat);
    m_difatRemaining = Le32(h + ole_header::kDifatSectors);
    if (Valid(difat) && m_difatRemaining != 0) {
        m_nextDifatOffset = (uint64_t(difat) + 1) * sectorSize;
        RaiseSize(m_nextDifatOffset + sectorSize);
    }
    UpdateNextFatOffset(0);
    verifiedEnd = 512;
    RaiseSize(sectorSize + directoryOffset);
    return true;
}

uint32_t CRFTParserOLE::DirectoryEntry(const uint8_t* e) noexcept
{
    const uint8_t kind = e[dir_entry::kKind];
    const uint16_t nameLength = Le16(e + dir_entry::kNameLength);
    if (kind == 0 || kind > 5 || nameLength == 0) {
        // The directory ends here; the document ends once the FAT is read.
        verifiedEnd = directoryOffset + kDirectoryEntry;
        m_directoryDone = true;
        directoryOffset = kNone;
        return 0;
    }
    const uint32_t start = Le32(e + dir_entry::kStartSector), streamSize = Le32(e + dir_entry::kStreamSize);
    if (nameLength <= 32 && uint64_t(start) * sectorSize < fileSize + 32768 && streamSize < fileSize + 32768)
        m_plausible = true;
    // A stream below the mini-stream cutoff lives in the mini stream: its
    // start counts 64-byte mini sectors, not sectors of the file (the root
    // entry, which holds the mini stream, starts at a real sector).
    const bool inMiniStream = kind == 2 && streamSize < m_miniStreamCutoff;
    if (streamSize != 0 && !inMiniStream) RaiseSize((uint64_t(start) + 2) * sectorSize);
    for (const StreamName& s : kStreamNames) {
        const uint32_t chars = uint32_t(std::strlen(s.name));
        if (nameLength != 2 * chars && nameLength != 2 * chars + 2) continue;
        bool same = true;
        for (uint32_t i = 0; i < chars && same; ++i) same = Le16(e + 2 * i) == uint8_t(s.name[i]);
        if (same) {
            typeId = s.typeId;
            break;
        }
    }
    directoryOffset += kDirectoryEntry;
    return 0;
}

uint32_t CRFTParserOLE::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    if (buffer.data == nullptr || buffer.size == 0) return kFeedStop;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    const uint64_t end = offset + buffer.size;
    if (offset == 0) {
        if (buffer.size < 512 || !ReadHeader(bytes)) return kFeedStop;
        m_point = 512;
    }
    // The bytes at hand: the carry of the previous buffer when it is adjacent,
    // then this buffer.
    const uint32_t carry = m_carryEnd == offset ? m_carryLength : 0;
    const uint64_t viewStart = offset - carry;
    uint8_t unit[kDirectoryEntry];
    auto fetch = [&](uint64_t at, uint32_t size) -> const uint8_t* {
        if (at >= offset) return bytes + (at - offset);
        for (uint32_t i = 0; i < size; ++i) {
            const uint64_t p = at + i;
            unit[i] = p < offset ? m_carry[m_carryLength - (offset - p)] : bytes[p - offset];
        }
        return unit;
    };

    uint32_t answer = 0;
    for (;;) {
        const bool directoryWaits = m_directoryDone || directoryOffset + kDirectoryEntry > fileSize;
        const uint64_t dir = directoryWaits ? kNone : directoryOffset;
        uint64_t at = nextFatOffset;
        int which = 0;  // 0 FAT, 1 DIFAT, 2 directory
        if (m_nextDifatOffset < at) {
            at = m_nextDifatOffset;
            which = 1;
        }
        if (dir < at) {
            at = dir;
            which = 2;
        }
        if (m_directoryDone || (directoryWaits && directoryOffset <= end && m_plausible)) {
            // The directory has ended or reached the size: the document ends
            // once every FAT sector is read, since the FAT allocates every
            // sector of the file, those after the directory too.
            if (at == kNone) {
                if (!m_directoryDone) verifiedEnd = fileSize;
                answer = kFeedEndFound;
                break;
            }
        }
        if (at == kNone || at >= end) break;
        if (at < viewStart) {
            // Data that went by unseen (a gap between buffers).
            if (which == 0) {
                nextFatOffset = m_fatSectorEnd != 0 ? viewStart + ((m_fatSectorEnd - viewStart) & 3) : viewStart;
                if (m_fatSectorEnd == 0) {
                    m_fatSectorEnd = (nextFatOffset / sectorSize + 1) * sectorSize;
                    m_fatSectorIndex = FatIndex(nextFatOffset);
                }
            } else if (which == 1) {
                m_nextDifatOffset = kNone;
            } else {
                directoryOffset = offset;
            }
            continue;
        }
        const uint32_t size = which == 2 ? kDirectoryEntry : 4;
        if (at + size > end) break;
        const uint8_t* p = fetch(at, size);
        if (which == 0) {
            if (m_fatSectorEnd == 0) {
                m_fatSectorEnd = at + sectorSize;
                m_fatSectorIndex = FatIndex(at);
            }
            const uint32_t v = Le32(p);
            if (Valid(v)) RaiseSize((uint64_t(v) + 2) * sectorSize);
            // An entry in use allocates its own sector.
            const uint64_t index = m_fatSectorIndex + (at % sectorSize) / 4;
            if (v != kFreeSector && m_fatSectorIndex != kNone && index < kMaxSector)
                RaiseSize((index + 2) * sectorSize);
            nextFatOffset = at + 4;
            if (nextFatOffset >= m_fatSectorEnd) {
                m_fatSectorEnd = 0;
                UpdateNextFatOffset(nextFatOffset);
            }
        } else if (which == 1) {
            const uint32_t v = Le32(p);
            m_point = at + 4;
            if (++m_difatIndex < sectorSize / 4) {
                AddFatSector(v);
                m_nextDifatOffset = at + 4;
            } else {
                m_difatIndex = 0;
                m_nextDifatOffset = kNone;
                // The scan passes the file once, in order: a link to this
                // sector or one before it was passed already, and following
                // it would read the same bytes again as long as the count
                // lasts (up to 2^32 sectors from a hostile header).
                const uint64_t next = (uint64_t(v) + 1) * sectorSize;
                if (--m_difatRemaining != 0 && Valid(v) && next > at) {
                    m_nextDifatOffset = next;
                    RaiseSize(m_nextDifatOffset + sectorSize);
                }
            }
        } else {
            answer = DirectoryEntry(p);
            if (answer != 0) break;
        }
        if (at + size > m_point) m_point = at + size;
    }
    nextOffset = nextFatOffset < directoryOffset ? nextFatOffset : directoryOffset;
    if (m_nextDifatOffset < nextOffset) nextOffset = m_nextDifatOffset;
    // At the end the walk needs nothing more: it has reached the file's end,
    // which tells the scanner whether the end lies in its data or in the
    // look-ahead past it.
    if (answer == kFeedEndFound) nextOffset = fileSize;

    // Keep the last bytes for a unit cut by this buffer's end.
    const uint64_t keepFrom = end - viewStart > sizeof(m_carry) ? end - sizeof(m_carry) : viewStart;
    uint8_t kept[sizeof(m_carry)];
    const uint32_t keep = uint32_t(end - keepFrom);
    for (uint32_t i = 0; i < keep; ++i) {
        const uint64_t p = keepFrom + i;
        kept[i] = p < offset ? m_carry[m_carryLength - (offset - p)] : bytes[p - offset];
    }
    std::memcpy(m_carry, kept, keep);
    m_carryLength = keep;
    m_carryEnd = end;
    return answer != 0 ? answer : kFeedContinue;
}

CRFTParser* CreateParserOLE(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserOLE();
}
