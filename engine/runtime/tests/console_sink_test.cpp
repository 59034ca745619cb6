#include "engine/runtime/console_sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/win32/console_api.h"

namespace {

// Standard output redirected into a pipe for the life of the object.
class CapturedStdout {
public:
    CapturedStdout()
    {
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        int fds[2];
        if (pipe(fds) != 0) return;
        m_read = fds[0];
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
    }
    // Restores standard output and answers what was written meanwhile.
    std::string Finish()
    {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        std::string text;
        char buffer[4096];
        fcntl(m_read, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(m_read, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        close(m_read);
        return text;
    }

private:
    int m_saved = -1;
    int m_read = -1;
};

TEST(ConsoleSink, WritesPlainLinesToStandardOutput)
{
    CapturedStdout captured;
    const int32_t index = AddConsoleLogSink("Quillmend log", nullptr);
    const int32_t again = AddConsoleLogSink("ignored", nullptr);
    LogMessageInfo info;
    info.type = kLogError;
    LogText(info, u"disk failed");
    info.type = kLogWarning;
    LogText(info, u"caf\u00E9");  // OEM code page 437: 0x82
    info.type = kLogInformation;
    LogText(info, u"done");
    const std::string out = captured.Finish();

    ASSERT_GE(index, 0);
    EXPECT_EQ(again, index);
    EXPECT_EQ(out, "! disk failed\n? caf\x82\n* done\n");
    char title[64];
    GetConsoleTitleA(title, sizeof title);
    EXPECT_STREQ(title, "Quillmend log");
    EXPECT_TRUE(RemoveLogSink(index));
    ResetConsoleLogSinkForTest();  // a later run of the test registers afresh
}

TEST(ConsoleSink, WritesNothingWhenStandardOutputIsClosed)
{
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    close(STDOUT_FILENO);
    ConsoleLogCallback(kLogError, u"lost");  // must not fail or reopen anything
    EXPECT_EQ(fcntl(STDOUT_FILENO, F_GETFD), -1);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

}  // namespace
