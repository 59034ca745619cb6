#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::FileApiTest;
using file_test::ModeOf;
using file_test::OpenFile;
using file_test::W;
using file_test::WriteText;

TEST_F(FileApiTest, AttributesMapToPermissionsAndNames)
{
    WriteText(dir / "plain.txt", "12345");
    WriteText(dir / ".hidden", "");
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    const std::u16string plain = W(dir / "plain.txt");

    EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(GetFileAttributesW(W(dir / ".hidden").c_str()), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(GetFileAttributesW(W(dir / "sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributesW(W(dir / "none").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(chmod((dir / "plain.txt").c_str(), 0664), 0);
    EXPECT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(dir / "plain.txt"), 0444u);
    EXPECT_EQ(GetFileAttributesW(plain.c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(SetFileAttributesW(plain.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ModeOf(dir / "plain.txt"), 0644u);
    // Folders keep their permissions.
    EXPECT_TRUE(SetFileAttributesW(W(dir / "sub").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(dir / "sub"), 0755u);

    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(plain.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_FALSE(GetFileAttributesExW(plain.c_str(), GetFileExMaxInfoLevel, &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(symlink((dir / "sub").c_str(), (dir / "dirlink").c_str()), 0);
    EXPECT_EQ(GetFileAttributesW(W(dir / "dirlink").c_str()), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileApiTest, TimesAreSetAndCreationTimeIsIgnored)
{
    const std::string path = dir / "t.txt";
    WriteText(path, "x");
    OpenFile file(path, GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_TRUE(file.ok());
    // 2001-09-09 01:46:40 UTC and 2020-01-01 00:00:00.5 UTC.
    const FILETIME write = UnixTimeToFileTime(1000000000, 0);
    const FILETIME access = UnixTimeToFileTime(1577836800, 500000000);
    const FILETIME creation = UnixTimeToFileTime(1, 0);
    EXPECT_TRUE(SetFileTime(file.get(), &creation, &access, &write));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_sec, 1577836800);
    EXPECT_EQ(st.st_atim.tv_nsec, 500000000);

    // A null or zero time leaves that time alone.
    const FILETIME zero{0, 0};
    EXPECT_TRUE(SetFileTime(file.get(), nullptr, &zero, nullptr));
    FILETIME gotWrite{};
    FILETIME gotAccess{};
    FILETIME gotCreation{};
    EXPECT_TRUE(GetFileTime(file.get(), &gotCreation, &gotAccess, &gotWrite));
    EXPECT_EQ(gotWrite.dwLowDateTime, write.dwLowDateTime);
    EXPECT_EQ(gotWrite.dwHighDateTime, write.dwHighDateTime);
    EXPECT_EQ(gotAccess.dwHighDateTime, access.dwHighDateTime);
    EXPECT_NE(gotCreation.dwHighDateTime, creation.dwHighDateTime);

    int64_t seconds = 0;
    int64_t nanoseconds = 0;
    FileTimeToUnixTime(access, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, 1577836800);
    EXPECT_EQ(nanoseconds, 500000000);
    const FILETIME early = UnixTimeToFileTime(-20000000000LL, 0);
    EXPECT_EQ(early.dwHighDateTime | early.dwLowDateTime, 0u);
}

}  // namespace
