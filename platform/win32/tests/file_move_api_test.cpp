#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::Exists;
using file_test::FileApiTest;
using file_test::ModeOf;
using file_test::ReadText;
using file_test::W;
using file_test::WriteText;

TEST_F(FileApiTest, MoveNeverReplacesUnlessAsked)
{
    WriteText(dir / "a", "A");
    WriteText(dir / "b", "B");
    const std::u16string a = W(dir / "a");
    const std::u16string b = W(dir / "b");
    EXPECT_FALSE(MoveFileExW(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(ReadText(dir / "b"), "B");
    EXPECT_TRUE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadText(dir / "b"), "A");
    EXPECT_FALSE(Exists(dir / "a"));
    EXPECT_FALSE(MoveFileExW(a.c_str(), W(dir / "c").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(b.c_str(), W(dir / "none/c").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(MoveFileExW(b.c_str(), W(dir / "c").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(MoveFileW(b.c_str(), W(dir / "c").c_str()));
    EXPECT_EQ(ReadText(dir / "c"), "A");
}

// A folder on another file system than dir, when the machine has one.
std::string OtherFileSystemFolder(const std::string& from)
{
    struct stat here;
    if (stat(from.c_str(), &here) != 0) return std::string();
    for (const char* candidate : {"/dev/shm", "/run", "/var/tmp", "/tmp", "/run/user"}) {
        struct stat st;
        if (stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev != here.st_dev &&
            access(candidate, W_OK) == 0) {
            return candidate;
        }
    }
    return std::string();
}

TEST_F(FileApiTest, MoveAcrossFileSystemsCopiesOnlyWhenAllowed)
{
    const std::string other = OtherFileSystemFolder(dir.path());
    if (other.empty()) GTEST_SKIP() << "no writable folder on a second file system";
    std::string targetFolder = other + "/qm-oslayer-move-XXXXXX";
    ASSERT_NE(mkdtemp(targetFolder.data()), nullptr);
    const std::string source = dir / "moved.bin";
    WriteText(source, "payload");
    ASSERT_EQ(chmod(source.c_str(), 0640), 0);
    const std::u16string from = W(source);
    const std::u16string to = W(targetFolder + "/moved.bin");

    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
    EXPECT_TRUE(Exists(source));

    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadText(targetFolder + "/moved.bin"), "payload");
    EXPECT_EQ(ModeOf(targetFolder + "/moved.bin"), 0640u);

    // Not replacing an existing target across file systems either.
    WriteText(source, "second");
    EXPECT_FALSE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(Exists(source));
    EXPECT_EQ(ReadText(targetFolder + "/moved.bin"), "payload");
    EXPECT_TRUE(MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadText(targetFolder + "/moved.bin"), "second");
    unlink((targetFolder + "/moved.bin").c_str());
    rmdir(targetFolder.c_str());
}

}  // namespace
