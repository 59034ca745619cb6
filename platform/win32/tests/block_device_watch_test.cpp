#include "platform/win32/block_device_watch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"

namespace {

using namespace std::string_literals;

TEST(BlockDeviceWatch, KernelMessagesOfBlockDevicesAsATable)
{
    struct Case {
        std::string message;
        bool block;
    };
    const Case cases[] = {
        {"change@/devices/virtual/block/loop3\0ACTION=change\0DEVPATH=/devices/virtual/block/loop3\0"
         "SUBSYSTEM=block\0DEVNAME=loop3\0DEVTYPE=disk\0"s,
         true},
        {"add@/devices/virtual/block/loop3/loop3p1\0ACTION=add\0SUBSYSTEM=block\0DEVTYPE=partition\0"s, true},
        {"remove@/devices/pci/usb/sdb\0ACTION=remove\0SUBSYSTEM=block\0"s, true},
        {"add@/devices/pci/input/event7\0ACTION=add\0SUBSYSTEM=input\0"s, false},
        {"bind@/devices/virtual/block/loop3\0ACTION=bind\0SUBSYSTEM=block\0"s, false},
        {"SUBSYSTEM=block\0ACTION=add\0"s, false},  // no ACTION@devpath head
        {"libudev\0\xfe\xed\xca\xfe SUBSYSTEM=block"s, false},
        {"add@/x\0ACTION=add\0SUBSYSTEM=bloc"s, false},  // cut short
        {""s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CBlockDeviceWatch::IsBlockDeviceMessage(c.message.data(), c.message.size()), c.block)
            << c.message.substr(0, 30);
    EXPECT_FALSE(CBlockDeviceWatch::IsBlockDeviceMessage(nullptr, 5));
}

// The state changes when a loop device gets a size (attached) or a
// partition appears, and only then.
TEST(BlockDeviceWatch, TheStateFollowsNamesAndSizes)
{
    file_test::TempFolder root;
    const std::string block = root.path() + "/sys/class/block";
    for (const std::string& dir : {root.path() + "/sys", root.path() + "/sys/class", block}) mkdir(dir.c_str(), 0755);
    auto device = [&](const std::string& name, const std::string& size) {
        mkdir((block + "/" + name).c_str(), 0755);
        std::ofstream(block + "/" + name + "/size") << size << "\n";
    };
    device("sda", "2000000");
    device("loop0", "0");
    // An empty process root: no mount of this machine holds the fake loop0.
    SetSystemRootsForTest((root.path() + "/proc").c_str(), (root.path() + "/sys").c_str(), nullptr);
    const std::string before = CBlockDeviceWatch::BlockDeviceState();
    EXPECT_EQ(before, "loop0 0\nsda 2000000\n");
    EXPECT_EQ(CBlockDeviceWatch::BlockDeviceState(), before) << "nothing changed";
    device("loop0", "8192");
    const std::string attached = CBlockDeviceWatch::BlockDeviceState();
    EXPECT_NE(attached, before);
    device("loop0p1", "4096");
    const std::string partitioned = CBlockDeviceWatch::BlockDeviceState();
    EXPECT_NE(partitioned, attached);
    // Detached while another program holds it open: the kernel keeps the
    // device and its size, marked to go with that last user.
    mkdir((block + "/loop0/loop").c_str(), 0755);
    std::ofstream(block + "/loop0/loop/autoclear") << "0\n";
    EXPECT_EQ(CBlockDeviceWatch::BlockDeviceState(), partitioned) << "attached as before";
    std::ofstream(block + "/loop0/loop/autoclear") << "1\n";
    EXPECT_EQ(CBlockDeviceWatch::BlockDeviceState(), "loop0 8192 detached\nloop0p1 4096\nsda 2000000\n");
    ResetSystemRootsForTest();
}

// A number freed and attached again at once, with an image of the same
// size, holds another device: the kernel's sequence number of the disk
// tells, and where the kernel has none, the loop device's backing file.
TEST(BlockDeviceWatch, AnotherDeviceUnderTheSameNameAndSizeIsAChange)
{
    file_test::TempFolder root;
    const std::string block = root.path() + "/sys/class/block";
    for (const std::string& dir :
         {root.path() + "/sys", root.path() + "/sys/class", block, block + "/loop4", block + "/loop4/loop"})
        mkdir(dir.c_str(), 0755);
    const auto write = [&](const std::string& file, const std::string& text) {
        std::ofstream(block + "/loop4/" + file) << text << "\n";
    };
    write("size", "8192");
    write("loop/autoclear", "0");
    write("loop/backing_file", "/tmp/a.img");
    SetSystemRootsForTest((root.path() + "/proc").c_str(), (root.path() + "/sys").c_str(), nullptr);
    const std::string first = CBlockDeviceWatch::BlockDeviceState();
    EXPECT_EQ(first, "loop4 8192 /tmp/a.img\n");
    write("loop/backing_file", "/tmp/b.img");
    const std::string second = CBlockDeviceWatch::BlockDeviceState();
    EXPECT_NE(second, first) << "another image";
    write("diskseq", "41");
    const std::string numbered = CBlockDeviceWatch::BlockDeviceState();
    EXPECT_EQ(numbered, "loop4 8192 #41 /tmp/b.img\n");
    write("diskseq", "42");
    EXPECT_NE(CBlockDeviceWatch::BlockDeviceState(), numbered) << "the same image attached again";
    ResetSystemRootsForTest();
}

}  // namespace
