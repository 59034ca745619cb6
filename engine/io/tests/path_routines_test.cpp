/*
 * Checks path parsing, path validation, folder walks, temporary names, case probing and link
 * resolution. Tests of local behaviour work on real folders and files below a temporary folder.
 * Tests of Windows path rules use a fake VFS that is given its folders and errors beforehand and
 * records what it was asked, so drives and network shares can be tried without having any. Where a
 * routine has a narrow and a wide form, both are called in the same test, in part with the same
 * inputs.
 */
#include "engine/io/path_routines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>

#include "engine/io/abs_file.h"
#include "engine/io/tests/vfs_test_support.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/wide_char_array.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

using vfs_test::FakeVfs;
using vfs_test::TempFolder;
using vfs_test::U8;
using vfs_test::W;

// A VFS with these flags takes Windows paths and accepts "/" beside the backslash, which the
// validation cases rely on.
constexpr uint32_t kWindowsVfsFlags = kVfsFlagWindowsPaths | kVfsFlagBothSeparators;

// Ends at the first terminator or at the end of the array, so an empty array gives an empty string
// instead of reading past it.
std::u16string ArrayText(const CWideCharArray& array)
{
    std::u16string text;
    for (uint32_t i = 0; i < array.GetCount(); ++i) {
        const char16_t c = *array.ItemAt(i);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

// ---- Roots --------------------------------------------------------------------

TEST(SkipPathRoot, AnswersThePositionAfterThePrefixAndTheRootKind)
{
    // position counts characters from the start of the path. The long UNC prefix is 8 characters,
    // the long prefix 4 and a plain UNC prefix 2. A drive letter is reported by kind alone and not
    // skipped, so "C:" stays at 0.
    struct Case {
        const char16_t* path;
        ptrdiff_t position;
        int32_t kind;
    };
    const Case cases[] = {
        {u"\\\\?\\UNC\\srv\\share\\d", 8, kPathRootUnc},
        {u"\\\\?\\C:\\x", 4, kPathRootDrive},
        {u"\\\\?\\Volume{1234}\\x", 4, kPathRootNone},
        {u"\\\\srv\\share", 2, kPathRootUnc},
        {u"C:", 0, kPathRootDrive},
        {u"c:\\dir", 0, kPathRootDrive},
        {u"x", 0, kPathRootNone},
        {u"1:\\x", 0, kPathRootNone},
        {u"/tmp/x", 0, kPathRootNone},
        {u"\\single", 0, kPathRootNone},
        {u"", 0, kPathRootNone},
    };
    for (const Case& c : cases) {
        // -1 is none of the expected kinds, so a call that forgot to set the kind would fail the
        // comparison.
        int32_t kind = -1;
        const char16_t* position = SkipPathRoot(c.path, &kind);
        EXPECT_EQ(position - c.path, c.position) << U8(c.path);
        EXPECT_EQ(kind, c.kind) << U8(c.path);
    }
    int32_t kind = -1;
    // A null path gives null back, but the kind is still written.
    EXPECT_EQ(SkipPathRoot(nullptr, &kind), nullptr);
    EXPECT_EQ(kind, kPathRootNone);
}

TEST(GetPathRootKind, TellsThePrefixCaseSensitively)
{
    // The kinds here differ from those of SkipPathRoot: "C:" alone is a drive there and no prefix
    // here. A plain UNC prefix needs at least one character after the two separators.
    struct Case {
        const char* path;
        uint32_t kind;
    };
    const Case cases[] = {
        {"C:", kPathPrefixNone},  // two characters are no root
        {"C:\\", kPathPrefixDrive},
        {"C:x", kPathPrefixDrive},
        {"\\\\?\\unc\\a", kPathPrefixLong},  // "UNC" compares by case
        {"\\\\?\\UNC\\a", kPathPrefixLongUnc},
        {"\\\\?\\", kPathPrefixLong},
        {"\\\\", kPathPrefixNone},
        {"\\\\s", kPathPrefixUnc},
        {"ab", kPathPrefixNone},
        {"/tmp", kPathPrefixNone},
        {"", kPathPrefixNone},
    };
    for (const Case& c : cases) {
        // The same table runs through the narrow and the wide form, so the two cannot drift apart
        // unnoticed.
        EXPECT_EQ(GetPathRootKindA(c.path), c.kind) << c.path;
        EXPECT_EQ(GetPathRootKindW(W(c.path).c_str()), c.kind) << c.path;
    }
    EXPECT_EQ(GetPathRootKindA(nullptr), kPathPrefixNone);
    EXPECT_EQ(GetPathRootKindW(nullptr), kPathPrefixNone);
}

// ---- Validation ------------------------------------------------------------------

using LocalVfsTest = vfs_test::LocalVfsFixture;

using IsValidVfsPathLocal = LocalVfsTest;

TEST_F(IsValidVfsPathLocal, ChecksEveryComponentBelowTheVolumeRoot)
{
    VFS_TEST_NEEDS_VOLUME_QUERY();
    EXPECT_TRUE(IsValidVfsPath(vfs.get(), u"/", 0));
    // This folder is the one entry of the table that exists. The other accepted names show that
    // validation looks at the form of a name, not at its presence.
    std::filesystem::create_directory(temp / "dir");
    struct Case {
        std::string name;  // below the temporary folder
        uint32_t flags;
        bool valid;
    };
    const Case cases[] = {
        {"dir", 0, true},
        {"new/file.txt", 0, true},  // need not exist
        {"dir/", 0, true},
        {"dir/", kValidPathStrict, false},  // trailing separator
        {"a:b", 0, false},                  // a named stream is no file name here
        {"a*b", 0, false},
        {"a?b", 0, false},
        {"a|b", 0, false},
        {"name.", 0, false},  // may not end in a dot
        {"name ", 0, false},
        {"dir//x", 0, false},  // empty component
        {"..", 0, false},
        {"sub/../x", 0, false},
        {std::string(255, 'n'), 0, true},
        {std::string(256, 'n'), 0, false},
        // 100 characters, but 300 bytes in UTF-8: too long for a Linux name.
        {[] {
             std::string name;
             for (int i = 0; i < 100; ++i) name += "\xE2\x82\xAC";
             return name;
         }(),
         0, false},
        {"caf\xC3\xA9.txt", 0, true},
    };
    // Path places the name below the temporary folder, so the whole path starts at the volume root
    // and is checked component by component. The limit is 255, and the name of 100 three-byte
    // characters fails it with 300 bytes.
    for (const Case& c : cases)
        EXPECT_EQ(IsValidVfsPath(vfs.get(), Path(c.name).c_str(), c.flags), c.valid) << c.name << " " << c.flags;
}

TEST_F(IsValidVfsPathLocal, RefusesMissingArgumentsAndChecksRootlessPathsByExistence)
{
    EXPECT_FALSE(IsValidVfsPath(nullptr, u"/tmp", 0));
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), nullptr, 0));
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), u"", 0));

    // A relative path has no root: it must exist.
    char cwd[4096];
    // The working directory belongs to the whole process. It is changed to make relative paths
    // resolve in the temporary folder, and set back at the end for the tests that follow.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    std::filesystem::create_directory(temp / "there");
    vfs_test::WriteFile(temp / "file", "x");
    EXPECT_TRUE(IsValidVfsPath(vfs.get(), u"there", 0));
    EXPECT_TRUE(IsValidVfsPath(vfs.get(), u"there/", 0));
    // The strict flag asks for a path that can name a file, so the folder accepted above is
    // refused here and the file below passes.
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), u"there", kValidPathStrict));  // an existing folder
    EXPECT_TRUE(IsValidVfsPath(vfs.get(), u"file", kValidPathStrict));
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), u"missing", 0));
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), u"X:", 0));  // a drive root alone
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(IsValidVfsPathWindows, ReadsTheRootFromThePath)
{
    // The smart pointer owns the fake. The raw pointer is kept to look at what the fake recorded
    // and stays valid as long as vfs does.
    FakeVfs* fake = new FakeVfs(kWindowsVfsFlags);
    if_ptr<IRVfs> vfs(fake);
    struct Case {
        const char16_t* path;
        uint32_t flags;
        bool valid;
    };
    const Case cases[] = {
        {u"\\\\srv\\share\\dir\\f.txt", 0, true},
        {u"\\\\srv\\share\\", 0, true},
        {u"\\\\srv\\share", 0, false},  // the share must be closed by a separator
        {u"\\\\srv\\", 0, false},
        {u"\\\\?\\UNC\\srv\\share\\f", 0, true},
        {u"\\\\?\\C:\\dir\\f", 0, true},
        {u"\\\\?\\C:\\dir\\a|b", 0, false},
        {u"\\\\?\\C:", 0, false},
        {u"C:\\dir\\f.txt", kValidPathNtfsRules, true},
        {u"C:/dir/f.txt", kValidPathNtfsRules, true},  // "/" separates as well
        {u"C:\\dir\\con.", kValidPathNtfsRules, false},
        {u"C:\\dir\\", kValidPathNtfsRules | kValidPathStrict, false},
        {u"C:dir", kValidPathNtfsRules, false},  // no separator after the root
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidVfsPath(vfs.get(), c.path, c.flags), c.valid) << U8(c.path);
    // Every answer above came from the path alone.
    EXPECT_TRUE(fake->queried.empty());
}

TEST(IsValidVfsPathWindows, TakesTheVolumeRulesFromTheVfs)
{
    FakeVfs* fake = new FakeVfs(kWindowsVfsFlags);
    if_ptr<IRVfs> vfs(fake);
    // Here the path is not enough: the fake names its volume root and gives the file system type
    // and the name limit the check has to apply.
    fake->volumeRoot = u"D:\\";
    fake->volumeAnswer = kVfsVolRootFolder | kVfsVolFsType | kVfsVolNameChars;
    fake->fsType = 34;  // FAT32
    // "file.txt" has exactly 8 characters and still passes, and "file-name.txt" has 13. The limit
    // therefore covers the whole name with its extension.
    fake->maxName = 8;
    EXPECT_TRUE(IsValidVfsPath(vfs.get(), u"D:\\dir\\file.txt", 0));
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), u"D:\\dir\\file-name.txt", 0));  // longer than 8
    EXPECT_FALSE(IsValidVfsPath(vfs.get(), u"D:\\dir\\a\"b", 0));
    // The root compares without case on a case-insensitive VFS.
    EXPECT_TRUE(IsValidVfsPath(vfs.get(), u"d:\\dir", 0));
}

// ---- Folders ---------------------------------------------------------------------

using CheckVfsDirectoryLocal = LocalVfsTest;

TEST_F(CheckVfsDirectoryLocal, TellsFoldersFilesAndMissingPaths)
{
    std::filesystem::create_directory(temp / "dir");
    vfs_test::WriteFile(temp / "file", "x");
    // A value no call here reports, so the 0 after the first call must have been written by it.
    uint32_t error = 99;
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), Path("dir").c_str(), &error), kVfsDirExists);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), Path("dir/").c_str(), &error), kVfsDirExists);
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), u"/", &error), kVfsDirExists);
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), Path("file").c_str(), &error), kVfsDirNotFolder);
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), Path("missing").c_str(), &error), kVfsDirMissing);
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    // An empty path counts as an existing folder, while a null path is a bad argument.
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), u"", &error), kVfsDirExists);
    EXPECT_EQ(CheckVfsDirectory(nullptr, u"/", &error), kVfsDirBadArgument);
    EXPECT_EQ(CheckVfsDirectory(vfs.get(), nullptr, &error), kVfsDirBadArgument);
}

using WalkVfsPathLocal = LocalVfsTest;

TEST_F(WalkVfsPathLocal, CreatesTheMissingFolders)
{
    CWideCharArray failing;
    uint32_t error = 99;
    // Two folders are missing, so the walk has to make "a" before "a/b". Neither folder exists
    // when it starts.
    const std::u16string target = Path("a/b/file.bin");
    EXPECT_EQ(WalkVfsPath(vfs.get(), target.c_str(), 0, nullptr, &failing, &error), kWalkDone);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(failing.GetCount(), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "a"));
    EXPECT_TRUE(std::filesystem::is_directory(temp / "a/b"));
    // The last component is the caller's, not a folder.
    EXPECT_FALSE(std::filesystem::exists(temp / "a/b/file.bin"));
    // A second walk finds everything there.
    EXPECT_EQ(WalkVfsPath(vfs.get(), target.c_str(), 0, nullptr, &failing, &error), kWalkDone);
}

TEST_F(WalkVfsPathLocal, OnlyChecksWhenAsked)
{
    std::filesystem::create_directory(temp / "a");
    CWideCharArray failing;
    uint32_t error = 0;
    // "a" exists, so the walk gets as far as "a/b" and stops there. "a/b/c" is missing too but is
    // not the one reported.
    EXPECT_EQ(WalkVfsPath(vfs.get(), Path("a/b/c/file").c_str(), kWalkCheckOnly, nullptr, &failing, &error),
              kWalkMissing);
    // The first missing folder is named, and nothing was made.
    EXPECT_EQ(U8(ArrayText(failing)), temp / "a/b");
    // The count of the array includes the terminator, so the last item is the zero and not the
    // last letter.
    EXPECT_EQ(*failing.ItemAt(failing.GetCount() - 1), u'\0');
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(std::filesystem::exists(temp / "a/b"));
}

TEST_F(WalkVfsPathLocal, StopsAtAFileInTheWayAndReportsFailedCreations)
{
    vfs_test::WriteFile(temp / "plain", "x");
    CWideCharArray failing;
    uint32_t error = 0;
    // A file where a folder is needed ends the walk with its own result, and the failing path is
    // the file itself, not the folder below it.
    EXPECT_EQ(WalkVfsPath(vfs.get(), Path("plain/sub/file").c_str(), 0, nullptr, &failing, &error), kWalkNotFolder);
    EXPECT_EQ(U8(ArrayText(failing)), temp / "plain");

    // A folder that cannot be written: the creation below it fails.
    std::filesystem::create_directory(temp / "locked");
    // Mode 0500 lets the owner list and enter the folder but not create anything in it.
    ASSERT_EQ(chmod((temp / "locked").c_str(), 0500), 0);
    // Root is not held back by permission bits, so the creation would succeed and the checks below
    // would not apply.
    if (geteuid() != 0) {
        EXPECT_EQ(WalkVfsPath(vfs.get(), Path("locked/x/y/file").c_str(), 0, nullptr, &failing, &error), kWalkMissing);
        // Both "x" and "x/y" fail to be made, and the first of them is the one named.
        EXPECT_EQ(U8(ArrayText(failing)), temp / "locked/x");
        EXPECT_EQ(error, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ(WalkVfsPath(nullptr, u"/x", 0, nullptr, &failing, &error), kWalkBadArgument);
    EXPECT_EQ(WalkVfsPath(vfs.get(), nullptr, 0, nullptr, &failing, &error), kWalkBadArgument);
    // An empty path has no folders to make and counts as done, unlike a null one.
    EXPECT_EQ(WalkVfsPath(vfs.get(), u"", 0, nullptr, &failing, &error), kWalkDone);
}

TEST(WalkVfsPathWindows, PassesOverASingleFailureAndNamesDriveFailures)
{
    FakeVfs* fake = new FakeVfs(kWindowsVfsFlags);
    if_ptr<IRVfs> vfs(fake);
    CWideCharArray failing;
    uint32_t error = 0;

    // The drive cannot be checked or made, but the folder below it can.
    fake->createErrors[u"X:"] = ERROR_ACCESS_DENIED;
    // The drive gives one failure and the folder below it is then made. That success cancels the
    // failure, so neither an error nor a failing path is left behind.
    EXPECT_EQ(WalkVfsPath(vfs.get(), u"X:\\a\\file", 0, nullptr, &failing, &error), kWalkDone);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(failing.GetCount(), 0u);
    EXPECT_EQ(fake->folders.count(u"X:\\a"), 1u);

    // Two failures in a row stop the walk; the first one is reported.
    fake->createErrors[u"Y:"] = ERROR_NOT_READY;
    fake->createErrors[u"Y:\\a"] = ERROR_NOT_READY;
    // "Y:" and "Y:\a" fail one after the other, so the walk gives up before it tries "Y:\a\b". The
    // first failure was the drive itself, which makes the result "no drive" instead of "missing
    // folder".
    EXPECT_EQ(WalkVfsPath(vfs.get(), u"Y:\\a\\b\\file", 0, nullptr, &failing, &error), kWalkNoDrive);
    EXPECT_EQ(ArrayText(failing), u"Y:");
    EXPECT_EQ(error, static_cast<uint32_t>(ERROR_NOT_READY));
    EXPECT_EQ(fake->folders.count(u"Y:\\a\\b"), 0u);

    // The drive exists this time, so the first of the two failures in a row is a folder and the
    // result is the ordinary one for a missing folder.
    fake->folders.insert(u"Z:");
    fake->createErrors[u"Z:\\a"] = ERROR_ACCESS_DENIED;
    fake->createErrors[u"Z:\\a\\b"] = ERROR_ACCESS_DENIED;
    EXPECT_EQ(WalkVfsPath(vfs.get(), u"Z:\\a\\b\\file", 0, nullptr, &failing, &error), kWalkMissing);
    EXPECT_EQ(ArrayText(failing), u"Z:\\a");
}

TEST(WalkVfsPathWindows, ConnectsTheShareOfAUncPath)
{
    // connects is the number of connection attempts the fake should have seen. A refused
    // connection is tried once and not repeated, and the flag against connecting allows none.
    struct Case {
        const char* what;
        uint32_t connectError;
        uint32_t flags;
        uint32_t expected;
        size_t connects;
    };
    const Case cases[] = {
        {"connected", 0, 0, kWalkDone, 1},
        {"logon refused", ERROR_LOGON_FAILURE, 0, kWalkLogonFailed, 1},
        {"share missing", ERROR_BAD_NET_NAME, 0, kWalkConnectFailed, 1},
        {"not connecting", 0, kWalkNoConnect, kWalkConnectFailed, 0},
    };
    for (const Case& c : cases) {
        // A negative capability word: this VFS connects shares.
        FakeVfs* fake = new FakeVfs(kWindowsVfsFlags, static_cast<int32_t>(0x8000019F));
        if_ptr<IRVfs> vfs(fake);
        fake->connectError = c.connectError;
        // Below a share that is not there nothing can be made.
        if (c.expected != kWalkDone) fake->createErrors[u"\\\\?\\UNC\\srv\\share\\dir"] = ERROR_BAD_NETPATH;
        // The caller's request carries a user name. The walk has to add the share and its own flag
        // without losing that name.
        NetConnectRequest given;
        given.flags = kNetConnectUserName;
        // Four letters and the terminator, two bytes each, make 10 bytes.
        std::memcpy(given.userName, u"user", 10);
        CWideCharArray failing;
        uint32_t error = 0;
        EXPECT_EQ(WalkVfsPath(vfs.get(), u"\\\\?\\UNC\\srv\\share\\dir\\file", c.flags, &given, &failing, &error),
                  c.expected)
            << c.what;
        ASSERT_EQ(fake->connects.size(), c.connects) << c.what;
        if (c.connects != 0) {
            // The caller's record, set to connect the share by its plain name.
            EXPECT_EQ(std::u16string(fake->connects[0].remoteName), u"\\\\srv\\share") << c.what;
            EXPECT_EQ(fake->connects[0].flags, kNetConnectUserName | kNetConnectAdd) << c.what;
            EXPECT_EQ(std::u16string(fake->connects[0].userName), u"user") << c.what;
        }
        // Only the folder below the share is created; the share itself is connected, never made.
        if (c.expected == kWalkDone) {
            // The share counts as there and the folder below is made.
            EXPECT_EQ(fake->created, std::vector<std::u16string>{u"\\\\?\\UNC\\srv\\share\\dir"});
        } else {
            EXPECT_EQ(ArrayText(failing), u"\\\\?\\UNC\\srv\\share") << c.what;
            // In the last case no connection was tried, so there is no connection error to pass on
            // and a missing path is reported instead.
            EXPECT_EQ(error, c.connectError != 0 ? c.connectError : static_cast<uint32_t>(ERROR_PATH_NOT_FOUND))
                << c.what;
        }
    }
}

TEST(WalkVfsPathWindows, AnExistingUncFolderNeedsNoWalk)
{
    FakeVfs* fake = new FakeVfs(kWindowsVfsFlags, static_cast<int32_t>(0x8000019F));
    if_ptr<IRVfs> vfs(fake);
    // The folder that holds the file is already there, so the walk ends with one lookup: no
    // connection and no creation. The call also passes null for all the optional outputs.
    fake->folders.insert(u"\\\\srv\\share\\dir");
    EXPECT_EQ(WalkVfsPath(vfs.get(), u"\\\\srv\\share\\dir\\file", 0, nullptr, nullptr, nullptr), kWalkDone);
    EXPECT_TRUE(fake->connects.empty());
    EXPECT_TRUE(fake->created.empty());
}

// ---- Temporary names ------------------------------------------------------------------

TEST(MakeTempName, RefusesAFolderThatLeavesNoRoomForTheName)
{
    constexpr uint32_t kCapacity = 40;
    char16_t target[kCapacity];
    char narrow[kCapacity];
    // capacity - 9 characters: with the separator 8 places remain, the
    // terminator among them.
    const std::string folder(kCapacity - 9, 'f');
    EXPECT_FALSE(MakeTempNameW(W("/" + folder.substr(1)).c_str(), target, kCapacity, 256, u""));
    EXPECT_FALSE(MakeTempNameA(("/" + folder.substr(1)).c_str(), narrow, kCapacity, 256, ""));
    // The default extension has to fit as well.
    const std::string shorter(kCapacity - 12, 'f');
    EXPECT_FALSE(MakeTempNameW(W("/" + shorter.substr(1)).c_str(), target, kCapacity, 256, nullptr));
    EXPECT_FALSE(MakeTempNameW(u"/tmp", target, 2, 256, nullptr));
    EXPECT_FALSE(MakeTempNameW(u"/tmp", nullptr, kCapacity, 256, nullptr));
}

TEST(MakeTempName, NamesAFreeFileInTheFolder)
{
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    char16_t target[512];
    ASSERT_TRUE(MakeTempNameW(W(temp.path()).c_str(), target, 512, 256, nullptr));
    const std::string name = U8(target);
    // The name is one to eight lower-case hex digits without a leading zero, followed by the
    // extension.
    EXPECT_TRUE(std::regex_match(name, std::regex(temp.path() + "/[1-9a-f][0-9a-f]{0,7}\\.tmp"))) << name;
    // The name is chosen but no file is made under it; creating the file is the task of
    // CreateTempFile.
    EXPECT_FALSE(std::filesystem::exists(name));

    char narrow[512];
    // The folder already ends in a separator, and the pattern below allows exactly one, so none
    // may be added.
    ASSERT_TRUE(MakeTempNameA((temp.path() + "/").c_str(), narrow, 512, 256, ".dmp"));
    EXPECT_TRUE(std::regex_match(std::string(narrow), std::regex(temp.path() + "/[1-9a-f][0-9a-f]{0,7}\\.dmp")))
        << narrow;

    // Without a folder the name stands alone.
    ASSERT_TRUE(MakeTempNameW(nullptr, target, 512, 256, u".x"));
    EXPECT_TRUE(std::regex_match(U8(target), std::regex("[1-9a-f][0-9a-f]{0,7}\\.x"))) << U8(target);
}

TEST(CreateTempFile, CreatesANewFileExclusively)
{
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    char16_t target[512];
    CAbsFile file;
    // Unlike MakeTempName, this leaves an open file in the last argument, and the target then
    // holds the name of a file that exists.
    ASSERT_TRUE(CreateTempFileW(W(temp.path()).c_str(), target, 512, 256, nullptr, &file));
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(std::filesystem::is_regular_file(U8(target)));
    // Writing shows that the file was opened for writing. It is closed before its size is read
    // back by name.
    EXPECT_EQ(file.Write("data", 4), 4u);
    file.Close();
    EXPECT_EQ(std::filesystem::file_size(U8(target)), 4u);

    char narrow[512];
    CAbsFile second;
    ASSERT_TRUE(CreateTempFileA(temp.path().c_str(), narrow, 512, 256, ".log", &second));
    EXPECT_NE(std::string(narrow), U8(target));
    EXPECT_TRUE(std::filesystem::is_regular_file(narrow));

    // A folder that does not exist: the creation's error.
    CAbsFile none;
    EXPECT_FALSE(CreateTempFileW(W(temp / "missing").c_str(), target, 512, 256, nullptr, &none));
    // The last error is read directly after the failed call, before another call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(none.IsOpen());
}

// ---- Case sensitivity and links -------------------------------------------------------

TEST(ProbeCaseSensitivity, AnswersOneOnTheTemporaryFolder)
{
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    // Only "." and ".." are there: nothing has letters.
    EXPECT_EQ(ProbeCaseSensitivityW(W(temp.path()).c_str(), 256), kCaseProbeUndecided);
    vfs_test::WriteFile(temp / "123", "x");
    // A name without letters reads the same in both cases, so it cannot settle the question.
    EXPECT_EQ(ProbeCaseSensitivityW(W(temp.path()).c_str(), 256), kCaseProbeUndecided);
    vfs_test::WriteFile(temp / "Probe.txt", "x");
    // "Probe.txt" has letters to try in the other case. The answer expected here holds where the
    // temporary folder lies on a case-sensitive file system, as is usual on Linux.
    EXPECT_EQ(ProbeCaseSensitivityW(W(temp.path()).c_str(), 256), kCaseProbeSensitive);
    EXPECT_EQ(ProbeCaseSensitivityA(temp.path().c_str(), 256), kCaseProbeSensitive);
    EXPECT_EQ(ProbeCaseSensitivityW(W(temp / "missing").c_str(), 256), kCaseProbeUndecided);
    EXPECT_EQ(ProbeCaseSensitivityW(nullptr, 256), kCaseProbeUndecided);
}

TEST(ResolveLinkChain, FollowsLinksToTheirEnd)
{
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    vfs_test::WriteFile(temp / "real", "x");
    std::filesystem::create_directory(temp / "sub");
    std::filesystem::create_symlink(temp / "real", temp / "sub/second");  // absolute
    std::filesystem::create_symlink("sub/second", temp / "first");        // relative to its folder
    char16_t target[512];
    // The chain runs from "first" over "sub/second" to "real". The relative link has to be
    // resolved from the folder it lies in and not from the working directory.
    ASSERT_TRUE(ResolveLinkChainW(W(temp / "first").c_str(), target, 512, 256));
    EXPECT_EQ(U8(target), temp / "real");

    // A path that is no link is its own end.
    ASSERT_TRUE(ResolveLinkChainW(W(temp / "real").c_str(), target, 512, 256));
    EXPECT_EQ(U8(target), temp / "real");
    // A path that does not exist is no link either, so it comes back unchanged and counts as
    // resolved.
    ASSERT_TRUE(ResolveLinkChainW(W(temp / "missing").c_str(), target, 512, 256));
    EXPECT_EQ(U8(target), temp / "missing");

    char narrow[512];
    ASSERT_TRUE(ResolveLinkChainA((temp / "first").c_str(), narrow, 512, 0x400));
    EXPECT_EQ(std::string(narrow), temp / "real");

    // An answer that does not fit is refused, not cut.
    char16_t small[8];
    EXPECT_FALSE(ResolveLinkChainW(W(temp / "first").c_str(), small, 8, 256));
    EXPECT_FALSE(ResolveLinkChainW(u"", target, 512, 256));
    EXPECT_FALSE(ResolveLinkChainW(W(temp / "first").c_str(), nullptr, 512, 256));
}

TEST(ResolveLinkChain, EndsACycleOfLinks)
{
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    // "a" points to "b" and "b" back to "a", so following the links never reaches an end. The
    // bound on the number of steps is what stops it.
    std::filesystem::create_symlink(temp / "b", temp / "a");
    std::filesystem::create_symlink(temp / "a", temp / "b");
    char16_t target[512];
    // Cleared so that the error checked below must come from this call.
    SetLastError(0);
    EXPECT_FALSE(ResolveLinkChainW(W(temp / "a").c_str(), target, 512, 256));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME));

    // A chain of exactly the bound still resolves.
    vfs_test::WriteFile(temp / "end", "x");
    std::string next = temp / "end";
    // Builds the chain backwards: l0 points to the file, l1 to l0, and so on. Starting from the
    // last link, the file is reached after exactly kMaxLinkChainSteps steps.
    for (uint32_t i = 0; i < kMaxLinkChainSteps; ++i) {
        const std::string link = temp / ("l" + std::to_string(i));
        std::filesystem::create_symlink(next, link);
        next = link;
    }
    ASSERT_TRUE(ResolveLinkChainW(W(next).c_str(), target, 512, 256));
    EXPECT_EQ(U8(target), temp / "end");
    // One more is too many.
    std::filesystem::create_symlink(next, temp / "over");
    EXPECT_FALSE(ResolveLinkChainW(W(temp / "over").c_str(), target, 512, 256));
}

}  // namespace
