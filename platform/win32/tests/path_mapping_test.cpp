#include "platform/win32/path_mapping.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/win32/last_error.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::FakeSystem;
using file_test::W;

class PathMappingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SetDriveLetterMapping(u'C', "/mnt/c"));
        ASSERT_TRUE(SetDriveLetterMapping(u'e', "/media/e/"));
    }
    void TearDown() override { ClearDriveLetterMappings(); }

    // The mapped path, or "#<error>".
    static std::string Map(const std::u16string& path)
    {
        MappedPath mapped;
        const DWORD error = MapWindowsPathN(path.data(), path.size(), &mapped);
        return error == ERROR_SUCCESS ? mapped.path : "#" + std::to_string(error);
    }

    FakeSystem system;
};

TEST_F(PathMappingTest, MapsWindowsForms)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\dir\\file.txt", "/mnt/c/dir/file.txt"},
        {"c:/dir/file.txt", "/mnt/c/dir/file.txt"},
        {"C:", "/mnt/c"},
        {"C:\\", "/mnt/c/"},
        {"C:rel\\x", "/mnt/c/rel/x"},
        {"E:\\x", "/media/e/x"},  // trailing separator of the root dropped
        {"D:\\x", "#3"},          // no letter is mapped unless configured
        {"\\\\?\\C:\\very\\long", "/mnt/c/very/long"},
        {"\\\\?\\\\tmp\\x", "/tmp/x"},  // the long form of a POSIX path
        {"/tmp/a\\b", "/tmp/a/b"},
        {"rel\\sub/x", "rel/sub/x"},
        {"\\tmp\\x", "/tmp/x"},
        {"//server/share", "//server/share"},  // POSIX, not UNC
        {"./x/../y", "./x/../y"},              // the kernel resolves dots
        {"", "#3"},
        // Native NT paths are refused.
        {"\\??\\C:\\x", "#50"},
        {"\\Device\\HarddiskVolume1\\x", "#50"},
        {"\\GLOBAL??\\C:", "#50"},
        {"\\DosDevices\\C:\\x", "#50"},
        {"\\\\?\\GLOBALROOT\\Device\\x", "#50"},
        {"\\\\.\\pipe\\name", "#50"},
        // A colon in a component would make a file "name:stream".
        {"C:\\file.txt:stream", "#123"},
        {"/tmp/a:b/c", "#123"},
        {"\\\\?\\C:\\x:y", "#123"},
        // UNC without such a mounted share, or without a share at all.
        {"\\\\server\\share\\x", "#53"},
        {"\\\\?\\UNC\\server\\share\\x", "#53"},
        {"\\\\server", "#161"},
        {"\\\\server\\", "#161"},
    };
    for (const Case& c : cases) EXPECT_EQ(Map(W(c.in)), c.out) << c.in;
}

// A colon is a legal Linux name character: a folder that already holds one
// (a target the user named so) is used as it is, while a new component with
// a colon, a named stream's "name:stream" among them, is still refused.
TEST_F(PathMappingTest, AColonPassesOnlyInAComponentThatExists)
{
    file_test::TempFolder temp;
    ASSERT_FALSE(temp.path().empty());
    const std::string folder = temp / "x:y";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((folder + "/out").c_str(), 0700), 0);
    std::ofstream(folder + "/out/file.txt") << "data";
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {folder, folder},
        {folder + "/out/new.txt", folder + "/out/new.txt"},
        {folder + "\\out\\file.txt", folder + "/out/file.txt"},
        {"\\\\?\\" + folder + "\\out", folder + "/out"},
        {folder + "/out/file.txt:stream", "#123"},
        {folder + "/out/new:dir/file", "#123"},
        {temp / "a:b", "#123"},
    };
    for (const Case& c : cases) EXPECT_EQ(Map(W(c.in)), c.out) << c.in;
}

TEST_F(PathMappingTest, RefusesTextThatIsNotUtf8AndNul)
{
    const std::u16string loneSurrogate = u"/tmp/a\xD800z";
    EXPECT_EQ(Map(loneSurrogate), "#123");
    const std::u16string withNul(u"/tmp/a\0b", 8);
    EXPECT_EQ(Map(withNul), "#123");
    // A NUL anywhere refuses the path: after other text, at its start, at its end.
    EXPECT_EQ(Map(std::u16string(u"/tmp/\u00e9\0b", 8)), "#123");
    EXPECT_EQ(Map(std::u16string(u"\0/tmp/a", 7)), "#123");
    EXPECT_EQ(Map(std::u16string(u"C:\\a\\b\0", 7)), "#123");
    EXPECT_EQ(Map(u"/tmp/\u00e9t\u00e9"), "/tmp/\xc3\xa9t\xc3\xa9");
    MappedPath mapped;
    EXPECT_EQ(MapWindowsPath(nullptr, &mapped), ERROR_INVALID_PARAMETER);
}

TEST_F(PathMappingTest, NeverShortensAComponent)
{
    const std::string longName(300, 'a');
    EXPECT_EQ(Map(W("/tmp/" + longName)), "/tmp/" + longName);
}

TEST_F(PathMappingTest, UncResolvesThroughAMountedShare)
{
    const std::string mountPoint = system.Work("share");
    system.SetMountInfo({{mountPoint, "cifs", "//FileServer/Docs"}, {system.Work("nfs"), "nfs", "host:/export"}});
    EXPECT_EQ(Map(u"\\\\fileserver\\docs\\a\\b.txt"), mountPoint + "/a/b.txt");
    EXPECT_EQ(Map(u"\\\\?\\UNC\\FILESERVER\\Docs\\a"), mountPoint + "/a");
    EXPECT_EQ(Map(u"\\\\fileserver\\docs"), mountPoint);
    EXPECT_EQ(Map(u"\\\\fileserver\\other\\a"), "#53");
    EXPECT_EQ(Map(u"\\\\fileserver\\docs\\a:b"), "#123");
}

TEST_F(PathMappingTest, VolumeGuidResolvesThroughTheFileSystemUuid)
{
    const std::string mountPoint = system.Work("usb");
    system.AddDevice("sdb1", "ABCD-1234", "", "sdb", true, true);
    system.SetMountInfo({{mountPoint, "vfat", "/dev/sdb1"}});
    const std::u16string guid = u"{00000000-0000-0000-0000-0000abcd1234}";
    EXPECT_EQ(Map(u"\\\\?\\Volume" + guid + u"\\dir\\x"), mountPoint + "/dir/x");
    EXPECT_EQ(Map(u"\\\\?\\Volume{00000000-0000-0000-0000-0000ABCD1234}\\x"), mountPoint + "/x");
    // The bare volume name is its device.
    MappedPath device;
    const std::u16string bare = u"\\\\?\\Volume" + guid;
    ASSERT_EQ(MapWindowsPath(bare.c_str(), &device), ERROR_SUCCESS);
    EXPECT_TRUE(device.isDevice);
    EXPECT_EQ(device.path, system.Dev() + "/sdb1");
    EXPECT_EQ(Map(u"\\\\?\\Volume{11111111-0000-0000-0000-000000000000}\\x"), "#3");
}

// Whole disks are counted in the order a user counts them: a number in a
// name compares as a number (md2 before md10), letters as letters.
TEST_F(PathMappingTest, PhysicalDrivesCountInNaturalNameOrder)
{
    for (const char* disk : {"md10", "sdb", "md2", "sdaa"}) system.AddDevice(disk, "", "", "", false, false);
    const char* expected[] = {"md2", "md10", "sdaa", "sdb"};
    for (size_t i = 0; i < 4; ++i) {
        MappedPath mapped;
        const std::u16string name = u"\\\\.\\PhysicalDrive" + std::u16string(1, char16_t(u'0' + i));
        ASSERT_EQ(MapWindowsPath(name.c_str(), &mapped), ERROR_SUCCESS) << i;
        EXPECT_EQ(mapped.path, system.Dev() + "/" + expected[i]) << i;
    }
}

TEST_F(PathMappingTest, DeviceNamespace)
{
    system.AddDevice("sda", "", "", "", false, false);
    system.AddDevice("sdb", "", "", "", true, true);
    system.AddDevice("sr0", "", "", "", true, false);
    MappedPath mapped;
    ASSERT_EQ(MapWindowsPath(u"\\\\.\\PhysicalDrive1", &mapped), ERROR_SUCCESS);
    EXPECT_EQ(mapped.path, system.Dev() + "/sdb");
    EXPECT_TRUE(mapped.readOnly);
    EXPECT_TRUE(mapped.isDevice);
    EXPECT_EQ(Map(u"\\\\.\\PhysicalDrive2"), "#2");  // CD drives are not physical drives
    EXPECT_EQ(Map(u"\\\\.\\PhysicalDriveX"), "#2");

    const std::string mountPoint = system.Work("vol");
    system.AddDevice("sdb1", "", "", "sdb", true, true);
    system.SetMountInfo({{mountPoint, "vfat", "/dev/sdb1"}});
    ASSERT_TRUE(SetDriveLetterMapping(u'U', mountPoint.c_str()));
    EXPECT_EQ(Map(u"\\\\.\\U:"), system.Dev() + "/sdb1");
    EXPECT_EQ(Map(W("\\\\.\\" + mountPoint)), system.Dev() + "/sdb1");
    EXPECT_EQ(Map(u"\\\\.\\C:"), "#2");  // mapped, but nothing is mounted at /mnt/c
}

TEST(DriveLetterMapping, RefusesBadLettersAndRelativeRoots)
{
    EXPECT_FALSE(SetDriveLetterMapping(u'1', "/x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetDriveLetterMapping(u'Q', "relative"));
    EXPECT_TRUE(SetDriveLetterMapping(u'q', "/q"));
    EXPECT_TRUE(SetDriveLetterMapping(u'B', "/b"));
    EXPECT_EQ(GetMappedDriveMask(), (1u << 16) | (1u << 1));
    EXPECT_TRUE(SetDriveLetterMapping(u'Q', nullptr));
    EXPECT_EQ(GetMappedDriveMask(), 1u << 1);
    ClearDriveLetterMappings();
    EXPECT_EQ(GetMappedDriveMask(), 0u);
}

TEST(PathNormalization, ResolvesDotsLexically)
{
    EXPECT_EQ(NormalizePosixPath("/a/./b/../c", false), "/a/c");
    EXPECT_EQ(NormalizePosixPath("/../../x", false), "/x");
    EXPECT_EQ(NormalizePosixPath("//a//b/", true), "/a/b/");
    EXPECT_EQ(NormalizePosixPath("/", true), "/");
    EXPECT_EQ(NormalizePosixPath("/a/..", false), "/");
}

TEST(PathOutput, FollowsTheWindowsLengthRules)
{
    char16_t buffer[8];
    EXPECT_EQ(CopyPathOutW(u"/tmp/x", buffer, 8), 6u);
    EXPECT_EQ(std::u16string(buffer), u"/tmp/x");
    buffer[0] = u'!';
    EXPECT_EQ(CopyPathOutW(u"/tmp/xy", buffer, 7), 8u);  // size needed, terminator included
    EXPECT_EQ(buffer[0], u'!');
}

}  // namespace
