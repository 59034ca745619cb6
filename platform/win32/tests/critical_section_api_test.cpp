#include "platform/win32/critical_section_api.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/tests/sync_test_support.h"

namespace {

using sync_test::OtherThreadCanEnter;

TEST(CriticalSectionApi, IsReentrantForItsOwnerAndHeldUntilFullyLeft)
{
    CRITICAL_SECTION section;
    InitializeCriticalSectionAndSpinCount(&section, 4000);
    EnterCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_EQ(TryEnterCriticalSection(&section), TRUE);
    EXPECT_EQ(section.RecursionCount, 3);
    EXPECT_FALSE(OtherThreadCanEnter(&section));

    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    EXPECT_FALSE(OtherThreadCanEnter(&section));
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.RecursionCount, 0);
    EXPECT_TRUE(OtherThreadCanEnter(&section));
    DeleteCriticalSection(&section);
}

TEST(CriticalSectionApi, SpinCountIsSetAndAnswered)
{
    CRITICAL_SECTION plain;
    InitializeCriticalSection(&plain);
    EXPECT_EQ(plain.SpinCount.load(), 0u);
    EXPECT_EQ(SetCriticalSectionSpinCount(&plain, 4000), 0u);
    EXPECT_EQ(SetCriticalSectionSpinCount(&plain, 10), 4000u);
    // The high byte carries flags and is not part of the count.
    EXPECT_EQ(SetCriticalSectionSpinCount(&plain, 0x81000020), 10u);
    EXPECT_EQ(plain.SpinCount.load(), 0x20u);
    DeleteCriticalSection(&plain);

    CRITICAL_SECTION spinning;
    EXPECT_EQ(InitializeCriticalSectionAndSpinCount(&spinning, 4000), TRUE);
    EXPECT_EQ(spinning.SpinCount.load(), 4000u);
    DeleteCriticalSection(&spinning);
}

TEST(CriticalSectionApi, ExcludesOtherThreadsWithAndWithoutSpinning)
{
    for (DWORD spin : {0u, 4000u}) {
        CRITICAL_SECTION section;
        InitializeCriticalSectionAndSpinCount(&section, spin);
        // Written non-atomically on purpose: only the section protects it,
        // and the sanitizers or the final count catch a gap.
        long counter = 0;
        auto work = [&] {
            for (int i = 0; i < 100000; ++i) {
                EnterCriticalSection(&section);
                ++counter;
                LeaveCriticalSection(&section);
            }
        };
        std::thread a(work);
        std::thread b(work);
        a.join();
        b.join();
        EXPECT_EQ(counter, 200000) << "spin count " << spin;
        DeleteCriticalSection(&section);
    }
}

}  // namespace
