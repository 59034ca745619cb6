#include "engine/fat/fat_table.h"

#include <atomic>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QM_FAT_WIDE_COUNTS 1
#endif

#include "engine/fat/fat_bytes.h"

namespace {

// The piece the table scanner tests at each sector.
constexpr uint64_t kFatPieceSector = 512;
// The bytes of one entry of FAT32 and FAT16, and of four FAT12 entries (the
// entries a 64-bit load's quarter counts).
constexpr uint32_t kFat32EntryBytes = 4;
constexpr uint32_t kFat16EntryBytes = 2;
constexpr uint32_t kFat12QuadBytes = 6;

bool PassesStats(const SFatStats& s) noexcept
{
    if (s.examined == 0) return false;
    if ((uint64_t(s.sequential) + s.reserved) * 100 / s.examined < 30) return false;
    if (s.sequential == 0 || s.reserved >= s.examined) return false;
    if (uint64_t(s.sequential) * 100 / (s.examined - s.reserved) < 20) return false;
    return uint64_t(s.self) * 100 / s.sequential <= 5 && uint64_t(s.backward) * 100 / s.sequential <= 50;
}

#if defined(__SSE2__)
// The sum of a vector's four 32-bit lanes: the quick counts' total.
inline uint32_t SumLanes32(__m128i v) noexcept
{
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
    return uint32_t(_mm_cvtsi128_si32(v));
}
#endif

// The quick counts below in 256-bit vectors, for processors that have
// them (the table scanner's pretest runs them over every sector of a scan):
// twice the pairs a step of the 128-bit forms, counted the same way. Each
// returns the pairs it counted in `hits` and the next k; the caller counts
// the pairs left one at a time.
#if QM_FAT_WIDE_COUNTS
__attribute__((target("avx2"))) uint32_t HorizontalSum32(__m256i v) noexcept
{
    return SumLanes32(_mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

// One step of each width's count: a 32-bit lane (FAT32) or a 16-bit lane
// (FAT16, FAT12) of all ones for each pair counted. Eight FAT32 pairs from
// `at`.
__attribute__((target("avx2"), always_inline)) inline __m256i WidePairs32(const uint8_t* at) noexcept
{
    const __m256i low28 = _mm256_set1_epi32(0x0FFFFFFF), ones = _mm256_set1_epi32(1);
    const __m256i reserved = _mm256_set1_epi32(0x0FFFFFF0);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kFat32EntryBytes));
    const __m256i successor = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_sub_epi32(c, p), low28), ones);
    return _mm256_or_si256(successor, _mm256_cmpeq_epi32(_mm256_and_si256(p, reserved), reserved));
}

// Sixteen FAT16 pairs from `at`.
__attribute__((target("avx2"), always_inline)) inline __m256i WidePairs16(const uint8_t* at) noexcept
{
    const __m256i ones = _mm256_set1_epi16(1), reserved = _mm256_set1_epi16(int16_t(0xFFF0));
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + kFat16EntryBytes));
    const __m256i successor = _mm256_cmpeq_epi16(c, _mm256_add_epi16(p, ones));
    return _mm256_or_si256(successor, _mm256_cmpeq_epi16(_mm256_and_si256(p, reserved), reserved));
}

// Sixteen FAT12 pairs from `at`: the vector's four quarters take the eight
// bytes from at, at + 6, at + 12 and at + 18, each holding four entries
// and the next, spread to 16-bit lanes as the 128-bit form does.
__attribute__((target("avx2"), always_inline)) inline __m256i WidePairs12(const uint8_t* at) noexcept
{
    const __m256i lane0 = _mm256_set1_epi64x(0xFFF), lane1 = _mm256_set1_epi64x(0xFFF0000);
    const __m256i lane2 = _mm256_set1_epi64x(0xFFF00000000), lane3 = _mm256_set1_epi64x(0x0FFF000000000000);
    const __m256i low12 = _mm256_set1_epi16(0x0FFF), ones = _mm256_set1_epi16(1);
    const __m256i reserved = _mm256_set1_epi16(0x0FF0);
    auto eight = [](const uint8_t* from) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from)); };
    const __m256i v =
        _mm256_setr_m128i(_mm_unpacklo_epi64(eight(at), eight(at + kFat12QuadBytes)),
                          _mm_unpacklo_epi64(eight(at + 2 * kFat12QuadBytes), eight(at + 3 * kFat12QuadBytes)));
    const __m256i p =
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(v, lane0), _mm256_and_si256(_mm256_slli_epi64(v, 4), lane1)),
                        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi64(v, 8), lane2),
                                        _mm256_and_si256(_mm256_slli_epi64(v, 12), lane3)));
    const __m256i c = _mm256_or_si256(_mm256_srli_epi64(p, 16), _mm256_and_si256(v, lane3));
    const __m256i successor = _mm256_cmpeq_epi16(c, _mm256_and_si256(_mm256_add_epi16(p, ones), low12));
    return _mm256_or_si256(successor, _mm256_cmpeq_epi16(_mm256_and_si256(p, reserved), reserved));
}

// The sum of the 16-bit lanes of FAT16 and FAT12 counts; a lane counts at
// most one pair in sixteen of the at most 65535 asked.
__attribute__((target("avx2"))) uint32_t HorizontalSum16(__m256i v) noexcept
{
    return HorizontalSum32(_mm256_madd_epi16(v, _mm256_set1_epi16(1)));
}

// `steps` steps of one width's count from `table`: 32-bit lanes for FAT32,
// 16-bit lanes for FAT16 and FAT12.
template <uint32_t kBits>
constexpr uint32_t kWidePairsPerStep = kBits == 32 ? 8 : 16;
template <uint32_t kBits>
__attribute__((target("avx2"), always_inline)) inline __m256i WideSteps(const uint8_t* table, uint32_t steps) noexcept
{
    __m256i counts = _mm256_setzero_si256();
#pragma GCC unroll 12
    for (uint32_t step = 0; step < steps; ++step) {
        if constexpr (kBits == 32)
            counts = _mm256_sub_epi32(counts, WidePairs32(table + 32 * size_t(step)));
        else if constexpr (kBits == 16)
            counts = _mm256_sub_epi16(counts, WidePairs16(table + 32 * size_t(step)));
        else
            counts = _mm256_sub_epi16(counts, WidePairs12(table + 24 * size_t(step)));
    }
    return counts;
}

template <uint32_t kBits>
__attribute__((target("avx2"))) uint32_t WideCount(const uint8_t* table, uint32_t pairs, uint32_t* hits) noexcept
{
    const uint32_t steps = pairs / kWidePairsPerStep<kBits>;
    const __m256i counts = WideSteps<kBits>(table, steps);
    *hits = kBits == 32 ? HorizontalSum32(counts) : HorizontalSum16(counts);
    return kWidePairsPerStep<kBits> * steps + 1;
}
#endif

// Whether the 256-bit counts run: the processor has them and no test has
// switched them off.
std::atomic<bool>& WideCountsAllowed() noexcept
{
    static std::atomic<bool> allowed{true};
    return allowed;
}

bool UseWideCounts(uint32_t pairs) noexcept
{
#if QM_FAT_WIDE_COUNTS
    static const bool supported = __builtin_cpu_supports("avx2") != 0;
    return supported && pairs >= 16 && pairs <= 65535 && WideCountsAllowed().load(std::memory_order_relaxed);
#else
    (void)pairs;
    return false;
#endif
}

// At least as many as the pairs (entry k - 1, entry k), 1 <= k <= pairs,
// that count as sequential or reserved in the table statistics (the first
// entry reserved, or not free and followed by its successor): a pair whose
// first entry is reserved, or whose second is the first plus one in the
// entry's width, is counted. Whole words are compared without branches, so
// that the compiler counts several pairs at once; FAT12 entries go two per
// three bytes.
uint32_t LinkedPairsAtMost(CRFat32Rules, const uint8_t* table, uint32_t pairs) noexcept
{
    uint32_t hits = 0;
    uint32_t k = 1;
#if QM_FAT_WIDE_COUNTS
    if (UseWideCounts(pairs)) k = WideCount<32>(table, pairs, &hits);
#endif
#if defined(__SSE2__)
    if (k == 1) {
        // Four pairs a vector, two vectors a step: the entries and the entries
        // after them are two loads four bytes apart, and an entry follows its
        // predecessor when their difference is 1 in the low 28 bits.
        const __m128i low28 = _mm_set1_epi32(0x0FFFFFFF), ones = _mm_set1_epi32(1);
        const __m128i reserved = _mm_set1_epi32(0x0FFFFFF0);
        auto count = [&](const uint8_t* at) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + kFat32EntryBytes));
            const __m128i successor = _mm_cmpeq_epi32(_mm_and_si128(_mm_sub_epi32(c, p), low28), ones);
            return _mm_or_si128(successor, _mm_cmpeq_epi32(_mm_and_si128(p, reserved), reserved));
        };
        __m128i counts = _mm_setzero_si128();
        const uint8_t* at = table;
        for (const uint8_t* end = table + 4 * size_t(pairs / 8 * 8); at != end; at += 32)
            counts = _mm_sub_epi32(_mm_sub_epi32(counts, count(at)), count(at + 16));
        if (pairs % 8 >= 4) {
            counts = _mm_sub_epi32(counts, count(at));
            at += 4 * kFat32EntryBytes;
        }
        k = uint32_t((at - table) / 4) + 1;
        hits = SumLanes32(counts);
    }
#endif
    for (; k <= pairs; ++k) {
        uint32_t p, c;
        std::memcpy(&p, table + 4 * (k - 1), 4);
        std::memcpy(&c, table + 4 * k, 4);
        hits += uint32_t((p & 0x0FFFFFF0) == 0x0FFFFFF0) | uint32_t(((c ^ (p + 1)) & 0x0FFFFFFF) == 0);
    }
    return hits;
}

uint32_t LinkedPairsAtMost(CRFat16Rules, const uint8_t* table, uint32_t pairs) noexcept
{
    uint32_t wide = 0, k = 1;
#if QM_FAT_WIDE_COUNTS
    if (UseWideCounts(pairs)) k = WideCount<16>(table, pairs, &wide);
#endif
    uint16_t hits = 0;  // at most 65535 pairs are asked
    for (; k <= pairs; ++k) {
        uint16_t p, c;
        std::memcpy(&p, table + 2 * (k - 1), 2);
        std::memcpy(&c, table + 2 * k, 2);
        hits = uint16_t(hits + (uint16_t((p & 0xFFF0) == 0xFFF0) | uint16_t(c == uint16_t(p + 1))));
    }
    return wide + hits;
}

uint32_t LinkedPairsAtMost(CRFat12Rules, const uint8_t* table, uint32_t pairs) noexcept
{
    // Four pairs at a time: the eight bytes from byte 6m hold entries 4m to
    // 4m + 4, the last in its last byte and a half, so nothing past the
    // pairs asked is read. Each entry is spread to a 16-bit lane, where
    // adding one cannot carry into the next lane, and a lane of a value under
    // 0x1000 is zero when adding 0x0FFF leaves its bit 12 clear.
    constexpr uint64_t kLow12 = 0x0FFF0FFF0FFF0FFFull, kOnes = 0x0001000100010001ull;
    constexpr uint64_t kBit12 = 0x1000100010001000ull, kReserved = 0x0FF00FF00FF00FF0ull;
    auto spread = [](uint64_t v) {
        return (v & 0xFFF) | (v >> 12 & 0xFFF) << 16 | (v >> 24 & 0xFFF) << 32 | (v >> 36 & 0xFFF) << 48;
    };
    uint32_t hits = 0;
    uint32_t k = 1;
#if QM_FAT_WIDE_COUNTS
    if (UseWideCounts(pairs)) k = WideCount<12>(table, pairs, &hits);
#endif
#if defined(__SSE2__)
    // Eight pairs at a time, the same way: the two halves of a vector take
    // the eight bytes from byte 12m and from byte 12m + 6, and each entry is
    // moved to its 16-bit lane by a shift of 4 bits per place.
    if (k == 1 && pairs >= 8 && pairs <= 65535) {
        const __m128i lane0 = _mm_set1_epi64x(0xFFF), lane1 = _mm_set1_epi64x(0xFFF0000);
        const __m128i lane2 = _mm_set1_epi64x(0xFFF00000000), lane3 = _mm_set1_epi64x(0x0FFF000000000000);
        const __m128i low12 = _mm_set1_epi16(0x0FFF), ones = _mm_set1_epi16(1), reserved = _mm_set1_epi16(0x0FF0);
        __m128i counts = _mm_setzero_si128();
        for (; k + 7 <= pairs; k += 8) {
            const uint8_t* at = table + 3 * (k - 1) / 2;
            const __m128i v =
                _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + kFat12QuadBytes)));
            const __m128i p = _mm_or_si128(
                _mm_or_si128(_mm_and_si128(v, lane0), _mm_and_si128(_mm_slli_epi64(v, 4), lane1)),
                _mm_or_si128(_mm_and_si128(_mm_slli_epi64(v, 8), lane2), _mm_and_si128(_mm_slli_epi64(v, 12), lane3)));
            // The entry after each: the next lane's, the last one's already
            // in place in the bytes read.
            const __m128i c = _mm_or_si128(_mm_srli_epi64(p, 16), _mm_and_si128(v, lane3));
            const __m128i successor = _mm_cmpeq_epi16(c, _mm_and_si128(_mm_add_epi16(p, ones), low12));
            const __m128i isReserved = _mm_cmpeq_epi16(_mm_and_si128(p, reserved), reserved);
            counts = _mm_sub_epi16(counts, _mm_or_si128(successor, isReserved));
        }
        // Each lane counts at most one pair in eight: the lanes are summed
        // in 32 bits.
        hits = SumLanes32(_mm_madd_epi16(counts, ones));
    }
#endif
    for (; k + 3 <= pairs; k += 4) {
        uint64_t entries;
        std::memcpy(&entries, table + 3 * (k - 1) / 2, 8);
        if constexpr (std::endian::native == std::endian::big) entries = __builtin_bswap64(entries);
        const uint64_t p = spread(entries), c = p >> 16 | (entries >> 48 & 0xFFF) << 48;
        const uint64_t successor = ~((c ^ ((p + kOnes) & kLow12)) + kLow12) & kBit12;
        const uint64_t reserved = ~(((p & kReserved) ^ kReserved) + kLow12) & kBit12;
        // The four lane bits summed into the top lane.
        hits += uint32_t(((successor | reserved) >> 12) * kOnes >> 48);
    }
    for (; k <= pairs; ++k) {
        const uint32_t p = CRFat12Rules::Raw(table, k - 1), c = CRFat12Rules::Raw(table, k);
        hits += uint32_t((p & 0xFF0) == 0xFF0) | uint32_t(c == ((p + 1) & 0xFFF));
    }
    return hits;
}

// The pairs the quick count looks at: about 70 % of a sector's first
// segment in each width, the fewest that can show a share under 30 %.
template <class Rules>
constexpr uint32_t kQuickPairs = Rules::kBits == 12 ? 64 : 96;

// The statistics' segments: strict mode splits them (FAT12 4, FAT16 2).
template <class Rules>
constexpr uint32_t kStrictSegments = Rules::kBits == 12   ? 4
                                     : Rules::kBits == 16 ? 2
                                                          : 1;

// The entries of the walk's first segment over `entries`.
template <class Rules>
constexpr uint64_t FirstSegment(uint64_t entries, bool strict) noexcept
{
    return strict ? entries / kStrictSegments<Rules> : entries;
}

// The walk ends at its first segment, refusing the piece, when the
// sequential and reserved pairs there stay under 30 % of it. The quick count
// of the first `quick` pairs found `linked`, and takes the pairs after them
// as such: whether that shows the walk's refusal ahead.
constexpr bool QuickCountRefuses(uint64_t first, uint32_t quick, uint32_t linked) noexcept
{
    return (uint64_t(linked) + (first - 1 - quick)) * 100 < 30 * first;
}

// The fewest linked pairs of a sector's quick count that the strict test
// does not refuse in the width.
template <class Rules>
constexpr uint32_t SectorLinkedFloor() noexcept
{
    constexpr uint64_t first = FirstSegment<Rules>(Rules::EntriesIn(kFatPieceSector), true);
    static_assert(first - 1 >= kQuickPairs<Rules>);
    uint32_t linked = 0;
    while (QuickCountRefuses(first, kQuickPairs<Rules>, linked)) ++linked;
    return linked;
}

#if QM_FAT_WIDE_COUNTS
// Whether a sector's quick counts refuse it in all three widths, in one
// pass over its first bytes: the FAT16 steps read the bytes of the first
// FAT32 steps, and one sum ends all three counts.
__attribute__((target("avx2"))) bool WideSectorRefused(const uint8_t* sector) noexcept
{
    static_assert(kQuickPairs<CRFat32Rules> % kWidePairsPerStep<32> == 0 &&
                  kQuickPairs<CRFat16Rules> % kWidePairsPerStep<16> == 0 &&
                  kQuickPairs<CRFat12Rules> % kWidePairsPerStep<12> == 0);
    const __m256i counts32 = WideSteps<32>(sector, kQuickPairs<CRFat32Rules> / kWidePairsPerStep<32>);
    const __m256i counts16 = WideSteps<16>(sector, kQuickPairs<CRFat16Rules> / kWidePairsPerStep<16>);
    const __m256i counts12 = WideSteps<12>(sector, kQuickPairs<CRFat12Rules> / kWidePairsPerStep<12>);
    // Lanes 0-3 and 4-7 of each half: FAT32's pairs summed, FAT16's and
    // FAT12's in 32 bits, each then summed over its half.
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i sums =
        _mm256_hadd_epi32(_mm256_hadd_epi32(counts32, _mm256_madd_epi16(counts16, ones)),
                          _mm256_hadd_epi32(_mm256_madd_epi16(counts12, ones), _mm256_setzero_si256()));
    const __m128i total = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return uint32_t(_mm_extract_epi32(total, 0)) < SectorLinkedFloor<CRFat32Rules>() &&
           uint32_t(_mm_extract_epi32(total, 1)) < SectorLinkedFloor<CRFat16Rules>() &&
           uint32_t(_mm_extract_epi32(total, 2)) < SectorLinkedFloor<CRFat12Rules>();
}
#endif

template <class Rules>
bool TestWidth(SFatPieceResult* out, const uint8_t* buffer, uint64_t length, bool strict) noexcept
{
    CTFatParser<Rules, CFatParser> parser(buffer, length);
    if (!parser.IsValid()) return false;
    const uint32_t segments = strict ? kStrictSegments<Rules> : 1;
    // A quick count over the first pairs shows the walk's refusal ahead for
    // most raw sectors.
    const uint64_t first = FirstSegment<Rules>(parser.EntryCount(), strict);
    if (first > 1) {
        const uint32_t quick = first - 1 < kQuickPairs<Rules> ? uint32_t(first - 1) : kQuickPairs<Rules>;
        // A sector's count (the scanner's) as a loop of known length.
        const uint32_t linked = quick == kQuickPairs<Rules> ? LinkedPairsAtMost(Rules(), buffer, kQuickPairs<Rules>)
                                                            : LinkedPairsAtMost(Rules(), buffer, quick);
        if (QuickCountRefuses(first, quick, linked)) return false;
    }
    SFatStats stats;
    bool hopeless = false;
    if (!CTFatTableWalk<Rules>::GetStats(buffer, parser.EntryCount(), &stats, segments, &hopeless) || hopeless ||
        !PassesStats(stats))
        return false;
    out->tallies.RemoveAll();
    uint64_t index = 0;
    for (;;) {
        SFatRunInfo info;
        parser.GetRunInfo(&info, index);
        if (info.length == 0) break;
        if (info.length > 1 && info.distance != -1) {
            bool found = false;
            for (SFatDistanceTally& t : out->tallies)
                if (t.distance == info.distance) {
                    t.tally += info.length;
                    found = true;
                    break;
                }
            if (!found && !out->tallies.Append(SFatDistanceTally{info.distance, info.length})) return false;
        }
        index += info.length;
    }
    const SFatDistanceTally* best = nullptr;
    for (const SFatDistanceTally& t : out->tallies)
        if (best == nullptr || t.tally >= best->tally) best = &t;
    if (best == nullptr || uint64_t(best->tally) * 100 / stats.sequential <= 49 || best->distance > UINT32_MAX)
        return false;
    out->stats = stats;
    out->bits = Rules::kBits;
    out->firstCluster = uint32_t(best->distance);
    out->tally = best->tally;
    return true;
}

}  // namespace

uint32_t FatQuickLinkedPairs(uint32_t bits, const uint8_t* table, uint32_t pairs) noexcept
{
    if (bits == 12) return LinkedPairsAtMost(CRFat12Rules(), table, pairs);
    if (bits == 16) return LinkedPairsAtMost(CRFat16Rules(), table, pairs);
    return LinkedPairsAtMost(CRFat32Rules(), table, pairs);
}

void SetFatWideCountsAllowed(bool allowed) noexcept { WideCountsAllowed().store(allowed, std::memory_order_relaxed); }

bool FatWideCountsInUse() noexcept { return UseWideCounts(16); }

FatStatsVerdict ClassifyFatStats(const SFatStats& s) noexcept
{
    if (s.examined == 0) return FatStatsVerdict::Undecided;
    if ((uint64_t(s.sequential) + s.reserved) * 100 / s.examined < 30) return FatStatsVerdict::NotAFat;
    if (s.sequential == 0) return FatStatsVerdict::Undecided;
    return PassesStats(s) ? FatStatsVerdict::Fat : FatStatsVerdict::NotAFat;
}

bool FatSectorQuickRefused(const uint8_t* sector) noexcept
{
#if QM_FAT_WIDE_COUNTS
    return UseWideCounts(kQuickPairs<CRFat12Rules>) && WideSectorRefused(sector);
#else
    (void)sector;
    return false;
#endif
}

bool TestFatPiece(SFatPieceResult* out, const uint8_t* buffer, uint64_t length, bool strict) noexcept
{
    if (out == nullptr || buffer == nullptr) return false;
    // A run of zeros (free entries) is no FAT piece in any width: nothing
    // sequential, nothing reserved.
    if (fat_bytes::AllZero(buffer, length)) return false;
    // A sector of the scan (strict, the scanner's test).
    if (strict && length == kFatPieceSector && FatSectorQuickRefused(buffer)) return false;
    return TestWidth<CRFat32Rules>(out, buffer, length, strict) ||
           TestWidth<CRFat16Rules>(out, buffer, length, strict) || TestWidth<CRFat12Rules>(out, buffer, length, strict);
}
