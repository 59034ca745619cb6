#include "platform/win32/find_file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::TempFolder;
using file_test::W;
using file_test::WriteText;

class FindFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteText(dir / "a.txt", "12345");
        WriteText(dir / "b.TXT", "");
        WriteText(dir / "readme", "");
        WriteText(dir / "file1.txt", "");
        WriteText(dir / "file12.txt", "");
        WriteText(dir / ".hidden", "");
        mkdir((dir / "sub").c_str(), 0755);
    }

    // Names the search gives for a pattern under the folder, or the error
    // of FindFirstFileW as "#n".
    std::set<std::string> Find(const std::string& mask)
    {
        WIN32_FIND_DATAW data;
        const std::u16string pattern = W(dir / mask);
        HANDLE h = FindFirstFileW(pattern.c_str(), &data);
        if (h == INVALID_HANDLE_VALUE) return {"#" + std::to_string(GetLastError())};
        std::set<std::string> names;
        do {
            names.insert(file_test::U8(data.cFileName));
        } while (FindNextFileW(h, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(h));
        return names;
    }

    TempFolder dir;
};

TEST_F(FindFileTest, MasksSelectEntries)
{
    using Names = std::set<std::string>;
    const Names all = {".", "..", "a.txt", "b.TXT", "readme", "file1.txt", "file12.txt", ".hidden", "sub"};
    EXPECT_EQ(Find("*"), all);
    EXPECT_EQ(Find("*.*"), all);
    EXPECT_EQ(Find("*.txt"), (Names{"a.txt", "file1.txt", "file12.txt"}));
    EXPECT_EQ(Find("*."), (Names{".", "..", "readme", "sub"}));
    EXPECT_EQ(Find("file?.txt"), (Names{"file1.txt"}));
    // "?" matches nothing at a dot, so ".hidden" is in.
    EXPECT_EQ(Find("?.*"), (Names{"a.txt", "b.TXT", ".", "..", ".hidden"}));
    EXPECT_EQ(Find("readme"), (Names{"readme"}));
    EXPECT_EQ(Find("sub"), (Names{"sub"}));
}

TEST_F(FindFileTest, Errors)
{
    EXPECT_EQ(Find("*.doc"), (std::set<std::string>{"#2"}));
    EXPECT_EQ(Find("missing"), (std::set<std::string>{"#2"}));
    EXPECT_EQ(Find("nodir/*"), (std::set<std::string>{"#3"}));
    EXPECT_EQ(Find("nodir/x"), (std::set<std::string>{"#3"}));
    EXPECT_EQ(Find("sub/"), (std::set<std::string>{"#2"}));
    EXPECT_EQ(Find("x:y"), (std::set<std::string>{"#123"}));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(nullptr, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(FindNextFileW(reinterpret_cast<HANDLE>(0x4444), &data));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(reinterpret_cast<HANDLE>(0x4444)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindFileTest, EntriesCarryAttributesAndSizes)
{
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(W(dir / "*").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int seen = 0;
    do {
        const std::string name = file_test::U8(data.cFileName);
        if (name == "a.txt") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
            EXPECT_EQ(data.nFileSizeLow, 5u);
            EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
            ++seen;
        } else if (name == ".hidden") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_HIDDEN);
            ++seen;
        } else if (name == "sub" || name == "." || name == "..") {
            EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY) << name;
            EXPECT_EQ(data.nFileSizeLow, 0u);
            ++seen;
        }
    } while (FindNextFileW(h, &data));
    FindClose(h);
    EXPECT_EQ(seen, 5);
}

TEST_F(FindFileTest, NarrowSearch)
{
    WIN32_FIND_DATAA data;
    const std::string pattern = dir / "read*";
    HANDLE h = FindFirstFileA(pattern.c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "readme");
    EXPECT_FALSE(FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    FindClose(h);
}

}  // namespace
