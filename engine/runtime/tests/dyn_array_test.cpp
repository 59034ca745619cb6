/*
 * Runs CADynArray and UpperBoundU32 through tables of small cases, on a heap that counts blocks
 * and can be told to fail. In the array tests a row gives a starting state and arguments; the loop
 * builds a fresh array, applies one operation and compares contents and often capacity. The heap's
 * counters are static, so the fixture resets them before a test and checks afterwards that no
 * block is left. The growth rule and the search are called directly, with no array and no fixture.
 */
#include "engine/runtime/dyn_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "dyn_array_test_heap.h"

namespace {

using Array = CADynArray<int, TestHeap>;

class DynArrayTest : public ::testing::Test {
protected:
    void SetUp() override { TestHeap::Reset(); }
    // Runs after the test body's locals are destroyed, so their blocks must be back by now. A leak
    // leaves a positive number; a Free without a matching Alloc leaves a negative one, and that
    // includes Free(nullptr), which the heap counts too.
    void TearDown() override { EXPECT_EQ(TestHeap::Live(), 0); }

    // Appends to what the array already holds. ASSERT_TRUE returns from this helper alone, so
    // after a failed append the calling test still runs on.
    static void Fill(Array& array, std::initializer_list<int> values)
    {
        for (int v : values) ASSERT_TRUE(array.Append(v));
    }
    static std::vector<int> Contents(const Array& array) { return {array.begin(), array.end()}; }
};

// The new capacity is the larger of count + inserted and one and a half times the old capacity,
// rounded down. 10 full plus 1 gives max(11, 15) = 15; plus 20 gives max(30, 15) = 30. 4 of 10
// plus 6 just fits and stays at 10. At capacity 1 the half rounds to nothing, so the need decides:
// max(2, 1) = 2.
TEST_F(DynArrayTest, GrowsToTheNeedOrByHalfTheCapacity)
{
    const struct {
        uint32_t capacity;
        uint32_t count;
        uint32_t inserted;
        uint32_t grownCapacity;
    } cases[] = {
        {10, 10, 1, 15}, {10, 10, 20, 30}, {10, 10, 5, 15}, {10, 4, 6, 10},
        {0, 0, 1, 1},    {1, 1, 1, 2},     {2, 2, 1, 3},    {3, 3, 1, 4},
    };
    for (const auto& c : cases) {
        Array array;
        ASSERT_TRUE(array.Init(c.capacity));
        std::vector<int> expected;
        for (uint32_t i = 0; i < c.count; ++i) {
            ASSERT_TRUE(array.Append(int(i)));
            expected.push_back(int(i));
        }
        const std::vector<int> more(c.inserted, -1);
        // Inserting at Count() is an append. The value -1 differs from the filled values 0, 1, 2
        // and so on, so a misplaced element shows.
        ASSERT_TRUE(array.InsertItems(more.data(), array.Count(), c.inserted));
        expected.insert(expected.end(), more.begin(), more.end());
        EXPECT_EQ(array.Capacity(), c.grownCapacity) << c.capacity << "+" << c.inserted;
        EXPECT_EQ(Contents(array), expected);
    }
}

TEST_F(DynArrayTest, InitZeroHoldsNothingAndFirstAppendAllocatesOneElement)
{
    Array array;
    ASSERT_TRUE(array.Init(0));
    EXPECT_EQ(array.Items(), nullptr);
    EXPECT_EQ(array.Capacity(), 0u);
    // Counts calls and not successes, so even a request for zero bytes would show up here.
    EXPECT_EQ(TestHeap::attempts, 0);

    ASSERT_TRUE(array.Append(7));
    EXPECT_EQ(array.Capacity(), 1u);
    EXPECT_EQ(TestHeap::lastRequest, sizeof(int));
    EXPECT_EQ(Contents(array), std::vector<int>{7});
}

TEST_F(DynArrayTest, InitGivesExactlyTheAskedCapacityAndDropsOldStorage)
{
    Array array;
    Fill(array, {1, 2, 3});
    ASSERT_TRUE(array.Init(7));
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Capacity(), 7u);
    // Two blocks at this point would mean that Init kept the one that Fill had grown.
    EXPECT_EQ(TestHeap::Live(), 1);
}

TEST_F(DynArrayTest, InsertsAtClampedPositions)
{
    const struct {
        uint32_t position;
        std::vector<int> expected;
    } cases[] = {
        {0, {8, 9, 1, 2, 3, 4}},
        {2, {1, 2, 8, 9, 3, 4}},
        {4, {1, 2, 3, 4, 8, 9}},
        {100, {1, 2, 3, 4, 8, 9}},  // beyond the count appends
    };
    const int inserted[] = {8, 9};
    for (const auto& c : cases) {
        // Six elements do not fit in 4, so that run copies into a new block; 16 leaves room, so
        // the tail is shifted within the old block. Both paths must give the same order.
        for (uint32_t capacity : {4u, 16u}) {  // with and without growth
            Array array;
            ASSERT_TRUE(array.Init(capacity));
            Fill(array, {1, 2, 3, 4});
            ASSERT_TRUE(array.InsertItems(inserted, c.position, 2));
            EXPECT_EQ(Contents(array), c.expected) << c.position << " capacity " << capacity;
        }
    }
}

// A count that runs past the end is cut: position 5 with 100 removes just the three elements 5, 6
// and 7. A position past the end, or a count of zero, removes nothing and still answers true.
TEST_F(DynArrayTest, RemovesClampedRangesAndKeepsStorage)
{
    const struct {
        uint32_t position;
        uint32_t n;
        std::vector<int> expected;
    } cases[] = {
        {5, 100, {0, 1, 2, 3, 4}},
        {0, 8, {}},
        {2, 3, {0, 1, 5, 6, 7}},
        {0, 1, {1, 2, 3, 4, 5, 6, 7}},
        {100, 1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {7, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        Array array;
        Fill(array, {0, 1, 2, 3, 4, 5, 6, 7});
        // Read after Fill because appending decides it: the capacity goes 1, 2, 3, 4, 6, 9 on the
        // way to eight elements. Removal must leave it there.
        const uint32_t capacity = array.Capacity();
        EXPECT_TRUE(array.RemoveItems(c.position, c.n));
        EXPECT_EQ(Contents(array), c.expected) << c.position << "," << c.n;
        EXPECT_EQ(array.Capacity(), capacity);
    }
}

TEST_F(DynArrayTest, NullSourceIsRefused)
{
    Array array;
    Fill(array, {1, 2});
    EXPECT_FALSE(array.InsertItems(nullptr, 0, 1));
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2}));
}

TEST_F(DynArrayTest, FailedGrowthLeavesContentsIntact)
{
    Array array;
    ASSERT_TRUE(array.Init(3));
    Fill(array, {1, 2, 3});
    // Must follow Init and Fill: the block for three elements is already held, and from here the
    // next call of Alloc fails.
    TestHeap::FailNow();
    const int more[] = {9, 9};
    // These three calls each need more than the three slots, by insertion in the middle, by
    // opening a gap and by append, so they all have to ask the heap.
    EXPECT_FALSE(array.InsertItems(more, 1, 2));
    EXPECT_FALSE(array.MakeRoom(0, 1));
    EXPECT_FALSE(array.Append(4));
    EXPECT_EQ(Contents(array), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(array.Capacity(), 3u);

    // The kept storage still serves changes that fit.
    array.RemoveItems(0, 1);
    // The heap still fails here. Removing one element left two in three slots, so this append must
    // succeed without asking it.
    EXPECT_TRUE(array.Append(4));
    EXPECT_EQ(Contents(array), (std::vector<int>{2, 3, 4}));
}

TEST_F(DynArrayTest, CountOverflowIsRefusedWithoutAllocating)
{
    // With one-byte elements the byte size equals the element count, so it is the sum of the
    // counts that has to be refused.
    CADynArray<unsigned char, TestHeap> array;
    ASSERT_TRUE(array.Append(1));
    const int attempts = TestHeap::attempts;
    EXPECT_FALSE(array.MakeRoom(0, UINT32_MAX));  // 1 + 0xFFFFFFFF wraps in 32 bits
    EXPECT_EQ(TestHeap::attempts, attempts);
    EXPECT_EQ(array.Count(), 1u);
    EXPECT_EQ(array[0], 1);
}

// Two rows sit at the edge of 32 bits: 0xB0000000 + 0x4FFFFFFF is exactly UINT32_MAX and passes,
// while 0x80000000 twice is 2^32, would wrap to 0 and is refused.
TEST(DynArrayGrowth, CapacityRuleChecksBothSumsAndTheByteSize)
{
    const struct {
        uint32_t count;
        uint32_t capacity;
        uint32_t n;
        size_t elementSize;
        bool ok;
        uint32_t result;
    } cases[] = {
        {10, 10, 1, 4, true, 15},
        {10, 10, 20, 4, true, 30},
        {1, 0xB0000000u, 1, 1, true, UINT32_MAX},  // one and a half times is capped, not wrapped
        {0xB0000000u, 0xB0000000u, 0x4FFFFFFFu, 1, true, UINT32_MAX},
        {1, 1, UINT32_MAX, 1, false, 0},  // count + n does not fit
        {0x80000000u, 0x80000000u, 0x80000000u, 1, false, 0},
        {4, 4, 1, SIZE_MAX / 4, false, 0},  // 6 elements of this size overflow size_t
    };
    for (const auto& c : cases) {
        uint32_t result = 0;
        EXPECT_EQ(dyn_array_detail::GrownCapacity(c.count, c.capacity, c.n, c.elementSize, &result), c.ok)
            << c.count << "+" << c.n;
        // The output value is compared on success only; what it holds after a refusal is left
        // open.
        if (c.ok) {
            EXPECT_EQ(result, c.result);
        }
    }
}

TEST_F(DynArrayTest, SourceInsideTheArrayIsCopiedBeforeTheMove)
{
    Array grown;
    ASSERT_TRUE(grown.Init(4));
    Fill(grown, {1, 2, 3, 4});
    ASSERT_TRUE(grown.InsertItems(grown.Items(), 2, 4));  // growth frees the storage read from
    EXPECT_EQ(Contents(grown), (std::vector<int>{1, 2, 1, 2, 3, 4, 3, 4}));

    Array inPlace;
    ASSERT_TRUE(inPlace.Init(16));
    Fill(inPlace, {1, 2, 3, 4});
    // The source is {2, 3}. Shifting the tail by two first gives 1, 2, 1, 2, 3, 4, and the old
    // source address would then read {2, 1}, so the values must be saved before the move.
    ASSERT_TRUE(inPlace.InsertItems(inPlace.Items() + 1, 0, 2));  // the move shifts the source
    EXPECT_EQ(Contents(inPlace), (std::vector<int>{2, 3, 1, 2, 3, 4}));
}

TEST_F(DynArrayTest, FreeLeavesAReusableArray)
{
    Array array;
    Fill(array, {1, 2, 3});
    array.Free();
    EXPECT_EQ(array.Items(), nullptr);
    EXPECT_EQ(array.Count(), 0u);
    EXPECT_EQ(array.Capacity(), 0u);
    // Storage and capacity are gone, so this append has to allocate again, as on a new array.
    Fill(array, {4});
    EXPECT_EQ(Contents(array), std::vector<int>{4});
}

// The answer is the index of the first element greater than value, or last + 1 when there is none.
// Equal elements are passed over: 2 in {2, 2, 2, 7, ...} gives 3. An empty range, with last =
// first - 1, answers first, which is why the bounds are signed.
TEST(UpperBoundU32, FindsFirstGreaterElementInInclusiveRange)
{
    const uint32_t values[] = {1, 3, 5};
    const uint32_t repeated[] = {2, 2, 2, 7, 0xFFFFFFFFu};
    const struct {
        const uint32_t* array;
        uint32_t value;
        int32_t first;
        int32_t last;
        int32_t expected;
    } cases[] = {
        {values, 3, 0, 2, 2},
        {values, 6, 0, 2, 3},
        {values, 0, 0, 2, 0},
        {values, 1, 0, 2, 1},
        {values, 4, 0, 2, 2},
        {values, 5, 0, 2, 3},
        {values, 0, 1, 2, 1},
        {values, 9, 1, 1, 2},
        {values, 0, 0, -1, 0},  // empty range: (0, count - 1) of an empty array
        {values, 7, 2, 1, 2},
        {repeated, 2, 0, 4, 3},
        {repeated, 7, 0, 4, 4},
        {repeated, 0x80000000u, 0, 4, 4},  // unsigned order
        {repeated, 0xFFFFFFFFu, 0, 4, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UpperBoundU32(c.array, c.value, c.first, c.last), c.expected)
            << c.value << " in [" << c.first << "," << c.last << "]";
}

}  // namespace
