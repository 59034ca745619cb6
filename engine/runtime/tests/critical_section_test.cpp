/*
 * Checks that critical sections get a spin count where kernel32 offers the entry points, and still
 * lock correctly where it doesn't. Tests hide a module or an entry point, reset the API holders so
 * they look again, and then run the same locking work. OtherThreadCanEnter probes from a second
 * thread, because the owner itself can always re-enter.
 */
#include "engine/runtime/critical_section.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/runtime/win32_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/tests/sync_test_support.h"

namespace {

using sync_test::OtherThreadCanEnter;

// Counts under the section from two threads; answers the total.
long CountUnder(CriticalSection& section)
{
    // A plain long, protected by nothing but the section. Two threads add 50000 each, so a total
    // below 100000 means that both were inside at once.
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 50000; ++i) {
            ScopedCriticalSectionLock lock(section);
            ScopedCriticalSectionLock again(section);  // re-entered by its owner
            ++counter;
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    return counter;
}

class CriticalSectionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The holders keep what they once looked up. Overrides are removed first, so that a lookup
        // after the holders' reset finds the real entry points again.
        ResetEntryPointOverridesForTest();
        ResetWin32ApiHoldersForTest();
    }
};

TEST_F(CriticalSectionTest, SectionsSpinFourThousandTimesWhereOffered)
{
    CRITICAL_SECTION raw;
    EXPECT_EQ(InitCriticalSectionWithSpin(&raw, kCriticalSectionSpinCount), &raw);
    EXPECT_EQ(raw.SpinCount.load(), 4000u);
    // The call answers the previous count, 4000, and only then does 100 show in the section.
    EXPECT_EQ(SetSpinCountIfAvailable(&raw, 100), 4000u);
    EXPECT_EQ(raw.SpinCount.load(), 100u);
    DeleteCriticalSection(&raw);

    CriticalSection owned;
    EXPECT_EQ(owned.get()->SpinCount.load(), 4000u);
    EXPECT_EQ(CountUnder(owned), 100000);
}

TEST_F(CriticalSectionTest, WithoutEitherSpinCountEntryPointSectionsArePlain)
{
    // Either entry point missing on its own makes the whole API count as unavailable.
    for (const char* missing : {"InitializeCriticalSectionAndSpinCount", "SetCriticalSectionSpinCount"}) {
        SCOPED_TRACE(missing);
        // Drops the override of the round before, so that one entry point is missing at a time.
        ResetEntryPointOverridesForTest();
        ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", missing, true));
        ResetWin32ApiHoldersForTest();
        EXPECT_FALSE(GetWin32CriticalSectionApi().IsAvailable());

        CRITICAL_SECTION raw;
        EXPECT_EQ(InitCriticalSectionWithSpin(&raw, kCriticalSectionSpinCount), &raw);
        EXPECT_EQ(raw.SpinCount.load(), 0u);
        // Without the API the call changes nothing and answers 0 as the previous count.
        EXPECT_EQ(SetSpinCountIfAvailable(&raw, 4000), 0u);
        EXPECT_EQ(raw.SpinCount.load(), 0u);
        DeleteCriticalSection(&raw);

        CriticalSection owned;
        EXPECT_EQ(owned.get()->SpinCount.load(), 0u);
        EXPECT_EQ(CountUnder(owned), 100000);
    }
}

TEST_F(CriticalSectionTest, WithoutKernel32SectionsArePlain)
{
    ASSERT_TRUE(SetModuleMissingForTest("kernel32.dll", true));
    ResetWin32ApiHoldersForTest();
    EXPECT_FALSE(GetWin32CriticalSectionApi().IsAvailable());
    // Here the module itself isn't found, so the holder has no handle, unlike the test above where
    // only a function is missing.
    EXPECT_EQ(GetWin32CriticalSectionApi().Module(), nullptr);
    CriticalSection owned;
    EXPECT_EQ(owned.get()->SpinCount.load(), 0u);
    EXPECT_EQ(SetSpinCountIfAvailable(owned.get(), 10), 0u);
}

// Has two ways out, both relying on the lock's destructor to leave the section. What the other
// thread saw is handed out through heldInside, since it can only be observed while the lock is
// held.
int LeaveEarlyOrLate(CRITICAL_SECTION* section, bool early, bool* heldInside)
{
    ScopedCriticalSectionLock lock(section);
    *heldInside = !OtherThreadCanEnter(section);
    if (early) return 1;
    return 2;
}

TEST_F(CriticalSectionTest, ScopedLockLeavesOnEveryWayOut)
{
    CriticalSection section;
    for (bool early : {true, false}) {
        bool heldInside = false;
        EXPECT_EQ(LeaveEarlyOrLate(section.get(), early, &heldInside), early ? 1 : 2);
        EXPECT_TRUE(heldInside);
        EXPECT_TRUE(OtherThreadCanEnter(section.get())) << (early ? "early return" : "normal return");
        // Zero means that no entry is left over, not even one a re-entering owner would fail to
        // notice.
        EXPECT_EQ(section.get()->RecursionCount, 0);
    }
}

TEST_F(CriticalSectionTest, LockAndUnlockPairWithStandardGuards)
{
    CriticalSection section;
    section.lock();
    EXPECT_FALSE(OtherThreadCanEnter(section.get()));
    EXPECT_EQ(section.unlock(), 0);
    EXPECT_TRUE(OtherThreadCanEnter(section.get()));
    {
        // The lower-case lock and unlock are what std::lock_guard calls; it ignores the value that
        // unlock returns.
        std::lock_guard<CriticalSection> guard(section);
        EXPECT_FALSE(OtherThreadCanEnter(section.get()));
    }
    EXPECT_TRUE(OtherThreadCanEnter(section.get()));
}

}  // namespace
