#include "engine/runtime/aligned_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(AlignedBuffer, AllocatesAtAMultipleOfTheAlignment)
{
    const struct {
        uint32_t size;
        uint32_t alignment;
        uint32_t multiple;
    } cases[] = {{100, 512, 512}, {4096, 4096, 4096}, {1, 0, 1}, {7, 1, 1}, {50, 24, 24}};
    for (const auto& c : cases) {
        AlignedBuffer buffer(c.size, c.alignment);
        ASSERT_EQ(buffer.Size(), c.size);
        ASSERT_NE(buffer.Data(), nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % c.multiple, 0u) << c.alignment;
        std::memset(buffer.Data(), 0xA5, c.size);  // the whole size is usable
    }
}

TEST(AlignedBuffer, ResetToZeroLeavesAnEmptyBuffer)
{
    AlignedBuffer buffer(1000, 512);
    ASSERT_EQ(buffer.Size(), 1000u);
    EXPECT_TRUE(buffer.Reset(0, 512));
    EXPECT_EQ(buffer.Size(), 0u);
    EXPECT_EQ(buffer.Data(), nullptr);

    AlignedBuffer empty;
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_TRUE(empty.Reset(0, 512));
    EXPECT_EQ(empty.Data(), nullptr);
}

TEST(AlignedBuffer, ResetReplacesTheAllocation)
{
    AlignedBuffer buffer(16, 64);
    ASSERT_TRUE(buffer.Reset(8192, 4096));
    EXPECT_EQ(buffer.Size(), 8192u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % 4096, 0u);
    std::memset(buffer.Data(), 0, 8192);
    // A second Allocate on a filled buffer frees the first block (no leak
    // under the sanitizer).
    ASSERT_TRUE(buffer.Allocate(32, 16));
    EXPECT_EQ(buffer.Size(), 32u);
}

}  // namespace
