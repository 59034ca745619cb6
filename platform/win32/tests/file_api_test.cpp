/*
 * Checks the Windows file calls against real files: opening and creating, moving the file pointer,
 * the last-error codes of refused calls, and how permissions, links, pipes and child processes
 * meet the handles. Many tests open through a helper that stores the last error right after the
 * call and closes the handle at the end of its scope, so the inner blocks decide when a file is
 * closed. Results are often read back through plain streams or lstat, past the layer under test.
 * The fixture gives each of its tests a fresh folder.
 */
#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/process_api.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scoped_env.h"

namespace {

using file_test::Exists;
using file_test::FileApiTest;
using file_test::ModeOf;
using file_test::OpenFile;
using file_test::ReadText;
using file_test::W;
using file_test::Write;
using file_test::WriteText;

// Where no scratch folder can be made (a full disk, a scratch root that is a
// file), the test folders refuse to give a path instead of answering "" and
// so turning every name below them into a name at the file system's root.
TEST(ScratchFolders, AFolderThatCannotBeMadeGivesNoPathAtTheRoot)
{
    testsupport::ScratchDir scratch("qm-blocked-root");
    ASSERT_TRUE(scratch.IsValid());
    {
        // The temporary stream closes at the end of the statement. A regular file used as a parent
        // folder blocks creation for root too, which permission bits would not.
        std::ofstream(scratch.File("file")) << "not a folder";
    }
    const testsupport::ScopedEnv root("TEST_TMPDIR", scratch.File("file") + "/below");
    EXPECT_THROW(file_test::TempFolder(), std::runtime_error);
    // ScratchDir reports the failure later than TempFolder: its constructor returns, IsValid() is
    // false, and the exception comes when a path is asked for.
    const testsupport::ScratchDir blocked("qm-blocked");
    EXPECT_FALSE(blocked.IsValid());
    EXPECT_THROW((void)blocked.File("name"), std::runtime_error);
}

TEST_F(FileApiTest, CreationDispositions)
{
    const std::string path = dir / "a.txt";
    {
        OpenFile created(path, GENERIC_WRITE, CREATE_NEW);
        ASSERT_TRUE(created.ok());
        // The last error carries news on success too: ERROR_SUCCESS means the file was made,
        // ERROR_ALREADY_EXISTS that it was there before.
        EXPECT_EQ(created.error(), ERROR_SUCCESS);
        Write(created.get(), "first content");
    }
    OpenFile again(path, GENERIC_WRITE, CREATE_NEW);
    EXPECT_FALSE(again.ok());
    EXPECT_EQ(again.error(), ERROR_FILE_EXISTS);
    {
        // Replacing answers ERROR_ALREADY_EXISTS and leaves an empty file.
        OpenFile replaced(path, GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_TRUE(replaced.ok());
        EXPECT_EQ(replaced.error(), ERROR_ALREADY_EXISTS);
        Write(replaced.get(), "new");
    }
    // The second text is shorter on purpose: had the old content stayed, the file would read
    // "newst content".
    EXPECT_EQ(ReadText(path), "new");
    {
        OpenFile opened(path, GENERIC_READ, OPEN_ALWAYS);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened.error(), ERROR_ALREADY_EXISTS);
    }
    {
        // OPEN_ALWAYS makes a missing file even when only read access is asked for.
        OpenFile made(dir / "b.txt", GENERIC_READ, OPEN_ALWAYS);
        ASSERT_TRUE(made.ok());
        EXPECT_EQ(made.error(), ERROR_SUCCESS);
    }
    {
        OpenFile truncated(path, GENERIC_WRITE, TRUNCATE_EXISTING);
        ASSERT_TRUE(truncated.ok());
    }
    EXPECT_EQ(ReadText(path), "");
}

TEST_F(FileApiTest, OpenErrors)
{
    // A missing last name gives ERROR_FILE_NOT_FOUND, a missing folder above it
    // ERROR_PATH_NOT_FOUND. Some parameter checks come before the look at the disk:
    // TRUNCATE_EXISTING without write access answers ERROR_INVALID_PARAMETER although missing.txt
    // does not exist. Dispositions run from 1 to 5, so 0 and 6 lie just outside.
    struct Case {
        std::string path;
        DWORD access;
        DWORD disposition;
        DWORD flags;
        DWORD error;
    } cases[] = {
        {dir / "missing.txt", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
        {dir / "no/such/dir/x.txt", GENERIC_READ, OPEN_EXISTING, 0, ERROR_PATH_NOT_FOUND},
        {dir / "no/x.txt", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_PATH_NOT_FOUND},
        {dir / "missing.txt", GENERIC_READ, TRUNCATE_EXISTING, 0, ERROR_INVALID_PARAMETER},
        {dir / "x.txt", GENERIC_READ, 0, 0, ERROR_INVALID_PARAMETER},
        {dir / "x.txt", GENERIC_READ, 6, 0, ERROR_INVALID_PARAMETER},
        {dir.path(), GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},  // a folder needs backup semantics
        {dir / "x.txt", GENERIC_READ, CREATE_ALWAYS, FILE_FLAG_OVERLAPPED, ERROR_NOT_SUPPORTED},
        {dir / "x.txt", GENERIC_READ, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, ERROR_NOT_SUPPORTED},
        {dir / "bad:name", GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_INVALID_NAME},
        {dir / std::string(300, 'n'), GENERIC_WRITE, CREATE_ALWAYS, 0, ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        OpenFile file(c.path, c.access, c.disposition, c.flags);
        EXPECT_FALSE(file.ok()) << c.path;
        EXPECT_EQ(file.error(), c.error) << c.path;
    }
    // Called directly because the helper builds its path from a std::string and cannot pass null.
    EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(FileApiTest, ReadsAreCutAtTheEndOfTheFile)
{
    const std::string path = dir / "hundred.bin";
    WriteText(path, std::string(100, 'x'));
    OpenFile file(path, GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(file.ok());
    std::vector<char> buffer(512);
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file.get(), buffer.data(), 512, &read, nullptr));
    EXPECT_EQ(read, 100u);
    // At the end of the file a read at the file pointer succeeds with zero bytes. The positioned
    // read further down fails with ERROR_HANDLE_EOF in the same situation, so a reading loop has
    // to know which form it uses.
    EXPECT_TRUE(ReadFile(file.get(), buffer.data(), 512, &read, nullptr));
    EXPECT_EQ(read, 0u);

    // Positioned reads through OVERLAPPED, and their end of file.
    OVERLAPPED at{};
    at.Offset = 90;
    EXPECT_TRUE(ReadFile(file.get(), buffer.data(), 512, &read, &at));
    // From offset 90 of 100 bytes only 10 are left, however much is asked for.
    EXPECT_EQ(read, 10u);
    at.Offset = 100;
    EXPECT_FALSE(ReadFile(file.get(), buffer.data(), 512, &read, &at));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);

    // No writing through a read handle, no reading through a write handle.
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file.get(), "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    OpenFile writer(path, GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_FALSE(ReadFile(writer.get(), buffer.data(), 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, AppendOnlyAccessWritesAtTheEnd)
{
    const std::string path = dir / "log.txt";
    WriteText(path, "one\n");
    {
        OpenFile file(path, FILE_APPEND_DATA, OPEN_ALWAYS);
        ASSERT_TRUE(file.ok());
        LARGE_INTEGER zero{};
        // The pointer is moved to the start on purpose. If the write obeyed it, "two\n" would
        // cover "one\n" and the file would hold one line.
        ASSERT_TRUE(SetFilePointerEx(file.get(), zero, nullptr, FILE_BEGIN));
        Write(file.get(), "two\n");
    }
    EXPECT_EQ(ReadText(path), "one\ntwo\n");
}

TEST_F(FileApiTest, FilePointerSizeAndEnd)
{
    const std::string path = dir / "p.bin";
    OpenFile file(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_TRUE(file.ok());
    Write(file.get(), "0123456789");

    // The file is ten bytes long, so four back from the end is 6 and two further is 8. Twenty back
    // from there would be -12, which is refused.
    EXPECT_EQ(SetFilePointer(file.get(), -4, nullptr, FILE_END), 6u);
    // INVALID_SET_FILE_POINTER (0xFFFFFFFF) can also be the low half of a real position. Callers
    // tell the two apart by the last error, so success has to set it to ERROR_SUCCESS.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(SetFilePointer(file.get(), 2, nullptr, FILE_CURRENT), 8u);
    EXPECT_EQ(SetFilePointer(file.get(), -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file.get(), 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Positions beyond 4 GiB need the high part.
    LONG high = 1;
    // The high part goes in and comes back through the same variable: high 1 and low 16 make
    // 0x100000010.
    EXPECT_EQ(SetFilePointer(file.get(), 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    LARGE_INTEGER position{};
    LARGE_INTEGER zero{};
    ASSERT_TRUE(SetFilePointerEx(file.get(), zero, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, 0x100000010LL);

    LARGE_INTEGER four{};
    four.QuadPart = 4;
    ASSERT_TRUE(SetFilePointerEx(file.get(), four, nullptr, FILE_BEGIN));
    // The new length is taken from the file pointer, so the seek to 4 has to come first; the
    // pointer still stood beyond 4 GiB.
    EXPECT_TRUE(SetEndOfFile(file.get()));
    LARGE_INTEGER size{};
    EXPECT_TRUE(GetFileSizeEx(file.get(), &size));
    EXPECT_EQ(size.QuadPart, 4);
    // Starts at 7 so that the zero checked below must have been written by the call.
    DWORD sizeHigh = 7;
    EXPECT_EQ(GetFileSize(file.get(), &sizeHigh), 4u);
    EXPECT_EQ(sizeHigh, 0u);
    EXPECT_EQ(GetFileType(file.get()), FILE_TYPE_DISK);
    EXPECT_TRUE(FlushFileBuffers(file.get()));

    EXPECT_FALSE(GetFileSizeEx(reinterpret_cast<HANDLE>(0x12345678), &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, FoldersOpenWithBackupSemantics)
{
    OpenFile folder(dir.path(), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(GetFileType(folder.get()), FILE_TYPE_DISK);
    // Backup semantics allow opening a folder, not replacing it with a new file.
    OpenFile replace(dir.path(), GENERIC_WRITE, CREATE_ALWAYS, FILE_FLAG_BACKUP_SEMANTICS);
    EXPECT_FALSE(replace.ok());
    EXPECT_EQ(replace.error(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, SharedFoldersGetPrivateFilesAndRefuseLinks)
{
    const std::string shared = dir / "shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    // mkdir() takes the umask off its mode, so the mode is set again here: writable for everyone,
    // with the sticky bit, as /tmp usually is.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    {
        OpenFile file(shared + "/new.txt", GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_TRUE(file.ok());
    }
    // Other users can enter this folder, so the new file is open to its owner alone.
    EXPECT_EQ(ModeOf(shared + "/new.txt"), 0600u);

    // A link planted under the name of a file to be created is not followed.
    const std::string victim = dir / "victim.txt";
    WriteText(victim, "keep");
    ASSERT_EQ(symlink(victim.c_str(), (shared + "/planted.txt").c_str()), 0);
    OpenFile planted(shared + "/planted.txt", GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_FALSE(planted.ok());
    EXPECT_EQ(planted.error(), ERROR_CANT_RESOLVE_FILENAME);
    // CREATE_ALWAYS empties what it opens, so following the link would have cost victim.txt its
    // content.
    EXPECT_EQ(ReadText(victim), "keep");

    // Outside shared folders the umask decides and links are followed.
    const mode_t oldMask = umask(022);
    {
        OpenFile file(dir / "plain.txt", GENERIC_WRITE, CREATE_ALWAYS);
        ASSERT_TRUE(file.ok());
    }
    {
        OpenFile file(dir / "readonly.txt", GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_READONLY);
        ASSERT_TRUE(file.ok());
        EXPECT_EQ(Write(file.get(), "data"), 4u);  // the handle stays writable
    }
    // The mask belongs to the whole process and is put back for the tests that follow. The modes
    // checked next were fixed when the files were made; 0666 under mask 022 leaves 0644.
    umask(oldMask);
    EXPECT_EQ(ModeOf(dir / "plain.txt"), 0644u);
    EXPECT_EQ(ModeOf(dir / "readonly.txt"), 0444u);
}

TEST_F(FileApiTest, PermissionDeniedForOtherUsersFiles)
{
    if (geteuid() == 0) GTEST_SKIP() << "root may open every file, so access is never refused";
    const std::string path = dir / "locked.txt";
    WriteText(path, "x");
    // The file is the test user's own. Mode 0 shuts out the owner as well, so no second account is
    // needed.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    OpenFile file(path, GENERIC_READ, OPEN_EXISTING);
    EXPECT_FALSE(file.ok());
    EXPECT_EQ(file.error(), ERROR_ACCESS_DENIED);
}

TEST(FileApiPipes, WritingToAPipeWithoutReaderFailsInsteadOfEndingTheProcess)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The handles take over the descriptors: closing the reader handle closes the pipe's read end,
    // which the failing write below depends on.
    HANDLE reader = CreateHandleForDescriptor(fds[0], "pipe:", true, false);
    HANDLE writer = CreateHandleForDescriptor(fds[1], "pipe:", false, true);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(GetFileType(writer), FILE_TYPE_PIPE);
    // A pipe has no position, so even asking for the current one fails.
    EXPECT_EQ(SetFilePointer(writer, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(writer, "ab", 2, &done, nullptr));
    char buffer[8];
    // A pipe gives what it has, without waiting for the whole request.
    ASSERT_TRUE(ReadFile(reader, buffer, sizeof(buffer), &done, nullptr));
    EXPECT_EQ(done, 2u);
    CloseHandle(reader);
    // Writing to a pipe with no reader raises SIGPIPE, whose default action ends the process;
    // getting past this call is part of the test.
    EXPECT_FALSE(WriteFile(writer, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
    // A signal blocked during the write and then left pending would strike once it is unblocked,
    // so the pending set must not hold it.
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);  // the signal was taken back
    CloseHandle(writer);
}

// Reads from wherever the handle's pointer stands; no offset is taken. The text shrinks to what
// arrived, so asking for 8 with 4 bytes left gives 4 characters.
std::string ReadAt(HANDLE h, DWORD count)
{
    std::string text(count, '\0');
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, text.data(), count, &got, nullptr));
    text.resize(got);
    return text;
}

// Splits the offset into its 32-bit halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

// A move by zero from the current place changes nothing and answers the position. Only the low 32
// bits come back, which is enough for these small files.
DWORD PointerOf(HANDLE h) { return SetFilePointer(h, 0, nullptr, FILE_CURRENT); }

// The file pointer belongs to the handle's record: a duplicate moves the same
// pointer, a second open has its own, and a transfer with an OVERLAPPED
// record goes to its offset and leaves the pointer after it.
TEST_F(FileApiTest, TheFilePointerIsSharedByDuplicatesAndFollowsPositionedTransfers)
{
    WriteText(dir / "f.bin", "0123456789");
    OpenFile file(dir / "f.bin", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(ReadAt(file.get(), 3), "012");
    HANDLE duplicate = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), file.get(), GetCurrentProcess(), &duplicate, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // The first read left the pointer at 3, so the duplicate goes on with "345"; the original then
    // sees 6 without having read again.
    EXPECT_EQ(ReadAt(duplicate, 3), "345");
    EXPECT_EQ(PointerOf(file.get()), 6u);
    CloseHandle(duplicate);

    OpenFile other(dir / "f.bin", GENERIC_READ, OPEN_EXISTING);
    EXPECT_EQ(ReadAt(other.get(), 2), "01");

    // The rows run in order on one file and build on each other. The read of "123" must precede
    // the write of "ab" at 2, which changes those bytes, and the last write stretches the file
    // from 10 to 13 bytes.
    struct Case {
        bool write;
        uint64_t offset;
        const char* data;  // written, or expected to be read
        DWORD count;
        BOOL ok;
        DWORD error;
        DWORD pointerAfter;
    };
    const Case cases[] = {
        {false, 8, "89", 4, TRUE, ERROR_SUCCESS, 10},     // cut at the end
        {false, 10, "", 4, FALSE, ERROR_HANDLE_EOF, 10},  // at the end
        {false, 1, "123", 3, TRUE, ERROR_SUCCESS, 4},    {true, 2, "ab", 2, TRUE, ERROR_SUCCESS, 4},
        {true, 12, "z", 1, TRUE, ERROR_SUCCESS, 13},  // past the end: a hole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.write ? "write at " : "read at ") << c.offset);
        OVERLAPPED overlapped = At(c.offset);
        std::string buffer = c.write ? std::string(c.data) : std::string(c.count, '\0');
        DWORD done = 0;
        const BOOL ok = c.write ? WriteFile(file.get(), buffer.data(), c.count, &done, &overlapped)
                                : ReadFile(file.get(), buffer.data(), c.count, &done, &overlapped);
        EXPECT_EQ(ok, c.ok);
        // The last error is checked on success too, so a transfer that works has to set it to
        // ERROR_SUCCESS.
        EXPECT_EQ(GetLastError(), c.error);
        // The length of data is the expected count, which may be less than asked for: the read of
        // 4 at offset 8 brings 2.
        EXPECT_EQ(done, std::strlen(c.data));
        EXPECT_EQ(overlapped.InternalHigh, done);
        if (!c.write) {
            EXPECT_EQ(buffer.substr(0, done), c.data);
        }
        // The pointer ends at the offset plus the bytes moved: 8 + 2 = 10, 12 + 1 = 13. The failed
        // read at 10 leaves it at 10.
        EXPECT_EQ(PointerOf(file.get()), c.pointerAfter);
    }
    // Plain transfers continue at the pointer; the end is cut there.
    ASSERT_EQ(SetFilePointer(file.get(), 4, nullptr, FILE_BEGIN), 4u);
    // The write at 4 moves the pointer to 6, and the cut there drops the rest of the 13 bytes,
    // hole included. What stays is "01", "ab" from the table and "cd".
    EXPECT_EQ(Write(file.get(), "cd"), 2u);
    ASSERT_TRUE(SetEndOfFile(file.get()));
    EXPECT_EQ(ReadText(dir / "f.bin"), "01abcd");
    EXPECT_EQ(ReadAt(other.get(), 8), "abcd");  // the other open kept its own pointer
}

// A handle given to a child as its standard output: the child writes where
// the handle's pointer stands, and the pointer follows the child's writes.
TEST_F(FileApiTest, AChildWritesAtTheHandlesPointer)
{
    OpenFile file(dir / "out.txt", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    ASSERT_TRUE(file.ok());
    EXPECT_EQ(Write(file.get(), "abc"), 3u);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Without this flag the handle in hStdOutput would be ignored. The child also needs
    // inheritance, hence the TRUE in the call below.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file.get();
    // Kept in a string of its own because CreateProcessW takes the command line as a writable
    // buffer.
    std::u16string line = u"/bin/sh -c \"printf xyz\"";
    PROCESS_INFORMATION information{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &information));
    // The pointer may only be read once the child has ended; before that its three bytes might not
    // be written yet.
    EXPECT_EQ(WaitForSingleObject(information.hProcess, 60000), WAIT_OBJECT_0);
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
    EXPECT_EQ(PointerOf(file.get()), 6u);
    // The parent goes on at 3 + 3 = 6. With a pointer still at 3 the result would be "abc!yz".
    EXPECT_EQ(Write(file.get(), "!"), 1u);
    EXPECT_EQ(ReadText(dir / "out.txt"), "abcxyz!");
}

// Every narrow twin of the family takes and answers text in the ANSI code
// page (1252 here): "caf\xe9" is "café", five UTF-8 bytes on disk and four
// narrow characters in the answers.
TEST_F(FileApiTest, NarrowTwinsTakeAndAnswerTheAnsiCodePage)
{
    const std::string folder = dir.path() + "/caf\xe9";
    // The same folder as the line above, spelled in the bytes the disk holds. The checks use this
    // spelling, so a name passed on unconverted would not be found.
    const std::string folderOnDisk = dir / "caf\xc3\xa9";
    const std::string file = folder + "/n\xe9.txt";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_TRUE(Exists(folderOnDisk));

    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(Exists(folderOnDisk + "/n\xc3\xa9.txt"));
    EXPECT_EQ(GetFileAttributesA(file.c_str()), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExA(file.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_READONLY);

    const std::string moved = folder + "/m\xe9.txt";
    // The file is read-only by now, which does not hinder the rename.
    ASSERT_TRUE(MoveFileExA(file.c_str(), moved.c_str(), 0));
    EXPECT_TRUE(Exists(folderOnDisk + "/m\xc3\xa9.txt"));
    const std::string link = folder + "/l\xe9";
    ASSERT_TRUE(CreateSymbolicLinkA(link.c_str(), moved.c_str(), 0));
    char target[PATH_MAX] = {};
    // readlink() adds no terminator. The zeroed array and the one byte held back provide it.
    ASSERT_GT(readlink((folderOnDisk + "/l\xc3\xa9").c_str(), target, sizeof(target) - 1), 0);
    EXPECT_EQ(std::string(target), folderOnDisk + "/m\xc3\xa9.txt");

    // Path answers: the size asked for counts narrow characters.
    const DWORD expected = static_cast<DWORD>(moved.size());
    char buffer[PATH_MAX];
    // Asked with size 0, the call answers the places needed with the terminator; the filled call
    // below answers the length without it. The path has two accented letters, so a count of UTF-8
    // bytes would be two too high.
    EXPECT_EQ(GetFullPathNameA(moved.c_str(), 0, nullptr, nullptr), expected + 1);
    char* filePart = nullptr;
    ASSERT_EQ(GetFullPathNameA(moved.c_str(), sizeof(buffer), buffer, &filePart), expected);
    EXPECT_EQ(std::string(buffer), moved);
    // filePart points into the caller's buffer, at the last name of the path.
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::string(filePart), "m\xe9.txt");

    char cwd[PATH_MAX];
    // The current folder belongs to the whole process. It is saved here and restored before the
    // scratch folder is removed.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), static_cast<DWORD>(folder.size()) + 1);
    EXPECT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), static_cast<DWORD>(folder.size()));
    EXPECT_EQ(std::string(buffer), folder);
    ASSERT_EQ(chdir(cwd), 0);

    // Removal goes through the same conversion.
    EXPECT_TRUE(RemoveDirectoryA(link.c_str()) == FALSE);  // a link to a file is no folder
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    // Deletes the link and not its target, as the next call still finds the file. Both have to go
    // before the folder, which can be removed only when empty.
    EXPECT_TRUE(DeleteFileA(link.c_str()));
    EXPECT_TRUE(DeleteFileA(moved.c_str()));
    EXPECT_TRUE(RemoveDirectoryA(folder.c_str()));
    EXPECT_FALSE(Exists(folderOnDisk));

    // Null paths answer as their UTF-16 forms do.
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(DeleteFileA(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
