#include "gui/app/log_front_end.h"

#include <gtest/gtest.h>

#include <thread>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/trace_flags.h"
#include "gui/app/param_store.h"
#include "gui/wizard/tests/log_test_view.h"

namespace {

// The front end's proxy is the process's: records that earlier tests logged
// while no view listened still wait in its queue, and go first to whichever
// view attaches next. Each test starts with that queue drained; its views
// are the fixture's, detached in TearDown even when a test stops halfway,
// so the proxy thread never calls a view that is gone.
class LogFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().resetForTest();
        SetTraceFlags(0);
        ASSERT_TRUE(drainLogQueue(logViewProxy()));
    }
    void TearDown() override
    {
        for (TestLogView* v : {&view, &fileLog, &waitDialog, &later}) detachLogView(v);
        CParamStore::instance().resetForTest();
        SetTraceFlags(0);
    }
    TestLogView view, fileLog, waitDialog, later;
};

TEST_F(LogFrontEndTest, Filter)
{
    struct Case {
        const char* what;
        uint32_t kind;
        std::vector<int> off;  // yes/no settings switched off
        bool debug;
        bool wanted;
    };
    const Case cases[] = {
        {"information about a file", 0x4001, {}, false, true},
        {"information about a file, File off", 0x4001, {param_id::kLogFile}, false, false},
        {"an image task's error", 0x10004, {}, false, true},
        {"an image task's error, every category off", 0x10004, {45, 46, 47, 48, 49, 50}, false, true},
        {"an image task's error, Error off", 0x10004, {param_id::kLogError}, false, false},
        {"debug without debug mode", 0x21, {}, false, false},
        {"debug in debug mode", 0x21, {}, true, true},
        {"debug in debug mode, Information off", 0x21, {param_id::kLogInformation}, true, false},
        {"disk without severity", 0x400, {}, false, false},
        {"disk without severity in debug mode", 0x420, {}, true, false},
        {"warning, Warning off", 0x2, {param_id::kLogWarning}, false, false},
        {"warning and error, Warning off", 0x6, {param_id::kLogWarning}, false, true},
        {"recovery warning, Recover off", 0x8002, {param_id::kLogRecover}, false, false},
        {"network error, Network off", 0x804, {param_id::kLogNetwork}, false, false},
        {"partition, Partition off", 0x1001, {param_id::kLogPartition}, false, false},
        {"file system, File System off", 0x2001, {param_id::kLogFileSystem}, false, false},
        {"disk, Disk off", 0x401, {param_id::kLogDisk}, false, false},
        {"disk, File off", 0x401, {param_id::kLogFile}, false, true},
        {"Success off changes nothing", 0x1, {54}, false, true},
    };
    for (const Case& c : cases) {
        CParamStore::instance().resetForTest();
        for (int id : c.off) ASSERT_TRUE(CParamStore::instance().setBool(id, false));
        SetTraceFlags(c.debug ? 1 : 0);
        EXPECT_EQ(isLogEventEnabled(c.kind), c.wanted) << c.what;
    }
}

// The filter runs on the log dispatch and task threads while the settings
// dialog switches the log parameters on the user-interface thread; under
// ThreadSanitizer an unguarded value shows as a data race here.
TEST_F(LogFrontEndTest, TheFilterReadsParametersWhileTheyAreSwitched)
{
    constexpr int kSwitches = 2000;
    std::thread filter([] {
        for (int i = 0; i < kSwitches; ++i) isLogEventEnabled(kLogInformation | kLogCategoryFile);
    });
    for (int i = 0; i < kSwitches; ++i) {
        EXPECT_TRUE(CParamStore::instance().setBool(param_id::kLogFile, i % 2 != 0));
        EXPECT_TRUE(CParamStore::instance().setBool(param_id::kLogInformation, i % 2 == 0 || i % 3 == 0));
    }
    filter.join();
    // The last switch (i odd, not a multiple of 3) left the File category on
    // and Information off.
    EXPECT_FALSE(isLogEventEnabled(kLogInformation | kLogCategoryFile));
}

TEST_F(LogFrontEndTest, WantedRecordsReachTheAttachedViews)
{
    attachLogView(&view);
    attachLogView(nullptr);
    CParamStore::instance().setBool(param_id::kLogFile, false);
    logMessage(0x4001, QStringLiteral("dropped"));
    logMessage(0x2001, QStringLiteral("kept"));
    logMessage(0x1, u"wide");
    logDebugMessage(0x1, QStringLiteral("no debug mode"));
    SetTraceFlags(1);
    logDebugMessage(0x1, u"debug");
    ASSERT_TRUE(view.waitFor(3));
    QThread::msleep(20);
    const std::vector<LogRecord> records = view.records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, QStringLiteral("kept"));
    EXPECT_EQ(records[1].text, QStringLiteral("wide"));
    EXPECT_EQ(records[2].text, QStringLiteral("debug"));
    EXPECT_EQ(records[2].flags, 0x21u);
    detachLogView(&view);
    detachLogView(nullptr);
}

TEST_F(LogFrontEndTest, RecordsFromEightThreadsArriveCompleteAndInOrder)
{
    attachLogView(&view);
    constexpr int kThreads = 8, kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Half through the engine's own sink, half from program code.
            for (int i = 0; i < kPerThread; ++i) {
                const QString text = QStringLiteral("%1:%2").arg(t).arg(i);
                if (t % 2 == 0) {
                    logMessage(kLogInformation | kLogCategoryFile, text);
                } else {
                    LogText(LogMessageInfo{kLogWarning | kLogCategoryDisk},
                            reinterpret_cast<const char16_t*>(text.utf16()));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    ASSERT_TRUE(view.waitFor(kThreads * kPerThread));
    detachLogView(&view);
    std::vector<int> next(kThreads, 0);
    for (const LogRecord& record : view.records()) {
        const QStringList parts = record.text.split(QLatin1Char(':'));
        ASSERT_EQ(parts.size(), 2);
        const int t = parts[0].toInt(), i = parts[1].toInt();
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
        EXPECT_EQ(record.flags, t % 2 == 0 ? kLogInformation | kLogCategoryFile : kLogWarning | kLogCategoryDisk);
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kPerThread) << t;
}

TEST_F(LogFrontEndTest, TheEngineSinkStaysWhileAnyViewIsAttached)
{
    const auto engineMessage = [](const char16_t* text) {
        LogText(LogMessageInfo{kLogWarning | kLogCategoryDisk}, text);
    };
    EXPECT_EQ(engineLogSinkIndex(), -1);
    attachLogView(&fileLog);
    const int32_t sink = engineLogSinkIndex();
    EXPECT_GE(sink, 0);
    attachLogView(&waitDialog);
    attachLogView(&waitDialog);
    EXPECT_EQ(engineLogSinkIndex(), sink);
    engineMessage(u"both");
    ASSERT_TRUE(waitDialog.waitFor(1));

    // The wait dialog closes: the file log still gets the engine's messages.
    detachLogView(&waitDialog);
    EXPECT_EQ(engineLogSinkIndex(), sink);
    engineMessage(u"after the dialog");
    ASSERT_TRUE(fileLog.waitFor(2));
    EXPECT_EQ(fileLog.records()[1].text, QStringLiteral("after the dialog"));
    EXPECT_EQ(fileLog.records()[1].flags, kLogWarning | kLogCategoryDisk);

    // With the last view the sink goes; nothing of the engine is queued.
    detachLogView(&fileLog);
    EXPECT_EQ(engineLogSinkIndex(), -1);
    engineMessage(u"nobody listens");
    onEngineLogMessage(kLogError, nullptr);
    attachLogView(&later);
    logMessage(kLogError, QStringLiteral("marker"));
    ASSERT_TRUE(later.waitFor(1));
    QThread::msleep(20);
    ASSERT_EQ(later.count(), 1u);
    EXPECT_EQ(later.records()[0].text, QStringLiteral("marker"));
    detachLogView(&later);
}

}  // namespace
