// FAT tables: the per-width entry rules, the readers of table pieces in
// memory (CTFatParser<Rules, CFatParser>) with their statistics, and
// TestFatPiece, which tells whether raw bytes are a piece of a FAT and
// which cluster the piece's first entry describes.
//
// Entry values are handled in one extended form for every width: unsigned
// 0xFFFFFFF0 and above is reserved, 0xFFFFFFF7 the bad-cluster mark,
// 0xFFFFFFF8 and above the end of a chain; 0 is free.
#pragma once

#include <cstdint>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/dyn_array.h"

constexpr uint32_t kFatReservedFrom = 0xFFFFFFF0;
constexpr uint32_t kFatBadCluster = 0xFFFFFFF7;
constexpr uint32_t kFatEndOfChain = 0xFFFFFFF8;

struct CRFat12Rules {
    static constexpr uint32_t kBits = 12;
    static constexpr uint64_t EntriesIn(uint64_t bytes) noexcept { return 2 * bytes / 3; }
    static uint64_t BytesFor(uint64_t entries) noexcept { return (3 * entries + 1) / 2; }
    static uint32_t Raw(const uint8_t* table, uint64_t k) noexcept
    {
        const uint32_t v = Le16(table, uint32_t(3 * k / 2));
        return ((k & 1) != 0 ? v >> 4 : v) & 0xFFF;
    }
    static uint32_t Extend(uint32_t raw) noexcept { return raw >= 0xFF0 ? raw - 0x1000 : raw; }
};

struct CRFat16Rules {
    static constexpr uint32_t kBits = 16;
    static constexpr uint64_t EntriesIn(uint64_t bytes) noexcept { return bytes / 2; }
    static uint64_t BytesFor(uint64_t entries) noexcept { return 2 * entries; }
    static uint32_t Raw(const uint8_t* table, uint64_t k) noexcept { return Le16(table, uint32_t(2 * k)); }
    static uint32_t Extend(uint32_t raw) noexcept { return raw >= 0xFFF0 ? raw - 0x10000 : raw; }
};

struct CRFat32Rules {
    static constexpr uint32_t kBits = 32;
    static constexpr uint64_t EntriesIn(uint64_t bytes) noexcept { return bytes / 4; }
    static uint64_t BytesFor(uint64_t entries) noexcept { return 4 * entries; }
    static uint32_t Raw(const uint8_t* table, uint64_t k) noexcept { return Le32(table, uint32_t(4 * k)) & 0x0FFFFFFF; }
    static uint32_t Extend(uint32_t raw) noexcept { return raw >= 0x0FFFFFF0 ? raw - 0x10000000 : raw; }
};

struct SFatStats {
    uint32_t examined = 0;
    uint32_t reserved = 0;
    uint32_t sequential = 0;  // next = current + 1
    uint32_t self = 0;        // next = current
    uint32_t backward = 0;    // next < current
};

enum class FatStatsVerdict { Undecided, NotAFat, Fat };
FatStatsVerdict ClassifyFatStats(const SFatStats& stats) noexcept;

struct SFatRun {
    uint32_t start = 0;
    uint32_t length = 0;
};

struct SFatRunInfo {
    int64_t distance = -1;
    uint32_t length = 0;
};

class CFatSequencerBase {
public:
    // The run from run->start (its length set) and the extended value that
    // follows it; 0 with length 0 when not valid or start <= 1.
    virtual uint32_t GetRun(SFatRun* run) noexcept = 0;
    virtual ~CFatSequencerBase() = default;
    virtual bool IsValid() noexcept = 0;
};

class CFatParser : public CFatSequencerBase {
public:
    virtual bool GetStats(SFatStats* stats, uint32_t segments) noexcept = 0;
    virtual void GetRunInfo(SFatRunInfo* info, uint64_t index) noexcept = 0;
};

// The entry walks every table reader shares, over `count` entries at
// `table`.
template <class Rules>
struct CTFatTableWalk {
    static uint32_t Entry(const uint8_t* table, uint64_t k) noexcept { return Rules::Extend(Rules::Raw(table, k)); }

    static uint32_t GetRun(const uint8_t* table, uint64_t count, SFatRun* run) noexcept
    {
        const uint32_t start = run->start;
        run->length = 0;
        if (table == nullptr || start <= 1) return 0;
        if (start >= count) return start;
        uint64_t current = start;
        uint32_t length = 1;
        for (;;) {
            const uint32_t next = Entry(table, current);
            if (next == current + 1 && next < count) {
                ++current;
                ++length;
                continue;
            }
            run->length = length;
            return next;
        }
    }

    // With `hopeless`, a segment whose pairs cannot lift the share of
    // sequential and reserved values to 30 % by its end is left at once
    // and *hopeless set: its end would classify as not a FAT, which ends
    // the walk anyway.
    static bool GetStats(const uint8_t* table, uint64_t count, SFatStats* stats, uint32_t segments,
                         bool* hopeless = nullptr) noexcept
    {
        *stats = SFatStats{};
        if (table == nullptr || count <= 1) return false;
        if (segments == 0) segments = 1;
        const uint64_t per = count / segments;
        uint32_t p = Entry(table, 0);
        for (uint32_t s = 0; s < segments; ++s) {
            const uint64_t from = uint64_t(s) * per;
            const uint64_t to = s + 1 == segments ? count : from + per;
            for (uint64_t i = from < 1 ? 1 : from; i < to; ++i) {
                const uint32_t c = Entry(table, i);
                if (p != 0) {
                    if (p < kFatReservedFrom) {
                        stats->sequential += c == p + 1;
                        stats->self += c == p;
                        stats->backward += c < p;
                    } else {
                        ++stats->reserved;
                    }
                }
                p = c;
                if (hopeless != nullptr && (i & 15) == 0 &&
                    (uint64_t(stats->sequential) + stats->reserved + (to - 1 - i)) * 100 < 30 * to) {
                    *hopeless = true;
                    return true;
                }
            }
            if (to > 0) stats->examined = uint32_t(to);
            if (ClassifyFatStats(*stats) == FatStatsVerdict::NotAFat) break;
        }
        return true;
    }

    static void GetRunInfo(const uint8_t* table, uint64_t count, SFatRunInfo* info, uint64_t index) noexcept
    {
        info->distance = -1;
        info->length = 0;
        if (table == nullptr || index + 1 >= count) return;
        const uint32_t first = Entry(table, index);
        info->distance = first <= index ? -1 : int64_t(first) - int64_t(index) - 1;
        uint32_t length = 1;
        uint64_t j = index;
        uint32_t value = first;
        while (j + 1 < count) {
            const uint32_t next = Entry(table, j + 1);
            ++length;
            ++j;
            if (next != value + 1) break;
            value = next;
        }
        info->length = length;
    }
};

template <class Rules, class Base>
class CTFatParser;

// A reader over a piece of a table in memory (not owned).
template <class Rules>
class CTFatParser<Rules, CFatParser> final : public CFatParser {
public:
    CTFatParser(const uint8_t* buffer, uint64_t length) noexcept
        : m_table(buffer), m_count(buffer != nullptr ? Rules::EntriesIn(length) : 0)
    {
        // The reads of the last entry stay inside the buffer by the rule's
        // own entry count (FAT16 needs 2 bytes, FAT32 4).
    }

    uint32_t GetRun(SFatRun* run) noexcept override
    {
        return IsValid() ? CTFatTableWalk<Rules>::GetRun(m_table, m_count, run) : (run->length = 0, 0u);
    }
    bool IsValid() noexcept override { return m_table != nullptr && m_count >= 1; }
    bool GetStats(SFatStats* stats, uint32_t segments) noexcept override
    {
        return CTFatTableWalk<Rules>::GetStats(m_table, m_count, stats, segments);
    }
    void GetRunInfo(SFatRunInfo* info, uint64_t index) noexcept override
    {
        CTFatTableWalk<Rules>::GetRunInfo(m_table, m_count, info, index);
    }
    uint64_t EntryCount() const noexcept { return m_count; }

private:
    const uint8_t* m_table;
    uint64_t m_count;
};

struct SFatDistanceTally {
    int64_t distance;
    uint32_t tally;
};

// The output record of TestFatPiece; its tally list is reused between tests.
struct SFatPieceResult {
    SFatStats stats;
    uint32_t bits = 0;
    uint32_t firstCluster = 0;  // the cluster the buffer's entry 0 describes
    uint32_t tally = 0;
    CADynArray<SFatDistanceTally> tallies;
};

// Tries the 32-, 16- and 12-bit rules over the buffer, keeping the first
// that passes; strict mode splits the statistics into segments (FAT12 4,
// FAT16 2).
bool TestFatPiece(SFatPieceResult* out, const uint8_t* buffer, uint64_t length, bool strict) noexcept;

// True when the quick counts of all three widths refuse the 512 bytes at
// `sector` at once (with the processor's 256-bit vectors; false without
// them): TestFatPiece in strict mode then refuses the sector too.
bool FatSectorQuickRefused(const uint8_t* sector) noexcept;

// The quick count TestFatPiece starts with in each width (bits 12, 16 or
// 32): of the pairs (entry k - 1, entry k), 1 <= k <= pairs, those whose
// first entry is reserved (0xFF0, 0xFFF0 or 0x0FFFFFF0 and above) or whose
// second is the first plus one in the entry's width (the highest value plus
// one being 0). The table holds at least entries 0 to `pairs`.
uint32_t FatQuickLinkedPairs(uint32_t bits, const uint8_t* table, uint32_t pairs) noexcept;
// Tests: whether the counts may use the processor's 256-bit vectors where
// it has them (the default), and whether they do.
void SetFatWideCountsAllowed(bool allowed) noexcept;
bool FatWideCountsInUse() noexcept;
