#include "engine/runtime/buf_ref.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(BufRefTest, RefersToTheCallersMemory)
{
    char16_t unit = u'x';
    CBufRef ref(&unit, sizeof unit);
    EXPECT_EQ(ref.data, &unit);
    EXPECT_EQ(ref.size, 2u);

    uint64_t number = 0;
    ref.Set(&number, sizeof number);
    EXPECT_EQ(ref.data, &number);
    EXPECT_EQ(ref.size, 8u);

    const CBufRef empty;
    EXPECT_EQ(empty.data, nullptr);
    EXPECT_EQ(empty.size, 0u);
}

// LeakSanitizer reports a block that a replacement fails to free.
TEST(ABufTest, AllocReplacesTheBlockAndAnswersWhetherTheSizeWasHad)
{
    CABuf none(0);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.Size(), 0u);

    CABuf buf(16);
    ASSERT_NE(buf.Data(), nullptr);
    EXPECT_EQ(buf.Size(), 16u);
    std::memset(buf.Data(), 0xAB, buf.Size());  // the whole block is usable

    EXPECT_TRUE(buf.Alloc(64));
    ASSERT_NE(buf.Data(), nullptr);
    EXPECT_EQ(buf.Size(), 64u);
    std::memset(buf.Data(), 0xCD, buf.Size());

    EXPECT_TRUE(buf.Alloc(0));  // size 0 obtained as asked: no block
    EXPECT_EQ(buf.Data(), nullptr);
    EXPECT_EQ(buf.Size(), 0u);

    EXPECT_TRUE(buf.Alloc(8));
    buf.Free();
    EXPECT_EQ(buf.Data(), nullptr);
    EXPECT_EQ(buf.Size(), 0u);
    buf.Free();  // freeing twice is harmless
}

}  // namespace
