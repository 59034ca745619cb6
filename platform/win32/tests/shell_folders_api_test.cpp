#include "platform/win32/shell_folders_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

std::string Narrow(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

// A scratch home with its own XDG variables.
class ShellFoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = testsupport::MakeScratchFolder("qm-shell");
        ASSERT_FALSE(home.empty());
        Save("HOME");
        Save("XDG_DATA_HOME");
        Save("XDG_CONFIG_HOME");
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value.first)
                setenv(name.c_str(), value.second.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        SetSpecialFolderForTest(CSIDL_COMMON_APPDATA, nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
    void Save(const char* name)
    {
        const char* value = std::getenv(name);
        saved.push_back({name, {value != nullptr, value != nullptr ? value : ""}});
    }
    std::string Folder(int csidl, bool create)
    {
        char16_t path[MAX_PATH];
        if (!SHGetSpecialFolderPathW(nullptr, path, csidl, create ? TRUE : FALSE)) return "<fail>";
        return Narrow(path);
    }

    std::string home;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved;
};

TEST_F(ShellFoldersTest, MapsFolderNumbersToXdgPlaces)
{
    EXPECT_EQ(Folder(CSIDL_APPDATA, false), "<fail>");  // missing and not created
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Folder(CSIDL_APPDATA, true), home + "/.local/share");
    struct stat st;
    ASSERT_EQ(stat((home + "/.local/share").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    setenv("XDG_DATA_HOME", (home + "/data/").c_str(), 1);
    EXPECT_EQ(Folder(CSIDL_LOCAL_APPDATA, true), home + "/data");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(Folder(CSIDL_APPDATA, false), home + "/.local/share");

    EXPECT_EQ(Folder(CSIDL_PERSONAL, true), home + "/Documents");
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(home + "/Docs");
    std::ofstream(home + "/.config/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n";
    EXPECT_EQ(Folder(CSIDL_PERSONAL, false), home + "/Docs");

    EXPECT_EQ(Folder(0x7777, true), "<fail>");
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ShellFoldersTest, CommonApplicationDataIsVarLibWhenWritable)
{
    const std::string expected = access("/var/lib", W_OK | X_OK) == 0 ? "/var/lib" : "<fail>";
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA, false), expected);
    ASSERT_TRUE(SetSpecialFolderForTest(CSIDL_COMMON_APPDATA, home.c_str()));
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA, false), home);
    char narrow[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, narrow, CSIDL_COMMON_APPDATA, FALSE));
    EXPECT_EQ(std::string(narrow), home);
    EXPECT_FALSE(SetSpecialFolderForTest(0x7777, "/x"));
}

TEST_F(ShellFoldersTest, RefusesAPathLongerThanTheBuffer)
{
    std::string deep = home;
    for (int i = 0; i < 5; ++i) deep += "/" + std::string(60, 'd');
    ASSERT_TRUE(SetSpecialFolderForTest(CSIDL_COMMON_APPDATA, deep.c_str()));
    EXPECT_EQ(Folder(CSIDL_COMMON_APPDATA, true), "<fail>");
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    EXPECT_FALSE(std::filesystem::exists(home + "/" + std::string(60, 'd')));  // nothing was created
}

}  // namespace

namespace {

TEST_F(ShellFoldersTest, FolderPathCreatesWithTheFlagAndAnswersHresults)
{
    char16_t path[MAX_PATH] = u"x";
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), int32_t(0x80070003));  // path not found
    EXPECT_EQ(path[0], 0);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), 0);
    EXPECT_EQ(Narrow(path), home + "/.local/share");
    char narrow[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, narrow), 0);
    EXPECT_EQ(std::string(narrow), home + "/.local/share");
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x7777 | CSIDL_FLAG_CREATE, nullptr, 0, path), int32_t(0x80070057));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, nullptr), int32_t(0x80070057));
}

}  // namespace
