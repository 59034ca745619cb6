#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::Exists;
using file_test::FileApiTest;
using file_test::W;
using file_test::WriteText;

TEST_F(FileApiTest, DeleteCreateAndRemoveFolders)
{
    const std::string file = dir / "f.txt";
    WriteText(file, "x");
    const std::u16string wfile = W(file);
    const std::u16string wsub = W(dir / "sub");
    EXPECT_TRUE(CreateDirectoryW(wsub.c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(wsub.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(W(dir / "no/sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    WriteText(dir / "sub/inner", "x");
    EXPECT_FALSE(RemoveDirectoryW(wsub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(RemoveDirectoryW(wfile.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(DeleteFileW(wsub.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(W(dir / "sub/inner").c_str()));
    EXPECT_TRUE(RemoveDirectoryW(wsub.c_str()));
    EXPECT_FALSE(Exists(dir / "sub"));

    EXPECT_TRUE(DeleteFileW(wfile.c_str()));
    EXPECT_FALSE(DeleteFileW(wfile.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(DeleteFileW(W(dir / "none/f.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(DeleteFileA((dir / "").c_str()) == FALSE);

    // A link to a folder goes with RemoveDirectory; its target stays.
    ASSERT_EQ(mkdir((dir / "target").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(RemoveDirectoryW(W(dir / "link").c_str()));
    EXPECT_FALSE(Exists(dir / "link"));
    EXPECT_TRUE(Exists(dir / "target"));
}

}  // namespace
