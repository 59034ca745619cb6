#include "engine/fat/fat_dir_parser.h"

#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"
#include "engine/fat/fat_dir_quality.h"
#include "engine/fat/fat_message_texts.h"
#include "engine/io/irio.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"

namespace {

constexpr uint32_t kLogKind = 0x2002;
constexpr uint32_t kWindowRecords = 2048;
constexpr uint32_t kLargeUnit = 128;
constexpr uint32_t kSmallUnit = 16;
constexpr uint64_t kGiveUpDistance = 1024;

}  // namespace

CRFatDirParserBase::CRFatDirParserBase(IRIO* directory, uint32_t bits, uint32_t largestCluster, int32_t firstThreshold,
                                       int32_t laterThreshold, uint32_t directoryId) noexcept
    : m_bits(bits),
      m_largest(largestCluster),
      m_directoryId(directoryId),
      m_io(directory != nullptr ? static_cast<IRIO*>(directory->AddRefInterface(directory)) : nullptr),
      m_firstThreshold(firstThreshold),
      m_laterThreshold(laterThreshold)
{
    if (m_io == nullptr) return;
    const int64_t size = m_io->GetSize();
    m_recordCount = size > 0 ? uint64_t(size) / kFatDirEntrySize : 0;
    m_cache = new (std::nothrow) CIoBlockCache(m_io, kFatDirEntrySize, m_recordCount, kWindowRecords);
}

CRFatDirParserBase::~CRFatDirParserBase()
{
    delete[] m_filtered;
    delete m_cache;
    if (m_io != nullptr) m_io->Release();
}

void CRFatDirParserBase::Start() noexcept
{
    if (m_cache == nullptr || m_recordCount == 0) return;
    EvaluateAt(0);
    m_valid = m_windowGood;
}

bool CRFatDirParserBase::EvaluateWindow(uint64_t index, uint32_t unit, int32_t threshold) noexcept
{
    uint64_t end = (index / unit + 1) * unit;
    if (end - index < unit / 2) end += unit;
    uint32_t available = 0;
    uint32_t status = 0;
    const uint8_t* bytes = m_cache->GetBlock(index, &status, nullptr, &available);
    if (bytes == nullptr) return false;
    if (end - index > available) end = index + available;
    const uint32_t slots = uint32_t(end - index);
    CFatDirQuality quality(m_bits, m_largest, false);
    quality.Evaluate(bytes, slots * kFatDirEntrySize, end >= m_recordCount, nullptr, nullptr, 0, nullptr, 0);
    m_lastScore = quality.Quality();
    m_windowStart = index;
    m_windowEnd = end;
    m_evaluated = true;
    m_windowGood = m_lastScore >= threshold;
    // A window straight after a sound one may hold only the folder's last
    // entry, or the end of a long name begun before it with its short
    // entry: one entry is too few to score, and without a fault it is
    // taken as the rest of the folder.
    if (!m_windowGood && index > 0 && m_haveGood && m_goodEnd == index && quality.HoldsOneFaultlessEntry())
        m_windowGood = true;
    std::memset(m_dropped, 0, sizeof m_dropped);
    if (!m_windowGood && m_bits != 64) EvaluateWithoutBrokenNames(bytes, slots, end >= m_recordCount, threshold);
    if (m_windowGood) {
        m_haveGood = true;
        m_goodEnd = end;
    }
    return true;
}

// A window of real entries fails its score when one short entry's name is
// broken (nine bad bytes weigh as much as nine bad entries), or a free slot
// (first byte 0) holds other bytes: when such slots are at most half as
// many as the sound entries, the window is scored again without them, and
// when the rest passes, those slots alone are left out of the listing.
void CRFatDirParserBase::EvaluateWithoutBrokenNames(const uint8_t* bytes, uint32_t slots, bool final,
                                                    int32_t threshold) noexcept
{
    if (slots > kMaxWindowSlots) return;
    uint32_t kept = 0, dropped = 0, used = 0;
    for (uint32_t i = 0; i < slots; ++i) {
        const uint8_t* slot = bytes + i * kFatDirEntrySize;
        // A slot whose first byte is 0 is free whatever else it holds; its
        // other bytes count against the window as a bad name would.
        bool dirtyFree = false;
        for (uint32_t k = 1; slot[kDeName] == 0 && k < kFatDirEntrySize && !dirtyFree; ++k) dirtyFree = slot[k] != 0;
        if (!dirtyFree && !FatShortNameFails(slot)) {
            used += slot[kDeName] != 0 ? 1 : 0;
            continue;
        }
        m_dropped[i / 64] |= uint64_t(1) << (i % 64);
        ++dropped;
    }
    // A few broken names among sound entries; on noise most names fail.
    if (dropped == 0 || 2 * dropped > used) {
        std::memset(m_dropped, 0, sizeof m_dropped);
        return;
    }
    if (m_filtered == nullptr) m_filtered = new (std::nothrow) uint8_t[kMaxWindowSlots * kFatDirEntrySize];
    if (m_filtered != nullptr) {
        for (uint32_t i = 0; i < slots; ++i)
            if (!IsDropped(i))
                std::memcpy(m_filtered + kFatDirEntrySize * kept++, bytes + i * kFatDirEntrySize, kFatDirEntrySize);
        CFatDirQuality quality(m_bits, m_largest, false);
        quality.Evaluate(m_filtered, kept * kFatDirEntrySize, final, nullptr, nullptr, 0, nullptr, 0);
        if (quality.Quality() >= threshold) {
            m_lastScore = quality.Quality();
            m_windowGood = true;
            return;
        }
    }
    std::memset(m_dropped, 0, sizeof m_dropped);
}

bool CRFatDirParserBase::IsDropped(uint64_t slot) const noexcept
{
    return slot < kMaxWindowSlots && (m_dropped[slot / 64] >> (slot % 64) & 1) != 0;
}

void CRFatDirParserBase::EvaluateAt(uint64_t index) noexcept
{
    if (m_evaluated && index >= m_windowStart && index < m_windowEnd) return;
    const int32_t threshold = index == 0 ? m_firstThreshold : m_laterThreshold;
    const bool previousFailed = m_evaluated && !m_windowGood;
    if (index > 0 && previousFailed) {
        if (!EvaluateWindow(index, kSmallUnit, threshold)) {
            m_windowGood = false;
            m_windowStart = index;
            m_windowEnd = index + 1;
        }
        return;
    }
    if (!EvaluateWindow(index, kLargeUnit, threshold)) {
        m_windowGood = false;
        m_windowStart = index;
        m_windowEnd = index + 1;
        m_evaluated = true;
        return;
    }
    if (!m_windowGood) EvaluateWindow(index, kSmallUnit, threshold);
}

void CRFatDirParserBase::Reset() noexcept
{
    m_index = 0;
    m_evaluated = false;
    m_windowStart = m_windowEnd = 0;
    m_windowGood = false;
    m_haveGood = false;
    m_goodEnd = 0;
    m_lastScore = -3000;
    std::memset(m_dropped, 0, sizeof m_dropped);
    ResetPending();
}

bool CRFatDirParserBase::Next() noexcept
{
    if (m_cache == nullptr) return false;
    for (;;) {
        if (m_index >= m_recordCount) return false;
        EvaluateAt(m_index);
        if (!m_windowGood) {
            const uint64_t goodEnd = m_haveGood ? m_goodEnd : 0;
            if (m_index > goodEnd + kGiveUpDistance) return false;
            m_index = m_windowEnd > m_index + 1 ? m_windowEnd : m_index + 1;
            continue;
        }
        if (IsDropped(m_index - m_windowStart)) {
            // The entry of a broken short name: its long-name slots go with it.
            ResetPending();
            ++m_index;
            continue;
        }
        uint32_t status = 0;
        const uint8_t* record = m_cache->GetBlock(m_index, &status, nullptr, nullptr);
        if (record == nullptr) return false;
        switch (ParseEntry(record)) {
        case 0:
            ++m_index;
            continue;
        case 1:
            ++m_index;
            return true;
        case 3:
            continue;
        default:
            return true;
        }
    }
}

void CRFatDirParserBase::LogDamage(uint32_t messageId, const CAFmtArg* const* args, int32_t count) noexcept
{
    LogFormatArgs(kLogKind, GetEngineText(messageId), args, count);
}

void CRFatDirParserBase::LogWithId(uint32_t messageId) noexcept
{
    CAFmtArg id;
    id.SetInt64(int64_t(m_directoryId), 0, 0);
    const CAFmtArg* args[] = {&id};
    LogDamage(messageId, args, 1);
}

void CRFatDirParserBase::LogWithCountAndId(uint32_t messageId, uint32_t count) noexcept
{
    CAFmtArg n, id;
    n.SetInt64(int64_t(count), 0, 0);
    id.SetInt64(int64_t(m_directoryId), 0, 0);
    const CAFmtArg* args[] = {&n, &id};
    LogDamage(messageId, args, 2);
}

void CRFatDirParserBase::LogWithHexAndId(uint32_t messageId, uint32_t value) noexcept
{
    CAFmtArg hex, id;
    hex.SetInt64(int64_t(value), 0, kFmtHexLower);
    id.SetInt64(int64_t(m_directoryId), 0, 0);
    const CAFmtArg* args[] = {&hex, &id};
    LogDamage(messageId, args, 2);
}

// ---- Standard FAT ----

CRFatDirParserStdFat::CRFatDirParserStdFat(IRIO* directory, uint32_t bits, uint32_t largestCluster,
                                           int32_t firstThreshold, int32_t laterThreshold,
                                           uint32_t directoryId) noexcept
    : CRFatDirParserBase(directory, bits, largestCluster, firstThreshold, laterThreshold, directoryId)
{
    Start();
}

const SFatLfnSlot& CRFatDirParserStdFat::LastPending() const noexcept
{
    const uint32_t kept = m_pendingCount < kFatMaxPendingLfn ? m_pendingCount : kFatMaxPendingLfn;
    return m_pending[(m_pendingHead + kept - 1) % kFatMaxPendingLfn];
}

void CRFatDirParserStdFat::Discard(uint32_t messageId) noexcept
{
    LogWithCountAndId(messageId, m_pendingCount);
    m_pendingCount = 0;
    m_pendingHead = 0;
}

uint32_t CRFatDirParserStdFat::ParseEntry(const uint8_t* record) noexcept
{
    SFatLfnSlot slot;
    if (DecodeLfnSlot(record, &slot)) {
        if (m_pendingCount != 0) {
            const SFatLfnSlot& last = LastPending();
            const bool continues = last.checksum == slot.checksum && ((last.order ^ slot.order) & 0x80) == 0 &&
                                   ((last.order & 0x80) != 0 || (last.order & 0x3F) == (slot.order & 0x3F) + 1);
            if (!continues) Discard(kTextLfnDiscardedByLfn);
        }
        if (m_pendingCount == 0 && (slot.order & 0xC0) == 0) LogWithId(kTextLastLfnFlagMissing);
        if (m_pendingCount < kFatMaxPendingLfn) {
            m_pending[(m_pendingHead + m_pendingCount) % kFatMaxPendingLfn] = slot;
        } else {
            m_pending[m_pendingHead] = slot;
            m_pendingHead = (m_pendingHead + 1) % kFatMaxPendingLfn;
        }
        if (m_pendingCount != UINT32_MAX) ++m_pendingCount;
        return 0;
    }
    SFatShortEntry shortEntry;
    DecodeShortEntry(record, &shortEntry, m_bits == 32);
    if (shortEntry.nameLength == 0) return 0;
    // A file entry whose name holds bytes no FAT driver writes and that
    // claims a size without a first cluster is no file: nothing of it can
    // be read, and no file system wrote it so. Its long-name slots go too.
    if ((shortEntry.attributes & (kDeAttrVolumeLabel | kDeAttrDirectory)) == 0 && shortEntry.firstCluster == 0 &&
        shortEntry.size != 0 && FatShortNameFails(record)) {
        ResetPending();
        return 0;
    }
    const bool deleted = shortEntry.name[0] == 0;
    if (m_pendingCount != 0) {
        const SFatLfnSlot& last = LastPending();
        const uint8_t expected = deleted ? last.checksum : shortEntry.checksum;
        const bool matches = last.checksum == expected && ((last.order & 0x80) != 0) == deleted && last.order != 0;
        if (!matches) Discard(kTextLfnDiscardedByShort);
    }
    SFatDirEntry& e = m_entry;
    e.attributes = shortEntry.attributes;
    e.firstCluster = shortEntry.firstCluster;
    e.size = shortEntry.size;
    e.created = shortEntry.created;
    e.modified = shortEntry.modified;
    e.accessed = shortEntry.accessed;
    e.live = uint8_t(shortEntry.nameLength != 0 && shortEntry.name[0] != 0);
    e.exFatType = 0;
    e.streamFlags = 0;
    e.utcOffsets[0] = e.utcOffsets[1] = e.utcOffsets[2] = 0;
    e.dotEntry = 0;
    uint32_t n = 0;
    if (m_pendingCount != 0) {
        const uint32_t kept = m_pendingCount < kFatMaxPendingLfn ? m_pendingCount : kFatMaxPendingLfn;
        for (uint32_t k = kept; k-- > 0;) {
            const SFatLfnSlot& s = m_pending[(m_pendingHead + k) % kFatMaxPendingLfn];
            for (uint32_t u = 0; u < s.count && n < kFatMaxNameUnits; ++u) e.name[n++] = s.units[u];
        }
        m_pendingCount = 0;
        m_pendingHead = 0;
    } else {
        n = FatOemToWide(shortEntry.name, shortEntry.nameLength, e.name, kFatMaxNameUnits);
        e.dotEntry = uint8_t((shortEntry.attributes & kDeAttrDirectory) != 0 && record[kDeName] == '.' &&
                             (record[kDeDotSecond] == ' ' || record[kDeDotSecond] == '.') &&
                             std::memcmp(record + kDeDotPadding, "         ", kDeNameSize - kDeDotPadding) == 0);
    }
    e.name[n] = 0;
    e.nameLength = uint8_t(n);
    return 1;
}

// ---- exFAT ----

CRFatDirParserExFat::CRFatDirParserExFat(IRIO* directory, uint32_t largestCluster, int32_t firstThreshold,
                                         int32_t laterThreshold, uint32_t directoryId) noexcept
    : CRFatDirParserBase(directory, 64, largestCluster, firstThreshold, laterThreshold, directoryId)
{
    Start();
}

void CRFatDirParserExFat::ResetPending() noexcept
{
    m_secondaries = 0;
    m_adopting = false;
    m_nameUnits = 0;
    m_storedChecksum = 0;
    m_computedChecksum = 0;
}

uint32_t CRFatDirParserExFat::ParseEntry(const uint8_t* record) noexcept
{
    SFatDirEntry& e = m_entry;
    const uint8_t type = record[kExEntryType];
    if ((type & kExTypeSecondary) != 0) {
        if (m_secondaries <= 0) {
            LogWithHexAndId(kTextUnexpectedSecondary, type);
            return 0;
        }
        --m_secondaries;
        m_computedChecksum = ExFatChecksumAdd(m_computedChecksum, record, 0, kFatDirEntrySize);
        const uint32_t code = type & kExTypeCode;
        if (code == kExCodeStream) {
            e.streamFlags = record[kExStreamFlags];
            if (m_nameUnits > 0) LogWithId(kTextUnexpectedData);
            e.nameLength = 0;
            e.name[0] = 0;
            m_nameUnits = record[kExStreamNameLength];
            e.firstCluster = Le32(record, kExFirstCluster);
            e.size = Le64(record, kExDataLength);
            // A file entry that counted no secondaries takes the stream
            // extension after it and the name entries its name needs.
            if (m_adopting) m_secondaries = (m_nameUnits + kExNameUnitsPerEntry - 1) / kExNameUnitsPerEntry;
        } else if (code == kExCodeName) {
            for (uint32_t i = 0; i < kExNameUnitsPerEntry && m_nameUnits > 0 && e.nameLength < kFatMaxNameUnits; ++i) {
                const char16_t unit = char16_t(Le16(record, kExNameUnits + 2 * i));
                if (unit == 0) break;
                e.name[e.nameLength++] = unit;
                --m_nameUnits;
            }
            e.name[e.nameLength] = 0;
        } else {
            LogWithHexAndId(kTextUnknownSecondary, type);
        }
        m_adopting = false;
        if (m_secondaries > 0) return 0;
        if (m_nameUnits > 0) {
            LogWithId(kTextNameIncomplete);
            m_nameUnits = 0;
        }
        if ((e.exFatType & kExTypeInUse) != 0 && m_storedChecksum != m_computedChecksum)
            LogWithId(kTextChecksumMismatch);
        return 1;
    }
    if (m_adopting) {
        // A file entry without secondaries and none after it: no name, no
        // data, nothing to list.
        LogWithId(kTextNameIncomplete);
        ResetPending();
        return 3;
    }
    if (m_secondaries > 0 || m_nameUnits > 0) {
        LogWithId(kTextNameIncomplete);
        ResetPending();
        return 2;
    }
    e = SFatDirEntry{};
    e.exFatType = type;
    e.streamFlags = 0;
    switch (type & kExTypeCode) {
    case kExCodeBitmap:
    case kExCodeUpcase:
        e.firstCluster = Le32(record, kExFirstCluster);
        e.size = Le64(record, kExDataLength);
        return 1;
    case kExCodeLabel: {
        const uint32_t units = record[kExLabelLength] < kExLabelMaxUnits ? record[kExLabelLength] : kExLabelMaxUnits;
        for (uint32_t i = 0; i < units; ++i) e.name[i] = char16_t(Le16(record, kExLabelUnits + 2 * i));
        e.name[units] = 0;
        e.nameLength = uint8_t(units);
        return 1;
    }
    case kExCodeFile:
        m_secondaries = record[kExFileSecondaryCount];
        m_storedChecksum = Le16(record, kExFileSetChecksum);
        m_computedChecksum = ExFatChecksumAdd(0, record, 0, kExFileSetChecksum);
        m_computedChecksum = ExFatChecksumAdd(m_computedChecksum, record, kExFileSetChecksum + 2, kFatDirEntrySize);
        e.attributes = Le16(record, kExFileAttributes);
        e.created = FatTimeToFileTime(Le16(record, kExFileCreatedDate), Le16(record, kExFileCreatedTime),
                                      record[kExFileCreated10ms]);
        e.modified = FatTimeToFileTime(Le16(record, kExFileModifiedDate), Le16(record, kExFileModifiedTime),
                                       record[kExFileModified10ms]);
        e.accessed = FatTimeToFileTime(Le16(record, kExFileAccessedDate), Le16(record, kExFileAccessedTime), 0);
        e.utcOffsets[0] = record[kExFileCreatedUtcOffset];
        e.utcOffsets[1] = record[kExFileModifiedUtcOffset];
        e.utcOffsets[2] = record[kExFileAccessedUtcOffset];
        if (m_secondaries == 0) {
            m_adopting = true;
            m_secondaries = 1;
        }
        return 0;
    default:
        return 0;
    }
}

CRFatDirParserBase* CreateFatDirParser(IRIO* directory, uint32_t bits, uint32_t largestCluster, int32_t firstThreshold,
                                       int32_t laterThreshold, uint32_t directoryId) noexcept
{
    if (directory == nullptr) return nullptr;
    CRFatDirParserBase* parser =
        bits == 64
            ? static_cast<CRFatDirParserBase*>(new (std::nothrow) CRFatDirParserExFat(
                  directory, largestCluster, firstThreshold, laterThreshold, directoryId))
            : new (std::nothrow)
                  CRFatDirParserStdFat(directory, bits, largestCluster, firstThreshold, laterThreshold, directoryId);
    if (parser != nullptr && !parser->IsValid()) {
        delete parser;
        parser = nullptr;
    }
    return parser;
}
