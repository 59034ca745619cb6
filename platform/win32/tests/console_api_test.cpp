#include "platform/win32/console_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

TEST(ConsoleApi, AllocatesOnceAndKeepsTheTitle)
{
    ASSERT_TRUE(AllocConsole());
    EXPECT_FALSE(AllocConsole());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(FreeConsole());
    EXPECT_TRUE(AllocConsole());
    EXPECT_TRUE(FreeConsole());

    EXPECT_FALSE(SetConsoleTitleA(nullptr));
    ASSERT_TRUE(SetConsoleTitleA("Quill\x07title"));
    char title[6];
    EXPECT_EQ(GetConsoleTitleA(title, sizeof title), 5u);
    EXPECT_STREQ(title, "Quill");
}

TEST(ConsoleApi, StandardHandlesFollowTheDescriptor)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), out);
    EXPECT_EQ(GetStdHandle(7), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // Redirected after the handle was made: the output follows.
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dup2(fds[1], STDOUT_FILENO);
    close(fds[1]);
    DWORD written = 0;
    const BOOL wrote = WriteFile(out, "hello", 5, &written, nullptr);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    char buffer[16] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    EXPECT_TRUE(wrote);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "hello");
}

}  // namespace
