#include "platform/win32/file_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::FileApiTest;
using file_test::W;

TEST_F(FileApiTest, ProcessPaths)
{
    char16_t buffer[4096];
    const char* oldTmp = getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    setenv("TMPDIR", dir.path().c_str(), 1);
    const DWORD length = GetTempPathW(4096, buffer);
    EXPECT_EQ(std::u16string(buffer, length), W(dir.path() + "/"));
    EXPECT_EQ(GetTempPathW(2, buffer), length + 1);
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(std::u16string(buffer, GetTempPathW(4096, buffer)), u"/tmp/");
    if (oldTmp) {
        setenv("TMPDIR", savedTmp.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    EXPECT_TRUE(SetCurrentDirectoryW(W(dir.path()).c_str()));
    const DWORD cwdLength = GetCurrentDirectoryW(4096, buffer);
    EXPECT_EQ(std::u16string(buffer, cwdLength), W(dir.path()));
    char16_t* filePart = nullptr;
    const DWORD fullLength = GetFullPathNameW(u"a\\..\\b\\c.txt", 4096, buffer, &filePart);
    EXPECT_EQ(std::u16string(buffer, fullLength), W(dir.path() + "/b/c.txt"));
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"c.txt");
    EXPECT_FALSE(SetCurrentDirectoryW(W(dir / "none").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(chdir(cwd), 0);

    const DWORD moduleLength = GetModuleFileNameW(nullptr, buffer, 4096);
    ASSERT_GT(moduleLength, 0u);
    const std::u16string module(buffer, moduleLength);
    EXPECT_NE(module.find(u"platform_win32_test"), std::u16string::npos);
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, 4), 4u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(buffer), module.substr(0, 3));
}

}  // namespace
