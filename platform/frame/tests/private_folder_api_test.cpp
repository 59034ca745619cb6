/*
 * Runs the private-folder functions on real folders below a scratch root made for each test. The
 * tests cover the path built from TMPDIR, the check of type, owner and mode, and the removal of a
 * child tree. They change process-wide state (TMPDIR, the umask, the expected owner) and put it
 * back, so that later tests start clean.
 */
#include "platform/frame/private_folder_api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// Uses lstat, so a link counts as present even when its target is gone.
bool Exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

class PrivateFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("TEST_TMPDIR");
        // The process id and test name keep parallel runs and different tests apart.
        m_root = std::string(root != nullptr ? root : "/tmp") + "/private-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::system(("rm -rf '" + m_root + "'").c_str());
        ASSERT_EQ(mkdir(m_root.c_str(), 0755), 0);
    }
    void TearDown() override
    {
        // Repeated here because a failed ASSERT leaves a test before its own reset.
        SetPrivateFolderOwnerForTest(-1);
        // Modes are restored first, since a folder left without owner write permission could not
        // be emptied.
        std::system(("chmod -R u+rwx '" + m_root + "' 2>/dev/null; rm -rf '" + m_root + "'").c_str());
    }
    std::string m_root;
};

TEST_F(PrivateFolderTest, TheTempPathFollowsTmpdir)
{
    char path[256];
    const std::string uid = std::to_string(geteuid());
    struct Case {
        const char* tmpdir;
        std::string expected;
    };
    // A trailing slash is trimmed; a relative or empty TMPDIR falls back to /tmp.
    const Case cases[] = {
        {"/var/tmp/", "/var/tmp/quillview-" + uid},
        {"relative", "/tmp/quillview-" + uid},
        {"", "/tmp/quillview-" + uid},
    };
    const char* saved = std::getenv("TMPDIR");
    // Copied, because setenv may invalidate the pointer getenv returned.
    const std::string keep = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        setenv("TMPDIR", c.tmpdir, 1);
        ASSERT_TRUE(PrivateTempFolderPath("quillview-", path, sizeof path)) << c.tmpdir;
        EXPECT_EQ(std::string(path), c.expected);
    }
    // TMPDIR is empty after the loop, so even a one-digit uid needs 4 + 1 + 10 + 1 + 1 = 17 bytes.
    EXPECT_FALSE(PrivateTempFolderPath("quillview-", path, 8)) << "does not fit";
    if (saved != nullptr) {
        setenv("TMPDIR", keep.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

TEST_F(PrivateFolderTest, OnlyPrivateFoldersOfThisUserPass)
{
    const std::string folder = m_root + "/base";
    // Under this umask mkdir's 0700 comes out as 0500, so the mode test below passes only through
    // the chmod in EnsurePrivateFolder.
    const mode_t saved = umask(0277);  // the umask cannot weaken the folder
    ASSERT_TRUE(EnsurePrivateFolder(folder.c_str()));
    umask(saved);
    struct stat st;
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(EnsurePrivateFolder(folder.c_str())) << "an existing private folder is fine";

    // Three modes grant too much and 0500 too little; the check wants exactly 0700.
    for (mode_t mode : {0777, 0755, 0711, 0500}) {
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        // Cleared so that the error read below must come from this call.
        SetLastError(0);
        EXPECT_FALSE(CheckPrivateFolder(folder.c_str())) << std::oct << mode;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    // Shifting the expected owner makes the folder look foreign without the privileges a real
    // chown would need.
    SetPrivateFolderOwnerForTest(int64_t(geteuid()) + 1);
    EXPECT_FALSE(CheckPrivateFolder(folder.c_str())) << "another user's";
    SetPrivateFolderOwnerForTest(-1);

    const std::string link = m_root + "/link";
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    EXPECT_FALSE(EnsurePrivateFolder(link.c_str())) << "a link to a private folder";
    const std::string file = m_root + "/file";
    std::ofstream(file) << "x";
    // With mode 0700 and the right owner, only the file's type can fail the check.
    chmod(file.c_str(), 0700);
    EXPECT_FALSE(EnsurePrivateFolder(file.c_str()));
    SetLastError(0);
    EXPECT_FALSE(CheckPrivateFolder((m_root + "/missing").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(PrivateFolderTest, RemovalTakesOneChildAndNeverFollowsLinks)
{
    const std::string base = m_root + "/base";
    ASSERT_TRUE(EnsurePrivateFolder(base.c_str()));
    ASSERT_TRUE(CreatePrivateChildFolder(base.c_str(), "child"));
    EXPECT_FALSE(CreatePrivateChildFolder(base.c_str(), "child"));
    for (const char* bad : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(CreatePrivateChildFolder(base.c_str(), bad)) << bad;
        EXPECT_FALSE(RemoveChildFolderTree(base.c_str(), bad)) << bad;
    }
    EXPECT_TRUE(Exists(base));

    const std::string outside = m_root + "/outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::ofstream(outside + "/kept") << "x";
    std::string deep = base + "/child";
    // The child is emptied at level 1 and its 30th "d" at level 31, the last below the limit of
    // 32. The 31st is not emptied, so its removal fails as it still holds the 32nd, and each
    // folder above it stays for the same reason.
    for (int level = 0; level < 40; ++level) {  // deeper than the removal goes
        deep += "/d";
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    // The link and the folder "pictures" lie beside the deep chain, to show that a branch that
    // cannot be removed does not stop the removal of its siblings.
    ASSERT_EQ(symlink(outside.c_str(), (base + "/child/link").c_str()), 0);
    ASSERT_EQ(mkdir((base + "/child/pictures").c_str(), 0700), 0);
    std::ofstream(base + "/child/pictures/f") << "x";

    RemoveChildFolderTree(base.c_str(), "child");
    EXPECT_TRUE(Exists(outside + "/kept"));
    EXPECT_FALSE(Exists(base + "/child/link"));
    EXPECT_FALSE(Exists(base + "/child/pictures"));
    EXPECT_TRUE(Exists(base + "/child")) << "too deep to remove whole: the top stays";
    EXPECT_TRUE(RemoveChildFolderTree(base.c_str(), "missing")) << "nothing there is no failure";

    // A base that is no longer private is refused.
    ASSERT_TRUE(CreatePrivateChildFolder(base.c_str(), "second"));
    // The same call fails at mode 0755 and succeeds once 0700 is back, so the base's mode alone
    // decides.
    ASSERT_EQ(chmod(base.c_str(), 0755), 0);
    EXPECT_FALSE(RemoveChildFolderTree(base.c_str(), "second"));
    EXPECT_TRUE(Exists(base + "/second"));
    ASSERT_EQ(chmod(base.c_str(), 0700), 0);
    EXPECT_TRUE(RemoveChildFolderTree(base.c_str(), "second"));
    EXPECT_FALSE(Exists(base + "/second"));
}

}  // namespace
