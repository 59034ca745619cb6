#include "engine/runtime/typed_array.h"

#include <gtest/gtest.h>

#include <string>

#include "dyn_array_test_heap.h"

namespace {

using Bytes = CTypedArray<CSimpleAllocator<unsigned char, TestHeap>>;

std::string Text(const Bytes& bytes) { return std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()); }

const unsigned char* U(const char* text) { return reinterpret_cast<const unsigned char*>(text); }

class TypedArrayTest : public ::testing::Test {
protected:
    void SetUp() override { TestHeap::Reset(); }
    void TearDown() override { EXPECT_EQ(TestHeap::Live(), 0); }
};

TEST_F(TypedArrayTest, WritesAtClampedPositions)
{
    const struct {
        uint32_t position;
        const char* expected;
    } cases[] = {{0, "XYabcd"}, {2, "abXYcd"}, {4, "abcdXY"}, {99, "abcdXY"}};
    for (const auto& c : cases) {
        Bytes bytes;
        ASSERT_TRUE(bytes.Write(U("abcd"), 0, 4));
        ASSERT_TRUE(bytes.Write(U("XY"), c.position, 2));
        EXPECT_EQ(Text(bytes), c.expected) << c.position;
    }
}

TEST_F(TypedArrayTest, GrowsByTheArrayRule)
{
    Bytes bytes;
    ASSERT_TRUE(bytes.Init(10));
    ASSERT_TRUE(bytes.Write(U("0123456789"), 0, 10));
    ASSERT_TRUE(bytes.Append('a'));
    EXPECT_EQ(bytes.Capacity(), 15u);
    ASSERT_TRUE(bytes.InsertSpace(0, 20));
    EXPECT_EQ(bytes.Capacity(), 31u);
    EXPECT_EQ(bytes.Count(), 31u);
    EXPECT_EQ(Text(bytes).substr(20), "0123456789a");
}

TEST_F(TypedArrayTest, RemovesClampedRanges)
{
    const struct {
        uint32_t position;
        uint32_t n;
        const char* expected;
    } cases[] = {{1, 2, "adef"}, {4, 100, "abcd"}, {100, 1, "abcdef"}, {0, 6, ""}};
    for (const auto& c : cases) {
        Bytes bytes;
        ASSERT_TRUE(bytes.Write(U("abcdef"), 0, 6));
        EXPECT_TRUE(bytes.Remove(c.position, c.n));
        EXPECT_EQ(Text(bytes), c.expected);
    }
}

TEST_F(TypedArrayTest, NullSourceAndFailedAllocationLeaveContentsIntact)
{
    Bytes bytes;
    ASSERT_TRUE(bytes.Init(3));
    ASSERT_TRUE(bytes.Write(U("abc"), 0, 3));
    EXPECT_FALSE(bytes.Write(nullptr, 0, 1));
    TestHeap::FailNow();
    EXPECT_FALSE(bytes.Write(U("xyz"), 1, 3));
    EXPECT_FALSE(bytes.Append('d'));
    EXPECT_FALSE(bytes.InsertSpace(0, 1));
    EXPECT_EQ(Text(bytes), "abc");
    EXPECT_EQ(bytes.Capacity(), 3u);
}

TEST_F(TypedArrayTest, WriteFromItsOwnBytes)
{
    Bytes bytes;
    ASSERT_TRUE(bytes.Init(4));
    ASSERT_TRUE(bytes.Write(U("abcd"), 0, 4));
    ASSERT_TRUE(bytes.Write(bytes.Data(), 4, 4));  // grows while reading itself
    EXPECT_EQ(Text(bytes), "abcdabcd");
}

}  // namespace
