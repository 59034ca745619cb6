/*
 * Tests volume information, drive types, storage queries and volume names, first on the machine's
 * own mount table and then on a made-up one. The real-system tests can only check relations
 * between values, since the machine decides them. The fake fixture describes devices and mounts
 * itself, so labels, serials and flags can be compared exactly. Its folders are ordinary ones that
 * the fake mount table declares to be mounts, and every test of the fixture starts from the same
 * six entries.
 */
#include "platform/win32/volume_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::FakeSystem;
using file_test::TempFolder;
using file_test::U8;
using file_test::W;

// The defaults are what a failed query leaves in the texts, so an empty label alone does not tell
// failure from an unlabelled volume; check ok first.
struct VolumeAnswer {
    bool ok = false;
    std::string label;
    std::string fsName;
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
};

VolumeAnswer Query(const std::string& root)
{
    VolumeAnswer answer;
    char16_t label[256];
    char16_t fsName[256];
    answer.ok = GetVolumeInformationW(W(root).c_str(), label, 256, &answer.serial, &answer.maxComponent, &answer.flags,
                                      fsName, 256) != 0;
    // The two buffers start uninitialised and are read only after success.
    if (answer.ok) {
        answer.label = U8(label);
        answer.fsName = U8(fsName);
    }
    return answer;
}

TEST(VolumeApi, RootFromTheRealMountTable)
{
    MountTable table;
    ASSERT_EQ(LoadMountTable(&table), ERROR_SUCCESS);
    // The same table that the layer loads serves as the reference for the file system name.
    const MountEntry* root = table.FindForPath("/");
    ASSERT_NE(root, nullptr);
    const VolumeAnswer answer = Query("/");
    ASSERT_TRUE(answer.ok);
    EXPECT_FALSE(answer.fsName.empty());
    const bool windowsName = answer.fsName == "NTFS" || answer.fsName == "FAT32" || answer.fsName == "FAT" ||
                             answer.fsName == "exFAT" || answer.fsName == "CDFS" || answer.fsName == "UDF";
    // A type is reported either under a Windows name or unchanged from the mount table, as ext4 is
    // in the fake test below.
    EXPECT_TRUE(windowsName || answer.fsName == root->fsType) << answer.fsName << " vs " << root->fsType;
    EXPECT_GT(answer.maxComponent, 0u);

    char16_t path[512];
    ASSERT_TRUE(GetVolumePathNameW(u"/", path, 512));
    EXPECT_EQ(std::u16string(path), u"/");
    ULONGLONG caller = 0;
    ULONGLONG total = 0;
    ULONGLONG totalFree = 0;
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"/", &caller, &total, &totalFree));
    EXPECT_GT(total, 0u);
    // Space kept for privileged users can make the caller's share smaller than the total free
    // space, so equality would be too strict.
    EXPECT_LE(caller, totalFree);
    EXPECT_LE(totalFree, total);
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    // The two cluster counts are optional, and null is accepted for them.
    ASSERT_TRUE(GetDiskFreeSpaceW(u"/", &sectorsPerCluster, &bytesPerSector, nullptr, nullptr));
    EXPECT_EQ(bytesPerSector, 512u);
    EXPECT_GE(sectorsPerCluster, 1u);
}

TEST(VolumeApi, VolumePathOfAPathThatDoesNotExistYet)
{
    TempFolder dir;
    MountTable table;
    ASSERT_EQ(LoadMountTable(&table), ERROR_SUCCESS);
    const MountEntry* holder = table.FindForPath(dir.path().c_str());
    ASSERT_NE(holder, nullptr);
    // The result ends in exactly one slash: "/" stays as it is, while a mount at "/tmp" is
    // expected as "/tmp/".
    const std::string expected = holder->mountPoint == "/" ? "/" : holder->mountPoint + "/";
    char16_t path[512];
    // None of the last three parts exists, so the answer has to come from the part of the path
    // that does.
    ASSERT_TRUE(GetVolumePathNameW(W(dir / "not/yet/there.txt").c_str(), path, 512));
    EXPECT_EQ(U8(path), expected);
    // One unit has room for the terminator only, not even for "/".
    EXPECT_FALSE(GetVolumePathNameW(W(dir.path()).c_str(), path, 1));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
}

class FakeVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        usb = system.Work("usb stick");
        share = system.Work("share");
        ram = system.Work("ram");
        kernel = system.Work("proc");
        fixed = system.Work("fixed");
        // Only the name is formed here; no folder is created for it.
        deadShare = share + " gone";  // a share whose folder cannot be asked
        // The label is stored with its space escaped as \x20 and must come back as "MY STICK".
        system.AddDevice("sdb1", "ABCD-1234", "MY\\x20STICK", "sdb", true, true);
        system.AddDevice("sda2", "1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0", "", "sda", false, false);
        // Only the stick is mounted with ro, which the read-only flag is checked against.
        system.SetMountInfo({{usb, "vfat", "/dev/sdb1", "ro,nosuid"},
                             {share, "cifs", "//server/share"},
                             {deadShare, "cifs", "//server/gone"},
                             {ram, "tmpfs", "tmpfs"},
                             {kernel, "proc", "proc"},
                             {fixed, "ext4", "/dev/sda2"}});
    }

    FakeSystem system;
    std::string usb, share, deadShare, ram, kernel, fixed;
};

TEST_F(FakeVolumeTest, InformationFromTheDeviceFolders)
{
    const VolumeAnswer stick = Query(usb);
    ASSERT_TRUE(stick.ok);
    EXPECT_EQ(stick.label, "MY STICK");
    // The short FAT id is the serial itself once the dash is dropped.
    EXPECT_EQ(stick.serial, 0xABCD1234u);
    // Only the prefix is compared, so FAT and FAT32 both pass.
    EXPECT_EQ(stick.fsName.compare(0, 3, "FAT"), 0) << stick.fsName;
    EXPECT_EQ(stick.flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
    EXPECT_NE(stick.flags & FILE_READ_ONLY_VOLUME, 0u);

    const VolumeAnswer disk = Query(fixed + "/");
    ASSERT_TRUE(disk.ok);
    EXPECT_EQ(disk.fsName, "ext4");
    EXPECT_EQ(disk.label, "");
    // A long UUID gives its last eight hex digits: ...a5b6c7d8e9f0 becomes c7d8e9f0.
    EXPECT_EQ(disk.serial, 0xc7d8e9f0u);
    EXPECT_NE(disk.flags & FILE_CASE_SENSITIVE_SEARCH, 0u);
    EXPECT_EQ(disk.flags & FILE_READ_ONLY_VOLUME, 0u);

    EXPECT_FALSE(Query(fixed + "/missing").ok);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    char16_t name[64];
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(W(usb + "/").c_str(), name, 64));
    EXPECT_EQ(std::u16string(name), u"\\\\?\\Volume{00000000-0000-0000-0000-0000abcd1234}\\");
    ASSERT_TRUE(GetVolumeNameForVolumeMountPointW(W(fixed).c_str(), name, 64));
    EXPECT_EQ(std::u16string(name), u"\\\\?\\Volume{1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0}\\");
    // The tmpfs mount has no block device behind it and so no id to build a name from.
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(W(ram).c_str(), name, 64));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // A path below a mount is not a mount point itself, which gives a different error from a mount
    // without an id.
    EXPECT_FALSE(GetVolumeNameForVolumeMountPointW(W(fixed + "/sub").c_str(), name, 64));
    EXPECT_EQ(GetLastError(), ERROR_NOT_A_REPARSE_POINT);

    char16_t path[512];
    mkdir((usb + "/dir").c_str(), 0755);
    // The folder exists but the file does not; the answer is still the root of the stick, with a
    // slash added.
    ASSERT_TRUE(GetVolumePathNameW(W(usb + "/dir/file").c_str(), path, 512));
    EXPECT_EQ(U8(path), usb + "/");
}

TEST_F(FakeVolumeTest, DriveTypes)
{
    struct Case {
        std::string root;
        UINT type;
    } cases[] = {
        {usb, DRIVE_REMOVABLE},
        {share, DRIVE_REMOTE},
        {ram, DRIVE_RAMDISK},
        {kernel, DRIVE_UNKNOWN},
        {fixed, DRIVE_FIXED},
        {fixed + "/missing", DRIVE_NO_ROOT_DIR},
        // A network mount point is known from the mount table without asking
        // the share itself, which could block when the server is gone.
        {deadShare, DRIVE_REMOTE},
    };
    for (const Case& c : cases) EXPECT_EQ(GetDriveTypeW(W(c.root).c_str()), c.type) << c.root;
    EXPECT_EQ(GetDriveTypeA(usb.c_str()), DRIVE_REMOVABLE);
    EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_NO_ROOT_DIR);  // no such drive letter
    // The mapping is shared state outside the fixture, so it is cleared at the end for the tests
    // that follow.
    ASSERT_TRUE(SetDriveLetterMapping(u'Q', usb.c_str()));
    EXPECT_EQ(GetDriveTypeW(u"Q:\\"), DRIVE_REMOVABLE);
    // Counting from A as bit 0, Q is bit 16. The exact comparison also shows that no unmapped
    // letter is reported.
    EXPECT_EQ(GetLogicalDrives(), 1u << 16);
    ClearDriveLetterMappings();
}

TEST_F(FakeVolumeTest, StorageQueryTellsUsbAndRemovable)
{
    // The device prefix is put before the mount folder, and no access rights are requested because
    // the handle only serves a query.
    HANDLE h = CreateFileW(W("\\\\.\\" + usb).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    // Zero for both the property and the query type asks for the standard device descriptor.
    uint8_t query[12] = {};
    uint8_t descriptor[64] = {};
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof(query), descriptor, sizeof(descriptor),
                                &returned, nullptr));
    EXPECT_EQ(returned, kStorageDeviceDescriptorSize);
    EXPECT_EQ(descriptor[10], 1u);  // removable media
    EXPECT_EQ(descriptor[kStorageDescriptorBusTypeOffset], BusTypeUsb);
    CloseHandle(h);

    h = CreateFileW(W("\\\\.\\" + fixed).c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof(query), descriptor, sizeof(descriptor),
                                &returned, nullptr));
    // The descriptor buffer is reused, so this byte must be overwritten from 1 to 0.
    EXPECT_EQ(descriptor[10], 0u);
    EXPECT_EQ(descriptor[kStorageDescriptorBusTypeOffset], BusTypeScsi);
    CloseHandle(h);
}

TEST(VolumeGuid, MadeFromFileSystemUuids)
{
    // Dashes are dropped, letters made lower case and the digits set to the right in a field of
    // 32, filled with zeros. The date form 2019-05-14-12-00-00-00 has 16 digits and so lands in
    // the last two groups as 2019-051412000000.
    struct Case {
        const char* uuid;
        const char16_t* guid;
    } cases[] = {
        {"1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0", u"{1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0}"},
        {"1B2C3D4E-5F60-4172-8394-A5B6C7D8E9F0", u"{1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0}"},
        {"ABCD-1234", u"{00000000-0000-0000-0000-0000abcd1234}"},
        {"0123456789ABCDEF", u"{00000000-0000-0000-0123-456789abcdef}"},
        {"2019-05-14-12-00-00-00", u"{00000000-0000-0000-2019-051412000000}"},
    };
    for (const Case& c : cases) {
        std::u16string guid;
        ASSERT_TRUE(VolumeGuidFromFsUuid(c.uuid, &guid)) << c.uuid;
        EXPECT_EQ(guid, c.guid) << c.uuid;
    }
    std::u16string guid;
    EXPECT_FALSE(VolumeGuidFromFsUuid("not-hex", &guid));
    EXPECT_FALSE(VolumeGuidFromFsUuid("", &guid));
    // 33 valid hex digits are one more than a GUID can hold.
    EXPECT_FALSE(VolumeGuidFromFsUuid(std::string(33, 'a'), &guid));
}

}  // namespace
