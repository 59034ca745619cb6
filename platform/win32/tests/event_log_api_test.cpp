/*
 * Checks how event reports become syslog messages by putting a recording sink in place of the
 * layer's send function. The fixture empties the shared record and installs the sink before each
 * test, so what a test reads there comes from its own calls. One test follows a source from
 * registration through its reports to deregistration; the other covers registrations that are
 * refused.
 */
#include "platform/win32/event_log_api.h"

#include <gtest/gtest.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/event_log_capture.h"
#include "platform/win32/win_errors.h"

namespace {

using event_log_test::Capture;
using event_log_test::g_sent;

class EventLogApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_sent.clear();
        SetSyslogSendForTest(&Capture);
    }
    void TearDown() override { SetSyslogSendForTest(nullptr); }
};

TEST_F(EventLogApiTest, SendsReportsUnderTheSourceName)
{
    HANDLE source = RegisterEventSourceW(nullptr, u"Quill \u00DF");
    ASSERT_NE(source, nullptr);
    const std::pair<WORD, int> types[] = {
        {EVENTLOG_ERROR_TYPE, LOG_ERR}, {EVENTLOG_WARNING_TYPE, LOG_WARNING}, {EVENTLOG_INFORMATION_TYPE, LOG_INFO},
        {EVENTLOG_SUCCESS, LOG_INFO},   {EVENTLOG_AUDIT_SUCCESS, LOG_NOTICE}, {EVENTLOG_AUDIT_FAILURE, LOG_ERR},
    };
    for (const auto& [type, priority] : types) {
        LPCWSTR strings[] = {u"text"};
        ASSERT_TRUE(ReportEventW(source, type, 4, 0, nullptr, 1, 0, strings, nullptr));
        ASSERT_FALSE(g_sent.empty());
        // A syslog priority holds severity and facility in one number: LOG_ERR (3) with LOG_USER
        // (8) gives 11.
        EXPECT_EQ(g_sent.back().priority, priority | LOG_USER) << type;
    }
    EXPECT_EQ(g_sent.back().identity, "Quill \xC3\x9F");

    LPCWSTR two[] = {u"one", u"two"};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 2, 0, two, nullptr));
    EXPECT_EQ(g_sent.back().message, "one two");
    std::u16string lone = u"a";
    // A high surrogate without its partner has no UTF-8 form. The report still goes out, with
    // U+FFFD (EF BF BD) in its place.
    lone += char16_t(0xD800);
    LPCWSTR broken[] = {lone.c_str()};
    ASSERT_TRUE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, broken, nullptr));
    EXPECT_EQ(g_sent.back().message, "a\xEF\xBF\xBD");

    EXPECT_TRUE(DeregisterEventSource(source));
    const size_t before = g_sent.size();
    LPCWSTR strings[] = {u"late"};
    EXPECT_FALSE(ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The unchanged count shows that the refused report did not reach the log, which the return
    // value alone would not prove.
    EXPECT_EQ(g_sent.size(), before);
    EXPECT_FALSE(DeregisterEventSource(source));
}

TEST_F(EventLogApiTest, RefusesMissingNamesAndRemoteServers)
{
    EXPECT_EQ(RegisterEventSourceW(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterEventSourceW(u"", u""), nullptr);
    EXPECT_EQ(RegisterEventSourceW(u"\\\\server", u"Quill"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

}  // namespace
