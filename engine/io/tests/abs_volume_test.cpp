#include "engine/io/abs_volume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "engine/io/abs_os_api.h"
#include "engine/io/abs_volume_enum.h"
#include "platform/win32/module_api.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/volume_api.h"

namespace {

using file_test::FakeSystem;
using file_test::U8;
using file_test::W;

// The query's run-time bound entry points are offered by the kernel32 table
// of the platform layer.
bool EntryPointsOffered()
{
    for (const char* name :
         {"GetVolumePathNameW", "GetVolumePathNameA", "GetVolumeNameForVolumeMountPointW", "GetDiskFreeSpaceExW"}) {
        if (!SetEntryPointMissingForTest("kernel32.dll", name, false)) return false;
    }
    return true;
}

std::unique_ptr<AbsVolumeInfo> NewInfo() { return std::make_unique<AbsVolumeInfo>(AbsVolumeInfo{}); }

class AbsVolumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!EntryPointsOffered()) GTEST_SKIP() << "kernel32 table of module_api.cpp lacks the volume entry points";
        ReloadAbsEntryPointsForTest();
    }
    void TearDown() override
    {
        ResetEntryPointOverridesForTest();
        ReloadAbsEntryPointsForTest();
    }
};

TEST_F(AbsVolumeTest, RootOfTheRealSystem)
{
    MountTable table;
    ASSERT_EQ(LoadMountTable(&table), 0u);
    const MountEntry* root = table.FindForPath("/");
    ASSERT_NE(root, nullptr);
    auto info = NewInfo();
    const uint32_t valid = AbsGetVolumeInfo(u"/", 0x800 | 0xC503 | 0x2000 | 0x74, info.get(), 256);
    EXPECT_EQ(valid & (0x800 | 0xC100 | 0x2000 | 0x74), 0x800u | 0xC100 | 0x2000 | 0x74);
    EXPECT_EQ(U8(info->rootFolder), "/");  // the root keeps its one separator
    EXPECT_FALSE(std::u16string(info->fsName).empty());
    EXPECT_GT(info->maxComponentLength, 0u);
    EXPECT_GT(info->totalBytes, 0u);
    EXPECT_EQ(info->network, 0);
}

// Fake mounts: a FAT stick, an NTFS disk, a share and a USB disk that is not
// removable.
class FakeVolumes : public ::testing::Test {
protected:
    void SetUp() override
    {
        usb = system.Work("usb");
        disk = system.Work("disk");
        share = system.Work("share");
        mkdir((usb + "/dir").c_str(), 0755);
        system.AddDevice("sdb1", "ABCD-1234", "STICK", "sdb", true, true);
        system.AddDevice("sdc1", "1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0", "BACKUP", "sdc", false, true);
        system.AddDevice("sda2", "0123456789ABCDEF", "", "sda", false, false);
        system.SetMountInfo({{usb, "vfat", "/dev/sdb1", "ro"},
                             {disk, "ntfs3", "/dev/sda2"},
                             {share, "cifs", "//server/share"},
                             {system.Work("usbdisk"), "ext4", "/dev/sdc1"}});
    }

    FakeSystem system;
    std::string usb, disk, share;
};

class FakeVolumeQueryTest : public FakeVolumes {
protected:
    void SetUp() override
    {
        if (!EntryPointsOffered()) GTEST_SKIP() << "kernel32 table of module_api.cpp lacks the volume entry points";
        ReloadAbsEntryPointsForTest();
        FakeVolumes::SetUp();
    }
    void TearDown() override
    {
        ResetEntryPointOverridesForTest();
        ReloadAbsEntryPointsForTest();
        FakeVolumes::TearDown();
    }
};

TEST_F(FakeVolumeQueryTest, AnswersFromTheMountTable)
{
    auto info = NewInfo();
    const uint32_t valid = AbsGetVolumeInfo(W(usb + "/dir").c_str(), 0xFFFF, info.get(), 256);
    EXPECT_EQ(valid, 0x800u | 0x74 | 0x8 | 0xC100 | 0x401 | 0x2 | 0x1000 | 0x2000);
    EXPECT_EQ(U8(info->rootFolder), usb);
    EXPECT_EQ(U8(info->label), "STICK");
    EXPECT_EQ(U8(info->fsName).compare(0, 3, "FAT"), 0);
    EXPECT_TRUE(info->fsKind == kAbsFsFat || info->fsKind == kAbsFsFat32);
    EXPECT_EQ(info->maxFileSize, 0xFFFFFFFFll);
    EXPECT_EQ(info->readOnly, 1);
    EXPECT_EQ(info->removable, 1);
    EXPECT_EQ(info->removableOrUsb, 1);
    EXPECT_EQ(info->floppy, 0);
    EXPECT_EQ(U8(info->volumeName), "\\\\?\\Volume{00000000-0000-0000-0000-0000abcd1234}");

    info = NewInfo();
    EXPECT_NE(AbsGetVolumeInfo(W(disk).c_str(), 0x401 | 0x1000 | 0x8, info.get(), 256) & 0x401, 0u);
    EXPECT_EQ(info->fsKind, kAbsFsNtfs);
    EXPECT_EQ(info->maxFileSize, -1);
    EXPECT_EQ(info->removableOrUsb, 0);
    EXPECT_EQ(U8(info->volumeName), "\\\\?\\Volume{00000000-0000-0000-0123-456789abcdef}");

    // Only what is wanted is answered.
    info = NewInfo();
    EXPECT_EQ(AbsGetVolumeInfo(W(share).c_str(), 0x10, info.get(), 256), 0x800u | 0x74);
    EXPECT_EQ(info->network, 1);
    EXPECT_EQ(AbsGetVolumeInfo(u"", 0xFFFF, info.get(), 256), 0u);
    EXPECT_EQ(AbsGetVolumeInfo(W(usb).c_str(), 0, info.get(), 256), 0u);
}

TEST_F(FakeVolumes, UsbDisksThatAreNotRemovable)
{
    EXPECT_TRUE(IsRemovableOrUsbVolume(W(system.Work("usbdisk") + "/").c_str()));
    EXPECT_TRUE(IsRemovableOrUsbVolume(W(usb + "/").c_str()));
    EXPECT_FALSE(IsRemovableOrUsbVolume(W(disk + "/").c_str()));
    EXPECT_FALSE(IsRemovableOrUsbVolume(W(share + "/").c_str()));
}

TEST_F(FakeVolumeQueryTest, NarrowQuery)
{
    auto info = std::make_unique<AbsVolumeInfoA>(AbsVolumeInfoA{});
    const uint32_t valid = AbsGetVolumeInfoA((usb + "/dir").c_str(), 0x800 | 0x401 | 0x1000, info.get(), 256);
    EXPECT_EQ(valid & (0x800 | 0x401 | 0x1000), 0x800u | 0x401 | 0x1000);
    EXPECT_EQ(std::string(info->rootFolder), usb);
    EXPECT_STREQ(info->volumeName, "\\\\?\\Volume{00000000-0000-0000-0000-0000abcd1234}");
}

TEST_F(FakeVolumes, EnumeratesMountedVolumes)
{
    CAbsVolumeEnum volumes;
    auto info = NewInfo();
    std::string seen;
    uint32_t valid = 0;
    while ((valid = volumes.Next(info.get(), 256)) != 0) {
        EXPECT_EQ(valid, 0x800u | 0x10000 | 0x74 | 0x1000);
        EXPECT_EQ(info->enumerated, 1);
        seen += U8(info->rootFolder) + "=" + U8(info->volumeName) + ";";
    }
    // In the order of the by-uuid names; sda2 is listed by its uuid.
    EXPECT_EQ(seen, disk + "=\\\\?\\Volume{00000000-0000-0000-0123-456789abcdef};" + system.Work("usbdisk") +
                        "=\\\\?\\Volume{1b2c3d4e-5f60-4172-8394-a5b6c7d8e9f0};" + usb +
                        "=\\\\?\\Volume{00000000-0000-0000-0000-0000abcd1234};");
    EXPECT_EQ(volumes.Next(info.get(), 256), 0u);
}

TEST(AbsVolumeQuery, WithoutTheVolumePathEntryPointOnlyDriveLettersHaveRoots)
{
    // GetFullPathName answers POSIX paths here, so nothing has a root.
    SetEntryPointMissingForTest("kernel32.dll", "GetVolumePathNameW", true);
    ReloadAbsEntryPointsForTest();
    auto info = NewInfo();
    EXPECT_EQ(AbsGetVolumeInfo(u"/", 0xFFFF, info.get(), 256), 0u);
    ResetEntryPointOverridesForTest();
    ReloadAbsEntryPointsForTest();
}

TEST(DriveTypeToVolumeFlags, FromDriveTypes)
{
    struct Case {
        uint32_t type;
        const char16_t* root;
        uint8_t removable, network, floppy, cdrom;
    } cases[] = {
        {DRIVE_UNKNOWN, u"/x", 1, 0, 0, 0},   {DRIVE_NO_ROOT_DIR, u"/x", 1, 0, 0, 0},
        {DRIVE_REMOVABLE, u"/x", 1, 0, 0, 0}, {DRIVE_REMOVABLE, u"A:", 1, 0, 1, 0},
        {DRIVE_REMOVABLE, u"b:", 1, 0, 1, 0}, {DRIVE_REMOVABLE, u"C:", 1, 0, 0, 0},
        {DRIVE_FIXED, u"A:", 0, 0, 0, 0},     {DRIVE_REMOTE, u"/n", 0, 1, 0, 0},
        {DRIVE_CDROM, u"/cd", 1, 0, 0, 1},    {DRIVE_RAMDISK, u"/r", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        AbsVolumeInfo info{};
        std::u16string(c.root).copy(info.rootFolder, 3);
        EXPECT_EQ(DriveTypeToVolumeFlags(&info, c.type), 0x74u);
        EXPECT_EQ(info.removable, c.removable) << c.type;
        EXPECT_EQ(info.network, c.network) << c.type;
        EXPECT_EQ(info.floppy, c.floppy) << c.type;
        EXPECT_EQ(info.cdrom, c.cdrom) << c.type;
    }
}

}  // namespace
