#include "engine/runtime/semaphore.h"

#include <gtest/gtest.h>

namespace {

TEST(CASemaphore, CreatedAtZeroAndReleasedByTwoLetsExactlyTwoWaitsThrough)
{
    CASemaphore semaphore;
    ASSERT_TRUE(semaphore.Create(0));
    EXPECT_EQ(semaphore.Wait(0), kWaitTimedOut);
    ASSERT_TRUE(semaphore.Release(2));
    EXPECT_EQ(semaphore.Wait(0), kWaitSignalled);
    EXPECT_EQ(semaphore.Wait(0), kWaitSignalled);
    EXPECT_EQ(semaphore.Wait(0), kWaitTimedOut);
}

TEST(CASemaphore, MaximumIs0x7FFFFFF)
{
    CASemaphore semaphore;
    ASSERT_TRUE(semaphore.Create(kSemaphoreMaxCount - 1));
    EXPECT_FALSE(semaphore.Release(2));
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_FALSE(CASemaphore().Create(kSemaphoreMaxCount + 1));
}

TEST(CASemaphore, WithoutAHandleEverythingFails)
{
    CASemaphore semaphore;
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_EQ(semaphore.Wait(0), kWaitOther);
    EXPECT_FALSE(semaphore.Create(-1));
    EXPECT_FALSE(semaphore.Release(1));
    EXPECT_EQ(semaphore.Wait(0), kWaitOther);
}

}  // namespace
