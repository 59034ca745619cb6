/*
 * Checks anonymous pipes made by CreatePipe: what PeekNamedPipe reports while writers come and go,
 * which calls it refuses, and that each end works in one direction only. The Pipe helper owns both
 * handles for the length of a scope, and Waiting wraps a peek that asks only for counts. A read
 * end counts as broken only when both conditions hold: no write handle is left and all the data
 * has been read.
 */
#include "platform/win32/pipe_api.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32/file_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    Pipe() { EXPECT_TRUE(CreatePipe(&read, &write, nullptr, 0)); }
    ~Pipe()
    {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
    }
    void CloseWrite()
    {
        CloseHandle(write);
        // Cleared so that the destructor does not close the same handle a second time.
        write = nullptr;
    }
};

// Peeks without a buffer. The counts start at values no correct answer has here, so the checks
// show that the call overwrites them, even when it fails.
DWORD Waiting(HANDLE handle, BOOL* ok)
{
    DWORD total = 12345;
    DWORD readCount = 7;
    DWORD left = 7;
    *ok = PeekNamedPipe(handle, nullptr, 0, &readCount, &total, &left);
    EXPECT_EQ(readCount, 0u);
    EXPECT_EQ(left, 0u);
    return total;
}

TEST(PeekNamedPipe, CountsWaitingBytesUntilTheLastWriterIsGoneAndAllIsRead)
{
    Pipe pipe;
    BOOL ok = FALSE;
    EXPECT_EQ(Waiting(pipe.read, &ok), 0u);
    EXPECT_TRUE(ok);

    DWORD written = 0;
    ASSERT_TRUE(WriteFile(pipe.write, "hello", 5, &written, nullptr));
    EXPECT_EQ(Waiting(pipe.read, &ok), 5u);
    EXPECT_TRUE(ok);

    // A second handle to the write end keeps the pipe whole.
    HANDLE second = nullptr;
    // The pipe now has two write handles, so closing the first must not make it look broken.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), pipe.write, GetCurrentProcess(), &second, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    pipe.CloseWrite();
    EXPECT_EQ(Waiting(pipe.read, &ok), 5u);
    EXPECT_TRUE(ok);
    CloseHandle(second);

    // Data left after the writers went is still reported, then read.
    EXPECT_EQ(Waiting(pipe.read, &ok), 5u);
    EXPECT_TRUE(ok);
    char buffer[16];
    DWORD got = 0;
    // Asks for 16 bytes where 5 wait: the read returns with what is there.
    ASSERT_TRUE(ReadFile(pipe.read, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "hello");

    // Clears the earlier error, so the code checked below must come from the failing peek.
    SetLastError(0);
    EXPECT_EQ(Waiting(pipe.read, &ok), 0u);
    EXPECT_FALSE(ok);
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);

    // Reading past the end fails the way Windows does, with nothing read.
    got = 7;
    EXPECT_FALSE(ReadFile(pipe.read, buffer, sizeof(buffer), &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    EXPECT_EQ(got, 0u);
}

TEST(PeekNamedPipe, RefusesWhatItDoesNotOffer)
{
    Pipe pipe;
    char buffer[4];
    DWORD total = 0;
    // Only the counts are offered; a peek that wants the data copied out is refused.
    EXPECT_FALSE(PeekNamedPipe(pipe.read, buffer, sizeof(buffer), nullptr, &total, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);

    EXPECT_FALSE(PeekNamedPipe(reinterpret_cast<HANDLE>(0x7777770), nullptr, 0, nullptr, &total, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A file handle that is not a pipe.
    std::string name;
    const int fd = testsupport::MakeScratchFile("qm-pipe-test", &name);
    ASSERT_GE(fd, 0);
    // On POSIX systems the open descriptor stays usable after its name is removed, so nothing is
    // left on disk.
    std::remove(name.c_str());
    HANDLE file = CreateHandleForDescriptor(fd, name.c_str(), true, true);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(PeekNamedPipe(file, nullptr, 0, nullptr, &total, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    CloseHandle(file);
}

TEST(CreatePipe, EndsAreOneWayFileHandles)
{
    // Counts are compared with this starting value, as other handles may be alive in the process.
    const size_t before = GetLiveHandleCountForTest();
    {
        Pipe pipe;
        ASSERT_NE(pipe.read, nullptr);
        ASSERT_NE(pipe.write, nullptr);
        EXPECT_EQ(GetFileType(pipe.read), FILE_TYPE_PIPE);
        DWORD done = 0;
        char byte = 'x';
        EXPECT_FALSE(WriteFile(pipe.read, &byte, 1, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(ReadFile(pipe.write, &byte, 1, &done, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
        // Exactly the two ends are alive: the refused read and write left no handle behind. The
        // scope's end then closes both.
        EXPECT_EQ(GetLiveHandleCountForTest(), before + 2);
    }
    EXPECT_EQ(GetLiveHandleCountForTest(), before);

    HANDLE read = nullptr;
    // Both output pointers are required.
    EXPECT_FALSE(CreatePipe(&read, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
