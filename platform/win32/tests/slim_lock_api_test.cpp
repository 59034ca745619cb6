#include "platform/win32/slim_lock_api.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long enough never to run out in a working test, short enough that a broken
// lock fails the test instead of hanging it.
constexpr DWORD kPatienceMs = 10000;

TEST(SlimLock, SharedHoldersCoexist)
{
    SRWLOCK lock;
    InitializeSRWLock(&lock);
    std::atomic<bool> firstHolds{false};
    std::atomic<bool> secondHolds{false};
    bool sawSecond = false;

    std::thread first([&] {
        AcquireSRWLockShared(&lock);
        firstHolds = true;
        const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        while (!secondHolds && Clock::now() < until) std::this_thread::yield();
        sawSecond = secondHolds;
        ReleaseSRWLockShared(&lock);
    });
    while (!firstHolds) std::this_thread::yield();
    AcquireSRWLockShared(&lock);
    secondHolds = true;
    first.join();
    ReleaseSRWLockShared(&lock);
    EXPECT_TRUE(sawSecond) << "a second shared holder had to wait for the first";
}

TEST(SlimLock, ExclusiveHolderExcludesEveryone)
{
    SRWLOCK lock{};
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> violations{0};
    long value = 0;  // guarded by the lock only
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        const bool writer = (t % 2) == 0;
        threads.emplace_back([&, writer] {
            for (int i = 0; i < 20000; ++i) {
                if (writer) {
                    AcquireSRWLockExclusive(&lock);
                    if (++writersInside != 1 || readersInside != 0) ++violations;
                    ++value;
                    --writersInside;
                    ReleaseSRWLockExclusive(&lock);
                } else {
                    AcquireSRWLockShared(&lock);
                    ++readersInside;
                    if (writersInside != 0) ++violations;
                    --readersInside;
                    ReleaseSRWLockShared(&lock);
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(value, 40000);
}

TEST(SlimLock, WaitingWriterGoesBeforeNewReaders)
{
    SRWLOCK lock;
    InitializeSRWLock(&lock);
    std::atomic<int> order{0};
    int writerTurn = 0;
    int readerTurn = 0;

    AcquireSRWLockShared(&lock);
    std::thread writer([&] {
        AcquireSRWLockExclusive(&lock);
        writerTurn = ++order;
        ReleaseSRWLockExclusive(&lock);
    });
    for (;;) {
        pthread_mutex_lock(&lock.Mutex);
        const bool waiting = lock.ExclusiveWaiters != 0;
        pthread_mutex_unlock(&lock.Mutex);
        if (waiting) break;
        std::this_thread::yield();
    }
    std::thread reader([&] {
        AcquireSRWLockShared(&lock);
        readerTurn = ++order;
        ReleaseSRWLockShared(&lock);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ReleaseSRWLockShared(&lock);
    writer.join();
    reader.join();
    EXPECT_EQ(writerTurn, 1);
    EXPECT_EQ(readerTurn, 2);
}

// The sleeper holds the section twice; if the sleep released it only once the
// waker could never get in and the sleep would time out.
TEST(ConditionVariable, SleepOnSectionReleasesItCompletely)
{
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    CONDITION_VARIABLE cond;
    InitializeConditionVariable(&cond);
    bool ready = false;
    bool timedOut = false;
    LONG depthAfterWake = 0;

    std::thread sleeper([&] {
        EnterCriticalSection(&section);
        EnterCriticalSection(&section);
        while (!ready && !timedOut) {
            if (!SleepConditionVariableCS(&cond, &section, kPatienceMs)) timedOut = true;
        }
        depthAfterWake = section.RecursionCount;
        LeaveCriticalSection(&section);
        LeaveCriticalSection(&section);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EnterCriticalSection(&section);
    ready = true;
    LeaveCriticalSection(&section);
    WakeConditionVariable(&cond);
    sleeper.join();
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(depthAfterWake, 2);
    DeleteCriticalSection(&section);
}

TEST(ConditionVariable, WakeAllReleasesEveryWaiter)
{
    for (const ULONG mode : {0ul, static_cast<unsigned long>(CONDITION_VARIABLE_LOCKMODE_SHARED)}) {
        SRWLOCK lock{};
        CONDITION_VARIABLE cond{};
        bool go = false;
        std::atomic<int> waiting{0};
        std::atomic<int> timeouts{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                mode ? AcquireSRWLockShared(&lock) : AcquireSRWLockExclusive(&lock);
                ++waiting;
                while (!go) {
                    if (!SleepConditionVariableSRW(&cond, &lock, kPatienceMs, mode)) {
                        ++timeouts;
                        break;
                    }
                }
                mode ? ReleaseSRWLockShared(&lock) : ReleaseSRWLockExclusive(&lock);
            });
        }
        while (waiting != 3) std::this_thread::yield();
        AcquireSRWLockExclusive(&lock);
        go = true;
        ReleaseSRWLockExclusive(&lock);
        WakeAllConditionVariable(&cond);
        for (std::thread& t : waiters) t.join();
        EXPECT_EQ(timeouts.load(), 0) << "mode " << mode;
    }
}

TEST(ConditionVariable, TimedSleepRunsOutAndRetakesTheLock)
{
    CONDITION_VARIABLE cond{};
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    SetLastError(0);
    const auto start = Clock::now();
    EXPECT_EQ(SleepConditionVariableCS(&cond, &section, 30), FALSE);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(section.RecursionCount, 1);
    LeaveCriticalSection(&section);
    DeleteCriticalSection(&section);

    SRWLOCK lock{};
    AcquireSRWLockShared(&lock);
    SetLastError(0);
    EXPECT_EQ(SleepConditionVariableSRW(&cond, &lock, 0, CONDITION_VARIABLE_LOCKMODE_SHARED), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(lock.SharedCount, 1u);
    ReleaseSRWLockShared(&lock);
}

TEST(ConditionVariable, UnknownFlagsAreRefusedWithTheLockKept)
{
    CONDITION_VARIABLE cond{};
    SRWLOCK lock{};
    AcquireSRWLockExclusive(&lock);
    SetLastError(0);
    EXPECT_EQ(SleepConditionVariableSRW(&cond, &lock, 0, 0x2), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(lock.Exclusive);
    ReleaseSRWLockExclusive(&lock);
}

}  // namespace
