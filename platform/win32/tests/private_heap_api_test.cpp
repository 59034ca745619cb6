#include "platform/win32/private_heap_api.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CrashPrivateHeap, AllocatesReusesAndZeroes)
{
    HANDLE heap = HeapCreate(0, 0, 1 << 20);
    ASSERT_NE(heap, nullptr);
    auto* a = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
    EXPECT_GE(HeapSize(heap, 0, a), 100u);
    std::memset(a, 'x', 100);
    auto* b = static_cast<unsigned char*>(HeapReAlloc(heap, 0, a, 5000));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[99], 'x');
    EXPECT_EQ(HeapSize(heap, 0, a), static_cast<SIZE_T>(-1));  // the old block was freed
    EXPECT_TRUE(HeapFree(heap, 0, b));
    EXPECT_FALSE(HeapFree(heap, 0, b));  // twice
    // Freed memory is used again: the arena does not run out.
    for (int i = 0; i < 1000; ++i) {
        void* p = HeapAlloc(heap, 0, 64 * 1024);
        ASSERT_NE(p, nullptr) << i;
        HeapFree(heap, 0, p);
    }
    EXPECT_EQ(HeapAlloc(heap, 0, 2 << 20), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
}
