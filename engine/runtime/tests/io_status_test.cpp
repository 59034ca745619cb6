#include "engine/runtime/io_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/event.h"
#include "engine/runtime/status_codes.h"

namespace {

std::u16string TextOf(const CRIoStatus& status) { return std::u16string(status.statusText); }

TEST(CRIoStatus, CheckCanceledReportsACancelRequestedFromAnotherThread)
{
    CRIoStatus status;
    EXPECT_FALSE(CRIoStatus::CheckCanceled(&status));
    EXPECT_FALSE(CRIoStatus::CheckCanceled(nullptr));
    CAEvent event;
    ASSERT_TRUE(event.Create(true, false));
    status.cancelEvent = &event;

    std::thread canceller([&status] { CRIoStatus::RequestCancel(&status); });
    canceller.join();
    EXPECT_EQ(event.Wait(0), kWaitSignalled);

    for (int call = 0; call < 2; ++call) {
        status.statusCode = 0;
        status.statusText[0] = 0;
        EXPECT_TRUE(CRIoStatus::CheckCanceled(&status));
        EXPECT_EQ(status.statusCode, kStatusCancelled);
        EXPECT_EQ(TextOf(status), u"The operation was canceled by the user.");
    }
}

TEST(CRIoStatus, SetErrorStoresTheCodeAndItsTextAndPassesTheResultOn)
{
    CRIoStatus status;
    EXPECT_EQ(CRIoStatus::SetError(&status, 7u, kStatusReadFailed), 7u);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    const std::u16string text = TextOf(status);
    EXPECT_FALSE(text.empty());
    // Code 0 keeps the text; the null record is accepted.
    EXPECT_FALSE(CRIoStatus::SetError(&status, false, 0));
    EXPECT_EQ(status.statusCode, 0u);
    EXPECT_EQ(TextOf(status), text);
    EXPECT_EQ(CRIoStatus::SetError(nullptr, -1, kStatusReadFailed), -1);
    CRIoStatus::ClearError(&status);
    EXPECT_TRUE(TextOf(status).empty());
}

TEST(CRIoStatus, IsAsyncNeedsBothPartsOfThePair)
{
    CRIoStatus status;
    EXPECT_FALSE(CRIoStatus::IsAsync(&status));
    status.completion = [](void*, uint32_t) noexcept {};
    EXPECT_FALSE(CRIoStatus::IsAsync(&status));
    status.completionContext = 1;
    EXPECT_TRUE(CRIoStatus::IsAsync(&status));
    CRIoStatus::Init(&status);
    EXPECT_FALSE(CRIoStatus::IsAsync(&status));
    EXPECT_FALSE(CRIoStatus::IsAsync(nullptr));
}

TEST(CRIoStatus, FillUnreadableRepeatsThePatternFromTheFirstIndex)
{
    CRIoStatus status;
    status.fillPattern = "ABC";
    status.fillPatternLength = 3;
    char buffer[8] = "-------";
    CRIoStatus::FillUnreadable(&status, buffer, 7, 0);
    EXPECT_STREQ(buffer, "ABCABCA");
    std::memcpy(buffer, "-------", 8);
    CRIoStatus::FillUnreadable(&status, buffer, 7, 4);
    EXPECT_STREQ(buffer, "----ABC");
    CRIoStatus::FillUnreadable(&status, buffer, 7, 7);
    EXPECT_STREQ(buffer, "----ABC");
}

TEST(CRIoStatus, FillUnreadableFallsBackToTheProcessPatternThenZeros)
{
    unsigned char buffer[5];
    SetBadSectorPattern("\xDE\xAD", 2);
    CRIoStatus::FillUnreadable(nullptr, buffer, 5, 0);
    const unsigned char expected[] = {0xDE, 0xAD, 0xDE, 0xAD, 0xDE};
    EXPECT_EQ(std::memcmp(buffer, expected, 5), 0);
    SetBadSectorPattern(nullptr, 0);
    CRIoStatus status;
    CRIoStatus::FillUnreadable(&status, buffer, 5, 1);
    const unsigned char zeros[] = {0xDE, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(buffer, zeros, 5), 0);
}

// A caller's buffer of 100 bytes read at object offset 1000.
class BufferMapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(status.bufferMap.PushTop(caller, 1000, sizeof caller)); }

    const RegionList* Kind(uint32_t kind) const { return tracker.Find(kind); }

    CRIoStatus status;
    IoRegionsByKind tracker;
    unsigned char caller[100] = {};
};

TEST_F(BufferMapTest, AddIoRegionTranslatesCallerAddressesIntoObjectOffsets)
{
    EXPECT_FALSE(AddIoRegion(&status, kIoRegionReadFirstAttempt, caller + 10, 20));  // no tracker yet
    status.tracker = &tracker;
    ASSERT_TRUE(AddIoRegion(&status, kIoRegionReadFirstAttempt, caller + 10, 20));
    ASSERT_TRUE(AddIoRegion(&status, kIoRegionUnreadable, caller + 90, 50));   // cut at the buffer's end
    EXPECT_FALSE(AddIoRegion(&status, kIoRegionUnreadable, caller + 100, 1));  // outside every buffer
    EXPECT_FALSE(AddIoRegion(&status, kIoRegionUnreadable, caller, 0));
    ASSERT_NE(Kind(kIoRegionReadFirstAttempt), nullptr);
    EXPECT_EQ(Kind(kIoRegionReadFirstAttempt)->At(0).start, 1010);
    EXPECT_EQ(Kind(kIoRegionReadFirstAttempt)->At(0).length, 20);
    EXPECT_EQ(Kind(kIoRegionUnreadable)->At(0).start, 1090);
    EXPECT_EQ(Kind(kIoRegionUnreadable)->At(0).length, 10);
}

TEST_F(BufferMapTest, ASectorBufferWithASkippedHeadReportsOnlyTheMappedPart)
{
    status.tracker = &tracker;
    // A lower layer reads 512-byte sectors; the caller's first byte is byte
    // 280 of its sector buffer, which therefore skips 280 bytes.
    unsigned char sector[512] = {};
    ASSERT_TRUE(MarkIoRegion(&status.bufferMap, sector, 280, caller, 40, false));
    // The whole sector failed: the bytes before the caller's range are cut.
    ASSERT_TRUE(AddIoRegion(&status, kIoRegionUnreadable, sector, 512));
    ASSERT_NE(Kind(kIoRegionUnreadable), nullptr);
    EXPECT_EQ(Kind(kIoRegionUnreadable)->At(0).start, 1000);
    EXPECT_EQ(Kind(kIoRegionUnreadable)->At(0).length, 40);
    // A report entirely inside the skipped head adds nothing.
    EXPECT_FALSE(AddIoRegion(&status, kIoRegionReadOnRetry, sector, 100));

    RemoveRegionRef(&status.bufferMap, sector);
    EXPECT_EQ(status.bufferMap.entries.Count(), 1u);
    RemoveRegionRef(&status.bufferMap, caller);  // the first entry stays
    EXPECT_EQ(status.bufferMap.entries.Count(), 1u);
}

TEST_F(BufferMapTest, AWholeEntryReportsItsWholePartUnlessAWorseKindIsThere)
{
    status.tracker = &tracker;
    unsigned char unit[4096] = {};
    ASSERT_TRUE(MarkIoRegion(&status.bufferMap, unit, 0, caller + 50, 30, true));
    ASSERT_TRUE(AddIoRegion(&status, kIoRegionUnreadableFilled, unit + 10, 1));
    EXPECT_EQ(Kind(kIoRegionUnreadableFilled)->At(0).start, 1050);
    EXPECT_EQ(Kind(kIoRegionUnreadableFilled)->At(0).length, 30);
    EXPECT_FALSE(AddIoRegion(&status, kIoRegionReadFirstAttempt, unit, 10));
    EXPECT_EQ(Kind(kIoRegionReadFirstAttempt), nullptr);

    // Marking through an unknown address or into an empty map adds nothing.
    unsigned char other[16];
    EXPECT_FALSE(MarkIoRegion(&status.bufferMap, other, 0, other, 16, false));
    IoBufferMap empty;
    EXPECT_FALSE(MarkIoRegion(&empty, other, 0, caller, 16, false));
    status.bufferMap.PopTop();
    EXPECT_EQ(status.bufferMap.entries.Count(), 2u);  // popped only when it is the only one
}

TEST(NewUniqueId64, IdsAreDistinctAndNeverZeroAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<uint64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i) ids[size_t(t)].push_back(NewUniqueId64());
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<uint64_t> all;
    for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_NE(all.front(), 0u);
}

}  // namespace
