/*
 * Checks single events and numbered sets of events by the results of their waits. Most waits have
 * a time-out of zero, so they answer at once; on an auto-reset event a successful wait also takes
 * the signal, and many cases rely on that to see the state change. Two tests block a second thread
 * in a wait and set the event from the main thread. In a set, a wait selects events by bit mask,
 * while Set, Reset and Pulse take an event's number.
 */
#include "engine/runtime/event.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/handle.h"
#include "platform/win32/sync_api.h"

namespace {

// A limit for runs that hang. A wait that is woken returns at once, so a passing test does not
// spend this time.
constexpr DWORD kPatienceMs = 20000;

TEST(CAEvent, WaitWithoutTimeOut)
{
    const struct {
        const char* name;
        bool manualReset;
        bool signalled;
        int first;
        int second;
    } cases[] = {
        {"not signalled", false, false, kWaitTimedOut, kWaitTimedOut},
        {"auto-reset, signalled", false, true, kWaitSignalled, kWaitTimedOut},
        {"manual-reset, signalled: stays signalled", true, true, kWaitSignalled, kWaitSignalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAEvent event;
        ASSERT_TRUE(event.Create(c.manualReset, c.signalled));
        EXPECT_EQ(event.Wait(0), c.first);
        // The second wait shows what the first one did to the state: an auto-reset event has lost
        // its signal, a manual-reset event keeps it.
        EXPECT_EQ(event.Wait(0), c.second);
    }
}

TEST(CAEvent, SetResetPulse)
{
    CAEvent event;
    // Manual reset, so the successful wait below leaves the signal in place and Reset has
    // something to clear.
    ASSERT_TRUE(event.Create(true, false));
    EXPECT_TRUE(event.Set());
    EXPECT_EQ(event.Wait(0), kWaitSignalled);
    EXPECT_TRUE(event.Reset());
    EXPECT_EQ(event.Wait(0), kWaitTimedOut);
    // Nobody is waiting, so the pulse releases no one and leaves the event not signalled.
    EXPECT_TRUE(event.Pulse());
    EXPECT_EQ(event.Wait(0), kWaitTimedOut);
}

// An event before Create and one after Close behave alike: changes are refused, and a wait answers
// kWaitOther at once rather than timing out.
TEST(CAEvent, WithoutAHandleEverythingFails)
{
    CAEvent event;
    EXPECT_FALSE(event.Set());
    EXPECT_FALSE(event.Reset());
    EXPECT_FALSE(event.Pulse());
    EXPECT_EQ(event.Wait(0), kWaitOther);
    ASSERT_TRUE(event.Create(false, false));
    event.Close();
    EXPECT_FALSE(event.Set());
    EXPECT_EQ(event.Wait(0), kWaitOther);
}

TEST(CAEvent, SetFromAnotherThreadEndsAWait)
{
    CAEvent event;
    ASSERT_TRUE(event.Create(false, false));
    int result = -1;
    std::thread waiter([&] { result = event.Wait(kPatienceMs); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    // Holds Set back until the waiter is counted as waiting, so that it ends a wait in progress
    // and is not merely found by a later one. The deadline ends the loop if the thread never gets
    // there.
    while (GetWaiterCountForTest(event.GetHandle()) == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(event.Set());
    // The thread writes result without a lock, so it may be read only after the join.
    waiter.join();
    EXPECT_EQ(result, kWaitSignalled);
    EXPECT_EQ(event.Wait(0), kWaitTimedOut);  // auto-reset: the wait took it
}

TEST(CAEventSet, HoldsAtMost32Events)
{
    // 40 is cut to 32, so the valid numbers are 0 to 31. AddEvents returns the new total and not
    // the number added, so a full set answers 32 again.
    CAEventSet set(40, true, 0);
    EXPECT_EQ(set.GetCount(), 32u);
    EXPECT_TRUE(set.Set(31));
    EXPECT_FALSE(set.Set(32));
    EXPECT_FALSE(set.Reset(32));
    EXPECT_FALSE(set.Pulse(40));
    EXPECT_EQ(set.AddEvents(5, 0), 32u);
}

TEST(CAEventSet, AddEventsNumbersOnAndStartsBitsSignalled)
{
    CAEventSet set(2, true, 0b01);
    EXPECT_FALSE(set.Set(2));
    // Bit i names event i of the whole set, not of the added part.
    EXPECT_EQ(set.AddEvents(3, 0b10100), 5u);
    // The mask 0b10100 starts events 2 and 4. Event 0 keeps the signal it got from the
    // constructor, although its bit is clear in the second mask.
    const struct {
        DWORD number;
        int expected;
    } cases[] = {{0, kWaitSignalled}, {1, kWaitTimedOut}, {2, kWaitSignalled}, {3, kWaitTimedOut}, {4, kWaitSignalled}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        DWORD number = 99;
        EXPECT_EQ(set.Wait(1u << c.number, false, &number, 0), c.expected);
        if (c.expected == kWaitSignalled) {
            EXPECT_EQ(number, c.number);
        }
    }
}

TEST(CAEventSet, WaitAnyAnswersTheEventThatIsSignalled)
{
    CAEventSet set(3, false, 0);
    ASSERT_TRUE(set.Set(2));
    DWORD number = 99;
    EXPECT_EQ(set.Wait(0b101, false, &number, 0), kWaitSignalled);
    // The answer is the event's number in the set, not its place among the selected ones, which
    // would be 1 here.
    EXPECT_EQ(number, 2u);
    // Auto-reset: the wait took the signal.
    EXPECT_EQ(set.Wait(0b101, false, &number, 0), kWaitTimedOut);

    // Of several signalled events the lowest selected one answers; an event
    // outside the mask is not looked at.
    set.Set(0);
    set.Set(1);
    set.Set(2);
    EXPECT_EQ(set.Wait(0b110, false, &number, 0), kWaitSignalled);
    EXPECT_EQ(number, 1u);
    // The wait before took event 1 alone, so event 2 is still there for this one, and event 0 for
    // the next.
    EXPECT_EQ(set.Wait(0b110, false, &number, 0), kWaitSignalled);
    EXPECT_EQ(number, 2u);
    EXPECT_EQ(set.Wait(0b001, false, &number, 0), kWaitSignalled);
    EXPECT_EQ(number, 0u);
}

TEST(CAEventSet, WaitAllAnswersTheFirstSelectedEvent)
{
    CAEventSet set(4, false, 0b1010);
    DWORD number = 99;
    // Events 1 and 3 are signalled but 2 is not. The failed wait must take neither of them, or
    // setting event 2 below would not complete the selection.
    EXPECT_EQ(set.Wait(0b1110, true, &number, 0), kWaitTimedOut);
    EXPECT_EQ(number, 99u);
    set.Set(2);
    EXPECT_EQ(set.Wait(0b1110, true, &number, 0), kWaitSignalled);
    EXPECT_EQ(number, 1u);
    EXPECT_EQ(set.Wait(0b1110, false, &number, 0), kWaitTimedOut);  // all three taken
}

TEST(CAEventSet, EmptySelectionAnswersOther)
{
    CAEventSet set(3, true, 0b111);
    DWORD number = 99;
    EXPECT_EQ(set.Wait(0, false, &number, 0), kWaitOther);
    // The set has events 0 to 2, so bits 3 and 4 select nothing. The result is the same as for
    // mask 0, and number stays untouched.
    EXPECT_EQ(set.Wait(0b11000, true, &number, 0), kWaitOther);  // numbers beyond the count
    EXPECT_EQ(number, 99u);
}

TEST(CAEventSet, BlockedWaitWakesWithTheNumberSet)
{
    CAEventSet set(8, false, 0);
    DWORD number = 99;
    int result = -1;
    // 0xFF selects all eight events, so the number in the answer can only come from the event that
    // was set.
    std::thread waiter([&] { result = set.Wait(0xFF, false, &number, kPatienceMs); });
    // Let the waiter begin before setting; if it has not yet, the set is
    // still found when it does.
    std::this_thread::yield();
    ASSERT_TRUE(set.Set(6));
    waiter.join();
    EXPECT_EQ(result, kWaitSignalled);
    EXPECT_EQ(number, 6u);
}

}  // namespace
