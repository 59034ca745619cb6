#include "platform/win32/process_api.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/pipe_api.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/time_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

// Long enough never to run out in a working test, short enough that a
// broken wait fails the test instead of hanging it.
constexpr DWORD kPatienceMs = 20000;

std::u16string U16(const std::string& text)
{
    std::u16string out;
    Utf8ToUtf16(text, &out);
    return out;
}

struct Outcome {
    BOOL started = FALSE;
    DWORD error = 0;
    DWORD exitCode = 0;
    std::string output;  // standard output and error together
};

struct Options {
    const void* environment = nullptr;
    DWORD flags = 0;
    const char16_t* currentDirectory = nullptr;
    const char16_t* applicationName = nullptr;
};

// Runs a command line with its output in a pipe and its input empty, and
// collects everything.
Outcome RunChild(const std::u16string& commandLine, const Options& options = Options())
{
    Outcome outcome;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    EXPECT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
    EXPECT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
    CloseHandle(inWrite);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    startup.hStdOutput = outWrite;
    startup.hStdError = outWrite;
    std::u16string line = commandLine;
    PROCESS_INFORMATION information{};
    outcome.started =
        CreateProcessW(options.applicationName, line.data(), nullptr, nullptr, TRUE, options.flags,
                       const_cast<void*>(options.environment), options.currentDirectory, &startup, &information);
    outcome.error = GetLastError();
    CloseHandle(outWrite);
    CloseHandle(inRead);
    if (outcome.started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(outRead, buffer, sizeof(buffer), &got, nullptr) && got > 0) outcome.output.append(buffer, got);
        EXPECT_EQ(WaitForSingleObject(information.hProcess, kPatienceMs), WAIT_OBJECT_0);
        EXPECT_TRUE(GetExitCodeProcess(information.hProcess, &outcome.exitCode));
        // The thread handle names the same ended child.
        EXPECT_EQ(WaitForSingleObject(information.hThread, 0), WAIT_OBJECT_0);
        EXPECT_EQ(information.dwProcessId, information.dwThreadId);
        CloseHandle(information.hThread);
        CloseHandle(information.hProcess);
    } else {
        EXPECT_EQ(information.hProcess, nullptr);
        EXPECT_EQ(information.hThread, nullptr);
    }
    CloseHandle(outRead);
    return outcome;
}

TEST(CreateProcessW, ExitCodesOfChildren)
{
    const struct {
        const char16_t* line;
        DWORD exitCode;
    } cases[] = {
        {u"/bin/sh -c \"exit 0\"", 0},
        {u"/bin/sh -c \"exit 7\"", 7},
        {u"sh -c \"exit 255\"", 255},             // found in PATH
        {u"/bin/sh -c \"kill -9 $$\"", 128 + 9},  // ended by a signal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        const Outcome outcome = RunChild(c.line);
        ASSERT_TRUE(outcome.started) << outcome.error;
        EXPECT_EQ(outcome.exitCode, c.exitCode);
    }
}

TEST(CreateProcessW, ArgumentsReachTheProgramLiterallyWithoutAShell)
{
    const Outcome outcome = RunChild(uR"(/usr/bin/printf "[%s]" "a b" a;b "$HOME" `id` x\"y "" >out)");
    ASSERT_TRUE(outcome.started) << outcome.error;
    EXPECT_EQ(outcome.output, R"([a b][a;b][$HOME][`id`][x"y][][>out])");
    EXPECT_NE(access("out", F_OK), 0);
}

TEST(CreateProcessW, StandardErrorGoesWhereTheStartupInfoSays)
{
    const Outcome outcome = RunChild(u"/bin/sh -c \"echo out; echo err 1>&2\"");
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.output, "out\nerr\n");
}

TEST(CreateProcessW, EnvironmentBlockIsTheWholeEnvironmentOfTheChild)
{
    const char16_t wide[] = u"A=1\0B=two words\0Z=\u00e9\0";
    Options options;
    options.environment = wide;
    options.flags = CREATE_UNICODE_ENVIRONMENT;
    Outcome outcome = RunChild(u"/usr/bin/env", options);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.output, "A=1\nB=two words\nZ=\xc3\xa9\n");

    // A narrow block is in the ANSI code page (1252: 0xE9 is e acute).
    const char narrow[] = "N=\xe9\0M=2\0";
    options.environment = narrow;
    options.flags = 0;
    outcome = RunChild(u"/usr/bin/env", options);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.output, "N=\xc3\xa9\nM=2\n");

    // Without a block the child has this process's environment.
    ASSERT_EQ(setenv("QM_PROCESS_TEST_MARK", "inherited", 1), 0);
    outcome = RunChild(u"/bin/sh -c \"echo $QM_PROCESS_TEST_MARK\"");
    unsetenv("QM_PROCESS_TEST_MARK");
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.output, "inherited\n");
}

TEST(CreateProcessW, ProgramsThatCannotStart)
{
    const struct {
        const char16_t* line;
        const char16_t* applicationName;
        DWORD error;
    } cases[] = {
        {u"/nonexistent/folder/prog arg", nullptr, ERROR_FILE_NOT_FOUND},
        {u"qm-no-such-program-anywhere arg", nullptr, ERROR_FILE_NOT_FOUND},
        {u"", nullptr, ERROR_FILE_NOT_FOUND},
        {u"   ", nullptr, ERROR_FILE_NOT_FOUND},
        {u"/etc/passwd", nullptr, ERROR_ACCESS_DENIED},  // not executable
        {u"x", u"/nonexistent/prog", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        Options options;
        options.applicationName = c.applicationName;
        const size_t before = GetLiveHandleCountForTest();
        const Outcome outcome = RunChild(c.line, options);
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(outcome.error, c.error);
        EXPECT_EQ(GetLiveHandleCountForTest(), before);
    }
}

TEST(CreateProcessW, RefusesWhatItCannotDo)
{
    Options suspended;
    suspended.flags = CREATE_SUSPENDED;
    Outcome outcome = RunChild(u"/bin/true", suspended);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.error, ERROR_NOT_SUPPORTED);

    // A line longer than Windows takes is refused, not cut.
    std::u16string longLine = u"/bin/true ";
    longLine.append(kMaxCreateProcessCommandLine, u'x');
    outcome = RunChild(longLine);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.error, ERROR_FILENAME_EXCED_RANGE);

    STARTUPINFOW startup{};
    PROCESS_INFORMATION information{};
    EXPECT_FALSE(
        CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // A standard handle that is not a file or pipe handle.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = event;
    char16_t line[] = u"/bin/true";
    EXPECT_FALSE(CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &information));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(event);
}

TEST(CreateProcessW, CurrentFolderAndApplicationName)
{
    const testsupport::ScratchDir folder("qm-process-test");
    ASSERT_TRUE(folder.IsValid());
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(folder.Path().c_str(), resolved), nullptr);
    const std::u16string wideFolder = U16(resolved);

    Options options;
    options.currentDirectory = wideFolder.c_str();
    Outcome outcome = RunChild(u"/bin/pwd", options);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.output, std::string(resolved) + "\n");

    const std::u16string missing = wideFolder + u"/missing";
    options.currentDirectory = missing.c_str();
    outcome = RunChild(u"/bin/pwd", options);
    EXPECT_FALSE(outcome.started);
    EXPECT_EQ(outcome.error, ERROR_DIRECTORY);

    // With an application name the command line's first word is only the
    // child's argv[0].
    Options named;
    named.applicationName = u"/bin/sh";
    outcome = RunChild(u"whatever -c \"echo $0\"", named);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.output, "whatever\n");
}

TEST(CreateProcessW, ChildGetsOnlyTheStandardStreamsAndDefaultSignals)
{
    // A descriptor opened here without close-on-exec.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 3);
    const std::u16string probe = U16("/bin/sh -c \"test -e /proc/self/fd/" + std::to_string(leaky) + "\"");
    Outcome outcome = RunChild(probe);
    close(leaky);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 1u) << "the child saw a descriptor it was not given";

    // A signal this process ignores is back at its default in the child.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTERM, &ignore, &previous);
    outcome = RunChild(u"/bin/sh -c \"kill -TERM $$; exit 0\"");
    sigaction(SIGTERM, &previous, nullptr);
    ASSERT_TRUE(outcome.started);
    EXPECT_EQ(outcome.exitCode, 128u + SIGTERM);
}

TEST(CreateProcessW, DetachedChildRunsInASessionOfItsOwnAndIsWaitable)
{
    HANDLE inRead = nullptr;
    HANDLE inWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inRead;
    char16_t line[] = u"/bin/sh -c \"read line; exit 3\"";
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                               &information));
    CloseHandle(inRead);

    // It waits for its input: still running.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    const pid_t pid = static_cast<pid_t>(information.dwProcessId);
    EXPECT_EQ(getsid(pid), pid);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(inWrite, "go\n", 3, &written, nullptr));
    EXPECT_EQ(WaitForSingleObject(information.hProcess, kPatienceMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &code));
    EXPECT_EQ(code, 3u);
    CloseHandle(inWrite);
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);

    EXPECT_FALSE(GetExitCodeProcess(information.hProcess, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Starts a detached child of the command line with no standard streams.
PROCESS_INFORMATION StartDetached(const char16_t* commandLine)
{
    std::u16string line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION information{};
    EXPECT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr,
                               &startup, &information));
    return information;
}

TEST(TerminateProcess, EndsTheChildAndWhatItStartedWithTheGivenCode)
{
    struct Case {
        const char16_t* line;
        DWORD atMostMs;  // the child ends well within this
    };
    // A shell waiting on a child of its own, and one that ignores SIGTERM
    // (needs SIGKILL after the grace period).
    const Case cases[] = {
        {u"/bin/sh -c \"sleep 600; exit 4\"", kTerminateGraceMs / 2},
        {u"/bin/sh -c \"trap '' TERM; sleep 600 & wait; sleep 600\"", kTerminateGraceMs + 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        PROCESS_INFORMATION information = StartDetached(c.line);
        ASSERT_NE(information.hProcess, nullptr);
        const pid_t pid = static_cast<pid_t>(information.dwProcessId);
        EXPECT_EQ(WaitForSingleObject(information.hProcess, 100), WAIT_TIMEOUT);
        const ULONGLONG before = GetTickCount64();
        ASSERT_TRUE(TerminateProcess(information.hProcess, 77));
        EXPECT_EQ(WaitForSingleObject(information.hProcess, kPatienceMs), WAIT_OBJECT_0);
        EXPECT_LT(GetTickCount64() - before, c.atMostMs);
        DWORD code = 0;
        ASSERT_TRUE(GetExitCodeProcess(information.hProcess, &code));
        EXPECT_EQ(code, 77u);
        // Nothing of its process group is left.
        for (int i = 0; i < 3000 && kill(-pid, 0) == 0; ++i) usleep(20000);  // up to 60 s
        EXPECT_NE(kill(-pid, 0), 0);
        // An ended child cannot be terminated again.
        EXPECT_FALSE(TerminateProcess(information.hProcess, 1));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        CloseHandle(information.hThread);
        CloseHandle(information.hProcess);
    }
    EXPECT_FALSE(TerminateProcess(reinterpret_cast<HANDLE>(0x7777), 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CreateProcessA, NarrowTextIsInTheAnsiCodePage)
{
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outWrite;
    // The command line, the folder and a narrow environment block are all
    // text of the ANSI code page.
    char line[] = "/bin/sh -c \"printf '%s|%s|%s' \xe9t\xe9 \\\"$QM_NARROW\\\" \\\"$(pwd)\\\"\"";
    const char environment[] = "QM_NARROW=caf\xe9\0";
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, DETACHED_PROCESS, const_cast<char*>(environment),
                               "/", &startup, &information));
    CloseHandle(outWrite);
    std::string output;
    char buffer[64];
    DWORD got = 0;
    while (ReadFile(outRead, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    EXPECT_EQ(WaitForSingleObject(information.hProcess, kPatienceMs), WAIT_OBJECT_0);
    EXPECT_EQ(output, "\xc3\xa9t\xc3\xa9|caf\xc3\xa9|/");
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    CloseHandle(outRead);

    // The bound of the command line counts bytes.
    std::string longLine(kMaxCreateProcessCommandLine, 'x');
    EXPECT_FALSE(
        CreateProcessA(nullptr, longLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &information));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

std::vector<std::string> BlockStrings(const char16_t* block)
{
    std::vector<std::string> strings;
    while (*block) {
        const size_t n = std::char_traits<char16_t>::length(block);
        std::string text;
        Utf16ToUtf8(block, n, &text);
        strings.push_back(text);
        block += n + 1;
    }
    return strings;
}

TEST(GetEnvironmentStrings, BlockHoldsTheEnvironmentInOrder)
{
    ASSERT_EQ(setenv("QM_ENV_BLOCK_TEST", "v\xc3\xa9", 1), 0);
    LPWSTR wide = GetEnvironmentStringsW();
    ASSERT_NE(wide, nullptr);
    const std::vector<std::string> strings = BlockStrings(wide);
    FreeEnvironmentStringsW(wide);
    std::vector<std::string> expected;
    for (char** entry = environ; *entry; ++entry) expected.push_back(*entry);
    EXPECT_EQ(strings, expected);

    LPSTR narrow = GetEnvironmentStringsA();
    ASSERT_NE(narrow, nullptr);
    bool found = false;
    for (const char* at = narrow; *at; at += std::strlen(at) + 1) {
        if (std::strcmp(at, "QM_ENV_BLOCK_TEST=v\xe9") == 0) found = true;
    }
    FreeEnvironmentStringsA(narrow);
    EXPECT_TRUE(found);
    unsetenv("QM_ENV_BLOCK_TEST");
}

}  // namespace
