// The volume list over a machine without udev's disk links, whose volumes
// are found by reading the devices: one list reads each device once, and a
// device that changes while the list is made changes nothing in it (the
// next list sees the change). Devices are FAT images made by mkfs.fat in a
// fake /dev.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "engine/drives/volume_list.h"
#include "platform/win32/fs_probe.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/volume_api.h"
#include "testsupport/loop_device.h"

namespace {

using file_test::U8;
using file_test::W;

// sda..sdd hold FAT file systems with the serials below (sda mounted at
// m/a), sde and sdf only zeros.
const std::vector<std::string> kDevices = {"sda", "sdb", "sdc", "sdd", "sde", "sdf"};
const std::map<std::string, std::string> kSerials = {
    {"sda", "1111AAAA"}, {"sdb", "2222BBBB"}, {"sdc", "3333CCCC"}, {"sdd", "4444DDDD"}};

class ProbedMachine {
public:
    ProbedMachine()
    {
        const std::string& r = m_root.path();
        for (const char* dir : {"proc", "proc/self", "sys", "sys/class", "sys/class/block", "dev", "m", "m/a"})
            mkdir((r + "/" + dir).c_str(), 0755);
        m_ok = true;
        for (const std::string& name : kDevices) {
            const auto serial = kSerials.find(name);
            m_ok = m_ok &&
                   (serial != kSerials.end() ? testsupport::RunCommand("mkfs.fat -C -i " + serial->second + " -n VOL" +
                                                                       name + " '" + Dev(name) + "' 1024 >/dev/null")
                                             : testsupport::RunCommand("truncate -s 1M '" + Dev(name) + "'"));
            const std::string dir = r + "/sys/class/block/" + name;
            mkdir(dir.c_str(), 0755);
            file_test::WriteText(dir + "/size", "2048\n");
        }
        file_test::WriteText(r + "/proc/self/mountinfo", "100 1 8:0 / " + r + "/m/a rw - vfat /dev/sda rw\n");
        SetSystemRootsForTest((r + "/proc").c_str(), (r + "/sys").c_str(), (r + "/dev").c_str());
    }
    ~ProbedMachine() { ResetSystemRootsForTest(); }
    ProbedMachine(const ProbedMachine&) = delete;
    ProbedMachine& operator=(const ProbedMachine&) = delete;

    bool Ok() const { return m_ok; }
    std::string Dev(const std::string& name) const { return m_root.path() + "/dev/" + name; }

private:
    file_test::TempFolder m_root;
    bool m_ok = false;
};

// "\\?\Volume{G}\" of a FAT serial ("3333CCCC").
std::string VolumeOfSerial(const std::string& serial)
{
    std::u16string guid;
    EXPECT_TRUE(VolumeGuidFromFsUuid(serial.substr(0, 4) + "-" + serial.substr(4), &guid));
    return "\\\\?\\Volume" + U8(guid) + "\\";
}

// The device of each listed volume name ("" when the record has none), and
// how many records name each device.
struct Listed {
    std::map<std::string, std::string> deviceOfVolume;
    std::map<std::string, int> recordsOfDevice;

    // "!" for a volume not listed.
    std::string DeviceOf(const std::string& volume) const
    {
        const auto at = deviceOfVolume.find(volume);
        return at != deviceOfVolume.end() ? at->second : "!";
    }
    int RecordsOf(const std::string& device) const
    {
        const auto at = recordsOfDevice.find(device);
        return at != recordsOfDevice.end() ? at->second : 0;
    }
};

Listed ListVolumes()
{
    CAWNTVolumes list(kVolListNativeVolumes);
    Listed listed;
    for (uint32_t i = 0; i < list.GetCount(); ++i) {
        const CAWNTVolume* record = list.GetVolume(i);
        const std::string device = U8(record->ntDeviceName);
        if (record->volumeName[0] != 0) listed.deviceOfVolume[U8(record->volumeName)] = device;
        if (!device.empty()) ++listed.recordsOfDevice[device];
    }
    return listed;
}

// The reads of each device by the probe, and what a read may do first.
std::map<std::string, int> g_reads;
void (*g_beforeRead)(const std::string& device) = nullptr;

void CountRead(const std::string& device)
{
    ++g_reads[device];
    if (g_beforeRead != nullptr) g_beforeRead(device);
}

class VolumeListPass : public ::testing::Test {
protected:
    void SetUp() override
    {
        QM_REQUIRE_TOOL("mkfs.fat");
        ASSERT_TRUE(machine.Ok());
        g_reads.clear();
        g_beforeRead = nullptr;
        SetFsProbeObserverForTest(&CountRead);
    }
    void TearDown() override
    {
        SetFsProbeObserverForTest(nullptr);
        g_beforeRead = nullptr;
    }
    ProbedMachine machine;
};

TEST_F(VolumeListPass, EachDeviceIsReadOnce)
{
    const Listed listed = ListVolumes();
    for (const auto& [name, serial] : kSerials) EXPECT_EQ(listed.DeviceOf(VolumeOfSerial(serial)), machine.Dev(name));
    // Asked for every volume afresh, each device would be read once per
    // volume and more: the cost of a list would grow with the square of
    // the devices.
    for (const std::string& name : kDevices) EXPECT_EQ(g_reads[machine.Dev(name)], 1) << name;
}

// Another program writes a new file system onto sdc while the list is made:
// after the list has seen sdc once (sdd is read after it), sdc's serial
// changes. The list keeps what it saw: the old volume, on sdc, once; the
// next list shows the new one.
std::string g_changed;

void ChangeSdcAfterItWasRead(const std::string& device)
{
    if (device.size() < 3 || device.compare(device.size() - 3, 3, "sdd") != 0 || g_changed.empty()) return;
    const int fd = open(g_changed.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The FAT12/16 volume serial, little-endian at offset 0x27: 5555EEEE.
    const unsigned char serial[4] = {0xEE, 0xEE, 0x55, 0x55};
    EXPECT_EQ(pwrite(fd, serial, 4, 0x27), 4);
    close(fd);
    g_changed.clear();
}

TEST_F(VolumeListPass, ADeviceChangedDuringTheListIsSeenByTheNext)
{
    g_changed = machine.Dev("sdc");
    g_beforeRead = &ChangeSdcAfterItWasRead;
    const Listed during = ListVolumes();
    ASSERT_TRUE(g_changed.empty()) << "the change was made during the list";
    const std::string before = VolumeOfSerial("3333CCCC");
    const std::string after = VolumeOfSerial("5555EEEE");
    EXPECT_EQ(during.DeviceOf(before), machine.Dev("sdc")) << "the volume the list saw keeps its device";
    EXPECT_EQ(during.DeviceOf(after), "!");
    EXPECT_EQ(during.RecordsOf(machine.Dev("sdc")), 1) << "one record for the device";

    g_beforeRead = nullptr;
    const Listed next = ListVolumes();
    EXPECT_EQ(next.DeviceOf(before), "!");
    EXPECT_EQ(next.DeviceOf(after), machine.Dev("sdc"));
    EXPECT_EQ(next.RecordsOf(machine.Dev("sdc")), 1);
}

}  // namespace
