/*
 * Checks events, semaphores and waits through what a caller can see: return values, the last error
 * and the number of threads waiting on an object. Tests that need a blocked thread start it, poll
 * the waiter count until the thread is seen waiting, and only then signal; signalling earlier
 * would test a different path. A wait with time-out 0 serves as a probe, but it also consumes an
 * auto-reset signal or one semaphore count, so the order of probes matters. Patience-bounded waits
 * turn a lost wake into a failed check instead of a hang.
 */
#include "platform/win32/sync_api.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/tests/sync_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using sync_test::Clock;
using sync_test::kPatienceMs;
using sync_test::WaitUntil;

// Returns once n threads wait on the handle's object.
bool WaitForWaiters(HANDLE handle, size_t n)
{
    // Compares for equality, so callers must know the exact number of waiters; false means the
    // count was not seen before the patience ran out.
    return WaitUntil([&] { return GetWaiterCountForTest(handle) == n; });
}

// Closes its handles when the test ends, however it ends.
struct Handles {
    // Tests declare this before their Waiters. Locals are destroyed in reverse order, so the
    // threads are joined before the handles they wait on are closed.
    std::vector<HANDLE> list;
    HANDLE Add(HANDLE h)
    {
        // Fatal assertions need a function returning void, so a null handle is recorded as a
        // failure and the test goes on.
        EXPECT_NE(h, nullptr);
        list.push_back(h);
        return h;
    }
    ~Handles()
    {
        for (HANDLE h : list) CloseHandle(h);
    }
};

// The one call made between creating the event and the first probe.
enum class Op { None, Set, Reset, Pulse };

TEST(Event, StateAfterOperations)
{
    // Two probes in a row tell the outcomes apart: success twice is a signal that stays, success
    // then time-out is a signal used up by one wait, and time-out twice is no signal at all.
    const struct {
        const char* name;
        BOOL manualReset;
        BOOL initial;
        Op op;
        DWORD firstWait;
        DWORD secondWait;
    } cases[] = {
        {"auto, not signalled", FALSE, FALSE, Op::None, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, signalled: one wait takes it", FALSE, TRUE, Op::None, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"auto, set", FALSE, FALSE, Op::Set, WAIT_OBJECT_0, WAIT_TIMEOUT},
        {"auto, reset", FALSE, TRUE, Op::Reset, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"auto, pulse without waiters", FALSE, FALSE, Op::Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, signalled: stays signalled", TRUE, TRUE, Op::None, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual, set", TRUE, FALSE, Op::Set, WAIT_OBJECT_0, WAIT_OBJECT_0},
        {"manual, reset", TRUE, TRUE, Op::Reset, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, pulse without waiters", TRUE, FALSE, Op::Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
        {"manual, pulse when signalled", TRUE, TRUE, Op::Pulse, WAIT_TIMEOUT, WAIT_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE event = CreateEventA(nullptr, c.manualReset, c.initial, "");
        ASSERT_NE(event, nullptr);
        switch (c.op) {
        case Op::None:
            break;
        case Op::Set:
            EXPECT_TRUE(SetEvent(event));
            break;
        case Op::Reset:
            EXPECT_TRUE(ResetEvent(event));
            break;
        case Op::Pulse:
            EXPECT_TRUE(PulseEvent(event));
            break;
        }
        EXPECT_EQ(WaitForSingleObject(event, 0), c.firstWait);
        EXPECT_EQ(WaitForSingleObject(event, 0), c.secondWait);
        EXPECT_TRUE(CloseHandle(event));
    }
}

TEST(Event, NamedObjectsAreNotOfferedBeyondWideEvents)
{
    // Cleared first, so the code checked below must come from the failing call and not from an
    // earlier one.
    SetLastError(0);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "Global\\x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

// Runs `count` threads that each wait once on the handle and count their
// wakes; returns once all of them wait.
struct Waiters {
    // Raised only after the thread has stored its result, so a count of n means n results are
    // written.
    std::atomic<int> woken{0};
    std::vector<std::thread> threads;
    std::vector<DWORD> results;

    // The results get their full size before any thread starts, because each thread writes its own
    // element and a growing vector would move them. 0xDEAD differs from the wait answers, so a
    // slot never written shows up.
    Waiters(HANDLE handle, int count) : results(static_cast<size_t>(count), 0xDEAD)
    {
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([this, handle, i] {
                results[static_cast<size_t>(i)] = WaitForSingleObject(handle, kPatienceMs);
                ++woken;
            });
        }
        // A pulse leaves no signal behind, so a thread that had not begun to wait by then would
        // miss it.
        EXPECT_TRUE(WaitForWaiters(handle, static_cast<size_t>(count)));
    }
    void Join()
    {
        for (std::thread& t : threads) t.join();
        // Joining a thread twice throws; emptying the list lets the destructor call this again
        // after a test has joined by itself.
        threads.clear();
    }
    ~Waiters() { Join(); }
};

TEST(Event, PulseOnManualEventReleasesEveryWaiterAndResets)
{
    Handles h;
    HANDLE event = h.Add(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Waiters waiters(event, 3);
    EXPECT_TRUE(PulseEvent(event));
    EXPECT_TRUE(WaitUntil([&] { return waiters.woken == 3; }));
    // The three waiters were let through, yet a late wait finds nothing: the pulse left the manual
    // event unsignalled.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    waiters.Join();
    for (DWORD r : waiters.results) EXPECT_EQ(r, WAIT_OBJECT_0);
}

TEST(Event, PulseOnAutoEventReleasesOneWaiter)
{
    Handles h;
    HANDLE event = h.Add(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    Waiters waiters(event, 2);
    EXPECT_TRUE(PulseEvent(event));
    EXPECT_TRUE(WaitUntil([&] { return waiters.woken == 1; }));
    // The second thread is still queued, and the probe after this shows that no signal was kept
    // for it either.
    EXPECT_EQ(GetWaiterCountForTest(event), 1u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // Frees the remaining waiter; without this the join in the destructor would last until that
    // thread's own time-out.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_TRUE(WaitUntil([&] { return waiters.woken == 2; }));
}

TEST(Semaphore, CreatedAtZeroAndReleasedByTwoLetsExactlyTwoWaitsThrough)
{
    Handles h;
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // Starts at a value no count can have, so the 0 read back must have been written by the call.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(Semaphore, ReleaseBeyondTheMaximumChangesNothing)
{
    Handles h;
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 2, 3, nullptr));
    LONG previous = -1;
    SetLastError(0);
    // The count is 2 of 3, and 2 + 2 = 4 exceeds the maximum. The release is refused whole: it
    // does not add the one that would fit, and the previous count is not written.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 2, &previous));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(previous, -1);
    // 2 + 1 = 3 just fits; the answer 2 also proves that the refused call left the count alone.
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 2);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // Exactly three waits pass: the two counts from creation and the one accepted release.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST(Semaphore, CreateRefusesBadCounts)
{
    // In turn: a negative initial count, an initial count above the maximum, a maximum of zero and
    // a negative maximum.
    const struct {
        LONG initial;
        LONG maximum;
    } cases[] = {{-1, 1}, {2, 1}, {0, 0}, {0, -5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initial << "/" << c.maximum);
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

// Waiters are served in the order they began to wait.
TEST(Semaphore, WaitersAreServedInArrivalOrder)
{
    Handles h;
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 10, nullptr));
    std::vector<int> order;
    std::atomic<int> served{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&, i] {
            EXPECT_EQ(WaitForSingleObject(semaphore, kPatienceMs), WAIT_OBJECT_0);
            order.push_back(i);  // one thread at a time: the next is released after
            ++served;
        });
        // The next thread starts only once this one is queued, which makes the arrival order known
        // to be 0, 1, 2.
        ASSERT_TRUE(WaitForWaiters(semaphore, static_cast<size_t>(i + 1)));
    }
    for (int i = 0; i < 3; ++i) {
        ReleaseSemaphore(semaphore, 1, nullptr);
        // Waiting for each thread to finish its entry before the next release keeps the unlocked
        // vector free of concurrent writes and makes its order the order of service.
        EXPECT_TRUE(WaitUntil([&] { return served == i + 1; }));
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

// Gives each test three fresh auto-reset events, all unsignalled, so a successful wait on one uses
// its signal up.
class MultipleWait : public testing::Test {
protected:
    void SetUp() override
    {
        for (HANDLE& e : events) e = h.Add(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    }
    Handles h;
    HANDLE events[3] = {};
};

TEST_F(MultipleWait, AnyAnswersTheLowestSignalledIndexAndTakesOnlyThatSignal)
{
    SetEvent(events[1]);
    SetEvent(events[2]);
    // With 1 and 2 signalled, the first call answers 1 and leaves 2 for the next call; the third
    // finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(MultipleWait, AllTakesNothingUntilEveryObjectIsSignalled)
{
    SetEvent(events[1]);
    SetEvent(events[2]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
    // The signals of 1 and 2 are still there.
    EXPECT_EQ(WaitForSingleObject(events[1], 0), WAIT_OBJECT_0);
    // The probe above used up the signal of event 1, so it is set again; event 2 still holds its
    // first one.
    SetEvent(events[1]);
    SetEvent(events[0]);
    EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
    for (HANDLE e : events) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
}

TEST_F(MultipleWait, BlockedAnyWakesWithTheIndexThatWasSignalled)
{
    DWORD result = 0xDEAD;
    std::thread waiter([&] { result = WaitForMultipleObjects(3, events, FALSE, kPatienceMs); });
    // Seeing the waiter on the last event is enough to know that the call has begun to block.
    ASSERT_TRUE(WaitForWaiters(events[2], 1));
    SetEvent(events[2]);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0 + 2);
    // One event ended the wait, but the thread must leave the queues of all three; a stale entry
    // could swallow a later signal.
    for (HANDLE e : events) EXPECT_EQ(GetWaiterCountForTest(e), 0u);
}

TEST_F(MultipleWait, BlockedAllTakesEverySignalAtOnce)
{
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 5, nullptr));
    const HANDLE pair[2] = {events[0], semaphore};
    DWORD result = 0xDEAD;
    std::thread waiter([&] { result = WaitForMultipleObjects(2, pair, TRUE, kPatienceMs); });
    ASSERT_TRUE(WaitForWaiters(semaphore, 1));
    SetEvent(events[0]);
    // Half the set is not enough: the waiter still waits and the event's
    // signal is left alone.
    EXPECT_EQ(GetWaiterCountForTest(semaphore), 1u);
    // Completes the set with one count to spare: the wait takes one, so below one probe succeeds
    // and the next times out.
    ReleaseSemaphore(semaphore, 2, nullptr);
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(events[0], 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
}

TEST_F(MultipleWait, BadArgumentsFail)
{
    // A second handle value for the same event, so the wait-all case below is refused only if
    // objects are compared, not handle values.
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), events[0], GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    h.Add(copy);
    HANDLE many[MAXIMUM_WAIT_OBJECTS + 1];
    // Filled with a valid handle, so that the number of handles is what the call has to refuse.
    for (HANDLE& m : many) m = events[0];
    const HANDLE twice[2] = {events[0], copy};
    const struct {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
    } cases[] = {
        {"no handles", 0, events, FALSE},
        {"too many handles", MAXIMUM_WAIT_OBJECTS + 1, many, FALSE},
        {"null array", 1, nullptr, FALSE},
        {"wait-all on one object twice", 2, twice, TRUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // Wait-any may name an object twice.
    SetEvent(events[0]);
    // Both entries name the signalled event; the lower index is answered.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST_F(MultipleWait, MessageWaitBehavesAsPlainWait)
{
    SetEvent(events[2]);
    EXPECT_EQ(MsgWaitForMultipleObjects(3, events, FALSE, 0, QS_ALLEVENTS), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(MsgWaitForMultipleObjects(3, events, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // No handles is a plain time-out here, whereas WaitForMultipleObjects fails on a count of
    // zero.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // One handle fewer than the plain wait's refused count, and still too many: the message wait
    // has a lower limit.
    HANDLE many[MAXIMUM_WAIT_OBJECTS];
    for (HANDLE& m : many) m = events[0];
    SetLastError(0);
    EXPECT_EQ(MsgWaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many, FALSE, 0, QS_ALLEVENTS), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Wait, TimeOutWaitsAtLeastTheTimeAsked)
{
    Handles h;
    HANDLE event = h.Add(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const auto start = Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 40), WAIT_TIMEOUT);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(40));
    // A wait that timed out must also have left the event's queue.
    EXPECT_EQ(GetWaiterCountForTest(event), 0u);
}

// A signal handed to a waiter as its time runs out is reported by that
// waiter and never lost: every release is taken by exactly one wait.
TEST(Wait, NoSignalIsLostWhenReleaseAndTimeOutCross)
{
    Handles h;
    // The maximum lies far above the 400 releases, so none can be refused even if no taker runs.
    HANDLE semaphore = h.Add(CreateSemaphoreW(nullptr, 0, 0x7FFFFFF, nullptr));
    constexpr int kReleases = 400;
    std::atomic<bool> releasing{true};
    std::atomic<int> taken{0};
    std::vector<std::thread> takers;
    for (int t = 0; t < 3; ++t) {
        takers.emplace_back([&] {
            while (releasing) {
                if (WaitForSingleObject(semaphore, 1) == WAIT_OBJECT_0) ++taken;
            }
        });
    }
    // Releases about as far apart as the takers' time-outs, so that many
    // of them meet a time-out running out.
    for (int i = 0; i < kReleases; ++i) {
        ReleaseSemaphore(semaphore, 1, nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(900));
    }
    releasing = false;
    // A taker may still collect a signal in its last wait after the flag drops, so the leftovers
    // are counted only after all have ended.
    for (std::thread& t : takers) t.join();
    int left = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++left;
    // For example, 397 taken and 3 left make 400; a lost signal gives less, one delivered twice
    // gives more.
    EXPECT_EQ(taken + left, kReleases);
}

}  // namespace
