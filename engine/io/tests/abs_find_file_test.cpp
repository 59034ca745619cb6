/*
 * Runs directory searches and single-path queries over a small folder with two files and two
 * subfolders. Open finds the first match and keeps it, and Next hands that one out before looking
 * for more, so a search with one match answers true once. A failed Open leaves its reason in
 * GetError, with 0 meaning that nothing matched.
 */
#include "engine/io/abs_find_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "engine/io/abs_attributes.h"
#include "engine/io/abs_os_api.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::TempFolder;
using file_test::U8;
using file_test::W;
using file_test::WriteText;

class AbsFindFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteText(dir / "a.txt", "12345");
        WriteText(dir / "b.dat", "");
        mkdir((dir / "sub").c_str(), 0755);
        mkdir((dir / "empty").c_str(), 0755);
    }

    // Collects names in a set because directory order isn't fixed. A failed Open gives an empty
    // set, just like a search without matches. With exact false the path names a folder to list;
    // with exact true it is itself the pattern.
    std::set<std::string> List(const std::string& path, bool exact)
    {
        CAbsFindFile search;
        std::set<std::string> names;
        if (!search.Open(W(path).c_str(), 256, exact)) return names;
        char16_t name[kAbsFindNameUnits];
        while (search.Next(name, kAbsFindNameUnits, nullptr, 256)) names.insert(U8(name));
        return names;
    }

    TempFolder dir;
};

TEST_F(AbsFindFileTest, FolderSearchAppendsTheMask)
{
    const std::set<std::string> all = {".", "..", "a.txt", "b.dat", "sub", "empty"};
    EXPECT_EQ(List(dir.path(), false), all);
    EXPECT_EQ(List(dir.path() + "/", false), all);
    EXPECT_EQ(List(dir.path() + "\\", false), all);
    EXPECT_EQ(List(dir / "*.txt", true), (std::set<std::string>{"a.txt"}));
    // An exact search for a folder finds the folder's own entry, not what it contains.
    EXPECT_EQ(List(dir / "sub", true), (std::set<std::string>{"sub"}));
}

TEST_F(AbsFindFileTest, EntriesAndPendingFirstName)
{
    CAbsFindFile search;
    ASSERT_TRUE(search.Open(W(dir / "a.txt").c_str(), 256, true));
    EXPECT_EQ(search.GetError(), 0u);
    AbsDirEntry entry{};
    char16_t name[4];
    // The capacity counts the terminator, so 4 units hold three characters. The cut name still
    // counts as success and the entry is filled in.
    ASSERT_TRUE(search.Next(name, 4, &entry, 256));
    EXPECT_EQ(std::u16string(name), u"a.t");  // cut to the capacity
    EXPECT_EQ(entry.attributes, kAbsAttrFile | kAbsAttrAlways);
    EXPECT_EQ(entry.size, 5u);
    EXPECT_EQ(entry.reserved32, 0u);
    EXPECT_EQ(entry.reserved64, 0u);
    EXPECT_NE(entry.lastWriteTime, 0u);
    EXPECT_FALSE(search.Next(name, 4, &entry, 256));
    search.Close();
    // Next may be called after Close and answers false.
    EXPECT_FALSE(search.Next(name, 4, &entry, 256));
}

TEST_F(AbsFindFileTest, ErrorsOfFailedSearches)
{
    CAbsFindFile search;
    // Nothing found keeps error 0 and Next answers false at once.
    EXPECT_FALSE(search.Open(W(dir / "empty/*.none").c_str(), 256, true));
    EXPECT_EQ(search.GetError(), 0u);
    // With no search open, the null buffer and zero capacity don't matter.
    EXPECT_FALSE(search.Next(nullptr, 0, nullptr, 256));
    EXPECT_FALSE(search.Open(W(dir / "missing/x").c_str(), 256, true));
    EXPECT_EQ(search.GetError(), ERROR_PATH_NOT_FOUND);
    // Here "missing" is taken as the folder to search in, hence the path error rather than
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(search.Open(W(dir / "missing").c_str(), 256, false));
    EXPECT_EQ(search.GetError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(search.Open(nullptr, 256, false));
    EXPECT_EQ(search.GetError(), ERROR_INVALID_PARAMETER);
}

TEST_F(AbsFindFileTest, FileInfoOfOnePath)
{
    AbsDirEntry entry{};
    EXPECT_EQ(AbsGetFileInfo(W(dir / "sub").c_str(), &entry, 256), 0u);
    EXPECT_EQ(entry.attributes, kAbsAttrFolder | kAbsAttrAlways);
    EXPECT_EQ(AbsGetFileInfo(W(dir / "none").c_str(), &entry, 256), ERROR_FILE_NOT_FOUND);
    // Unlike a search, this query gives ERROR_FILE_NOT_FOUND even when the parent folder is what
    // is missing.
    EXPECT_EQ(AbsGetFileInfo(W(dir / "none/x").c_str(), &entry, 256), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(AbsGetFileInfoA((dir / "a.txt").c_str(), &entry, 256), 0u);
    EXPECT_EQ(entry.size, 5u);
}

TEST_F(AbsFindFileTest, NarrowSearches)
{
    WriteText(dir / "caf\xc3\xa9", "");
    CAbsFindFileA narrow;
    // The file was made under its UTF-8 name, but the narrow search takes and returns the one-byte
    // form E9.
    ASSERT_TRUE(narrow.Open((dir.path() + "/caf\xe9").c_str(), 256, true));
    char name[kAbsFindNameBytes];
    ASSERT_TRUE(narrow.Next(name, sizeof(name), nullptr, 256));
    EXPECT_STREQ(name, "caf\xe9");
}

}  // namespace
