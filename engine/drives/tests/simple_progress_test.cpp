#include "engine/drives/simple_progress.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(SimpleProgressTest, DoneAgainstTotalOnTheSixteenBitScale)
{
    CRProgressSimplePart progress;
    EXPECT_EQ(progress.GetState(), 0x10000u);
    EXPECT_EQ(progress.GetTotalProgress(), 0u);  // no total yet
    progress.Start(0x4E410002, 4);
    progress.AddDone(1);
    EXPECT_EQ(progress.GetTotalProgress(), 16383u);
    progress.AddDone(3);
    EXPECT_EQ(progress.GetOpProgress(), 65535u);
    progress.AddDone(5);  // past the total
    EXPECT_EQ(progress.GetTotalProgress(), 65535u);
    progress.SetTotal(UINT64_MAX);
    EXPECT_EQ(progress.GetTotalProgress(), 0u);
}

TEST(SimpleProgressTest, StartAndSetStateClearTheCancelFlag)
{
    CRProgressSimplePart progress;
    progress.Cancel();
    EXPECT_TRUE(progress.IsCanceled());
    progress.Start(7, 10);
    EXPECT_FALSE(progress.IsCanceled());
    EXPECT_EQ(progress.GetOpCode(), 7u);
    EXPECT_EQ(progress.GetDone(), 0u);
    progress.AddTotal(5);
    EXPECT_EQ(progress.GetTotal(), 15u);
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
    std::thread worker([&] {
        while (!progress.IsCanceled())
            progress.AddDone(1);
    });
    while (progress.GetDone() < 100)
        std::this_thread::yield();
    progress.Cancel();
    worker.join();
    EXPECT_TRUE(progress.IsCanceled());
    EXPECT_GE(progress.GetDone(), 100u);
}

}  // namespace
