#include "platform/win32/storage_enumeration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/block_device_pass.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

using file_test::W;

class FakeSys {
public:
    FakeSys()
    {
        for (const char* dir : {"proc", "sys", "sys/block", "sys/bus", "sys/bus/scsi", "sys/bus/scsi/devices", "dev"})
            mkdir((Root() + "/" + dir).c_str(), 0755);
        SetSystemRootsForTest((Root() + "/proc").c_str(), (Root() + "/sys").c_str(), (Root() + "/dev").c_str());
    }
    ~FakeSys() { ResetSystemRootsForTest(); }
    const std::string& Root() const { return m_root.path(); }
    std::string Sys(const std::string& path) const { return Root() + "/sys/" + path; }

    void MakeDirs(const std::string& path)
    {
        for (size_t at = Root().size() + 1; at != std::string::npos; at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0755);
        mkdir(path.c_str(), 0755);
    }
    void Unit(const std::string& address, const std::string& inquiry)
    {
        MakeDirs(Sys("bus/scsi/devices/" + address));
        file_test::WriteText(Sys("bus/scsi/devices/" + address + "/inquiry"), inquiry);
    }
    void Disk(const std::string& name, const char* size, const std::string& devicePath = "")
    {
        const std::string dir =
            devicePath.empty() ? Sys("block/" + name) : Sys("devices/" + devicePath + "/block/" + name);
        MakeDirs(dir);
        file_test::WriteText(dir + "/size", std::string(size) + "\n");
        if (!devicePath.empty()) {
            [[maybe_unused]] int rc = symlink(dir.c_str(), Sys("block/" + name).c_str());
        }
    }

private:
    file_test::TempFolder m_root;
};

uint32_t U32(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

TEST(ScsiPortInquiry, UnitsOfAHostBecomeTheAdapterLayout)
{
    FakeSys sys;
    sys.Unit("0:0:0:0", std::string("\x00\x00\x05\x02\x1f\x00\x00\x00", 8) + "ATA     Disk");
    sys.Unit("0:1:3:2", std::string("\x05\x80", 2));
    sys.Unit("2:0:0:0", "x");
    mkdir(sys.Sys("bus/scsi/devices/host0").c_str(), 0755);
    mkdir(sys.Sys("bus/scsi/devices/host2").c_str(), 0755);

    uint8_t buffer[512];
    DWORD returned = 0;
    ASSERT_TRUE(GetScsiPortInquiryData(0, buffer, sizeof buffer, &returned));
    ASSERT_EQ(buffer[0], 2) << "channels 0 and 1";
    const uint32_t first = U32(buffer + 4 + 4);
    const uint32_t second = U32(buffer + 12 + 4);
    EXPECT_EQ(buffer[4], 1);  // units on bus 0
    EXPECT_EQ(buffer[12], 1);
    ASSERT_EQ(first, 20u) << "after the two bus records";
    EXPECT_EQ(buffer[first + 0], 0);  // path
    EXPECT_EQ(U32(buffer + first + 4), 20u);
    EXPECT_EQ(U32(buffer + first + 8), 0u) << "last of its bus";
    EXPECT_EQ(std::memcmp(buffer + first + 12 + 8, "ATA     ", 8), 0);
    EXPECT_EQ(first + 32, second);
    EXPECT_EQ(buffer[second + 0], 1);
    EXPECT_EQ(buffer[second + 1], 3);
    EXPECT_EQ(buffer[second + 2], 2);
    EXPECT_EQ(U32(buffer + second + 4), 2u);
    EXPECT_EQ(returned, second + 16);

    struct Case {
        DWORD port;
        bool ok;
        DWORD error;
        uint8_t buses;
    };
    const Case cases[] = {
        {1, true, 0, 0},  // a free host number below the highest: an empty adapter
        {2, true, 0, 1},
        {3, false, ERROR_FILE_NOT_FOUND, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(GetScsiPortInquiryData(c.port, buffer, sizeof buffer, &returned) != FALSE, c.ok);
        if (c.ok)
            EXPECT_EQ(buffer[0], c.buses);
        else
            EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_FALSE(GetScsiPortInquiryData(0, buffer, 30, &returned));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
}

TEST(WholeDisks, ListLeavesOutRamCdAndUnbackedLoopDevices)
{
    FakeSys sys;
    sys.Disk("sda", "2048", "pci0000:00/ata1/host0/target0:0:0/0:0:0:0");
    sys.Disk("nvme0n1", "4096", "pci0000:00/nvme/nvme0");
    sys.Disk("sr0", "2048", "pci0000:00/ata2/host1/target1:0:0/1:0:0:0");
    sys.Disk("ram0", "8192");
    sys.Disk("zram0", "8192");
    sys.Disk("loop0", "64");
    sys.MakeDirs(sys.Sys("block/loop0/loop"));
    file_test::WriteText(sys.Sys("block/loop0/loop/backing_file"), "/img/disk.img\n");
    sys.Disk("loop1", "0");
    sys.Disk("md0", "0");

    std::vector<std::u16string> listed;
    char16_t device[256];
    for (DWORD i = 0; GetWholeDiskDeviceW(i, device, 256); ++i) listed.emplace_back(device);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    const std::string dev = sys.Root() + "/dev/";
    EXPECT_EQ(listed, (std::vector<std::u16string>{W(dev + "loop0"), W(dev + "nvme0n1"), W(dev + "sda")}));
    EXPECT_FALSE(GetWholeDiskDeviceW(0, device, 4));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // The same list in one answer.
    DWORD needed = 0;
    EXPECT_FALSE(GetWholeDiskDevicesW(nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    std::u16string all;
    for (const std::u16string& item : listed) all += item + u'\0';
    all += u'\0';
    ASSERT_EQ(needed, all.size());
    std::u16string buffer(needed, u'x');
    EXPECT_FALSE(GetWholeDiskDevicesW(buffer.data(), needed - 1, &needed));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MORE_DATA));
    ASSERT_TRUE(GetWholeDiskDevicesW(buffer.data(), needed, &needed));
    EXPECT_EQ(buffer, all);
}

// The local computer asks for the list's size, then for its items, and
// gives up after a few lists that grew in between: on a machine whose other
// programs attach loop devices all the time it would list no disk at all.
// In one pass both answers are of the same list; the next pass sees the
// disk that came meanwhile.
TEST(WholeDisks, InOnePassTheItemsAreThoseOfTheSizeAsked)
{
    FakeSys sys;
    sys.Disk("sda", "2048");
    const std::u16string dev = W(sys.Root() + "/dev/");
    const auto list = [] {
        DWORD needed = 0;
        EXPECT_FALSE(GetWholeDiskDevicesW(nullptr, 0, &needed));
        return needed;
    };
    {
        BlockDevicePass pass;
        DWORD needed = list();
        sys.Disk("sdb", "2048");
        std::u16string buffer(needed, u'x');
        ASSERT_TRUE(GetWholeDiskDevicesW(buffer.data(), needed, &needed)) << GetLastError();
        EXPECT_EQ(buffer, dev + u"sda" + u'\0' + u'\0');
    }
    BlockDevicePass next;
    DWORD needed = list();
    std::u16string buffer(needed, u'x');
    ASSERT_TRUE(GetWholeDiskDevicesW(buffer.data(), needed, &needed));
    EXPECT_EQ(buffer, dev + u"sda" + u'\0' + dev + u"sdb" + u'\0' + u'\0');
}

TEST(UsbSerial, ComesFromTheUsbDeviceAboveTheDisk)
{
    FakeSys sys;
    sys.Disk("sdc", "1024", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host6/target6:0:0/6:0:0:0");
    sys.Disk("sda", "1024", "pci0000:00/ata1/host0/target0:0:0/0:0:0:0");
    const std::string usb = sys.Sys("devices/pci0000:00/0000:00:14.0/usb1/1-2");
    file_test::WriteText(usb + "/idVendor", "0781\n");
    file_test::WriteText(usb + "/serial", "  4C530001 \n");
    // The root hub above has a serial too; the nearest device wins.
    file_test::WriteText(sys.Sys("devices/pci0000:00/0000:00:14.0/usb1/idVendor"), "1d6b\n");
    file_test::WriteText(sys.Sys("devices/pci0000:00/0000:00:14.0/usb1/serial"), "0000:00:14.0\n");

    char16_t serial[64];
    ASSERT_TRUE(GetUsbDiskSerialW(W(sys.Root() + "/dev/sdc").c_str(), serial, 64));
    EXPECT_EQ(std::u16string(serial), u"4C530001");
    EXPECT_FALSE(GetUsbDiskSerialW(u"/dev/sda", serial, 64)) << "not on USB";
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(GetUsbDiskSerialW(u"/dev/..", serial, 64));
    EXPECT_FALSE(GetUsbDiskSerialW(u"/dev/sdz", serial, 64));
}

TEST(PartitionFolder, NamesThePartitionsOfADiskByNumber)
{
    FakeSys sys;
    sys.Disk("sda", "4096");
    for (const char* part : {"sda1", "sda2"}) sys.MakeDirs(sys.Sys(std::string("block/sda/") + part));
    file_test::WriteText(sys.Sys("block/sda/sda1/partition"), "1\n");
    file_test::WriteText(sys.Sys("block/sda/sda2/partition"), "5\n");

    char16_t folder[256];
    ASSERT_TRUE(GetDiskPartitionFolderW(u"/dev/sda", folder, 256));
    EXPECT_EQ(std::u16string(folder), W(sys.Sys("block/sda/")));
    EXPECT_FALSE(GetDiskPartitionFolderW(u"/dev/sdq", folder, 256));

    struct Case {
        std::string name;
        const char* device;  // null: not resolved
    };
    const Case cases[] = {
        {sys.Sys("block/sda/Partition1"), "sda1"},  {sys.Sys("block/sda/Partition5"), "sda2"},
        {sys.Sys("block/sda/Partition2"), nullptr}, {sys.Sys("block/sda/Partition"), nullptr},
        {sys.Sys("block/../Partition1"), nullptr},  {"/elsewhere/block/sda/Partition1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string device;
        EXPECT_EQ(ResolvePartitionLink(c.name, &device), c.device != nullptr);
        if (c.device != nullptr) {
            EXPECT_EQ(device, sys.Root() + "/dev/" + c.device);
        }
    }
}

// A loop device marked to go with its last user is a detached one only
// while nothing but open descriptors uses it: a mount (by name or by
// number), a stacked device, a swap area or another loop device over it or
// over one of its partitions keeps it a device in use.
TEST(DetachedLoopDevice, MarkedToGoAndUsedByNothingButOpenDescriptors)
{
    struct Case {
        const char* what;
        std::string mountinfo, swaps, autoclear, holder, overLoop;
        bool detached;
    };
    const std::string mounted = "30 1 259:0 / /mnt rw - ext4 /dev/loop0p1 rw\n";
    const Case cases[] = {
        {"marked and unused", "", "", "1", "", "", true},
        {"not marked: attached", "", "", "0", "", "", false},
        {"a partition mounted", mounted, "", "1", "", "", false},
        {"mounted by number", "31 1 7:0 / /img rw - ext2 /dev/root rw\n", "", "1", "", "", false},
        {"a stacked device holds the partition", "", "", "1", "loop0p1", "", false},
        {"a swap area", "", "Filename Type Size Used Priority\n/dev/loop0 partition 64 0 -2\n", "1", "", "", false},
        {"another loop device over it", "", "", "1", "", "/dev/loop0\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSys sys;
        const std::string block = sys.Sys("class/block/");
        sys.MakeDirs(block + "loop0/loop");
        sys.MakeDirs(block + "loop0/holders");
        sys.MakeDirs(block + "loop0/loop0p1/holders");
        file_test::WriteText(block + "loop0/dev", "7:0\n");
        file_test::WriteText(block + "loop0/loop/backing_file", "/img/disk.img\n");
        file_test::WriteText(block + "loop0/loop/autoclear", c.autoclear + "\n");
        file_test::WriteText(block + "loop0/loop0p1/dev", "259:0\n");
        file_test::WriteText(block + "loop0/loop0p1/partition", "1\n");
        ASSERT_EQ(symlink((block + "loop0/loop0p1").c_str(), (block + "loop0p1").c_str()), 0);
        sys.MakeDirs(block + "sda");
        file_test::WriteText(block + "sda/dev", "8:0\n");
        sys.MakeDirs(sys.Root() + "/proc/self");
        file_test::WriteText(sys.Root() + "/proc/self/mountinfo", "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n" + c.mountinfo);
        if (!c.swaps.empty()) file_test::WriteText(sys.Root() + "/proc/swaps", c.swaps);
        if (!c.holder.empty()) sys.MakeDirs(block + "loop0/" + c.holder + "/holders/dm-0");
        if (!c.overLoop.empty()) {
            sys.MakeDirs(block + "loop1/loop");
            file_test::WriteText(block + "loop1/loop/backing_file", c.overLoop);
        }
        EXPECT_EQ(IsDetachedLoopDevice("loop0"), c.detached);
        EXPECT_EQ(IsDetachedLoopDevice("loop0p1"), c.detached) << "a partition goes with its disk";
        EXPECT_FALSE(IsDetachedLoopDevice("sda"));
        EXPECT_FALSE(IsDetachedLoopDevice("loop7")) << "no such device";
    }
}

}  // namespace
