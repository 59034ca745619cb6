#include "engine/runtime/recent_hash_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dyn_array_test_heap.h"

namespace {

using Cache = CTRecentHashMap<uint32_t, uint32_t, CHashRule<uint32_t>, TestHeap>;

// The keys in the cache, sorted; read through iteration, which promotes
// nothing.
std::vector<uint32_t> Keys(Cache& cache)
{
    std::vector<uint32_t> keys;
    HashMapPos position = cache.Count() != 0 ? kHashMapStart : kHashMapEnd;
    uint32_t key = 0;
    while (position != kHashMapEnd && cache.Next(position, &key) != nullptr) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

class RecentHashMapTest : public ::testing::Test {
protected:
    void SetUp() override { TestHeap::Reset(); }
    void TearDown() override { EXPECT_EQ(TestHeap::Live(), 0); }
};

TEST_F(RecentHashMapTest, EvictsInRingOrderOncePromotionsAreAccountedFor)
{
    // Each step: a key to insert (+) or to find (-), then the keys kept.
    const struct {
        const char* name;
        uint32_t capacity;
        std::vector<int> steps;
        std::vector<uint32_t> kept;
    } cases[] = {
        {"oldest goes first", 3, {+1, +2, +3, +4}, {2, 3, 4}},
        {"ring wraps", 3, {+1, +2, +3, +4, +5, +6, +7}, {5, 6, 7}},
        {"a used entry moves past its neighbour", 3, {+1, +2, +3, +4, -2, +5}, {2, 4, 5}},
        {"one use is one step", 3, {+1, +2, +3, +4, -2, +5, +6}, {4, 5, 6}},
        {"finding the newest changes nothing", 3, {+1, +2, +3, -3, +4}, {2, 3, 4}},
        {"promotion while the ring fills", 4, {+1, +2, +3, -1, +4, +5}, {1, 3, 4, 5}},
        {"promotion across the wrap", 3, {+1, +2, +3, +4, +5, -3, +6}, {3, 5, 6}},
        {"inserting a present key promotes it", 3, {+1, +2, +3, +1, +4}, {1, 3, 4}},
    };
    for (const auto& c : cases) {
        Cache cache(c.capacity, 10);
        ASSERT_EQ(cache.Capacity(), c.capacity);
        for (int step : c.steps) {
            if (step > 0)
                ASSERT_NE(cache.Set(uint32_t(step), uint32_t(step * 10)), nullptr) << c.name;
            else
                ASSERT_NE(cache.Find(uint32_t(-step)), nullptr) << c.name << " find " << -step;
        }
        EXPECT_EQ(Keys(cache), c.kept) << c.name;
        EXPECT_EQ(cache.Count(), uint32_t(c.kept.size()));
        for (uint32_t key : c.kept) EXPECT_EQ(*cache.Find(key), key * 10) << c.name;
    }
}

TEST_F(RecentHashMapTest, CapacityIsTheRequestedSize)
{
    Cache defaulted(0, 10);
    EXPECT_EQ(defaulted.Capacity(), 17u);
    EXPECT_EQ(defaulted.BucketCount(), 23u);
    for (uint32_t key = 0; key < 40; ++key) defaulted.Set(key, key);
    EXPECT_EQ(defaulted.Count(), 17u);
}

TEST_F(RecentHashMapTest, EvictionReusesTheNodeOfTheEvictedEntry)
{
    Cache cache(3, 10);
    cache.Set(1, 1);
    const int attempts = TestHeap::attempts;
    for (uint32_t key = 2; key < 200; ++key) ASSERT_NE(cache.Set(key, key), nullptr);
    EXPECT_EQ(TestHeap::attempts, attempts);  // one block serves for ever
    EXPECT_EQ(cache.Count(), 3u);
}

TEST_F(RecentHashMapTest, FindOrInsertReportsNewEntries)
{
    Cache cache(2, 10);
    bool isNew = false;
    uint32_t* value = cache.FindOrInsert(5, &isNew);
    ASSERT_NE(value, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(*value, 0u);
    *value = 55;
    EXPECT_EQ(cache.FindOrInsert(5, &isNew), value);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(cache.Find(6), nullptr);
}

TEST_F(RecentHashMapTest, FailedAllocationEvictsNothing)
{
    Cache cache(4, 2);
    cache.Set(1, 1);
    cache.Set(2, 2);  // first block full
    TestHeap::FailNow();
    EXPECT_EQ(cache.Set(3, 3), nullptr);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{1, 2}));
    TestHeap::failFrom = -1;
    EXPECT_NE(cache.Set(3, 3), nullptr);

    TestHeap::FailNow();
    Cache broken(4, 2);
    EXPECT_EQ(broken.Set(1, 1), nullptr);
    EXPECT_EQ(broken.Find(1), nullptr);
    TestHeap::failFrom = -1;
}

TEST_F(RecentHashMapTest, RemoveAllStartsTheRingAfresh)
{
    Cache cache(2, 10);
    cache.Set(1, 1);
    cache.Set(2, 2);
    cache.Set(3, 3);
    cache.RemoveAll();
    EXPECT_EQ(cache.Count(), 0u);
    cache.Set(4, 4);
    cache.Set(5, 5);
    cache.Set(6, 6);
    EXPECT_EQ(Keys(cache), (std::vector<uint32_t>{5, 6}));
}

TEST_F(RecentHashMapTest, EvictedStringValuesAreDestroyed)
{
    // Leaks or double destruction show under the sanitizer.
    CTRecentHashMap<uint32_t, std::string, CHashRule<uint32_t>, TestHeap> names(2, 10);
    const std::string longText(200, 'n');
    for (uint32_t key = 0; key < 6; ++key) ASSERT_NE(names.Set(key, longText + std::to_string(key)), nullptr);
    EXPECT_EQ(names.Count(), 2u);
    EXPECT_EQ(*names.Find(5), longText + "5");
    EXPECT_EQ(names.Find(3), nullptr);
}

}  // namespace
