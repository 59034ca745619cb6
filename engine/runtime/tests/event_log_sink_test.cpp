/*
 * Tests the sink that passes log messages to syslog and records an event source in the registry.
 * The fixture points both registry hives at a scratch folder, replaces the syslog sender with one
 * that records into g_sent, and sets a fixed product name. The first test goes through the global
 * sink list and LogText; the others build CRAServiceEventLogger directly and look at the registry
 * or at g_sent. These settings are process-wide, so TearDown takes them back.
 */
#include "engine/runtime/event_log_sink.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/runtime/log_file_sink.h"
#include "engine/runtime/reg_key.h"
#include "platform/win32/event_log_api.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/tests/event_log_capture.h"
#include "testsupport/scratch_dir.h"

namespace {

using event_log_test::Capture;
using event_log_test::g_sent;

// Becomes the identity of the sent messages when the sink is added with null arguments, as the
// first test checks.
const char16_t* ProductName() noexcept { return u"Vellmarch Quillmend"; }

// A private machine hive for the event source's key.
class EventLogSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testsupport::MakeScratchFolder("qm-eventlog");
        // Stops before the variables are set: with an empty folder they would name /hklm and /hkcu
        // at the root of the file system.
        ASSERT_FALSE(folder.empty());
        setenv("QM_REGISTRY_HKLM_DIR", (folder + "/hklm").c_str(), 1);
        setenv("QM_REGISTRY_HKCU_DIR", (folder + "/hkcu").c_str(), 1);
        // Comes after the variables change, so that registry state held from an earlier folder
        // does not carry over into this test.
        DropRegistryStateForTest();
        g_sent.clear();
        SetSyslogSendForTest(&Capture);
        SetLogProductIdentity(&ProductName, nullptr);
    }
    void TearDown() override
    {
        SetSyslogSendForTest(nullptr);
        SetLogProductIdentity(nullptr, nullptr);
        unsetenv("QM_REGISTRY_HKLM_DIR");
        unsetenv("QM_REGISTRY_HKCU_DIR");
        DropRegistryStateForTest();
        // The error_code overload keeps remove_all from throwing, so a failed clean-up does not
        // fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
};

TEST_F(EventLogSinkTest, ReportsEachMessageWithItsSeverity)
{
    const int32_t index = AddEventLogSink(nullptr, nullptr, nullptr, 1);
    ASSERT_GE(index, 0);
    struct Case {
        uint32_t type;
        std::u16string text;
        int priority;
        std::string message;
    };
    // The error bit wins over the warning bit, a category bit does not change the priority, and
    // information and verbose both become LOG_INFO. UTF-16 text arrives as UTF-8: U+00FC becomes
    // C3 BC. The expected literal is split before its last letter because "e" is a hex digit and
    // would be read as part of \x9F.
    const Case cases[] = {
        {kLogError | kLogCategoryDisk, u"disk failed", LOG_ERR, "disk failed"},
        {kLogError | kLogWarning, u"both", LOG_ERR, "both"},
        {kLogWarning, u"careful", LOG_WARNING, "careful"},
        {kLogInformation, u"Gr\u00FC\u00DFe", LOG_INFO,
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {kLogVerbose, u"plain", LOG_INFO, "plain"},
    };
    for (const Case& c : cases) {
        LogMessageInfo info;
        info.type = c.type;
        LogText(info, c.text.c_str());
    }
    // Has to be fatal, because the loop below uses the index of a sent message to look up its
    // case.
    ASSERT_EQ(g_sent.size(), std::size(cases));
    for (size_t i = 0; i < g_sent.size(); ++i) {
        SCOPED_TRACE(cases[i].message);
        EXPECT_EQ(g_sent[i].identity, "Vellmarch Quillmend");
        EXPECT_EQ(g_sent[i].priority, cases[i].priority | LOG_USER);
        EXPECT_EQ(g_sent[i].message, cases[i].message);
    }
    EXPECT_TRUE(RemoveLogSink(index));
}

TEST_F(EventLogSinkTest, RecordsTheSourceWhenTheMessageFileExists)
{
    const std::string messageFile = folder + "/messages.dll";
    // The file's existence is what counts; its content is a single letter and no real library.
    std::ofstream(messageFile) << "m";
    const std::u16string wideFile(messageFile.begin(), messageFile.end());
    {
        // The block destroys the sink before the key is read, so the test also shows that the
        // registration outlives it.
        CRAServiceEventLogger sink(wideFile.c_str(), u"Quill Test", nullptr);
        EXPECT_TRUE(sink.HasEventSource());
    }
    CARegKey key;
    ASSERT_TRUE(key.OpenW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quill Test",
                          0, nullptr));
    DWORD types = 0;
    DWORD size = sizeof types;
    ASSERT_TRUE(key.QueryValueW(u"TypesSupported", &types, &size, REG_DWORD));
    EXPECT_EQ(types, 7u);
    char16_t stored[256] = {};
    // The size passes the buffer's length in bytes to the query, so it is set anew for the larger
    // buffer.
    size = sizeof stored;
    ASSERT_TRUE(key.QueryValueW(u"EventMessageFile", stored, &size, REG_SZ));
    EXPECT_EQ(std::u16string(stored), wideFile);
}

TEST_F(EventLogSinkTest, LeavesTheRegistryAloneWithoutAMessageFile)
{
    CRAServiceEventLogger sink(u"/nonexistent/messages.dll", u"Quill Missing", nullptr);
    // Without the message file the key is not written, yet the sink still has an event source and
    // can report.
    EXPECT_TRUE(sink.HasEventSource());
    CARegKey key;
    EXPECT_FALSE(key.OpenW(HKEY_LOCAL_MACHINE,
                           u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quill Missing", 0, nullptr));
}

TEST_F(EventLogSinkTest, ARemoteServerGivesASilentSink)
{
    CRAServiceEventLogger sink(nullptr, u"Quill Remote", u"\\\\server");
    EXPECT_FALSE(sink.HasEventSource());
    // With a server name there is no event source, and the write is dropped without reaching
    // syslog.
    sink.Write(kLogError, u"nowhere");
    EXPECT_TRUE(g_sent.empty());
}

}  // namespace
