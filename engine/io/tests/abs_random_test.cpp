#include "engine/io/abs_random.h"

#include <gtest/gtest.h>

namespace {

TEST(LayerRandom, LinearCongruentialSteps)
{
    uint32_t seed = 0;
    EXPECT_EQ(NextRandom15(&seed), 38u);  // 2531011 >> 16
    EXPECT_EQ(seed, 2531011u);
    EXPECT_EQ(NextRandom15(&seed), 7719u);
    seed = 0xFFFFFFFF;  // the multiplication wraps at 32 bits
    EXPECT_EQ(NextRandom15(&seed), ((0xFFFFFFFFu * 214013u + 2531011u) >> 16) & 0x7FFF);

    uint32_t one = 12345;
    uint32_t three = 12345;
    const uint32_t a = NextRandom15(&one);
    const uint32_t b = NextRandom15(&one);
    const uint32_t c = NextRandom15(&one);
    EXPECT_EQ(NextRandom32(&three), (((a << 8) ^ b) << 9) ^ c);
    EXPECT_EQ(three, one);
}

}  // namespace
