#include "engine/drives/wipe_patterns.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<uint8_t> PassBytes(uint32_t method, uint32_t pass, uint32_t length, uint64_t skip = 0)
{
    WipeState state;
    InitWipeWithSeed(&state, method, 0x12345678);
    for (uint32_t p = 0; p < pass; ++p) NextWipePass(&state);
    std::vector<uint8_t> skipped(skip);
    if (skip != 0) {
        EXPECT_TRUE(FillWipeBuffer(&state, skipped.data(), uint32_t(skip)));
    }
    std::vector<uint8_t> out(length, 0xEE);
    EXPECT_TRUE(FillWipeBuffer(&state, out.data(), length));
    return out;
}

TEST(WipePatterns, PassCountsFollowTheMethods)
{
    struct Case {
        uint32_t method;
        uint32_t passes;
        bool known;
    } cases[] = {{0, 1, true}, {1, 1, true},  {2, 3, true},  {3, 7, true},
                 {4, 7, true}, {5, 35, true}, {6, 1, false}, {0xFFFFFFFF, 1, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(WipePassCount(c.method), c.passes) << c.method;
        EXPECT_EQ(IsKnownWipeMethod(c.method), c.known) << c.method;
    }
}

TEST(WipePatterns, FixedPassesFillTheirBytes)
{
    struct Case {
        uint32_t method;
        uint32_t pass;
        std::vector<uint8_t> expected;
    } cases[] = {
        {0, 0, {0, 0, 0, 0, 0}},
        {3, 0, {0x35, 0x35, 0x35, 0x35, 0x35}},
        {3, 5, {0x53, 0x53, 0x53, 0x53, 0x53}},
        {4, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {5, 4, {0x55, 0x55, 0x55, 0x55, 0x55}},
        {5, 5, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA}},
        {5, 6, {0x92, 0x49, 0x24, 0x92, 0x49}},
        {5, 9, {0, 0, 0, 0, 0}},
        {5, 10, {0x11, 0x11, 0x11, 0x11, 0x11}},
        {5, 24, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {5, 27, {0x24, 0x92, 0x49, 0x24, 0x92}},
        {5, 28, {0x6D, 0xB6, 0xDB, 0x6D, 0xB6}},
        {5, 30, {0xDB, 0x6D, 0xB6, 0xDB, 0x6D}},
    };
    for (const Case& c : cases) EXPECT_EQ(PassBytes(c.method, c.pass, 5), c.expected) << c.method << " pass " << c.pass;
}

TEST(WipePatterns, TriplePatternsKeepTheirPhaseAcrossBuffers)
{
    // A second buffer of the pass starts where the position left the
    // pattern, and a long buffer repeats it without a seam.
    EXPECT_EQ(PassBytes(5, 28, 4, 1), (std::vector<uint8_t>{0xB6, 0xDB, 0x6D, 0xB6}));
    const std::vector<uint8_t> whole = PassBytes(5, 7, 1000);
    const uint8_t period[3] = {0x49, 0x24, 0x92};
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], period[i % 3]) << i;
}

TEST(WipePatterns, RandomPassesFollowTheGenerator)
{
    WipeState state;
    InitWipeWithSeed(&state, 1, 7);
    uint8_t bytes[6];
    ASSERT_TRUE(FillWipeBuffer(&state, bytes, sizeof bytes));
    // The word is the seed before it advances; the 2-byte tail takes the
    // low bytes of the next value, which advances the seed a second time.
    const uint32_t second = 7u * 1664525u + 1013904223u;
    const uint8_t expected[6] = {7, 0, 0, 0, uint8_t(second), uint8_t(second >> 8)};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), std::vector<uint8_t>(expected, expected + 6));
    EXPECT_EQ(state.seed, second * 1664525u + 1013904223u);
    EXPECT_EQ(state.position, 6u);
}

TEST(WipePatterns, MethodTwoComplementsItsFirstPass)
{
    WipeState state;
    InitWipe(&state, 2);
    std::vector<uint8_t> passes[3];
    for (uint32_t pass = 0; pass < 3; ++pass) {
        passes[pass].resize(4096);
        ASSERT_TRUE(FillWipeBuffer(&state, passes[pass].data(), 4096));
        NextWipePass(&state);
    }
    for (size_t i = 0; i < 4096; ++i) ASSERT_EQ(passes[1][i], uint8_t(~passes[0][i])) << i;
    EXPECT_NE(passes[2], passes[0]);
    // Past the last pass nothing is filled.
    uint8_t byte = 0;
    EXPECT_FALSE(FillWipeBuffer(&state, &byte, 1));
}

TEST(WipePatterns, UnknownMethodsAndMissingBuffersFail)
{
    WipeState state;
    InitWipe(&state, 9);
    uint8_t bytes[8] = {};
    EXPECT_FALSE(FillWipeBuffer(&state, bytes, sizeof bytes));
    EXPECT_TRUE(FillWipeBuffer(&state, bytes, 0));
    InitWipe(&state, 0);
    EXPECT_FALSE(FillWipeBuffer(&state, nullptr, 8));
    EXPECT_TRUE(FillWipeBuffer(&state, nullptr, 0));
}

}  // namespace
