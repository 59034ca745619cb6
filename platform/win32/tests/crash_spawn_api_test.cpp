#include "platform/win32/crash_spawn_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win32/crash_file_api.h"

TEST(CrashProcesses, SpawnWithPipesAndExitCode)
{
    const char* argv[] = {"sh", "-c", "read x; echo \"got $x\"; exit 4", nullptr};
    int in = -1, out = -1;
    const long pid = CrashSpawnProcess(argv, &in, &out);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(CrashWritePipe(in, "hi\n", 3));
    CrashCloseFile(in);
    char buffer[32] = {};
    long total = 0;
    for (long n; (n = CrashReadFile(out, buffer + total, sizeof(buffer) - 1 - total)) > 0;) total += n;
    CrashCloseFile(out);
    EXPECT_STREQ(buffer, "got hi\n");
    int code = -1;
    EXPECT_TRUE(CrashWaitProcess(pid, 10000, &code));
    EXPECT_EQ(code, 4);
    const char* missing[] = {"/nonexistent/command", nullptr};
    EXPECT_EQ(CrashSpawnProcess(missing, nullptr, nullptr), -1);
}

TEST(CrashProcesses, WritingToAGoneReaderFailsWithoutSignal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_FALSE(CrashWritePipe(fds[1], "x", 1));
    close(fds[1]);
}
