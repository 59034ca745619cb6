#include "engine/runtime/child_process.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/time_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

std::u16string U16(const std::string& text)
{
    std::u16string out;
    Utf8ToUtf16(text, &out);
    return out;
}

// An extra-environment block from its strings.
std::u16string Block(const std::vector<std::u16string>& strings)
{
    std::u16string block;
    for (const auto& s : strings) {
        block += s;
        block.push_back(0);
    }
    block.push_back(0);
    return block;
}

// Everything the child writes, read until its end of the pipe is closed.
std::string ReadAll(CAChildProcess& child)
{
    std::string output;
    char piece[1000];
    DWORD got = 0;
    while (child.ReadOutput(piece, sizeof(piece), &got)) output.append(piece, got);
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    return output;
}

// A fresh file name in a fresh folder, removed afterwards.
class Scratch {
public:
    std::string Marker() const { return m_folder.File("ran"); }
    bool MarkerExists() const { return access(Marker().c_str(), F_OK) == 0; }

private:
    testsupport::ScratchDir m_folder{"qm-child-test"};
};

TEST(RunCommandAndWait, AnswersTheExitCodeOrTheStartError)
{
    const struct {
        const char16_t* line;
        DWORD result;
    } cases[] = {
        {u"/bin/true", 0},
        {u"/bin/sh -c \"exit 5\"", 5},
        {u"sh -c \"exit 300\"", 300 % 256},
        // A child that reads its input sees its end and finishes.
        {u"/bin/cat", 0},
        {u"/bin/sh -c \"read x || exit 4\"", 4},
        // More output than any pipe holds is drained while the child runs.
        {u"/bin/sh -c \"head -c 1048576 /dev/zero; head -c 1048576 /dev/zero 1>&2; exit 9\"", 9},
        // Programs that cannot be started.
        {u"/nonexistent/folder/prog", ERROR_FILE_NOT_FOUND},
        {u"qm-no-such-program-anywhere --help", ERROR_FILE_NOT_FOUND},
        {u"", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        const size_t handles = GetLiveHandleCountForTest();
        EXPECT_EQ(RunCommandAndWait(c.line, nullptr), c.result);
        EXPECT_EQ(GetLiveHandleCountForTest(), handles);
    }
    EXPECT_EQ(RunCommandAndWait(nullptr, nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RunCommandAndWait, CommandLineThatDoesNotFitIsRefusedWithoutStartingAnything)
{
    Scratch scratch;
    const std::u16string start = U16("/bin/touch " + scratch.Marker() + " ");
    ASSERT_LT(start.size(), kMaxChildCommandLine);

    // One unit too many: refused, nothing made, nothing run.
    std::u16string tooLong = start;
    tooLong.append(kMaxChildCommandLine + 1 - start.size(), u'x');
    ASSERT_EQ(tooLong.size(), kMaxChildCommandLine + 1);
    const size_t handles = GetLiveHandleCountForTest();
    CAChildProcess child;
    EXPECT_EQ(child.Start(tooLong.c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(child.GetStartError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(GetLiveHandleCountForTest(), handles);
    EXPECT_EQ(RunCommandAndWait(tooLong.c_str(), nullptr), ERROR_FILENAME_EXCED_RANGE);
    usleep(100 * 1000);
    EXPECT_FALSE(scratch.MarkerExists());

    // The longest line that fits runs whole (the padding is trailing blanks).
    std::u16string fits = U16("/bin/touch " + scratch.Marker());
    fits.append(kMaxChildCommandLine - fits.size(), u' ');
    ASSERT_EQ(fits.size(), kMaxChildCommandLine);
    EXPECT_EQ(RunCommandAndWait(fits.c_str(), nullptr), 0u);
    EXPECT_TRUE(scratch.MarkerExists());
}

TEST(CAChildProcess, ChildSeesTheProcessEnvironmentThenTheExtraStringsInOrder)
{
    ASSERT_EQ(setenv("QM_CHILD_TEST_OWN", "mine", 1), 0);
    const std::u16string extra = Block({u"O_CALLBACK_STAGE=BEFORE_BACKUP", u"QM_SECOND=2 words", u"QM_THIRD=\u00e9"});
    CAChildProcess child;
    ASSERT_EQ(child.Start(u"/usr/bin/env", extra.c_str()), 0u);
    const std::string output = ReadAll(child);
    DWORD exitCode = 99;
    ASSERT_TRUE(child.Wait(INFINITE, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    child.Close();

    std::string expected;
    for (char** entry = environ; *entry; ++entry) expected += std::string(*entry) + "\n";
    unsetenv("QM_CHILD_TEST_OWN");
    ASSERT_NE(expected.find("QM_CHILD_TEST_OWN=mine\n"), std::string::npos);
    expected += "O_CALLBACK_STAGE=BEFORE_BACKUP\nQM_SECOND=2 words\nQM_THIRD=\xc3\xa9\n";
    EXPECT_EQ(output, expected);

    const std::u16string stage = Block({u"O_CALLBACK_STAGE=BEFORE_BACKUP"});
    const char16_t* test = u"/bin/sh -c \"test \\\"$O_CALLBACK_STAGE\\\" = BEFORE_BACKUP\"";
    EXPECT_EQ(RunCommandAndWait(test, stage.c_str()), 0u);
    EXPECT_EQ(RunCommandAndWait(test, nullptr), 1u);
    const std::u16string empty = Block({});
    EXPECT_EQ(RunCommandAndWait(test, empty.c_str()), 1u);
}

TEST(CAChildProcess, OutputWaitAndTimeOut)
{
    CAChildProcess child;
    ASSERT_EQ(child.Start(u"/bin/sh -c \"read line; printf abc; exit 6\"", nullptr), 0u);
    DWORD exitCode = 77;
    // It waits for a line that never comes until its input is closed.
    EXPECT_FALSE(child.Wait(50, &exitCode));
    EXPECT_EQ(exitCode, 77u);
    EXPECT_EQ(child.AvailableOutput(), 0);
    child.CloseInput();
    ASSERT_TRUE(child.Wait(INFINITE, &exitCode));
    EXPECT_EQ(exitCode, 6u);
    // The child has ended; its output is still there, then the pipe is broken.
    EXPECT_EQ(child.AvailableOutput(), 3);
    EXPECT_EQ(ReadAll(child), "abc");
    EXPECT_EQ(child.AvailableOutput(), kChildOutputBroken);
    child.Close();
    EXPECT_EQ(child.AvailableOutput(), kChildOutputBroken);

    // A megabyte read through the runner arrives whole.
    ASSERT_EQ(child.Start(u"/bin/sh -c \"head -c 1048576 /dev/zero\"", nullptr), 0u);
    child.CloseInput();
    EXPECT_EQ(ReadAll(child).size(), 1048576u);
    ASSERT_TRUE(child.Wait(INFINITE, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST(CAChildProcess, FailedStartIsKeptAndWaitAnswersAtOnce)
{
    CAChildProcess child;
    EXPECT_EQ(child.GetStartError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(child.Start(u"/nonexistent/prog", nullptr), ERROR_FILE_NOT_FOUND);
    DWORD exitCode = 1234;
    EXPECT_TRUE(child.Wait(INFINITE, &exitCode));
    EXPECT_EQ(exitCode, 1234u);
    EXPECT_EQ(child.AvailableOutput(), kChildOutputBroken);
}

}  // namespace

namespace {

struct CancelAfter {
    int stepsLeft;
    int asked = 0;
};

bool CountDownCancel(void* context) noexcept
{
    auto* cancel = static_cast<CancelAfter*>(context);
    ++cancel->asked;
    return --cancel->stepsLeft < 0;
}

}  // namespace

TEST(RunCommandWatched, EndsHangingCommandOnCancelAndKeepsOthersToTheirEnd)
{
    DWORD result = 0;
    // A command writing more than a pipe holds still ends: its output is
    // drained between the steps.
    CancelAfter never{1 << 30};
    EXPECT_EQ(RunCommandWatched(u"/bin/sh -c \"head -c 300000 /dev/zero; exit 5\"", nullptr, CountDownCancel, &never,
                                100, &result),
              WatchedRun::kEnded);
    EXPECT_EQ(result, 5u);

    // A hanging command is ended once the cancel is seen.
    CancelAfter soon{2};
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(RunCommandWatched(u"/bin/sh -c \"sleep 600\"", nullptr, CountDownCancel, &soon, 100, &result),
              WatchedRun::kCanceled);
    EXPECT_EQ(soon.asked, 3);
    EXPECT_LT(GetTickCount64() - before, 5000u);

    EXPECT_EQ(RunCommandWatched(u"/nonexistent/command", nullptr, CountDownCancel, &never, 100, &result),
              WatchedRun::kStartFailed);
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(CAChildProcess, TerminateEndsARunningChildOnly)
{
    CAChildProcess child;
    EXPECT_FALSE(child.Terminate(9));  // nothing started
    ASSERT_EQ(child.Start(u"/bin/sh -c \"sleep 600\"", nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(child.Terminate(9));
    DWORD code = 0;
    ASSERT_TRUE(child.Wait(20000, &code));
    EXPECT_EQ(code, 9u);
    EXPECT_FALSE(child.Terminate(9));
}
