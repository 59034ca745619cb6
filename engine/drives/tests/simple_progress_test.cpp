/*
 * Puts a CRProgressSimplePart record through its public calls and reads the results back: progress
 * fractions, starting values, the cancel flag and a state change made under the record's own lock.
 * The fraction test runs a table with a fresh record per row. The other tests follow one record
 * through a sequence, where order matters because Start and SetState undo an earlier Cancel. The
 * last test shares its record between two threads and adds no lock around the calls.
 */
#include "engine/drives/simple_progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

struct FractionCase {
    int64_t total;
    int64_t done;
    uint16_t expected;
};

// done x 65536 / total below the total, 0xFFFF at or above it, 0 without a
// total; the large rows overflow a 64-bit product.
TEST(SimpleProgressTest, DoneAgainstTotalOnTheSixteenBitScale)
{
    // Quotients are cut, not rounded: 1 of 3 is 65536 / 3 = 21845.33 and gives 21845. INT64_MAX /
    // 2 lies just under a true half and gives 32767, while 2^49 of 2^50 is exactly half and gives
    // 32768.
    const FractionCase cases[] = {
        {0, 0, 0},
        {0, 5, 0},
        {-1, 0, 0},
        {4, 1, 16384},
        {4, 3, 49152},
        {4, 4, 0xFFFF},
        {4, 9, 0xFFFF},
        {65536, 65535, 65535},
        {65536, 1, 1},
        {3, 1, 21845},
        {INT64_MAX, INT64_MAX / 2, 32767},
        {INT64_MAX, INT64_MAX - 1, 65535},
        {int64_t(1) << 50, int64_t(1) << 49, 32768},  // 1 PiB RAID set, half done
        {int64_t(3) << 47, int64_t(1) << 47, 21845},
        {10, -3, 0},
    };
    for (const FractionCase& c : cases) {
        CRProgressSimplePart progress;
        progress.Start(0x52470001, c.total);
        progress.AddDone(c.done);
        EXPECT_EQ(progress.GetOpProgress(), c.expected) << c.total << " " << c.done;
        EXPECT_EQ(progress.GetTotalProgress(), c.expected) << c.total << " " << c.done;
    }
}

TEST(SimpleProgressTest, NewRecordRunsWithNothingCounted)
{
    CRProgressSimplePart progress;
    EXPECT_EQ(progress.GetState(), 0x10000u);
    EXPECT_EQ(progress.GetOpCode(), 0u);
    EXPECT_EQ(progress.GetTotal(), 0);
    EXPECT_EQ(progress.GetDone(), 0);
    EXPECT_FALSE(progress.IsCanceled());
    progress.SetTotal(-5);  // signed: a negative total reads back as such
    EXPECT_EQ(progress.GetTotal(), -5);
    EXPECT_EQ(progress.GetOpProgress(), 0u);
}

TEST(SimpleProgressTest, HeldLockSetsStateTogetherWithOwnerFields)
{
    CRProgressSimplePart progress;
    // Canceled first, so that the last check shows SetStateHeld clearing the flag, not a flag that
    // was never set.
    progress.Cancel();
    int ownerField = 0;
    {
        ScopedSpinLock lock(progress.GetLock());
        ownerField = 7;
        progress.SetStateHeld(0x2B820000);
    }
    EXPECT_EQ(ownerField, 7);
    EXPECT_EQ(progress.GetState(), 0x2B820000u);
    EXPECT_FALSE(progress.IsCanceled());
}

TEST(SimpleProgressTest, StartAndSetStateClearTheCancelFlag)
{
    CRProgressSimplePart progress;
    progress.Cancel();
    EXPECT_TRUE(progress.IsCanceled());
    progress.Start(7, 10);
    EXPECT_FALSE(progress.IsCanceled());
    EXPECT_EQ(progress.GetOpCode(), 7u);
    EXPECT_EQ(progress.GetDone(), 0);
    progress.AddTotal(5);
    EXPECT_EQ(progress.GetTotal(), 15);
    progress.Cancel();
    progress.SetState(0x20000);
    EXPECT_FALSE(progress.IsCanceled());
    EXPECT_EQ(progress.GetState(), 0x20000u);
    // The default info view reads the slots.
    uint32_t state = 0;
    EXPECT_TRUE(progress.GetInfo(DI_OP_STATUS, CBufRef(&state, sizeof state)));
    EXPECT_EQ(state, 0x20000u);
}

TEST(SimpleProgressTest, AnotherThreadMayCancelWhileWorkIsCounted)
{
    CRProgressSimplePart progress;
    progress.Start(1, 1000000);
    // The worker has no other way out than the cancel flag, so Cancel has to come before join or
    // the join would never return. The wait for 100 makes sure the cancel lands after counting has
    // begun.
    std::thread worker([&] {
        while (!progress.IsCanceled()) progress.AddDone(1);
    });
    while (progress.GetDone() < 100) std::this_thread::yield();
    progress.Cancel();
    worker.join();
    EXPECT_TRUE(progress.IsCanceled());
    EXPECT_GE(progress.GetDone(), 100);
}

}  // namespace
