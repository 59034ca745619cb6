#include "engine/runtime/hash_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dyn_array_test_heap.h"

namespace {

using Map = CTHashMap<uint32_t, uint64_t, CHashRule<uint32_t>, TestHeap>;

class HashMapTest : public ::testing::Test {
protected:
    void SetUp() override { TestHeap::Reset(); }
    void TearDown() override { EXPECT_EQ(TestHeap::Live(), 0); }

    // The entries in iteration order.
    template <class M>
    static auto Walk(M& map)
    {
        std::vector<std::pair<uint32_t, uint64_t>> entries;
        HashMapPos position = map.Count() != 0 ? kHashMapStart : kHashMapEnd;
        uint32_t key = 0;
        while (position != kHashMapEnd) {
            const uint64_t* value = map.Next(position, &key);
            if (value == nullptr) {
                ADD_FAILURE() << "Next answered null before the end";
                break;
            }
            entries.emplace_back(key, *value);
        }
        return entries;
    }
};

TEST_F(HashMapTest, BucketCountIsTheNextPrimeAboveOneAndAFifth)
{
    const struct {
        uint32_t requested;
        uint32_t requestedKept;
        uint32_t buckets;
    } cases[] = {{0, 17, 23}, {17, 17, 23}, {117, 117, 149}, {1, 1, 17}, {100, 100, 127}, {7069, 7069, 8501}};
    for (const auto& c : cases) {
        Map map(c.requested, 10);
        EXPECT_EQ(map.RequestedSize(), c.requestedKept) << c.requested;
        EXPECT_EQ(map.BucketCount(), c.buckets) << c.requested;
        ASSERT_TRUE(map.SetBucketCount(c.requested));
        EXPECT_EQ(map.BucketCount(), c.buckets) << c.requested;
    }
}

TEST_F(HashMapTest, ElevenEntriesWithTenPerBlockTakeTwoBlocks)
{
    Map map(17, 10);
    ASSERT_EQ(TestHeap::Live(), 1);  // the bucket array
    for (uint32_t key = 0; key < 10; ++key) ASSERT_NE(map.Set(key, key * 100), nullptr);
    EXPECT_EQ(TestHeap::Live(), 2);
    ASSERT_NE(map.Set(10, 1000), nullptr);
    EXPECT_EQ(TestHeap::Live(), 3);
    EXPECT_EQ(map.Count(), 11u);
    for (uint32_t key = 0; key <= 10; ++key) {
        ASSERT_NE(map.Find(key), nullptr);
        EXPECT_EQ(*map.Find(key), key * 100);
    }

    map.RemoveAll();
    EXPECT_EQ(TestHeap::Live(), 1);  // both blocks freed, buckets kept
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_TRUE(Walk(map).empty());
}

TEST_F(HashMapTest, SetReplacesAndRemoveReusesNodes)
{
    Map map;
    ASSERT_NE(map.Set(5, 50), nullptr);
    uint64_t* stored = map.Set(5, 51);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(*stored, 51u);
    EXPECT_EQ(map.Count(), 1u);

    EXPECT_TRUE(map.Remove(5));
    EXPECT_EQ(map.Find(5), nullptr);
    EXPECT_EQ(map.Count(), 0u);
    const int attempts = TestHeap::attempts;
    ASSERT_NE(map.Set(6, 60), nullptr);  // the pooled node, no new block
    EXPECT_EQ(TestHeap::attempts, attempts);
}

TEST_F(HashMapTest, RemovingAnAbsentKeyChangesNothing)
{
    Map map;
    map.Set(1, 10);
    map.Set(24, 240);  // same bucket as 1 among 23
    const auto before = Walk(map);
    EXPECT_FALSE(map.Remove(47));
    EXPECT_FALSE(map.Remove(2));
    EXPECT_EQ(map.Count(), 2u);
    EXPECT_EQ(Walk(map), before);
}

TEST_F(HashMapTest, RemovesFromAnyPlaceInAChain)
{
    for (uint32_t victim : {1u, 24u, 47u}) {
        Map map;
        for (uint32_t key : {1u, 24u, 47u}) map.Set(key, key);
        EXPECT_TRUE(map.Remove(victim));
        for (uint32_t key : {1u, 24u, 47u}) EXPECT_EQ(map.Find(key) != nullptr, key != victim) << victim << " " << key;
    }
}

TEST_F(HashMapTest, FindOrInsertReportsNewNodesWithZeroedValues)
{
    Map map;
    bool isNew = false;
    Map::Node* node = map.FindOrInsert(7, &isNew);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(node->Key(), 7u);
    EXPECT_EQ(node->Value(), 0u);
    EXPECT_EQ(node->Bucket(), 7u);
    node->Value() = 70;

    EXPECT_EQ(map.FindOrInsert(7, &isNew), node);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(*map.Find(7), 70u);

    // A node reused from the pool does not carry the old value.
    map.Remove(7);
    node = map.FindOrInsert(8, &isNew);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Value(), 0u);
}

TEST_F(HashMapTest, ValuesStayInPlaceWhileOtherKeysComeAndGo)
{
    Map map(17, 4);
    uint64_t* first = map.Set(1000, 1);
    for (uint32_t key = 0; key < 100; ++key) map.Set(key, key);
    for (uint32_t key = 0; key < 100; key += 2) map.Remove(key);
    EXPECT_EQ(map.Find(1000), first);
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(map.Count(), 51u);
}

TEST_F(HashMapTest, IteratesInBucketOrderNewestFirst)
{
    Map map;  // 23 buckets
    for (uint32_t key : {1u, 24u, 0u, 47u, 22u, 5u}) map.Set(key, key + 1000);
    const std::vector<std::pair<uint32_t, uint64_t>> expected = {{0, 1000}, {47, 1047}, {24, 1024},
                                                                 {1, 1001}, {5, 1005},  {22, 1022}};
    EXPECT_EQ(Walk(map), expected);
}

// ForEach visits what Next does, in the same order, chains and all; a
// destroyed map holds nothing (every block and its buckets freed) and
// serves again once sized.
TEST_F(HashMapTest, ForEachVisitsInTheOrderOfNextAndDestroyFreesEverything)
{
    Map map(17, 3);  // 23 buckets, three nodes a block
    for (uint32_t key : {1u, 24u, 0u, 47u, 22u, 5u, 70u, 93u}) map.Set(key, key + 1000);
    map.Remove(47);
    std::vector<std::pair<uint32_t, uint64_t>> visited;
    map.ForEach([&](uint32_t key, uint64_t& value) { visited.emplace_back(key, value); });
    EXPECT_EQ(visited, Walk(map));
    EXPECT_EQ(visited.size(), 7u);
    EXPECT_EQ(TestHeap::Live(), 4);  // the buckets and three blocks
    map.Destroy();
    EXPECT_EQ(TestHeap::Live(), 0);
    EXPECT_FALSE(map.IsValid());
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(1), nullptr);
    visited.clear();
    map.ForEach([&](uint32_t key, uint64_t& value) { visited.emplace_back(key, value); });
    EXPECT_TRUE(visited.empty());
    ASSERT_TRUE(map.SetBucketCount(17));
    map.Set(24, 7);
    EXPECT_EQ(*map.Find(24), 7u);
    EXPECT_EQ(Walk(map), (std::vector<std::pair<uint32_t, uint64_t>>{{24, 7}}));
}

TEST_F(HashMapTest, IteratingAnEmptyMapVisitsNothing)
{
    Map map;
    HashMapPos position = kHashMapEnd;
    EXPECT_EQ(map.Next(position, nullptr), nullptr);
    EXPECT_EQ(position, kHashMapEnd);
    position = kHashMapStart;  // tolerated as well
    EXPECT_EQ(map.Next(position, nullptr), nullptr);
    EXPECT_EQ(position, kHashMapEnd);
}

TEST_F(HashMapTest, SetBucketCountEmptiesAFilledMap)
{
    Map map;
    for (uint32_t key = 0; key < 30; ++key) map.Set(key, key);
    ASSERT_TRUE(map.SetBucketCount(117));
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.BucketCount(), 149u);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_TRUE(Walk(map).empty());
    EXPECT_EQ(TestHeap::Live(), 1);
    map.Set(3, 33);
    EXPECT_EQ(*map.Find(3), 33u);
}

TEST_F(HashMapTest, FailedBucketArrayLeavesAnEmptyUsableMap)
{
    TestHeap::FailNow();
    Map map(17, 10);
    EXPECT_FALSE(map.IsValid());
    EXPECT_EQ(map.BucketCount(), 0u);
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_EQ(map.Set(1, 1), nullptr);
    EXPECT_EQ(map.FindOrInsert(1, nullptr), nullptr);
    EXPECT_FALSE(map.Remove(1));
    HashMapPos position = kHashMapStart;
    EXPECT_EQ(map.Next(position, nullptr), nullptr);
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_FALSE(map.SetBucketCount(17));

    TestHeap::failFrom = -1;
    ASSERT_TRUE(map.SetBucketCount(17));
    ASSERT_NE(map.Set(1, 11), nullptr);
    EXPECT_EQ(*map.Find(1), 11u);

    // A failed resize of a filled map leaves it empty, not half-built.
    TestHeap::FailNow();
    EXPECT_FALSE(map.SetBucketCount(117));
    EXPECT_EQ(map.Count(), 0u);
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_EQ(TestHeap::Live(), 0);
}

TEST_F(HashMapTest, FailedNodeBlockIsReportedAndChangesNothing)
{
    Map map(17, 2);
    map.Set(1, 10);
    map.Set(2, 20);  // the first block is full
    TestHeap::FailNow();
    bool isNew = true;
    EXPECT_EQ(map.Set(3, 30), nullptr);
    EXPECT_EQ(map.FindOrInsert(4, &isNew), nullptr);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(map.Count(), 2u);
    EXPECT_EQ(map.Find(3), nullptr);
    EXPECT_EQ((Walk(map)), (std::vector<std::pair<uint32_t, uint64_t>>{{1, 10}, {2, 20}}));
    ASSERT_NE(map.Set(2, 21), nullptr);  // replacing needs no node
    EXPECT_EQ(*map.Find(2), 21u);

    TestHeap::failFrom = -1;
    ASSERT_NE(map.Set(3, 30), nullptr);
    EXPECT_EQ(map.Count(), 3u);
}

TEST_F(HashMapTest, SizesThatDoNotFitAreRefusedWithoutAllocating)
{
    Map map;
    map.Set(1, 1);
    TestHeap::Reset();
    EXPECT_FALSE(map.SetBucketCount(0xF0000000u));  // n + n / 5 passes 32 bits
    EXPECT_FALSE(map.SetBucketCount(0xFFFFFFF0u));
    EXPECT_EQ(TestHeap::attempts, 0);
    EXPECT_EQ(TestHeap::frees, 2);  // the old block and bucket array
    EXPECT_FALSE(map.IsValid());
    EXPECT_EQ(map.Count(), 0u);
    TestHeap::Reset();

    EXPECT_FALSE(map.Init(sizeof(uint64_t), 4 + 1, 17, 10));  // key size is that of the key type
    EXPECT_FALSE(map.Init(sizeof(uint64_t) - 1, 4, 17, 10));
}

TEST_F(HashMapTest, HashRulesOfTheEngine)
{
    EXPECT_EQ(CHashRule<uint32_t>::Hash(0x12345678u), 0x12345678u);
    EXPECT_EQ(CHashRule<uint64_t>::Hash(0xAAAA000000001234ull), 0x1234u);
    EXPECT_EQ(CInfoIdHashRule::Hash(0x4449534B00000003ull), 0x4449534Bu | 3u);
    EXPECT_EQ(CInfoIdHashRule::Hash(0x0000000100000002ull), 3u);

    CTHashMap<uint64_t, uint32_t, CInfoIdHashRule, TestHeap> infos(117, 10);
    // Both ids hash to 3 and share a bucket, yet stay apart.
    infos.Set(0x0000000100000002ull, 1);
    infos.Set(0x0000000200000001ull, 2);
    EXPECT_EQ(*infos.Find(0x0000000100000002ull), 1u);
    EXPECT_EQ(*infos.Find(0x0000000200000001ull), 2u);
    EXPECT_EQ(infos.Find(3), nullptr);
}

TEST_F(HashMapTest, WideValuesHaveTheirOwnBytes)
{
    // A value size above sizeof(V): each node carries 100 bytes of its own.
    CTHashMap<uint64_t, unsigned char, CHashRule<uint64_t>, TestHeap> blocks;
    ASSERT_TRUE(blocks.Init(100, sizeof(uint64_t), 8, 3));
    for (uint64_t index = 0; index < 7; ++index) {
        bool isNew = false;
        auto* node = blocks.FindOrInsert(index, &isNew);
        ASSERT_NE(node, nullptr);
        unsigned char* bytes = &node->Value();
        for (int i = 0; i < 100; ++i) EXPECT_EQ(bytes[i], 0) << i;
        std::memset(bytes, int(index + 1), 100);
    }
    for (uint64_t index = 0; index < 7; ++index) {
        const unsigned char* bytes = blocks.Find(index);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[0], index + 1);
        EXPECT_EQ(bytes[99], index + 1);
    }
}

// Counts live instances, so construction and destruction in nodes can be seen.
struct Tracked {
    static inline int live = 0;
    std::string text;
    Tracked() { ++live; }
    explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
    Tracked(const Tracked& other) : text(other.text) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() { --live; }
};

TEST_F(HashMapTest, NonTrivialValuesAreConstructedAndDestroyedInNodes)
{
    Tracked::live = 0;
    {
        CTHashMap<uint32_t, Tracked, CHashRule<uint32_t>, TestHeap> names(17, 2);
        const std::string longText(100, 'x');  // beyond any small-string buffer
        for (uint32_t key = 0; key < 5; ++key)
            ASSERT_NE(names.Set(key, Tracked(longText + std::to_string(key))), nullptr);
        EXPECT_EQ(Tracked::live, 5);
        ASSERT_NE(names.Set(2, Tracked("two")), nullptr);
        EXPECT_EQ(Tracked::live, 5);
        EXPECT_EQ(names.Find(2)->text, "two");

        EXPECT_TRUE(names.Remove(3));
        EXPECT_EQ(Tracked::live, 4);
        bool isNew = false;
        auto* node = names.FindOrInsert(9, &isNew);
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(isNew);
        EXPECT_EQ(Tracked::live, 5);
        EXPECT_TRUE(node->Value().text.empty());

        names.RemoveAll();
        EXPECT_EQ(Tracked::live, 0);
        names.Set(1, Tracked(longText));
        ASSERT_TRUE(names.SetBucketCount(117));
        EXPECT_EQ(Tracked::live, 0);
        names.Set(1, Tracked(longText));
        names.Set(2, Tracked(longText));
    }
    EXPECT_EQ(Tracked::live, 0);  // the destructor destroyed the rest

    // Only the exact value size is accepted for such values.
    CTHashMap<uint32_t, Tracked, CHashRule<uint32_t>, TestHeap> other;
    EXPECT_FALSE(other.Init(sizeof(Tracked) + 8, sizeof(uint32_t), 17, 10));
}

}  // namespace
