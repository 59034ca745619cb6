#include "engine/fat/fat_dir_quality.h"

#include <bit>
#include <cstring>
#include <initializer_list>

#include "engine/runtime/byte_order.h"
#include "engine/fat/fat_dir_entry.h"

namespace {

bool IsZeroSlot(const uint8_t* slot) noexcept
{
    uint64_t acc = 0;
    for (uint32_t i = 0; i < kFatDirEntrySize; i += 8) {
        uint64_t v;
        std::memcpy(&v, slot + i, 8);
        acc |= v;
    }
    return acc == 0;
}

bool IsSpecial(uint32_t c) noexcept
{
    return c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' || c == '\\' || c == '|';
}

// 1 for the bytes invalid in an 8-bit name: 0x00-0x20 and the specials.
struct InvalidNameBytes {
    uint8_t v[256];
    constexpr InvalidNameBytes() : v()
    {
        for (uint32_t c = 0; c < 256; ++c)
            v[c] = c <= 0x20 || c == '"' || c == '*' || c == '/' || c == ':' || c == '<' || c == '>' || c == '?' ||
                   c == '\\' || c == '|';
    }
};
constexpr InvalidNameBytes kInvalidName;

// Days of months 1-12 (February 29), 0 for the months 13-15.
constexpr uint8_t kMonthLength[16] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 0, 0, 0};
// A time word whose hours (bits 11-15), minutes (5-10) and two-second
// count (0-4) are all past their range at once (24, 60 and 30 or more).
constexpr uint16_t kTimeAllOutOfRange = 0xC79E;

// The score's reading of an exFAT type byte (not the type code of the
// layout, kExTypeCode): the low four bits as the code, bits 4-5 as
// reserved bits that count as a fault.
constexpr uint8_t kScoredCode = 0x0F;
constexpr uint8_t kScoredReserved = 0x30;

// For each exFAT type byte, how many of the fast mode's two faults it has:
// bits 4-5 set, and a code no entry of its kind (primary or secondary) has.
struct ExFatSuspiciousTypes {
    uint8_t v[256];
    constexpr ExFatSuspiciousTypes() : v()
    {
        for (uint32_t t = 0; t < 256; ++t)
            v[t] = uint8_t(((t & kScoredReserved) != 0) +
                           ((t & kExTypeSecondary) != 0 ? (t & kScoredCode) > 1 : (t & kScoredCode) > 5));
    }
};
constexpr ExFatSuspiciousTypes kExFatSuspicious;

// The score of a buffer with nothing directory-like in it.
constexpr int32_t kNothingScore = -300;
// The weights of Quality(): a fault costs its weight times the share of the
// entries that have it, so a score does not grow with the buffer.
constexpr int64_t kNameFaultWeight = 150;       // the heaviest: noise rarely spells a name
constexpr int64_t kTimeFaultWeight = 143;       // a time or date no clock writes
constexpr int64_t kAttributeFaultWeight = 115;  // attribute bits no entry carries
constexpr int64_t kClusterFaultWeight = 100;    // a cluster off the volume
constexpr int64_t kGapWeight = 25;              // a free slot between slots in use
// Standard FAT: what raises the score.
constexpr int64_t kLongNameWeight = 300;    // times the share of long-name slots among the slots
constexpr int64_t kDotInPlaceWeight = 100;  // each "." or ".." in its slot
constexpr int64_t kDotOffsetWeight = 100;   // "." in the first slot, or taken off when elsewhere
// exFAT: the faults of the entry sets, what raises the score, and how much
// more a fault weighs where few entries are seen.
constexpr int64_t kDuplicateWeight = 25;       // each of bitmap, up-case table and label seen twice
constexpr int64_t kSetFaultWeight = 100;       // a stream or name no set has
constexpr int64_t kUnknownEntryWeight = 100;   // a type no set takes
constexpr int64_t kSetLengthFaultWeight = 50;  // a set longer or shorter than announced
constexpr int64_t kReservedFaultWeight = 5;    // a reserved bit or byte set: seen on real volumes too
constexpr int64_t kCheckedSetWeight = 1000;    // a set whose checksum holds: the best sign there is
constexpr int64_t kCompleteSetWeight = 500;    // a set that ends where its file entry says
constexpr int64_t kScaleSecondariesOnly = 10;  // no file entry: the entries counted are secondaries and the rest
constexpr int64_t kScaleOneEntry = 2;          // one entry to judge by

// For each attribute byte, the weighted faults CountFaults gives a named
// slot for it alone: attribute bits no entry carries, and a value no clock
// writes.
struct AttributeFaultWeights {
    uint16_t v[256];
    constexpr AttributeFaultWeights() : v()
    {
        for (uint32_t a = 0; a < 256; ++a)
            v[a] = uint16_t(kAttributeFaultWeight * (((a & kDeAttrReserved) != 0) +
                                                     ((a & kDeAttrVolumeLabel) != 0 && (a & kDeAttrNotLabel) != 0)) +
                            kTimeFaultWeight * (a >= 0x64));
    }
};
constexpr AttributeFaultWeights kAttributeFaults;

// For the plain first pass over a window: of each first byte, whether it
// makes a slot free or "." or ".." (0 or '.'), and in bits 8 and up the
// faults the exFAT pre-check counts for it as a type byte; of each
// attribute byte, its weight as above with bit 16 set for the long-name
// attributes. Summed over at most 64 slots, neither part of the first
// passes its bits and the weights stay below bit 16.
static_assert(kExEntryType == kDeName);
struct WindowLeadBytes {
    uint16_t v[256];
    constexpr WindowLeadBytes() : v()
    {
        for (uint32_t c = 0; c < 256; ++c) v[c] = uint16_t(uint32_t(c == 0 || c == '.') | kExFatSuspicious.v[c] << 8);
    }
};
constexpr WindowLeadBytes kWindowLeads;
struct WindowAttributeBytes {
    uint32_t v[256];
    constexpr WindowAttributeBytes() : v()
    {
        for (uint32_t a = 0; a < 256; ++a) v[a] = kAttributeFaults.v[a] | uint32_t(a == kDeAttrLongName) << 16;
    }
};
constexpr WindowAttributeBytes kWindowAttributes;
constexpr uint32_t LargestAttributeWeight()
{
    uint32_t largest = 0;
    for (uint32_t a = 0; a < 256; ++a) largest = kAttributeFaults.v[a] > largest ? kAttributeFaults.v[a] : largest;
    return largest;
}
static_assert(64 * LargestAttributeWeight() < 0x10000);

// The plain first pass over `count` slots of a window: `others` is not 0
// when a slot is free, "." or ".." by its first byte, or long-name by its
// attributes; the attribute weights are those of kAttributeFaults; the
// exFAT pre-check's count of faults of the type bytes.
struct SPlainPass {
    uint32_t others;
    uint32_t attributeWeights;
    uint32_t exFatSuspicious;
};
inline __attribute__((always_inline)) SPlainPass PlainPass(const uint8_t* slot, uint32_t count) noexcept
{
    uint32_t leads = 0, weighed = 0;
    for (uint32_t i = 0; i < count; ++i, slot += kFatDirEntrySize) {
        leads += kWindowLeads.v[slot[kDeName]];
        weighed += kWindowAttributes.v[slot[kDeAttributes]];
    }
    return SPlainPass{(leads & 0xFF) | weighed >> 16, weighed & 0xFFFF, leads >> 8};
}

// An empty slot starts with 0, a "." or ".." one with '.', a long-name one
// has attributes kDeAttrLongName: without those two bytes the slot is named, without
// reading the rest.
inline bool MayBeRare(const uint8_t* slot) noexcept
{
    return ((kWindowLeads.v[slot[kDeName]] & 0xFF) | uint32_t(slot[kDeAttributes] == kDeAttrLongName)) != 0;
}

// The kinds of a slot that may be rare, as bits: free (all zero), long-name,
// "." or ".."; none for a named slot. The three tests are taken without
// branches.
constexpr uint32_t kRareFree = 1, kRareLongName = 2, kRareDot = 4;
inline uint32_t RareKinds(const uint8_t* slot) noexcept
{
    uint64_t head, rest = 0;
    std::memcpy(&head, slot, 8);
    for (uint32_t k = 8; k < 32; k += 8) {
        uint64_t word;
        std::memcpy(&word, slot + k, 8);
        rest |= word;
    }
    const uint8_t attributes = slot[kDeAttributes];
    const uint32_t second = uint32_t(head >> 8) & 0xFF;
    const uint32_t zero = uint32_t((head | rest) == 0);
    const uint32_t longName = uint32_t(attributes == kDeAttrLongName) & uint32_t(Le16(slot, kLfnCluster) == 0);
    const uint32_t dot = uint32_t((attributes & kDeAttrDirectory) != 0) & uint32_t((head & 0xFF) == '.') &
                         uint32_t((head & 0xFFFFFFFFFFFF0000ull) == 0x2020202020200000ull) &
                         (uint32_t(second == ' ') | uint32_t(second == '.'));
    return zero * kRareFree | longName * kRareLongName | dot * kRareDot;
}

// A FAT score is the raising part less the four fault terms (each fault's
// weight times its count, over n), each rounded down, so it is under
// raise + 4 - (the weighted sum of the faults) / n: below the floor once
// that weighted sum reaches this stop.
constexpr int64_t FaultStop(int64_t raise, int32_t floor, int64_t n) noexcept { return (raise + 4 - floor) * n; }

void AppendCapped(CClusterList* list, uint32_t capacity, uint32_t cluster, uint32_t* listed) noexcept
{
    if (list == nullptr || list->Count() >= capacity) return;
    if (list->Append(cluster)) ++*listed;
}

// The faults of an 8.3 name's bytes 1-10: up to the first space of the
// base and of the extension each byte is tested, after it any non-space is
// a fault.
uint32_t NameTailFaults(const uint8_t* slot) noexcept
{
    uint32_t faults = 0;
    auto part = [&](uint32_t from, uint32_t to) {
        uint32_t spaced = 0;
        for (uint32_t i = from; i < to; ++i) {
            const uint32_t space = slot[i] == ' ';
            faults += (space ^ 1) & (spaced | kInvalidName.v[slot[i]]);
            spaced |= space;
        }
    };
    part(kDeName + 1, kDeBaseSize);
    part(kDeExtension, kDeNameSize);
    return faults;
}

// Whether each of the `count` UTF-16 units has a high byte other than 0.
// An entry's 15 units are read as four words (the last two overlap) whose
// low bytes are set, so that a zero byte left in any word is a unit's high
// byte.
bool AllHighBytesSet(const uint8_t* units, uint32_t count) noexcept
{
    if (count == kExNameUnitsPerEntry) {
        constexpr uint64_t kLowBytes = 0x00FF00FF00FF00FFull, kOnes = 0x0101010101010101ull;
        constexpr uint64_t kTops = 0x8080808080808080ull;
        uint64_t zeroBytes = 0;
        for (const uint32_t at : {0u, 8u, 16u, 22u}) {
            uint64_t word;
            std::memcpy(&word, units + at, 8);  // one load, where Le64's bytes are not merged into one
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            word |= kLowBytes;
            zeroBytes |= (word - kOnes) & ~word & kTops;
        }
        return zeroBytes == 0;
    }
    uint32_t set = 1;
    for (uint32_t i = 0; i < count; ++i) set &= uint32_t(units[2 * i + 1] != 0);
    return set != 0;
}

}  // namespace

bool FatShortNameFails(const uint8_t* slot) noexcept
{
    const uint8_t attributes = slot[kDeAttributes];
    if (slot[kDeName] == 0 || (attributes == kDeAttrLongName && Le16(slot, kLfnCluster) == 0) ||
        (attributes & kDeAttrLongName) == kDeAttrVolumeLabel)
        return false;  // free, a long-name slot or a label
    if (slot[kDeName] == '.' && (attributes & kDeAttrDirectory) != 0 &&
        std::memcmp(slot + kDeDotPadding, "         ", kDeNameSize - kDeDotPadding) == 0 &&
        (slot[kDeDotSecond] == ' ' || slot[kDeDotSecond] == '.'))
        return false;  // "." or ".."
    return (slot[kDeName] != 0x05 && kInvalidName.v[slot[kDeName]] != 0) || NameTailFaults(slot) != 0;
}

bool IsInvalidFatNameByte(uint32_t c, bool wide) noexcept
{
    if (wide) return c < 0x20 || IsSpecial(c);
    return c <= 0x20 || IsSpecial(c);
}

uint16_t ExFatChecksumAdd(uint16_t sum, const uint8_t* bytes, uint32_t from, uint32_t to) noexcept
{
    for (uint32_t i = from; i < to; ++i) sum = uint16_t(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + bytes[i]);
    return sum;
}

CFatDirQuality::CFatDirQuality(uint32_t bits, uint32_t largestCluster, bool fast) noexcept
    : m_bits(bits), m_largest(largestCluster), m_fast(fast)
{
}

void CFatDirQuality::ResetSetState() noexcept
{
    m_setOpen = false;
    m_fileOpened = false;
    m_secondaries = 0;
    m_nameUnits = 0;
    m_nameState = 0;
    m_storedChecksum = 0;
    m_computedChecksum = 0;
    m_isDirectory = false;
}

void CFatDirQuality::CloseSet() noexcept
{
    if (m_secondaries > 0 || m_nameUnits > 0) ++m_c.setLengthFaults;
    ResetSetState();
}

void CFatDirQuality::AddChecksum(const uint8_t* bytes, uint32_t from, uint32_t to) noexcept
{
    if (!m_fast) m_computedChecksum = ExFatChecksumAdd(m_computedChecksum, bytes, from, to);
}

void CFatDirQuality::ClusterChecks(uint32_t cluster, uint64_t length, bool fixed) noexcept
{
    if (cluster > m_largest) {
        ++m_c.clusterFaults;
        return;
    }
    if (cluster > m_c.maxCluster) m_c.maxCluster = cluster;
    if (fixed ? (cluster < 2 || length == 0) : (cluster < 2 && length != 0)) ++m_c.clusterFaults;
}

void CFatDirQuality::TestNameUnits(const uint8_t* units, uint32_t count) noexcept
{
    // Units of 0x100 and above (their high bytes not 0) are neither free
    // nor a character no name takes: they only count the name's length
    // down, and the set has too many once that passes 0 with its file
    // entry seen. Noise and fills of letters are mostly such entries.
    if (AllHighBytesSet(units, count)) {
        m_nameUnits -= int32_t(count);
        if (m_fileOpened && m_nameUnits < 0) ++m_c.setFaults;
        return;
    }
    bool gap = false, gapSeen = false, tooMany = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t unit = Le16(units, 2 * i);
        if (unit == 0) {
            if (m_nameUnits <= 0) break;
            gap = gapSeen = true;
            continue;
        }
        --m_nameUnits;
        if (m_fileOpened && m_nameUnits < 0) tooMany = true;
        if (gap) {
            ++m_c.nameFaults;
            gap = false;
        }
        if (unit < 0x100 && IsInvalidFatNameByte(unit, true)) ++m_c.nameFaults;
    }
    if (gapSeen) ++m_c.setFaults;
    if (tooMany) ++m_c.setFaults;
}

// The slot kinds of the first pass over a window.
enum : uint8_t { kSlotEmpty, kSlotLongName, kSlotDot, kSlotNamed };

// Inlined into the window loop: it runs for every slot of every sector.
// Counts what raises the score (long-name slots, "." and "..") and the
// slot's presence; the faults are left to CountFaults.
[[gnu::always_inline]] inline uint8_t CFatDirQuality::ClassifyStandard(const uint8_t* slot, uint32_t offset) noexcept
{
    const uint8_t attributes = slot[kDeAttributes];
    if (attributes == kDeAttrLongName && Le16(slot, kLfnCluster) == 0) {
        ++m_c.longNameSlots;
        return kSlotLongName;
    }
    // Both halves are taken as bits, so that the one branch on them is
    // almost never taken on noise.
    if ((uint32_t((attributes & kDeAttrDirectory) != 0) & uint32_t(slot[kDeName] == '.')) == 0 ||
        std::memcmp(slot + kDeDotPadding, "      ", kDeBaseSize - kDeDotPadding) != 0 ||
        (slot[kDeDotSecond] != ' ' && slot[kDeDotSecond] != '.'))
        return kSlotNamed;
    const uint32_t cluster = Le16(slot, kDeClusterLow) | uint32_t(Le16(slot, kDeClusterHigh)) << 16;
    const bool validCluster = cluster >= 2 && cluster <= m_largest;
    if (slot[kDeDotSecond] == ' ') {
        if (offset == 0) ++m_c.dotsInPlace;
        if (!m_c.dotRecorded && validCluster) {
            m_c.dotRecorded = true;
            m_c.dotCluster = cluster;
            m_c.dotOffset = offset;
        }
    } else {
        if (offset == kFatDirEntrySize) ++m_c.dotsInPlace;
        if (!m_c.dotDotRecorded && validCluster) {
            m_c.dotDotRecorded = true;
            m_c.dotDotCluster = cluster;
        }
    }
    return kSlotDot;
}

// The faults of a "." or ".." slot (its cluster and attributes) or of a
// named one (its first name byte, time and date too), added to the
// caller's counts without branches: on raw sectors the bytes are noise and
// every branch on them a coin toss. Returns the cluster to list (0 for
// none).
[[gnu::always_inline]] inline uint32_t CFatDirQuality::CountFaults(const uint8_t* slot, bool named,
                                                                   SStandardFaults* f) const noexcept
{
    const uint8_t attributes = slot[kDeAttributes];
    const uint32_t cluster = Le16(slot, kDeClusterLow) | uint32_t(Le16(slot, kDeClusterHigh)) << 16;
    const uint32_t size = Le32(slot, kDeFileSize);
    const uint32_t beyond = cluster > m_largest;
    f->clusterFaults += beyond;
    f->maxCluster = !beyond && cluster > f->maxCluster ? cluster : f->maxCluster;
    f->clusterFaults += uint32_t(cluster < 2) & uint32_t(size != 0);
    f->attributeFaults += uint32_t((attributes & kDeAttrReserved) != 0);
    f->attributeFaults +=
        uint32_t((attributes & kDeAttrVolumeLabel) != 0) & uint32_t((attributes & kDeAttrNotLabel) != 0);
    if (!named) return 0;
    f->nameFaults += uint32_t(slot[kDeName] != 0x05) & kInvalidName.v[slot[kDeName]];
    const uint16_t time = Le16(slot, kDeModifiedTime);
    const uint16_t date = Le16(slot, kDeModifiedDate);
    f->timeFaults += uint32_t((time & kTimeAllOutOfRange) == kTimeAllOutOfRange);
    const uint32_t month = (date & kDeDateMonth) >> kDeDateMonthShift, day = date & kDeDateDay;
    f->timeFaults += uint32_t((month | day) == 0) | uint32_t(month > 12) |
                     (uint32_t(month != 0) & uint32_t(day > kMonthLength[month]));
    f->timeFaults += uint32_t(attributes >= 0x64);
    return size != 0 ? cluster : 0;
}

void CFatDirQuality::CountStandardName(const uint8_t* slot, uint8_t* label) noexcept
{
    // A label: the non-space bytes 1-7 are tested. A name: up to the first
    // space of the base and of the extension each byte is tested, after it
    // any non-space is a fault. Both are counted, one is kept.
    const bool isLabel = (slot[kDeAttributes] & kDeAttrVolumeLabel) != 0;
    uint32_t labelFaults = 0;
    for (uint32_t i = kDeName + 1; i < kDeBaseSize; ++i)
        labelFaults += uint32_t(slot[i] != ' ') & kInvalidName.v[slot[i]];
    m_c.nameFaults += isLabel ? labelFaults : NameTailFaults(slot);
    if (isLabel && labelFaults == 0 && label != nullptr) {
        label[kFatLabelOutKind] = kFatLabelOutBytes;
        label[kFatLabelOutLength] = kDeNameSize;
        std::memcpy(label + kFatLabelOutText, slot + kDeName, kDeNameSize);
    }
}

bool CFatDirQuality::EvaluateStandardWindow(const uint8_t* buffer, uint32_t first, uint32_t slots, int32_t floor,
                                            bool* previousEmpty, uint8_t* label, CClusterList* fileClusters,
                                            uint32_t fileCapacity, CClusterList* dirClusters,
                                            uint32_t dirCapacity) noexcept
{
    // Three passes. The first counts the slots and everything that raises
    // the score (long-name slots, "." and ".."), so that after it the best
    // score the window can still reach is known; the second counts the
    // faults but the names' bytes after the first and ends as soon as the
    // faults alone hold the score below the floor (faults only lower it);
    // the third, for a window that can still reach the floor, checks the
    // names and fills the label and the lists, in slot order.
    uint8_t kind[kStandardWindow];
    uint32_t total = m_c.slotCount, entries = m_c.entries, gaps = m_c.gaps;
    bool empty = *previousEmpty;
    // The weighted faults that the named slots' attribute bytes alone give
    // (what CountFaults counts of them), taken in the first pass: a share
    // of the faults the second counts, so that on noise the floor is
    // often known to be out of reach before the second pass.
    uint32_t attributeWeights = 0;  // at most 64 slots of kAttributeFaults' largest
    auto addAttributeFaults = [&](uint8_t attributes) { attributeWeights += kAttributeFaults.v[attributes]; };
    // On noise every slot of most windows is named by its first byte and
    // its attributes alone: a plain pass over those two bytes counts such a
    // window whole. A window with any other slot is counted slot by slot
    // below.
    // A sector's 16 slots, the scanner's window, as a loop of known length.
    const SPlainPass plain = slots == 16 ? PlainPass(buffer + first * kFatDirEntrySize, 16)
                                         : PlainPass(buffer + first * kFatDirEntrySize, slots);
    const uint32_t others = plain.others;
    attributeWeights = plain.attributeWeights;
    if (others == 0 && slots != 0) {
        total += slots;
        entries += slots;
        gaps += uint32_t(empty);
        empty = false;
    } else {
        attributeWeights = 0;
    }
    for (uint32_t i = 0; i < (others != 0 ? slots : 0); ++i) {
        const uint8_t* slot = buffer + (first + i) * kFatDirEntrySize;
        ++total;
        // A slot on noise is named, told by its first byte and attributes.
        const uint32_t rare = MayBeRare(slot) ? RareKinds(slot) : 0;
        if (rare == 0) {
            gaps += uint32_t(empty);
            empty = false;
            ++entries;
            kind[i] = kSlotNamed;
            addAttributeFaults(slot[kDeAttributes]);
            continue;
        }
        if ((rare & kRareFree) != 0) {
            empty = true;
            kind[i] = kSlotEmpty;
            continue;
        }
        gaps += uint32_t(empty);
        empty = false;
        ++entries;
        kind[i] = ClassifyStandard(slot, (first + i) * kFatDirEntrySize);
    }
    m_c.slotCount = total;
    m_c.entries = entries;
    m_c.gaps = gaps;
    *previousEmpty = empty;
    // Once the weighted sum of the faults counted so far reaches the stop
    // (FaultStop), the score is below the floor whatever the slots after hold.
    const int64_t n = int64_t(m_c.entries) - m_c.longNameSlots;
    const bool floored = floor != INT32_MIN;
    if (floored && n < 2 && kNothingScore < floor) return false;  // scores kNothingScore
    int64_t stop = INT64_MAX;
    if (floored && n >= 2) {
        // (Most windows have neither long names nor gaps: no division then.)
        int64_t raise = kDotInPlaceWeight * int64_t(m_c.dotsInPlace);
        if (m_c.longNameSlots != 0) raise += kLongNameWeight * int64_t(m_c.longNameSlots) / m_c.slotCount;
        if (m_c.gaps != 0) raise -= kGapWeight * int64_t(m_c.gaps) / n;
        if (m_c.dotRecorded) raise += m_c.dotOffset == 0 ? kDotOffsetWeight : -kDotOffsetWeight;
        stop = FaultStop(raise, floor, n);
        if (kNameFaultWeight * m_c.nameFaults + kTimeFaultWeight * m_c.timeFaults +
                kAttributeFaultWeight * m_c.attributeFaults + kClusterFaultWeight * m_c.clusterFaults +
                int64_t(attributeWeights) >=
            stop)
            return false;  // the second pass would stop at one of the named slots
    }
    // A window counted whole has only named slots: their kinds are written
    // here, past the refusal that ends most such windows.
    if (others == 0) std::memset(kind, kSlotNamed, slots);
    SStandardFaults f{m_c.nameFaults, m_c.timeFaults, m_c.attributeFaults, m_c.clusterFaults, m_c.maxCluster};
    uint32_t listed[kStandardWindow];
    uint64_t named = 0;
    bool left = false;
    for (uint32_t i = 0; i < slots; ++i) {
        listed[i] = 0;
        if (kind[i] < kSlotDot) continue;
        const bool isNamed = kind[i] == kSlotNamed;
        listed[i] = CountFaults(buffer + (first + i) * kFatDirEntrySize, isNamed, &f);
        named |= uint64_t(isNamed) << i;
        if (kNameFaultWeight * f.nameFaults + kTimeFaultWeight * f.timeFaults +
                kAttributeFaultWeight * f.attributeFaults + kClusterFaultWeight * f.clusterFaults >=
            stop) {
            left = true;
            break;
        }
    }
    m_c.nameFaults = f.nameFaults;
    m_c.timeFaults = f.timeFaults;
    m_c.attributeFaults = f.attributeFaults;
    m_c.clusterFaults = f.clusterFaults;
    m_c.maxCluster = f.maxCluster;
    if (left || (floored && Quality() < floor)) return false;
    for (uint32_t i = 0; i < slots; ++i) {
        if ((named >> i & 1) == 0) continue;
        const uint8_t* slot = buffer + (first + i) * kFatDirEntrySize;
        CountStandardName(slot, label);
        const uint32_t cluster = listed[i];
        if (cluster >= 2 && cluster <= m_largest) {
            if ((slot[kDeAttributes] & kDeAttrDirectory) != 0)
                AppendCapped(dirClusters, dirCapacity, cluster, &m_c.dirListed);
            else
                AppendCapped(fileClusters, fileCapacity, cluster, &m_c.fileListed);
        }
    }
    return true;
}

bool CFatDirQuality::RefusesNamedSlots(const uint8_t* buffer, uint32_t length, int32_t floor,
                                       bool* exFatRefused) const noexcept
{
    // The first pass of EvaluateStandardWindow from fresh counters: with
    // every slot named, nothing raises the score and no slot is free, so
    // the attribute bytes' faults alone are weighed against the stop (all
    // slots' bytes, which are then the named slots').
    const uint32_t slots = length / kFatDirEntrySize;
    if (m_bits == 64 || buffer == nullptr || floor == INT32_MIN || slots < 2 || slots > kStandardWindow) return false;
    const SPlainPass plain = slots == 16 ? PlainPass(buffer, 16) : PlainPass(buffer, slots);
    if (int64_t(plain.attributeWeights) < FaultStop(0, floor, slots)) return false;
    // A slot told by its first two bytes only may still be named.
    for (uint32_t i = 0; i < (plain.others != 0 ? slots : 0); ++i) {
        const uint8_t* slot = buffer + i * kFatDirEntrySize;
        if (MayBeRare(slot) && RareKinds(slot) != 0) return false;
    }
    if (exFatRefused != nullptr) *exFatRefused = plain.exFatSuspicious > length / 64;
    return true;
}

uint32_t CFatDirQuality::EvaluateExFat(const uint8_t* slot, uint8_t* label) noexcept
{
    const uint8_t type = slot[kExEntryType];
    const uint32_t code = type & kScoredCode;
    if ((type & kScoredReserved) != 0) ++m_c.reservedFaults;
    if ((type & kExTypeSecondary) != 0) {
        ++m_c.secondaryEntries;
        if (m_setOpen) {
            if (m_secondaries <= 0) ++m_c.setLengthFaults;
            --m_secondaries;
        }
        AddChecksum(slot, 0, kFatDirEntrySize);
        if (code == kExCodeStream) {
            const uint32_t cluster = Le32(slot, kExFirstCluster);
            const uint64_t length = Le64(slot, kExDataLength);
            ClusterChecks(cluster, length, false);
            if (slot[kExStreamFlags] != 1 && slot[kExStreamFlags] != 3) ++m_c.setFaults;
            if (m_nameState == 2) m_nameState = 0;
            if (m_nameUnits <= 0 && slot[kExStreamNameLength] > 0 && m_fileOpened) m_nameState = 2;
            if (m_nameUnits > 0) ++m_c.setLengthFaults;
            m_nameUnits = slot[kExStreamNameLength];
            return length != 0 ? cluster : 0;
        }
        if (code == kExCodeName) {
            TestNameUnits(slot + kExNameUnits, kExNameUnitsPerEntry);
            if (m_nameState == 2 && m_secondaries <= 0 && m_nameUnits <= 0) {
                ++m_c.completeSets;
                if (!m_fast && m_storedChecksum == m_computedChecksum) ++m_c.checkedSets;
            }
            return 0;
        }
        ++m_c.unknownEntries;
        return 0;
    }
    CloseSet();
    m_setOpen = true;
    switch (code) {
    case kExCodeBitmap:
        ++m_c.bitmapEntries;
        ClusterChecks(Le32(slot, kExFirstCluster), Le64(slot, kExDataLength), true);
        for (uint32_t i = kExEntryType + 1; i < kExFirstCluster; ++i)
            if (slot[i] != 0) ++m_c.reservedFaults;
        break;
    case kExCodeUpcase:
        ++m_c.upcaseEntries;
        ClusterChecks(Le32(slot, kExFirstCluster), Le64(slot, kExDataLength), true);
        for (uint32_t i = kExEntryType + 1; i < kExFirstCluster; ++i)
            if ((i < kExUpcaseChecksum || i >= kExUpcaseChecksum + 4) && slot[i] != 0) ++m_c.reservedFaults;
        break;
    case kExCodeLabel: {
        ++m_c.labelEntries;
        const uint32_t before = m_c.nameFaults + m_c.setFaults;
        if (slot[kExLabelLength] > kExLabelMaxUnits) ++m_c.setFaults;
        TestNameUnits(slot + kExLabelUnits, kExLabelMaxUnits);
        if (m_c.nameFaults + m_c.setFaults == before && label != nullptr) {
            const uint32_t units = slot[kExLabelLength] < kExLabelMaxUnits ? slot[kExLabelLength] : kExLabelMaxUnits;
            label[kFatLabelOutKind] = kFatLabelOutUtf16;
            label[kFatLabelOutLength] = uint8_t(units * 2);
            std::memcpy(label + kFatLabelOutText, slot + kExLabelUnits, units * 2);
        }
        break;
    }
    case 4:
        ++m_c.reservedFaults;
        break;
    case kExCodeFile:
        ++m_c.fileEntries;
        m_fileOpened = true;
        m_isDirectory = (slot[kExFileAttributes] & kDeAttrDirectory) != 0;
        if (slot[kExFileSecondaryCount] == 0) ++m_c.setLengthFaults;
        m_secondaries = slot[kExFileSecondaryCount];
        if (!m_fast) {
            m_storedChecksum = Le16(slot, kExFileSetChecksum);
            m_computedChecksum = ExFatChecksumAdd(0, slot, 0, kExFileSetChecksum);
            m_computedChecksum = ExFatChecksumAdd(m_computedChecksum, slot, kExFileSetChecksum + 2, kFatDirEntrySize);
        }
        m_nameState = slot[kExFileSecondaryCount] >= 2 ? 1 : 0;
        if (FatTimeToFileTime(Le16(slot, kExFileCreatedDate), Le16(slot, kExFileCreatedTime),
                              slot[kExFileCreated10ms]) == 0)
            ++m_c.timeFaults;
        if (FatTimeToFileTime(Le16(slot, kExFileModifiedDate), Le16(slot, kExFileModifiedTime),
                              slot[kExFileModified10ms]) == 0)
            ++m_c.timeFaults;
        if (FatTimeToFileTime(Le16(slot, kExFileAccessedDate), Le16(slot, kExFileAccessedTime), 0) == 0)
            ++m_c.timeFaults;
        break;
    default:
        ++m_c.unknownEntries;
        break;
    }
    return 0;
}

bool CFatDirQuality::Evaluate(const uint8_t* buffer, uint32_t length, bool final, uint8_t* label,
                              CClusterList* fileClusters, uint32_t fileCapacity, CClusterList* dirClusters,
                              uint32_t dirCapacity) noexcept
{
    return EvaluateAtLeast(buffer, length, INT32_MIN, final, label, fileClusters, fileCapacity, dirClusters,
                           dirCapacity);
}

bool CFatDirQuality::EvaluateAtLeast(const uint8_t* buffer, uint32_t length, int32_t floor, bool final, uint8_t* label,
                                     CClusterList* fileClusters, uint32_t fileCapacity, CClusterList* dirClusters,
                                     uint32_t dirCapacity) noexcept
{
    m_c = SFatDirCounters{};
    if (buffer == nullptr) return false;
    const uint32_t slots = length / kFatDirEntrySize;
    if (m_bits != 64) {
        // A buffer longer than one window is scored whole (the floor would
        // need every window's counts first).
        bool previousEmpty = false;
        if (slots <= kStandardWindow)
            return EvaluateStandardWindow(buffer, 0, slots, floor, &previousEmpty, label, fileClusters, fileCapacity,
                                          dirClusters, dirCapacity);
        for (uint32_t first = 0; first < slots; first += kStandardWindow)
            EvaluateStandardWindow(buffer, first, slots - first < kStandardWindow ? slots - first : kStandardWindow,
                                   INT32_MIN, &previousEmpty, label, fileClusters, fileCapacity, dirClusters,
                                   dirCapacity);
        return true;
    }
    if (m_fast && ExFatFastRefuses(buffer, length)) return true;
    bool previousEmpty = false;
    for (uint32_t i = 0; i < slots; ++i) {
        const uint8_t* slot = buffer + i * kFatDirEntrySize;
        ++m_c.slotCount;
        if (IsZeroSlot(slot)) {
            if (i != 0 && !previousEmpty) CloseSet();
            previousEmpty = true;
            continue;
        }
        if (previousEmpty) ++m_c.gaps;
        previousEmpty = false;
        ++m_c.entries;
        const uint32_t cluster = EvaluateExFat(slot, label);
        if (cluster >= 2 && cluster <= m_largest) {
            if (m_isDirectory)
                AppendCapped(dirClusters, dirCapacity, cluster, &m_c.dirListed);
            else
                AppendCapped(fileClusters, fileCapacity, cluster, &m_c.fileListed);
        }
    }
    if (final) CloseSet();
    return true;
}

bool CFatDirQuality::ExFatFastRefuses(const uint8_t* buffer, uint32_t length) noexcept
{
    // The count only grows: it is left as soon as it passes the limit,
    // which on noise is within the first few slots.
    const uint32_t slots = length / kFatDirEntrySize, limit = length / 64;
    uint32_t suspicious = 0, i = 0;
    auto type = [&](uint32_t slot) { return kExFatSuspicious.v[buffer[slot * kFatDirEntrySize + kExEntryType]]; };
    for (; i + 4 <= slots; i += 4) {
        suspicious += uint32_t(type(i) + type(i + 1) + type(i + 2) + type(i + 3));
        if (suspicious > limit) return true;
    }
    for (; i < slots; ++i) suspicious += type(i);
    return suspicious > limit;
}

bool CFatDirQuality::HoldsOneFaultlessEntry() const noexcept
{
    const SFatDirCounters& c = m_c;
    return m_bits != 64 && c.entries == c.longNameSlots + 1 && c.gaps == 0 && c.nameFaults == 0 && c.timeFaults == 0 &&
           c.attributeFaults == 0 && c.clusterFaults == 0;
}

int32_t CFatDirQuality::Quality() const noexcept
{
    const SFatDirCounters& c = m_c;
    if (c.slotCount == 0) return kNothingScore;
    int64_t n, w, base;
    if (m_bits != 64) {
        n = int64_t(c.entries) - c.longNameSlots;
        if (n < 2) return kNothingScore;
        w = 1;
        base = 0;
    } else {
        const int64_t s = int64_t(c.bitmapEntries) + c.upcaseEntries + c.labelEntries;
        const int64_t dup = (c.bitmapEntries > 1) + (c.upcaseEntries > 1) + (c.labelEntries > 1);
        n = c.fileEntries;
        if (c.fileEntries > 0 && dup == 0) n += s;
        if (n < 1) {
            n = c.secondaryEntries + s;
            if (n == 0) return kNothingScore;
            w = kScaleSecondariesOnly;
        } else {
            w = n < 2 ? kScaleOneEntry : 1;
        }
        base = -kDuplicateWeight * w * dup;
    }
    int64_t score = base - kNameFaultWeight * w * c.nameFaults / n - kTimeFaultWeight * w * c.timeFaults / n -
                    kAttributeFaultWeight * w * c.attributeFaults / n - kClusterFaultWeight * w * c.clusterFaults / n -
                    kGapWeight * w * c.gaps / n;
    if (m_bits != 64) {
        score += kLongNameWeight * c.longNameSlots / c.slotCount + kDotInPlaceWeight * c.dotsInPlace;
        if (c.dotRecorded) score += c.dotOffset == 0 ? kDotOffsetWeight : -kDotOffsetWeight;
    } else {
        score += -kSetFaultWeight * w * c.setFaults / n - kUnknownEntryWeight * w * c.unknownEntries / n -
                 kSetLengthFaultWeight * w * c.setLengthFaults / n - kReservedFaultWeight * w * c.reservedFaults / n +
                 kCheckedSetWeight * c.checkedSets / n + kCompleteSetWeight * c.completeSets / n;
    }
    if (score < INT32_MIN) return INT32_MIN;
    if (score > INT32_MAX) return INT32_MAX;
    return int32_t(score);
}
