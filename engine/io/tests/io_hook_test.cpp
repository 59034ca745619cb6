#include "engine/io/io_hook.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/runtime/log_dispatcher.h"
#include "io_test_support.h"

namespace {

using io_test::FaultySource;
using io_test::NewFaultySource;
using io_test::Pattern;
using io_test::ReadAll;

TEST(IoHook, DecisionsOfTheDefaultAndStrictPolicies)
{
    const struct {
        uint32_t operation;
        uint32_t code;
        uint32_t attempt;
        uint32_t maxAttempts;
        uint8_t noRetry;
        uint32_t byDefault;
        uint32_t strict;
    } cases[] = {
        {kIoOperationRead, kStatusReadFailed, 2, 3, 0, kIoHookRetry, kIoHookRetry},
        {kIoOperationRead, kStatusReadFailed, 3, 3, 0, kIoHookSkip, kIoHookFail},
        {kIoOperationRead, kStatusReadFailed, 0, 3, 1, kIoHookSkip, kIoHookFail},
        {kIoOperationRead, kStatusReadFailed, 0, 0, 0, kIoHookSkip, kIoHookFail},
        {kIoOperationWrite, kStatusWriteFailed, 0, 3, 0, kIoHookFail, kIoHookFail},
        {kIoOperationRead, kStatusCancelled, 0, 3, 0, kIoHookFail, kIoHookFail},
        {kIoOperationRead, kStatusMediaRemoved, 0, 3, 0, kIoHookFail, kIoHookFail},
        // A short read without a code is a read error: retried, then skipped
        // (or failed), never passed as success at once.
        {kIoOperationRead, 0, 0, 3, 0, kIoHookRetry, kIoHookRetry},
        {kIoOperationRead, 0, 3, 3, 0, kIoHookSkip, kIoHookFail},
        {kIoOperationWrite, 0, 0, 3, 0, kIoHookFail, kIoHookFail},
    };
    for (const auto& c : cases) {
        for (bool strict : {false, true}) {
            CRIoStatus status;
            status.statusCode = c.code;
            IoRequest request;
            IoRequest::Init(&request, c.operation, &status, nullptr);
            request.attempt = c.attempt;
            request.maxAttempts = c.maxAttempts;
            request.noRetry = c.noRetry;
            const uint32_t expected = strict ? c.strict : c.byDefault;
            EXPECT_EQ(strict ? StrictIoHookDecision(request) : DefaultIoHookDecision(request), expected);
            EXPECT_EQ(strict ? StrictIoHook(&request) : DefaultIoHook(&request), expected)
                << c.operation << " " << c.code << " " << c.attempt;
            if (c.code == 0) {  // the policies name the failure
                EXPECT_EQ(status.statusCode, c.operation == kIoOperationWrite ? kStatusWriteFailed : kStatusReadFailed);
            }
        }
    }
}

TEST(IoHook, TheProcessWideHookAndTheRecordsOwn)
{
    EXPECT_EQ(GetIoHook(), &DefaultIoHook);
    EXPECT_EQ(SetIoHook(&StrictIoHook), &StrictIoHook);
    EXPECT_EQ(SetIoHook(nullptr), &StrictIoHook);
    CRIoStatus status;
    EXPECT_EQ(IoHookFor(&status), &StrictIoHook);
    EXPECT_EQ(IoHookFor(nullptr), &StrictIoHook);
    SetIoHook(&DefaultIoHook);
    status.hook = &StrictIoHook;
    EXPECT_EQ(IoHookFor(&status), &StrictIoHook);

    IoRequest request;
    IoRequest::Init(&request, kIoOperationRead, &status, nullptr);
    request.failingOffset = 5;
    request.attempt = 2;
    request.maxAttempts = 4;
    request.noRetry = 1;
    IoRequest copy;
    IoRequest::Init(&copy, kIoOperationWrite, nullptr, nullptr);
    copy.CopyFrom(request);
    EXPECT_EQ(copy.operation, kIoOperationWrite);
    EXPECT_EQ(copy.failingOffset, 5u);
    EXPECT_EQ(copy.attempt, 2u);
    EXPECT_EQ(copy.maxAttempts, 4u);
    EXPECT_EQ(copy.noRetry, 1);
}

// Log lines that reach the engine log while a test runs.
std::mutex g_logMutex;
std::vector<std::u16string> g_logLines;

void CaptureLog(uint32_t, const char16_t* text) noexcept
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logLines.emplace_back(text);
}

// A source of 8 sectors of 512 bytes named "Disk 1", read through a
// chunked file that starts at its sector 1, with the fill pattern "XY".
class FaultySourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        data = Pattern(4096);
        sourceIo = NewFaultySource(data, 512, &source);
        ASSERT_NE(sourceIo, nullptr);
        entry = io_test::NewContainer();
        entry->ownInfos = CreateObjInfos(1, 0, u"Disk 1");
        source->SetRedirect(entry, 0, kRedirectLocalThenForward);
        file = CreateChunkedFileRange(sourceIo, 512, 3584);
        ASSERT_NE(file, nullptr);
        status.fillPattern = "XY";
        status.fillPatternLength = 2;
        status.tracker = &tracker;
        {
            std::lock_guard<std::mutex> lock(g_logMutex);
            g_logLines.clear();
        }
        sink = AddLogSink(&CaptureLog, nullptr, 1);
    }
    void TearDown() override
    {
        RemoveLogSink(sink);
        SetIoHook(&DefaultIoHook);
        file->Release();
        source->SetRedirect(nullptr, -1, kRedirectLocalThenForward);
        sourceIo->Release();
        entry->Release();
    }

    std::vector<std::pair<int64_t, int64_t>> Regions(uint32_t kind) const
    {
        std::vector<std::pair<int64_t, int64_t>> out;
        if (const RegionList* list = tracker.Find(kind))
            for (uint32_t i = 0; i < list->Count(); ++i) out.emplace_back(list->At(i).start, list->At(i).length);
        return out;
    }
    std::vector<std::u16string> Logged() const
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        return g_logLines;
    }

    std::vector<uint8_t> data;
    FaultySource* source = nullptr;
    IRIO* sourceIo = nullptr;
    io_test::TestContainer* entry = nullptr;
    IRIO* file = nullptr;
    CRIoStatus status;
    IoRegionsByKind tracker;
    int32_t sink = -1;
};

TEST_F(FaultySourceTest, RetriesThenSkipsAnUnreadableSectorWithTheFillPattern)
{
    source->failures[3] = 1000;  // file bytes [1024, 1536)
    uint32_t got = 0;
    const std::vector<uint8_t> read = ReadAll(file, 0, 2048, &status, &got);
    ASSERT_EQ(got, 2048u);
    EXPECT_EQ(status.statusCode, 0u);  // the skip cleared it
    EXPECT_TRUE(std::equal(read.begin(), read.begin() + 1024, data.begin() + 512));
    for (size_t i = 1024; i < 1536; ++i) ASSERT_EQ(read[i], i % 2 == 0 ? 'X' : 'Y') << i;
    EXPECT_TRUE(std::equal(read.begin() + 1536, read.end(), data.begin() + 2048));
    // The normal pass and attempts 1 and 2 retry, attempt 3 skips.
    EXPECT_EQ(source->hookCalls, 4u);
    EXPECT_EQ(Regions(kIoRegionReadFirstAttempt), (std::vector<std::pair<int64_t, int64_t>>{{0, 1024}}));
    EXPECT_EQ(Regions(kIoRegionUnreadableFilled), (std::vector<std::pair<int64_t, int64_t>>{{1024, 512}}));
    EXPECT_EQ(Regions(kIoRegionReadOnRetry), (std::vector<std::pair<int64_t, int64_t>>{{1536, 512}}));
    const std::vector<std::u16string> lines = Logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(u"Read disk Disk 1 at position 1536 failed after 3 attempts. ", 0), 0u);
}

TEST_F(FaultySourceTest, ASectorThatReadsOnRetryKeepsItsBytes)
{
    source->failures[2] = 2;  // fails the normal pass and the first retry
    uint32_t got = 0;
    const std::vector<uint8_t> read = ReadAll(file, 0, 1536, &status, &got);
    ASSERT_EQ(got, 1536u);
    EXPECT_TRUE(std::equal(read.begin(), read.end(), data.begin() + 512));
    EXPECT_EQ(Regions(kIoRegionReadOnRetry), (std::vector<std::pair<int64_t, int64_t>>{{512, 1024}}));
    EXPECT_TRUE(Logged().empty());  // retries are not logged
}

TEST_F(FaultySourceTest, TheStrictHookFailsWithTheShortCount)
{
    status.hook = &StrictIoHook;
    source->failures[3] = 1000;
    uint32_t got = 0;
    ReadAll(file, 0, 2048, &status, &got);
    EXPECT_EQ(got, 1024u);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    EXPECT_EQ(Regions(kIoRegionUnreadable), (std::vector<std::pair<int64_t, int64_t>>{{1024, 1024}}));
}

TEST_F(FaultySourceTest, AFailDecisionAtOnceReturnsWhatWasRead)
{
    SetIoHook([](IoRequest*) noexcept -> uint32_t { return kIoHookFail; });
    source->failures[4] = 1;
    uint32_t got = 0;
    ReadAll(file, 0, 3584, &status, &got);
    EXPECT_EQ(got, 1536u);
    EXPECT_EQ(source->hookCalls, 1u);
}

TEST_F(FaultySourceTest, AShortReadWithoutACodeIsReportedAsUnreadable)
{
    source->explainFailures = false;
    source->failures[3] = 1000;
    uint32_t got = 0;
    ReadAll(file, 0, 2048, &status, &got);
    // The device only came up short; it is still retried, logged with a
    // read error and reported as unreadable.
    EXPECT_EQ(got, 2048u);
    EXPECT_EQ(source->hookCalls, 4u);
    EXPECT_EQ(Regions(kIoRegionUnreadableFilled), (std::vector<std::pair<int64_t, int64_t>>{{1024, 512}}));
    EXPECT_TRUE(Regions(kIoRegionReadFirstAttempt) == (std::vector<std::pair<int64_t, int64_t>>{{0, 1024}}));
    const std::vector<std::u16string> lines = Logged();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"failed after 3 attempts"), std::u16string::npos);

    // With the strict hook the same read fails and keeps the read error.
    CRIoStatus strict;
    strict.hook = &StrictIoHook;
    ReadAll(file, 0, 2048, &strict, &got);
    EXPECT_EQ(got, 1024u);
    EXPECT_EQ(strict.statusCode, kStatusReadFailed);
}

}  // namespace

namespace {

TEST(IoRequest, LogFailureNamesTheOperationOffsetAndStatusText)
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_logLines.clear();
    }
    const int32_t sink = AddLogSink(&CaptureLog, nullptr, 1);
    CRIoStatus status;
    IoRequest request;
    IoRequest::Init(&request, kIoOperationWrite, &status, nullptr);
    request.failingOffset = 12345678901ull;
    request.LogFailure();  // code 0: nothing
    CRIoStatus::StoreError(&status, kStatusWriteFailed);
    request.LogFailure();
    RemoveLogSink(sink);
    std::lock_guard<std::mutex> lock(g_logMutex);
    ASSERT_EQ(g_logLines.size(), 1u);
    EXPECT_EQ(g_logLines[0], u"Write disk  at position 12345678901 failed. " + std::u16string(status.statusText));
}

}  // namespace
