/*
 * Creates, reads and removes links through the layer and checks the outcome with readlink and
 * lstat. Junctions are stored as ordinary symbolic links on Linux, so reading one back reports the
 * symbolic kind. The creation call looks at the target to choose a kind or to refuse a
 * combination. Symbolic links also depend on an entry point that one test switches off, which is
 * why the fixture restores the bindings after each test.
 */
#include "engine/io/abs_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/io/abs_os_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::Exists;
using file_test::TempFolder;
using file_test::U8;
using file_test::W;
using file_test::WriteText;

// readlink writes no terminator, so the text is built from the returned count. A path that is
// missing or isn't a link gives an empty string.
std::string LinkTarget(const std::string& path)
{
    char buffer[4096] = {};
    const ssize_t n = readlink(path.c_str(), buffer, sizeof(buffer) - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// lstat doesn't follow links, so a link to a folder doesn't count as a folder here.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class AbsLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteText(dir / "file.txt", "f");
        mkdir((dir / "folder").c_str(), 0755);
    }
    // The overrides must be reset before the reload, since the reload binds whatever the table
    // offers at that moment. In the other order an entry point marked missing would stay unbound
    // for later tests.
    void TearDown() override
    {
        ResetEntryPointOverridesForTest();
        ReloadAbsEntryPointsForTest();
    }
    TempFolder dir;
};

TEST_F(AbsLinkTest, JunctionsBecomeLinksToTheirFolder)
{
    const std::u16string target = W(dir / "folder");
    EXPECT_EQ(AbsCreateLink(target.c_str(), W(dir / "junction").c_str(), kAbsLinkJunction, 256), 0u);
    EXPECT_EQ(LinkTarget(dir / "junction"), dir / "folder");

    // Kind 0 with a folder target chooses a junction.
    EXPECT_EQ(AbsCreateLink(target.c_str(), W(dir / "chosen").c_str(), kAbsLinkChoose, 256), 0u);
    EXPECT_EQ(LinkTarget(dir / "chosen"), dir / "folder");

    char16_t read[1024];
    // 99 is no expected answer, so the check below proves that the call stored a kind.
    uint32_t kind = 99;
    EXPECT_EQ(AbsReadLink(W(dir / "junction").c_str(), read, 1024, &kind), 0u);
    EXPECT_EQ(U8(read), dir / "folder");
    EXPECT_EQ(kind, kAbsLinkSymbolic);  // read back as what it is on Linux

    // An existing link path fails and leaves what was there.
    EXPECT_EQ(AbsCreateLink(target.c_str(), W(dir / "junction").c_str(), kAbsLinkJunction, 256), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(LinkTarget(dir / "junction"), dir / "folder");
}

TEST_F(AbsLinkTest, RefusedKindsAndArguments)
{
    const std::u16string file = W(dir / "file.txt");
    EXPECT_EQ(AbsCreateLink(u"", W(dir / "l").c_str(), 0, 256), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsCreateLink(file.c_str(), u"", 0, 256), ERROR_INVALID_PARAMETER);
    // Junctions need a folder, mount points a volume.
    EXPECT_EQ(AbsCreateLink(file.c_str(), W(dir / "l").c_str(), kAbsLinkJunction | kAbsLinkTargetFile, 256),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsCreateLink(W(dir / "folder").c_str(), W(dir / "l").c_str(), kAbsLinkMountPoint, 256),
              ERROR_INVALID_PARAMETER);
    // The refused calls above must leave nothing behind at the link path.
    EXPECT_FALSE(Exists(dir / "l"));
    // A volume mount point cannot be made here; the folder made for it goes
    // again.
    EXPECT_EQ(AbsCreateLink(u"\\\\?\\Volume{00000000-0000-0000-0000-000000000001}\\", W(dir / "mnt").c_str(), 0, 256),
              ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(Exists(dir / "mnt"));

    char16_t read[16];
    uint32_t kind = 5;
    EXPECT_EQ(AbsReadLink(file.c_str(), read, 16, &kind), ERROR_NOT_A_REPARSE_POINT);
    // A failed read still overwrites the caller's kind, here from 5 to 0.
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(AbsReadLink(W(dir / "none").c_str(), read, 16, &kind), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(AbsReadLink(file.c_str(), nullptr, 16, &kind), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(AbsReadLink(file.c_str(), read, 0, &kind), ERROR_INVALID_PARAMETER);
}

TEST_F(AbsLinkTest, ReadCutsToTheCapacity)
{
    // The target is relative and doesn't exist; reading a link returns its text without needing
    // the target.
    ASSERT_EQ(symlink("a-rather-long-target-name", (dir / "long").c_str()), 0);
    char16_t read[8];
    uint32_t kind = 0;
    // Eight units hold seven characters and the terminator. A cut target is reported as success,
    // so the return value doesn't tell the caller that text was lost.
    EXPECT_EQ(AbsReadLink(W(dir / "long").c_str(), read, 8, &kind), 0u);
    EXPECT_EQ(std::u16string(read), u"a-rathe");
    EXPECT_EQ(kind, kAbsLinkSymbolic);
}

TEST_F(AbsLinkTest, RemoveTakesTheLinkNotTheTarget)
{
    ASSERT_EQ(symlink((dir / "folder").c_str(), (dir / "to-folder").c_str()), 0);
    ASSERT_EQ(symlink((dir / "file.txt").c_str(), (dir / "to-file").c_str()), 0);
    EXPECT_EQ(AbsRemoveLink(W(dir / "to-folder").c_str(), 256), 0u);
    EXPECT_EQ(AbsRemoveLink(W(dir / "to-file").c_str(), 256), 0u);
    EXPECT_FALSE(Exists(dir / "to-folder"));
    EXPECT_FALSE(Exists(dir / "to-file"));
    // Removing a link to a folder must not reach through to the folder, so both targets are
    // checked after the links are gone.
    EXPECT_TRUE(IsFolder(dir / "folder"));
    EXPECT_TRUE(Exists(dir / "file.txt"));
    // A plain file is refused rather than deleted, so the call can't be used as a general delete.
    EXPECT_EQ(AbsRemoveLink(W(dir / "file.txt").c_str(), 256), ERROR_NOT_A_REPARSE_POINT);
    EXPECT_TRUE(Exists(dir / "file.txt"));
    EXPECT_EQ(AbsRemoveLink(u"", 256), ERROR_INVALID_PARAMETER);
}

TEST_F(AbsLinkTest, SymbolicLinksNeedTheBoundEntryPoint)
{
    // The call does two jobs: it marks the entry point as present, and its false result shows that
    // the table doesn't have it, in which case the test is skipped.
    if (!SetEntryPointMissingForTest("kernel32.dll", "CreateSymbolicLinkW", false)) {
        GTEST_SKIP() << "kernel32 table of module_api.cpp does not offer CreateSymbolicLinkW";
    }
    // An override takes effect for link creation once the entry points are bound again, so a
    // reload follows both changes in this test.
    ReloadAbsEntryPointsForTest();
    const std::u16string file = W(dir / "file.txt");
    // With a file as target, the choosing kind makes a symbolic link instead of a junction.
    EXPECT_EQ(AbsCreateLink(file.c_str(), W(dir / "sym").c_str(), kAbsLinkChoose, 256), 0u);
    EXPECT_EQ(LinkTarget(dir / "sym"), dir / "file.txt");
    // Without a target type (a missing target) a symbolic link is refused.
    EXPECT_EQ(AbsCreateLink(W(dir / "none").c_str(), W(dir / "sym2").c_str(), kAbsLinkSymbolic, 256),
              ERROR_INVALID_PARAMETER);
    // The target is still missing, but the added flag states its type, so nothing has to be looked
    // up and a dangling link is made.
    EXPECT_EQ(
        AbsCreateLink(W(dir / "none").c_str(), W(dir / "sym2").c_str(), kAbsLinkSymbolic | kAbsLinkTargetFile, 256),
        0u);
    // Without the entry point, 87.
    SetEntryPointMissingForTest("kernel32.dll", "CreateSymbolicLinkW", true);
    ReloadAbsEntryPointsForTest();
    // The target exists and its type can be found, so the refusal comes from the unbound entry
    // point and not from the arguments.
    EXPECT_EQ(AbsCreateLink(file.c_str(), W(dir / "sym3").c_str(), kAbsLinkSymbolic, 256), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(Exists(dir / "sym3"));
}

}  // namespace
