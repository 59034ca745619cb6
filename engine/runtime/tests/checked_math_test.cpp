#include "engine/runtime/checked_math.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t kMax = INT64_MAX;
constexpr int64_t kMin = INT64_MIN;

// The sums and products a hostile size field leads to: those that fit are
// exact, the others answer false and leave the output as it was.
TEST(CheckedMath, SignedSumsProductsAndDifferences)
{
    const struct {
        char op;
        int64_t a, b;
        bool fits;
        int64_t result;
    } cases[] = {
        {'+', 4096, 1584, true, 5680},
        {'+', kMax, 1584, false, 0},  // an NTFS data size 0x7FFFFFFFFFFFFFFF plus the next file
        {'+', kMax, 0, true, kMax},
        {'+', kMin, -1, false, 0},
        {'+', -5, 3, true, -2},
        {'-', 0, kMin, false, 0},
        {'-', 10, 4, true, 6},
        {'-', kMin, 1, false, 0},
        {'*', int64_t(1) << 28, 65536, true, int64_t(1) << 44},  // the largest FAT32 cluster times 64 KiB
        {'*', int64_t(1) << 40, 1 << 23, false, 0},              // a run of 2^40 clusters of 8 MiB
        {'*', -1, kMin, false, 0},
        {'*', 0, kMax, true, 0},
    };
    for (const auto& c : cases) {
        int64_t out = 77;
        const bool fits = c.op == '+'   ? CheckedAdd(c.a, c.b, &out)
                          : c.op == '-' ? CheckedSub(c.a, c.b, &out)
                                        : CheckedMul(c.a, c.b, &out);
        EXPECT_EQ(fits, c.fits) << c.a << c.op << c.b;
        EXPECT_EQ(out, c.fits ? c.result : 77) << c.a << c.op << c.b;
    }
}

TEST(CheckedMath, UnsignedAndNarrowTypes)
{
    uint64_t wide = 0;
    EXPECT_FALSE(CheckedAdd<uint64_t>(UINT64_MAX, 1, &wide));
    EXPECT_TRUE(CheckedMul<uint64_t>(uint64_t(1) << 32, uint64_t(1) << 31, &wide));
    EXPECT_EQ(wide, uint64_t(1) << 63);
    EXPECT_FALSE(CheckedSub<uint64_t>(0, 1, &wide));
    uint32_t narrow = 0;
    EXPECT_FALSE(CheckedMul<uint32_t>(65536, 65536, &narrow));
    EXPECT_TRUE(CheckedAdd<uint32_t>(0xFFFFFFF0u, 0xF, &narrow));
    EXPECT_EQ(narrow, 0xFFFFFFFFu);
}

TEST(CheckedMath, SaturatingSumsStopAtTheLimit)
{
    EXPECT_EQ(SaturatingAdd<int64_t>(kMax, 1584), kMax);
    EXPECT_EQ(SaturatingAdd<int64_t>(kMin, -1), kMin);
    EXPECT_EQ(SaturatingAdd<int64_t>(100, -30), 70);
    EXPECT_EQ(SaturatingAdd<uint64_t>(UINT64_MAX - 1, 5), UINT64_MAX);
    static_assert(SaturatingAdd<int64_t>(1, 2) == 3);
}

}  // namespace
