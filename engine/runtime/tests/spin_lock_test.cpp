#include "engine/runtime/spin_lock.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(SpinLock, TwoThreadsOfAMillionIncrementsLoseNone)
{
    SpinLockWord lock{0};
    // Deliberately not atomic: only the spin lock orders the increments.
    uint64_t counter = 0;
    auto work = [&] {
        for (int i = 0; i < 1000000; ++i) {
            SpinLockAcquire(&lock);
            ++counter;
            SpinLockRelease(&lock);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 2000000u);
    EXPECT_EQ(lock.load(), 0u);
}

TEST(SpinLock, WordReadsOneWhileHeldAndReleaseAnswersItsAddress)
{
    SpinLockWord lock{0};
    SpinLockAcquire(&lock);
    EXPECT_EQ(lock.load(), 1u);
    EXPECT_EQ(SpinLockRelease(&lock), &lock);
    EXPECT_EQ(lock.load(), 0u);
}

TEST(ScopedSpinLock, HoldsForTheScopeAndReleasesOnce)
{
    SpinLockWord lock{0};
    {
        ScopedSpinLock guard(&lock);
        EXPECT_EQ(lock.load(), 1u);
    }
    EXPECT_EQ(lock.load(), 0u);

    {
        ScopedSpinLock guard(&lock);
        guard.SpinUnlock();
        EXPECT_EQ(lock.load(), 0u);
        // Someone else takes the lock; the guard's end must not free it.
        SpinLockAcquire(&lock);
    }
    EXPECT_EQ(lock.load(), 1u);
    SpinLockRelease(&lock);
}

TEST(ScopedSpinLock, ExcludesAnotherThreadUntilReleased)
{
    SpinLockWord lock{0};
    bool otherFinished = false;  // guarded by the lock
    std::thread other;
    {
        ScopedSpinLock guard(&lock);
        other = std::thread([&] {
            ScopedSpinLock inner(&lock);
            otherFinished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherFinished);
    }
    other.join();
    EXPECT_TRUE(otherFinished);
}

}  // namespace
