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

// The handle form gives the permission bits the path form gives, on a
// handle open for data and on one opened for the path alone.
TEST_F(FileApiTest, AttributesSetOnAHandleGiveWhatThePathGives)
{
    struct Case {
        mode_t mode;
        DWORD attributes;
    };
    const Case cases[] = {
        {0664, FILE_ATTRIBUTE_READONLY},
        {0664, FILE_ATTRIBUTE_NORMAL},
        {0664, FILE_ATTRIBUTE_ARCHIVE},
        {0444, FILE_ATTRIBUTE_NORMAL},
        {0444, FILE_ATTRIBUTE_ARCHIVE},
        {0444, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {0400, 0},
        {0600, FILE_ATTRIBUTE_READONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " attributes " << std::hex << c.attributes);
        const std::string byPath = dir / "by-path";
        const std::string byData = dir / "by-data";
        const std::string byName = dir / "by-name";
        for (const std::string& path : {byPath, byData, byName}) {
            WriteText(path, "x");
            ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        }
        EXPECT_TRUE(SetFileAttributesW(W(byPath).c_str(), c.attributes));
        {
            OpenFile data(byData, GENERIC_READ, OPEN_EXISTING);
            ASSERT_TRUE(data.ok());
            EXPECT_TRUE(SetFileAttributesOfHandle(data.get(), c.attributes));
            OpenFile name(byName, 0, OPEN_EXISTING);
            ASSERT_TRUE(name.ok());
            EXPECT_TRUE(SetFileAttributesOfHandle(name.get(), c.attributes));
        }
        EXPECT_EQ(ModeOf(byData), ModeOf(byPath));
        EXPECT_EQ(ModeOf(byName), ModeOf(byPath));
        for (const std::string& path : {byPath, byData, byName}) unlink(path.c_str());
    }
    // Folders keep their permissions; a handle that is none fails.
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    {
        OpenFile folder(dir / "sub", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        ASSERT_TRUE(folder.ok());
        EXPECT_TRUE(SetFileAttributesOfHandle(folder.get(), FILE_ATTRIBUTE_READONLY));
    }
    EXPECT_EQ(ModeOf(dir / "sub"), 0755u);
    EXPECT_FALSE(SetFileAttributesOfHandle(INVALID_HANDLE_VALUE, FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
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
