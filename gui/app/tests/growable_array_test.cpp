/*
 * Pins the capacity rules of a growable array of bytes along with what appending, erasing and
 * resizing do to its contents. Exact capacities are expected, so a new growth rule fails here even
 * if the elements stay right. Calls that may need memory return a bool, and the tests assert it
 * before they read what the call should have made.
 */
#include "gui/app/growable_array.h"

#include <gtest/gtest.h>

namespace {

TEST(GrowableArray, ConstructionSizesAndZeroes)
{
    CGrowableArray<uint8_t> empty;
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.capacity(), 4);
    CGrowableArray<uint8_t> sized(10, 3);  // a capacity below the size becomes the size
    EXPECT_EQ(sized.size(), 10);
    EXPECT_EQ(sized.capacity(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sized.at(i), 0);
}

TEST(GrowableArray, GrowthStepsFollowTheRequestedSize)
{
    CGrowableArray<uint8_t> full(100, 100);
    ASSERT_EQ(full.spare(), 0);
    ASSERT_TRUE(full.append(7));
    EXPECT_EQ(full.size(), 101);
    EXPECT_EQ(full.capacity(), 113);  // 101 + 101 / 8
    EXPECT_EQ(full.at(100), 7);

    CGrowableArray<uint8_t> big;
    // The extra room is an eighth of the request: 8000 + 1000.
    ASSERT_TRUE(big.reserve(8000));
    EXPECT_EQ(big.capacity(), 9000);
    ASSERT_TRUE(big.reserve(16000));
    EXPECT_EQ(big.capacity(), 17024);  // the step stops at 1024
    ASSERT_TRUE(big.reserve(100));     // far too much room: shrinks to 100 + 12
    EXPECT_EQ(big.capacity(), 112);
    // A fixed step replaces the eighth: 200 + 50.
    big.setGrowStep(50);
    ASSERT_TRUE(big.reserve(200));
    EXPECT_EQ(big.capacity(), 250);
    EXPECT_FALSE(big.reserve(INT64_MAX / 2));  // does not fit: nothing changes
    EXPECT_EQ(big.capacity(), 250);
}

TEST(GrowableArray, ResizeAndEraseMoveTheTail)
{
    CGrowableArray<uint8_t> bytes;
    for (uint8_t i = 0; i < 10; ++i) ASSERT_TRUE(bytes.append(i));
    // The end is exclusive, so 2, 3 and 4 go.
    bytes.erase(2, 5);
    ASSERT_EQ(bytes.size(), 7);
    const uint8_t expected[] = {0, 1, 5, 6, 7, 8, 9};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes.at(i), expected[i]);
    bytes.erase(0);  // one element
    EXPECT_EQ(bytes.at(0), 1);
    bytes.erase(4, 99);  // the end is kept within the size
    EXPECT_EQ(bytes.size(), 4);
    ASSERT_TRUE(bytes.resize(8, false));
    EXPECT_EQ(bytes.at(7), 0);
    ASSERT_TRUE(bytes.resize(0, true));
    EXPECT_EQ(bytes.size(), 0);
    // Emptying ends at a new array's capacity, not 0.
    EXPECT_EQ(bytes.capacity(), 4);

    CGrowableArray<uint8_t> copy(bytes);
    EXPECT_EQ(copy.size(), 0);
    ASSERT_TRUE(bytes.append(3));
    CGrowableArray<uint8_t> copied(bytes);
    EXPECT_EQ(copied.capacity(), 1);  // exactly the size
    EXPECT_EQ(copied.at(0), 3);
}

}  // namespace
