#include "engine/runtime/cond_var.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/runtime/event.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPatienceMs = 20000;

// Waiter threads on one condition variable. Everything but the atomics is
// touched only under the condition variable's outer lock.
class CondVarWaiters : public testing::Test {
protected:
    ~CondVarWaiters() override
    {
        for (std::thread& t : m_threads) t.join();
    }

    // Starts waiter i and returns once it waits: seeing its mark under the
    // outer lock means it has let go of the lock inside Wait, after queueing.
    void StartWaiter(int i, DWORD milliseconds = kPatienceMs)
    {
        m_threads.emplace_back([this, i, milliseconds] {
            m_cv.Lock();
            m_waiting.push_back(i);
            const int result = m_cv.Wait(milliseconds);
            m_woken.push_back(i);
            m_results.push_back(result);
            m_cv.Unlock();
        });
        ASSERT_TRUE(Eventually([&] { return m_waiting.size() == m_threads.size(); }));
    }

    // Tests the predicate under the outer lock until it holds, and answers
    // true with the lock still held, so that nothing the predicate saw can
    // change before the caller acts on it; false (not holding it) when the
    // patience runs out.
    template <typename Predicate>
    bool LockWhen(Predicate predicate)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(kPatienceMs);
        for (;;) {
            m_cv.Lock();
            if (predicate()) return true;
            m_cv.Unlock();
            if (Clock::now() > until) return false;
            std::this_thread::yield();
        }
    }

    // Tests the predicate under the outer lock until it holds.
    template <typename Predicate>
    bool Eventually(Predicate predicate)
    {
        if (!LockWhen(predicate)) return false;
        m_cv.Unlock();
        return true;
    }

    size_t WokenCount()
    {
        m_cv.Lock();
        const size_t n = m_woken.size();
        m_cv.Unlock();
        return n;
    }

    CACondVar m_cv;
    std::vector<std::thread> m_threads;
    std::vector<int> m_waiting;
    std::vector<int> m_woken;
    std::vector<int> m_results;
};

TEST_F(CondVarWaiters, NotifyOneWakesWaitersInTheOrderTheyBeganToWait)
{
    for (int i = 0; i < 3; ++i) StartWaiter(i);
    for (size_t n = 1; n <= 3; ++n) {
        m_cv.Notify(false);
        ASSERT_TRUE(Eventually([&] { return m_woken.size() >= n; }));
        EXPECT_EQ(WokenCount(), n) << "one notify woke more than one waiter";
    }
    EXPECT_EQ(m_woken, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m_results, (std::vector<int>{kWaitSignalled, kWaitSignalled, kWaitSignalled}));
}

// A woken waiter stays queued until it has the outer lock again; a second
// notify meanwhile passes it by and wakes the next one.
TEST_F(CondVarWaiters, NotifyNeverCountsAWaiterTwice)
{
    StartWaiter(0);
    StartWaiter(1);
    m_cv.Lock();
    m_cv.Notify(false);
    m_cv.Notify(false);
    m_cv.Unlock();
    ASSERT_TRUE(Eventually([&] { return m_woken.size() == 2; }));
    EXPECT_EQ(m_results, (std::vector<int>{kWaitSignalled, kWaitSignalled}));
}

TEST_F(CondVarWaiters, NotifyAllWakesEveryWaiter)
{
    for (int i = 0; i < 4; ++i) StartWaiter(i);
    m_cv.Notify(true);
    ASSERT_TRUE(Eventually([&] { return m_woken.size() == 4; }));
    for (int r : m_results) EXPECT_EQ(r, kWaitSignalled);
}

// The race of a notify and a time-out: the waiter's time runs out while the
// test holds the outer lock, then the notify chooses it. The wake counts,
// and no stale signal is left for the node's next use.
//
// The waiter holds the outer lock except inside Wait, so whenever the test
// holds it after the waiter began, the waiter is inside a wait. Seeing that
// and notifying happen under one hold of the lock: were it let go in
// between, the waiter could leave with a time-out first. A wait whose time
// ran out before the test held the lock even once (a busy machine) proves
// nothing, and the waiter simply waits again.
TEST_F(CondVarWaiters, NotifyThatCrossesATimeOutIsReportedAndNotLeftOver)
{
    bool caught = false;  // under the outer lock
    int first = -1;
    int second = -1;
    m_threads.emplace_back([&] {
        m_cv.Lock();
        m_waiting.push_back(0);
        do {
            first = m_cv.Wait(20);
        } while (!caught);
        second = m_cv.Wait(0);
        m_cv.Unlock();
    });
    ASSERT_TRUE(LockWhen([&] { return m_waiting.size() == 1; }));
    caught = true;
    // Usually enough for the waiter's time to run out, so that it now waits
    // for the outer lock; if not, the notify simply reaches it in time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    m_cv.Notify(false);
    m_cv.Unlock();
    m_threads.back().join();
    m_threads.pop_back();
    EXPECT_EQ(first, kWaitSignalled);
    EXPECT_EQ(second, kWaitTimedOut);
}

TEST(CACondVar, TimedOutWaitReturnsWithTheLockHeld)
{
    CACondVar cv;
    std::atomic<bool> entered{false};
    cv.Lock();
    const auto start = Clock::now();
    EXPECT_EQ(cv.Wait(30), kWaitTimedOut);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    std::thread other([&] {
        cv.Lock();
        entered = true;
        cv.Unlock();
    });
    for (int i = 0; i < 100; ++i) std::this_thread::yield();
    EXPECT_FALSE(entered) << "another thread got the lock the waiter should hold";
    cv.Unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(CACondVar, NotifyWithoutWaitersIsNotRemembered)
{
    CACondVar cv;
    cv.Notify(false);
    cv.Notify(true);
    cv.Lock();
    EXPECT_EQ(cv.Wait(0), kWaitTimedOut);
    EXPECT_EQ(cv.Wait(0), kWaitTimedOut);
    cv.Unlock();
}

// Producers and consumers with short and unlimited waits: every item is
// consumed once and no consumer is left asleep with work queued.
TEST(CACondVar, ProducersAndConsumersLoseNothing)
{
    CACondVar cv;
    constexpr int kItems = 4000;
    int queued = 0;    // under the outer lock
    int consumed = 0;  // under the outer lock
    bool finished = false;
    std::vector<std::thread> threads;
    for (int c = 0; c < 3; ++c) {
        const DWORD timeout = c == 0 ? 1 : kPatienceMs;
        threads.emplace_back([&, timeout] {
            cv.Lock();
            for (;;) {
                while (queued == 0 && !finished) {
                    if (cv.Wait(timeout) == kWaitOther) ADD_FAILURE() << "wait failed";
                }
                if (queued == 0) break;
                --queued;
                ++consumed;
            }
            cv.Unlock();
        });
    }
    for (int i = 0; i < kItems; ++i) {
        cv.Lock();
        ++queued;
        cv.Unlock();
        cv.Notify(false);
    }
    cv.Lock();
    finished = true;
    cv.Unlock();
    cv.Notify(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(consumed, kItems);
    EXPECT_EQ(queued, 0);
}

}  // namespace
