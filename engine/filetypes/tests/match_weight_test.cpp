#include "engine/filetypes/match_weight.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct PatternCase {
    std::vector<uint8_t> bytes;
    MatchWeight weight;
};

TEST(MatchWeight, PatternWeightsOfKnownSignatures)
{
    const PatternCase cases[] = {
        {{0x50, 0x4B, 0x03, 0x04}, 0x1893},  // 147 * 2^24
        {{0x1F, 0x8B, 0x08}, 0x10C8},        // 200 * 2^16
        {{0x11}, 0x018A},
        {{0x12}, 0x0196},
        {{0x13}, 0x01A2},
        {{0x14}, 0x0195},
        {{}, kNeutralWeight},
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(PatternWeight(c.bytes.data(), uint32_t(c.bytes.size())), c.weight) << c.bytes.size();
}

TEST(MatchWeight, MultiplyKeepsEightBitsAndHoldsTheExponent)
{
    EXPECT_EQ(MultiplyWeight(0x0001, 255), 0x00FF);
    EXPECT_EQ(MultiplyWeight(0x0001, 256), 0x0180);     // 256 = 128 * 2^1
    EXPECT_EQ(MultiplyWeight(0xFEFF, 0xFFFF), 0xFFFE);  // 254 * 2^271 held at 2^255
    EXPECT_EQ(WeightProduct(0x0102, 0x0303), 0x0406);   // 2*2 * 3*2^3 = 6 * 2^4
    EXPECT_EQ(WeightProduct(0xF001, 0x2001), 0xFF01);
    EXPECT_EQ(AddWeightExponent(0xFA01, 14), 0xFF01);
}

TEST(MatchWeight, ComparisonShiftsTheSmallerExponent)
{
    struct Case {
        MatchWeight a, b;
        bool greater;
    } cases[] = {
        {0x0102, 0x0101, true},  {0x0101, 0x0102, false}, {0x0101, 0x0002, false},  // equal values
        {0x0002, 0x0101, false}, {0x1901, 0x1980, false}, {0x1A01, 0x1980, false},  // 2^26 vs 1.0*2^32... shifted
        {0x1A01, 0x1901, true},  {0x0F01, 0x00FF, true},  {0x0801, 0x00FF, true},
        {0x0901, 0x00FF, true},  {0x1001, 0x00FF, true},  {0x00FF, 0x0801, false},
    };
    for (const Case& c : cases) EXPECT_EQ(WeightGreater(c.a, c.b), c.greater) << std::hex << c.a << " " << c.b;
}

TEST(MatchWeight, DivisionLowersByTheWidth)
{
    EXPECT_EQ(DivideWeight(0x1893, 1), 0x1893);
    EXPECT_EQ(DivideWeight(0x1880, 2), 0x1780);
    EXPECT_EQ(DivideWeight(0x1880, 256), 0x1080);
    EXPECT_TRUE(WeightGreater(0x1893, DivideWeight(0x1893, 100)));
    EXPECT_EQ(DivideWeight(0x0001, 1000), kNeutralWeight);
}

}  // namespace
