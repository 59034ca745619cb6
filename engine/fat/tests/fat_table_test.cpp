#include "engine/fat/fat_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/fat/fat_bytes.h"

namespace {

// FAT12 entries packed two to three bytes, as a table holds them.
std::vector<uint8_t> PackFat12(const std::vector<uint32_t>& entries)
{
    std::vector<uint8_t> table((3 * entries.size() + 1) / 2 + 8, 0);
    for (size_t i = 0; i + 1 < entries.size() + 1; i += 2) {
        const uint32_t even = entries[i] & 0xFFF, odd = i + 1 < entries.size() ? entries[i + 1] & 0xFFF : 0;
        table[3 * i / 2] = uint8_t(even);
        table[3 * i / 2 + 1] = uint8_t(even >> 8 | odd << 4);
        table[3 * i / 2 + 2] = uint8_t(odd >> 4);
    }
    return table;
}

// Entries in a width, packed as a table holds them.
std::vector<uint8_t> PackTable(uint32_t bits, const std::vector<uint32_t>& entries)
{
    if (bits == 12) return PackFat12(entries);
    std::vector<uint8_t> table;
    for (uint32_t e : entries)
        for (uint32_t b = 0; b < bits / 8; ++b) table.push_back(uint8_t(e >> (8 * b)));
    return table;
}

// The count one pair at a time, from the entries themselves: the entries'
// width is given by its mask and its lowest reserved value (FAT12 unless
// told).
uint32_t PairByPair(const std::vector<uint32_t>& entries, uint32_t pairs, uint32_t mask = 0xFFF,
                    uint32_t reserved = 0xFF0)
{
    uint32_t hits = 0;
    for (uint32_t k = 1; k <= pairs; ++k) {
        const uint32_t p = entries[k - 1] & mask, c = entries[k] & mask;
        hits += (p >= reserved || c == ((p + 1) & mask)) ? 1 : 0;
    }
    return hits;
}

// The zero test of table pieces and directory sectors reads its first word,
// then 64 bytes at a time, then the tail: a single nonzero byte anywhere
// makes the bytes not zero, in every length around those steps.
TEST(FatBytes, AllZeroSeesEveryByte)
{
    for (uint64_t length : {0u, 1u, 7u, 8u, 9u, 63u, 64u, 65u, 127u, 136u, 512u, 1536u}) {
        std::vector<uint8_t> bytes(length + 1, 0);
        bytes[length] = 1;  // past the end: not looked at
        EXPECT_TRUE(fat_bytes::AllZero(bytes.data(), length)) << length;
        for (uint64_t at = 0; at < length; ++at) {
            bytes[at] = 0x80;
            EXPECT_FALSE(fat_bytes::AllZero(bytes.data(), length)) << length << " at " << at;
            bytes[at] = 0;
        }
    }
}

// The quick count takes eight pairs at once, then four: each of the eight
// places, the pairs left over after the last eight and the last four,
// reserved values from 0xFF0 up (not only the end marks) and successors
// that wrap are counted as one pair at a time counts them.
TEST(Fat12QuickCount, CountsAsPairByPair)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> entries;
        uint32_t pairs;
        uint32_t hits;
    } cases[] = {
        {"free entries", std::vector<uint32_t>(9, 0), 8, 0},
        {"one linked run", {5, 6, 7, 8, 9, 10, 11}, 6, 6},
        {"a successor in the fourth place only", {100, 300, 500, 700, 701, 3}, 4, 1},
        {"a successor in the last pair left over", {100, 300, 500, 700, 900, 1100, 1101}, 6, 1},
        {"0xFF0 to 0xFF7 are reserved too", {0xFF0, 9, 0xFF7, 9, 0xFF3, 9, 0xFEF, 9}, 7, 3},
        {"0xFEF then 0xFF0 follows it", {0xFEF, 0xFF0, 20}, 2, 2},
        {"no pairs", {7, 8}, 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> table = PackFat12(c.entries);
        EXPECT_EQ(FatQuickLinkedPairs(12, table.data(), c.pairs), c.hits) << c.what;
        EXPECT_EQ(PairByPair(c.entries, c.pairs), c.hits) << c.what;
    }
}

// Tables in each width mixing free, successive, reserved, end-mark and
// random entries (successors that wrap too) are counted as one pair at a
// time counts them, for every count of pairs the scanner asks (up to 96)
// and some beyond, with the 256-bit counts and without.
TEST(FatQuickCount, CountsAsPairByPairInEveryWidth)
{
    struct Width {
        uint32_t bits;
        uint32_t reserved;  // the lowest reserved value
    } widths[] = {{12, 0xFF0}, {16, 0xFFF0}, {32, 0x0FFFFFF0}};
    for (const bool wide : {true, false}) {
        SetFatWideCountsAllowed(wide);
        for (const Width& w : widths) {
            const uint32_t mask = w.bits == 32 ? 0x0FFFFFFF : (1u << w.bits) - 1;
            std::mt19937 random(w.bits);
            for (int n = 0; n < 200; ++n) {
                std::vector<uint32_t> entries(301);
                for (uint32_t i = 0; i < entries.size(); ++i) {
                    const uint32_t pick = random() % 5;
                    entries[i] = pick == 0             ? 0
                                 : pick == 1 && i != 0 ? entries[i - 1] + 1
                                 : pick == 2           ? w.reserved + random() % 16
                                 : pick == 3           ? mask
                                                       : uint32_t(random());
                    if (w.bits != 32) entries[i] &= mask;  // FAT32 entries keep their top four bits
                }
                const std::vector<uint8_t> table = PackTable(w.bits, entries);
                for (uint32_t pairs = 0; pairs < entries.size(); pairs += pairs < 100 ? 1 : 37) {
                    ASSERT_EQ(FatQuickLinkedPairs(w.bits, table.data(), pairs),
                              PairByPair(entries, pairs, mask, w.reserved))
                        << w.bits << " bits, table " << n << ", " << pairs << " pairs, wide " << wide;
                }
            }
        }
    }
    SetFatWideCountsAllowed(true);
}

struct PieceVerdict {
    bool piece;
    uint32_t bits, firstCluster, tally, examined, sequential, reserved;
    bool operator==(const PieceVerdict&) const = default;
};

PieceVerdict TestSector(std::vector<uint8_t> sector, bool wide)
{
    sector.resize(512);
    SetFatWideCountsAllowed(wide);
    SFatPieceResult r;
    const bool piece = TestFatPiece(&r, sector.data(), sector.size(), true);
    SetFatWideCountsAllowed(true);
    if (!piece) return PieceVerdict{};
    return PieceVerdict{true, r.bits, r.firstCluster, r.tally, r.stats.examined, r.stats.sequential, r.stats.reserved};
}

// The scanner's sector test refuses most sectors by the three widths'
// quick counts at once (in 256-bit vectors where the processor has them):
// it decides as the test without them does. Each width's table ends in a
// run of successive entries after free ones, so that its quick count holds
// just `linked` pairs: the whole test takes the sector from 8 linked pairs
// of FAT32's and FAT16's first 96 and from 6 of FAT12's first 64, where 30 %
// of the first segment is reached, and refuses it below; noise, noise with
// runs and reserved values planted in it, and sectors of one value are
// decided alike too. The quick refusal the table pretest asks first never
// refuses a sector the whole test takes, nor one at a width's floor.
TEST(FatPieceTest, SectorRefusalDecidesAsTheWholeTest)
{
    if (!FatWideCountsInUse()) GTEST_SKIP() << "no 256-bit vectors on this processor";
    struct Width {
        uint32_t bits, entries, quick, floor, reserved;
    } widths[] = {{32, 128, 96, 8, 0x0FFFFFF0}, {16, 256, 96, 8, 0xFFF0}, {12, 341, 64, 6, 0xFF0}};
    uint32_t refused = 0;
    for (const Width& w : widths) {
        for (uint32_t linked = w.floor - 2; linked <= w.floor + 2; ++linked) {
            for (uint32_t first : {2u, 1000u}) {
                std::vector<uint32_t> entries(w.entries, 0);
                for (uint32_t i = w.quick - linked; i < w.entries; ++i) entries[i] = first + i;
                const std::vector<uint8_t> sector = PackTable(w.bits, entries);
                const PieceVerdict without = TestSector(sector, false);
                EXPECT_EQ(TestSector(sector, true), without) << w.bits << " bits, " << linked << " linked";
                EXPECT_EQ(without.piece, linked >= w.floor) << w.bits << " bits, " << linked << " linked";
                std::vector<uint8_t> padded = sector;
                padded.resize(512);
                if (linked >= w.floor) {
                    EXPECT_FALSE(FatSectorQuickRefused(padded.data())) << w.bits << " bits";
                }
                if (without.piece) {
                    EXPECT_EQ(without.bits, w.bits);
                }
            }
        }
        std::mt19937 random(w.bits);
        const uint32_t mask = w.bits == 32 ? 0xFFFFFFFF : (1u << w.bits) - 1;
        for (int n = 0; n < 300; ++n) {
            std::vector<uint32_t> entries(w.entries);
            for (uint32_t& e : entries) e = uint32_t(random()) & mask;
            const uint32_t runs = n % 12;
            for (uint32_t r = 0; r < runs; ++r) {
                const uint32_t at = random() % w.entries, length = 1 + random() % 24;
                const uint32_t value = random() % 3 == 0 ? w.reserved + random() % 16 : uint32_t(random()) & mask;
                for (uint32_t i = at; i < at + length && i < w.entries; ++i)
                    entries[i] = value == 0 || value >= w.reserved ? value : (value + i - at) & mask;
            }
            const std::vector<uint8_t> sector = PackTable(w.bits, entries);
            const PieceVerdict without = TestSector(sector, false);
            ASSERT_EQ(TestSector(sector, true), without) << w.bits << " bits, sector " << n;
            std::vector<uint8_t> padded = sector;
            padded.resize(512);
            refused += FatSectorQuickRefused(padded.data()) ? 1 : 0;
            if (without.piece) {
                EXPECT_FALSE(FatSectorQuickRefused(padded.data())) << w.bits << " bits, sector " << n;
            }
        }
    }
    for (const uint8_t value : {0x00, 0x01, 0xFF}) {
        const std::vector<uint8_t> sector(512, value);
        EXPECT_EQ(TestSector(sector, true), TestSector(sector, false)) << int(value);
    }
    EXPECT_GT(refused, 0u);  // noise is refused at once
}

}  // namespace
