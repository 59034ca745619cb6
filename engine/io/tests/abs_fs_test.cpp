/*
 * Exercises the free functions that change files, folders, attributes and times or ask for
 * process-wide paths. Most of them return a Win32 error number with 0 for success, but
 * AbsGetModulePath returns a length and AbsGetErrorText a truth value, so 0 means failure there.
 * Effects are checked through POSIX calls such as stat, not through the layer itself. Steps within
 * a test build on each other, so their order matters.
 */
#include "engine/io/abs_fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::Exists;
using file_test::ModeOf;
using file_test::ReadText;
using file_test::TempFolder;
using file_test::U8;
using file_test::W;
using file_test::WriteText;

class AbsFsTest : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(AbsFsTest, DeleteMoveAndFolders)
{
    WriteText(dir / "a", "A");
    EXPECT_EQ(AbsDeleteFile(nullptr, 256), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsMoveFile(W(dir / "a").c_str(), W(dir / "b").c_str(), 256, 256), 0u);
    EXPECT_EQ(ReadText(dir / "b"), "A");
    WriteText(dir / "c", "C");
    // A move doesn't replace an existing target. The source stays in place, which the successful
    // delete of "b" on the next line confirms.
    EXPECT_EQ(AbsMoveFile(W(dir / "b").c_str(), W(dir / "c").c_str(), 256, 256), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(AbsDeleteFile(W(dir / "b").c_str(), 256), 0u);
    EXPECT_EQ(AbsDeleteFile(W(dir / "b").c_str(), 256), ERROR_FILE_NOT_FOUND);

    const uint32_t hiddenReadOnly = kAbsAttrReadOnly | kAbsAttrHidden;
    EXPECT_EQ(AbsCreateDirectory(W(dir / "sub").c_str(), &hiddenReadOnly, 256), 0u);
    EXPECT_EQ(AbsCreateDirectory(W(dir / "sub").c_str(), nullptr, 256), ERROR_ALREADY_EXISTS);
    // Just one level is created: "x" doesn't exist, so "x/y" fails instead of making both.
    EXPECT_EQ(AbsCreateDirectory(W(dir / "x/y").c_str(), nullptr, 256), ERROR_PATH_NOT_FOUND);
    // The folder was created read-only, yet a file can be made in it and later deleted from it.
    WriteText(dir / "sub/f", "");
    EXPECT_EQ(AbsRemoveDirectory(W(dir / "sub").c_str(), 256), ERROR_DIR_NOT_EMPTY);
    EXPECT_EQ(AbsDeleteFile(W(dir / "sub/f").c_str(), 256), 0u);
    EXPECT_EQ(AbsRemoveDirectory(W(dir / "sub").c_str(), 256), 0u);
    EXPECT_FALSE(Exists(dir / "sub"));

    // The narrow twin reaches the same folder through the ANSI code page.
    EXPECT_EQ(AbsCreateDirectory(W(dir / "n\xc3\xa9").c_str(), nullptr, 256), 0u);
    EXPECT_TRUE(Exists(dir / "n\xc3\xa9"));
    EXPECT_EQ(AbsRemoveDirectoryA((dir.path() + "/n\xe9").c_str(), 256), 0u);
}

TEST_F(AbsFsTest, AttributesAndTimes)
{
    WriteText(dir / "f", "x");
    // Sets a known mode first, so the umask has no say in the values compared below.
    chmod((dir / "f").c_str(), 0644);
    EXPECT_EQ(AbsSetAttributes(nullptr, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsSetAttributes(W(dir / "f").c_str(), kAbsAttrReadOnly | kAbsAttrArchive), 0u);
    EXPECT_EQ(ModeOf(dir / "f"), 0444u);
    // Leaving out the read-only bit gives write permission back to the owner alone: 0444 becomes
    // 0644.
    EXPECT_EQ(AbsSetAttributes(W(dir / "f").c_str(), kAbsAttrArchive), 0u);
    EXPECT_EQ(ModeOf(dir / "f"), 0644u);
    EXPECT_EQ(AbsSetAttributes(W(dir / "none").c_str(), 0), ERROR_FILE_NOT_FOUND);

    // 2001-09-09 01:46:40 UTC as a file time.
    const uint64_t write = (1000000000ull + 11644473600ull) * 10000000ull;
    // File times count units of 100 nanoseconds, so 10000000 is one second and the access time
    // must read 1000000001.
    const uint64_t access = write + 10000000ull;
    // A creation time is accepted without an error; the stat checks below cover just the write and
    // access times.
    const uint64_t creation = 1;
    EXPECT_EQ(AbsSetFileTimes(W(dir / "f").c_str(), &creation, &write, &access), 0u);
    struct stat st;
    ASSERT_EQ(stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000001);
    // Null pointers leave out the times that aren't to be set.
    EXPECT_EQ(AbsSetFileTimes(W(dir.path()).c_str(), nullptr, &write, nullptr), 0u);  // folders too
    ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(AbsSetFileTimes(nullptr, nullptr, &write, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsSetFileTimes(W(dir / "none").c_str(), nullptr, &write, nullptr), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(AbsSetOwner(W(dir / "f").c_str(), 0, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsSetOwner(nullptr, 1, 1), ERROR_INVALID_PARAMETER);
}

TEST_F(AbsFsTest, ProcessPaths)
{
    char cwd[4096];
    // The current folder belongs to the whole process, so it is saved here and restored below,
    // before the temporary folder goes away.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_EQ(AbsSetCurrentDirectory(W(dir.path()).c_str(), 256), 0u);
    char16_t buffer[1024];
    EXPECT_EQ(AbsGetCurrentDirectory(buffer, 1024, 256), 0u);
    EXPECT_EQ(U8(buffer), dir.path());
    EXPECT_EQ(AbsGetCurrentDirectory(buffer, 3, 256), ERROR_INSUFFICIENT_BUFFER);
    ASSERT_EQ(chdir(cwd), 0);

    const uint32_t length = AbsGetModulePath(buffer, 1024, 256);
    ASSERT_GT(length, 0u);
    // The test executable's name must contain this text, so renaming the binary breaks this check.
    EXPECT_NE(std::u16string(buffer, length).find(u"engine_io_test"), std::u16string::npos);
    EXPECT_EQ(AbsGetModulePath(buffer, 4, 256), 0u);  // cut paths are not answered
    char narrow[1024];
    // Equal lengths hold as long as every UTF-16 unit of the path becomes one byte in the ANSI
    // code page.
    EXPECT_EQ(AbsGetModulePathA(narrow, sizeof(narrow), 256), length);

    EXPECT_EQ(AbsGetTempPath(nullptr, 100), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsGetTempPath(buffer, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsGetTempPath(buffer, 1024), 0u);
    const std::u16string temp(buffer);
    // The temporary path ends with a slash, so a file name can be appended directly.
    EXPECT_EQ(temp.back(), u'/');
    EXPECT_EQ(AbsGetTempPathA(narrow, sizeof(narrow)), 0u);
    EXPECT_EQ(W(narrow), temp);
}

TEST_F(AbsFsTest, ErrorTextsAndToken)
{
    char16_t text[256];
    EXPECT_TRUE(AbsGetErrorText(2, text, 256));
    // The message carries no final period and is followed by the error number in parentheses.
    EXPECT_EQ(std::u16string(text), u"The system cannot find the file specified (2)");
    EXPECT_FALSE(AbsGetErrorText(2, nullptr, 256));
    EXPECT_FALSE(AbsGetErrorText(2, text, 0));
    char narrow[256];
    EXPECT_TRUE(AbsGetErrorTextA(3, narrow, sizeof(narrow)));
    EXPECT_STREQ(narrow, "The system cannot find the path specified (3)");
    EXPECT_EQ(AbsGetSecToken(), nullptr);
}

}  // namespace
