/*
 * Runs the making, recording and deleting of the viewer's conversion folders against a real
 * directory tree. The private base folder is opened first, a folder is then made in it and
 * recorded, and the deletion acts on that record, not on the result text. The result state is
 * shared by the whole process, so the fixture clears it before and after each test. A marker
 * folder next to the base shows whether a deletion went further than it should, and the crash
 * cases run in child processes.
 */
#include "viewer/app/conversion_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/frame/private_folder_api.h"
#include "testsupport/scoped_env.h"
#include "viewer/app/tests/recorded_folder.h"

namespace {

bool Exists(const std::string& path)
{
    struct stat st;
    // lstat looks at the link itself, so a link left behind counts as existing even when its
    // target is gone.
    return lstat(path.c_str(), &st) == 0;
}

void WriteFile(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

// Each test gets a temporary folder of its own (TMPDIR) with a marker
// folder beside the viewer's base that nothing may remove.
class ConversionFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* root = std::getenv("TEST_TMPDIR");
        m_temp = std::string(root != nullptr ? root : "/tmp") + "/conversion-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::system(("rm -rf '" + m_temp + "'").c_str());
        ASSERT_EQ(mkdir(m_temp.c_str(), 0700), 0);
        // Has to come before the base is opened, because the base is expected inside this folder.
        m_tempFolder.emplace("TMPDIR", m_temp);
        m_base = m_temp + "/quillview-" + std::to_string(geteuid());
        m_marker = m_temp + "/keep";
        ASSERT_EQ(mkdir(m_marker.c_str(), 0700), 0);
        WriteFile(m_marker + "/file");
        ClearConversionResult();
    }
    void TearDown() override
    {
        // Puts back the real owner, in case a failed assertion ended the test before it could do
        // so itself.
        SetPrivateFolderOwnerForTest(-1);
        ClearConversionResult();
        chmod(m_base.c_str(), 0700);
        std::system(("rm -rf '" + m_temp + "'").c_str());
        // The folder is gone: later tests' children must not be handed it
        // as their temporary folder.
        m_tempFolder.reset();
    }

    std::optional<testsupport::ScopedEnv> m_tempFolder;
    std::string m_temp;
    std::string m_base;
    std::string m_marker;
};

TEST_F(ConversionFolderTest, TheRecordedFolderGoesWithItsContentsAndNothingElse)
{
    std::string base;
    ASSERT_TRUE(OpenConversionBase(&base));
    EXPECT_EQ(base, m_base);
    struct stat st;
    ASSERT_EQ(lstat(base.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits next to the permissions, so any of them would make
    // the comparison fail.
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    std::string sibling;
    ASSERT_TRUE(MakeRecordedFolder("doc_1", &sibling));
    std::string folder;
    ASSERT_TRUE(MakeRecordedFolder("doc_2", &folder));
    EXPECT_EQ(folder, m_base + "/doc_2");
    EXPECT_STREQ(RecordedConversionFolder(), folder.c_str()) << "the last one made is recorded";

    // Enough names to need several directory reads, and nested folders.
    for (int i = 0; i < 300; ++i) WriteFile(folder + "/picture_with_a_long_name_" + std::to_string(i) + ".png");
    std::string deep = folder;
    for (int level = 0; level < 6; ++level) {
        deep += "/level" + std::to_string(level);
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
        WriteFile(deep + "/test.html");
    }
    SetConversionResultPath((folder + "/test.html").c_str());

    DeleteConversionFolder();
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(sibling)) << "an earlier folder is not the recorded one";
    EXPECT_TRUE(Exists(m_base));
    EXPECT_TRUE(Exists(m_marker + "/file"));
    EXPECT_STREQ(RecordedConversionFolder(), "");
    DeleteConversionFolder();  // nothing recorded any more
    EXPECT_TRUE(Exists(sibling));
}

TEST_F(ConversionFolderTest, ResultTextsNeverChooseWhatIsDeleted)
{
    // Opens the base but makes no folder, so nothing is recorded and the result text is all that
    // could mislead a deletion.
    ASSERT_TRUE(OpenConversionBase(nullptr));
    const std::string long600 = m_temp + "/" + std::string(600, 'a');
    struct Case {
        const char* what;
        std::string result;
    };
    const Case cases[] = {
        {"600 characters", long600},
        {"no separator", "abcdefgh"},
        {"the temporary folder", m_temp + "/test.html"},
        {"the marker", m_marker + "/test.html"},
        {"the base", m_base + "/test.html"},
    };
    for (const Case& c : cases) {
        SetConversionResultPath(c.result.c_str());
        EXPECT_LE(std::strlen(ConversionResultPath), 519u) << c.what;
        // If the folder were taken from the result text, cutting off "/test.html" would leave the
        // temporary folder, the marker or the base to be deleted.
        DeleteConversionFolder();
        EXPECT_TRUE(Exists(m_marker + "/file")) << c.what;
        EXPECT_TRUE(Exists(m_base)) << c.what;
    }
    SetConversionResultPath(long600.c_str());
    // The text is longer than 600 characters, folder included, and keeps its first 519.
    EXPECT_EQ(std::string(ConversionResultPath), long600.substr(0, 519));

    // Only a direct child of the base that fits the record is recorded.
    const std::string refused[] = {
        m_marker,
        m_temp,
        m_base,
        m_base + "/a/b",
        m_base + "/..",
        m_base + "/",
        m_base + "/" + std::string(600, 'b'),
        m_base + "x/doc",
    };
    // The base's text followed by "x/doc" shares its letters but names another folder, "/a/b" is a
    // grandchild, and "/.." and "/" lead out of the base or to the base itself.
    for (const std::string& path : refused) {
        EXPECT_FALSE(RecordConversionFolder(path.c_str())) << path;
        DeleteConversionFolder();
        EXPECT_TRUE(Exists(m_marker + "/file")) << path;
        EXPECT_TRUE(Exists(m_base)) << path;
    }
}

TEST_F(ConversionFolderTest, LinksGoTheirTargetsStay)
{
    std::string folder;
    ASSERT_TRUE(MakeRecordedFolder("doc", &folder));
    ASSERT_EQ(symlink(m_marker.c_str(), (folder + "/to_folder").c_str()), 0);
    ASSERT_EQ(symlink((m_marker + "/file").c_str(), (folder + "/to_file").c_str()), 0);
    DeleteConversionFolder();
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(m_marker + "/file"));

    // The recorded folder itself swapped for a link: the link goes.
    ASSERT_TRUE(MakeRecordedFolder("swapped", &folder));
    ASSERT_EQ(rmdir(folder.c_str()), 0);
    ASSERT_EQ(symlink(m_marker.c_str(), folder.c_str()), 0);
    DeleteConversionFolder();
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(m_marker + "/file"));
}

TEST_F(ConversionFolderTest, ABaseThatIsNotPrivateIsRefused)
{
    ASSERT_TRUE(OpenConversionBase(nullptr));
    std::string folder;
    ASSERT_TRUE(MakeRecordedFolder("doc", &folder));

    ASSERT_EQ(chmod(m_base.c_str(), 0777), 0);
    EXPECT_FALSE(OpenConversionBase(nullptr)) << "mode 0777";
    // The record still names the folder, but the base is checked again at deletion.
    DeleteConversionFolder();
    EXPECT_TRUE(Exists(folder)) << "nothing is deleted through a base that changed";
    ASSERT_EQ(chmod(m_base.c_str(), 0700), 0);

    // Makes the expected owner the next user id, so that this user's own base looks foreign
    // without a second account.
    SetPrivateFolderOwnerForTest(int64_t(geteuid()) + 1);
    EXPECT_FALSE(OpenConversionBase(nullptr)) << "another user's base";
    SetPrivateFolderOwnerForTest(-1);
    EXPECT_TRUE(OpenConversionBase(nullptr));

    // A link in place of the base.
    ASSERT_EQ(std::system(("rm -rf '" + m_base + "'").c_str()), 0);
    ASSERT_EQ(symlink(m_marker.c_str(), m_base.c_str()), 0);
    EXPECT_FALSE(OpenConversionBase(nullptr)) << "a link";
    // The link must go before TearDown, whose chmod follows links and would act on the marker
    // folder.
    ASSERT_EQ(unlink(m_base.c_str()), 0);
}

void ExitAfterCrashForTest(int)
{
    DeleteConversionFolder();
    // _exit ends the process at once without running exit handlers or destructors, which must not
    // run inside a signal handler; 10 is the code the crash cases expect.
    _exit(10);
}

// The crash handler's part: the deletion runs in a signal handler and the
// process ends with 10.
TEST_F(ConversionFolderTest, ACrashDeletesOnlyWhatAConversionMade)
{
    ASSERT_TRUE(OpenConversionBase(nullptr));
    WriteFile(m_base + "/other");
    // The statement runs in a child process: its changes to files are visible to the parent, its
    // changes to memory are not.
    EXPECT_EXIT(
        {
            ClearConversionResult();
            std::signal(SIGSEGV, &ExitAfterCrashForTest);
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(10), "");
    EXPECT_TRUE(Exists(m_base + "/other")) << "a crash before any conversion deletes nothing";
    EXPECT_TRUE(Exists(m_marker + "/file"));

    // Spelled out here because the path the child receives in its own variable is lost with the
    // child. A child that cannot make the folder ends with 3, which fails the check for 10.
    const std::string folder = m_base + "/converted";
    EXPECT_EXIT(
        {
            std::string made;
            if (!MakeRecordedFolder("converted", &made)) _exit(3);
            WriteFile(made + "/test.html");
            std::signal(SIGSEGV, &ExitAfterCrashForTest);
            std::raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(10), "");
    EXPECT_FALSE(Exists(folder));
    EXPECT_TRUE(Exists(m_base + "/other"));
}

}  // namespace
