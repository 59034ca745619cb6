#include "engine/objects/handler_registry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_trace;

bool StepA() noexcept
{
    g_trace += "A";
    return true;
}
bool StepB() noexcept
{
    g_trace += "B";
    return false;
}
bool StepC() noexcept
{
    g_trace += "C";
    return true;
}

int g_counted = 0;
template <int N>
bool CountedStep() noexcept
{
    ++g_counted;
    return true;
}

class HandlerRegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStartupRegistrationsForTest();
        g_trace.clear();
        g_counted = 0;
    }
    void TearDown() override { ResetStartupRegistrationsForTest(); }
};

TEST_F(HandlerRegistryTest, EmptyListsAnswerTrue)
{
    EXPECT_TRUE(RegisterFsHandlers());
    EXPECT_TRUE(RegisterScanHandlers());
    EXPECT_TRUE(RunFileTypeGroupSteps());
    EXPECT_TRUE(RunBuiltinFileTypeSteps());
}

TEST_F(HandlerRegistryTest, RunsEachStepOnceAndStopsAtTheFirstFailure)
{
    using L = StartupRegistrationList;
    ASSERT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepA));
    ASSERT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepB));
    ASSERT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepC));
    EXPECT_FALSE(AddStartupRegistrationStep(L::FsHandlers, &StepA));  // already there
    EXPECT_FALSE(AddStartupRegistrationStep(L::FsHandlers, nullptr));
    EXPECT_EQ(GetStartupRegistrationStepCount(L::FsHandlers), 3u);

    EXPECT_FALSE(RegisterFsHandlers());
    EXPECT_EQ(g_trace, "AB");
    // A and B have run: the next call goes on with C only.
    EXPECT_TRUE(RegisterFsHandlers());
    EXPECT_EQ(g_trace, "ABC");
    EXPECT_TRUE(RegisterFsHandlers());
    EXPECT_EQ(g_trace, "ABC");

    // The lists are separate.
    ASSERT_TRUE(AddStartupRegistrationStep(L::BuiltinFileTypes, &StepA));
    EXPECT_TRUE(RegisterScanHandlers());
    EXPECT_TRUE(RunBuiltinFileTypeSteps());
    EXPECT_EQ(g_trace, "ABCA");
}

TEST_F(HandlerRegistryTest, ARemovedStepIsGoneAndCanBeAddedAgain)
{
    using L = StartupRegistrationList;
    ASSERT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepA));
    ASSERT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepB));
    ASSERT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepC));
    EXPECT_FALSE(RegisterFsHandlers());
    EXPECT_TRUE(RemoveStartupRegistrationStepForTest(L::FsHandlers, &StepB));
    EXPECT_FALSE(RemoveStartupRegistrationStepForTest(L::FsHandlers, &StepB));
    EXPECT_FALSE(RemoveStartupRegistrationStepForTest(L::ScanHandlers, &StepA));
    EXPECT_FALSE(RemoveStartupRegistrationStepForTest(static_cast<L>(9), &StepA));
    EXPECT_EQ(GetStartupRegistrationStepCount(L::FsHandlers), 2u);
    // C moved up and has not run yet; B, added again, runs anew.
    EXPECT_TRUE(AddStartupRegistrationStep(L::FsHandlers, &StepB));
    EXPECT_FALSE(RegisterFsHandlers());
    EXPECT_EQ(g_trace, "ABCB");
}

TEST_F(HandlerRegistryTest, RefusesStepsBeyondTheLimit)
{
    const StartupRegistrationStep steps[] = {
        &CountedStep<0>,  &CountedStep<1>,  &CountedStep<2>,  &CountedStep<3>,  &CountedStep<4>,  &CountedStep<5>,
        &CountedStep<6>,  &CountedStep<7>,  &CountedStep<8>,  &CountedStep<9>,  &CountedStep<10>, &CountedStep<11>,
        &CountedStep<12>, &CountedStep<13>, &CountedStep<14>, &CountedStep<15>, &CountedStep<16>,
    };
    for (uint32_t i = 0; i < kMaxStartupRegistrationSteps; ++i)
        EXPECT_TRUE(AddStartupRegistrationStep(StartupRegistrationList::ScanHandlers, steps[i]));
    EXPECT_FALSE(AddStartupRegistrationStep(StartupRegistrationList::ScanHandlers, steps[16]));
    EXPECT_FALSE(AddStartupRegistrationStep(static_cast<StartupRegistrationList>(9), &StepA));
    EXPECT_TRUE(RegisterScanHandlers());
    EXPECT_EQ(g_counted, 16);
}

}  // namespace
