// Volume names on a machine without udev: the file-system UUIDs and labels
// come from probing the devices of /sys/class/block. First over image files
// in a fake /dev (no root needed), then over a real loop device.
#include "platform/win32/fs_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/block_devices.h"
#include "platform/win32/last_error.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/tests/fs_probe_test_support.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/loop_device.h"

namespace {

using file_test::U8;
using file_test::W;

constexpr const char* kUuidExt4 = "3f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
constexpr const char* kUuidSwap = "c0ffee00-1234-4321-abcd-0123456789ab";
constexpr const char* kUuidHidden = "77777777-7777-4777-8777-777777777777";
constexpr const char* kExt4Label = "Data Disk";

const std::string kExt4Name = std::string("\\\\?\\Volume{") + kUuidExt4 + "}\\";
const std::string kFatName = "\\\\?\\Volume{00000000-0000-0000-0000-00001234abcd}\\";
const std::string kSwapName = std::string("\\\\?\\Volume{") + kUuidSwap + "}\\";

// How the fake machine tells file-system UUIDs.
enum class Udev {
    None,        // no <dev>/disk at all: the devices are probed
    Links,       // udev's links, named as udev names them
    EmptyFolder  // udev runs but links nothing: no device is read
};

// A fake /proc, /sys and /dev whose devices are image files made by the
// real tools: sdx ext4 (mounted at m/x), sdy FAT (not mounted), sdz swap,
// sdw zeros (mounted at m/w), loop5 a copy of sdx's image (the same file
// system twice), loop7 an ext4 image behind a size of 0, fifo0 a FIFO;
// "missing" has no node.
class ImageMachine {
public:
    explicit ImageMachine(Udev udev)
    {
        const std::string& r = m_root.path();
        for (const char* dir : {"proc", "proc/self", "sys", "sys/class", "sys/class/block", "dev", "m", "m/x", "m/w"})
            mkdir((r + "/" + dir).c_str(), 0755);
        m_ok = Make("sdx", std::string("mkfs.ext4 -q -F -U ") + kUuidExt4 + " -L '" + kExt4Label + "'") &&
               Make("sdy", "mkfs.fat -C -i 1234ABCD -n USBSTICK", "4096") &&
               Make("sdz", std::string("mkswap -U ") + kUuidSwap) && Make("sdw", "") &&
               testsupport::RunCommand("cp '" + Dev("sdx") + "' '" + Dev("loop5") + "'") && Class("loop5") &&
               Make("loop7", std::string("mkfs.ext4 -q -F -U ") + kUuidHidden) && Class("loop7", "0") &&
               mkfifo(Dev("fifo0").c_str(), 0600) == 0 && Class("fifo0") && Class("missing");
        file_test::WriteText(r + "/proc/self/mountinfo", "100 1 8:1 / " + r + "/m/x rw - ext4 /dev/sdx rw\n" +
                                                             "101 1 8:2 / " + r + "/m/w rw - ext4 /dev/sdw rw\n");
        if (udev != Udev::None) {
            mkdir((r + "/dev/disk").c_str(), 0755);
            mkdir((r + "/dev/disk/by-uuid").c_str(), 0755);
        }
        if (udev == Udev::Links) {
            const struct {
                const char* name;
                const char* device;
            } links[] = {{kUuidExt4, "sdx"}, {"1234-ABCD", "sdy"}, {kUuidSwap, "sdz"}};
            for (const auto& link : links) {
                m_ok = m_ok && symlink((std::string("../../") + link.device).c_str(),
                                       (r + "/dev/disk/by-uuid/" + link.name).c_str()) == 0;
            }
        }
        SetSystemRootsForTest((r + "/proc").c_str(), (r + "/sys").c_str(), (r + "/dev").c_str());
    }
    ~ImageMachine() { ResetSystemRootsForTest(); }
    ImageMachine(const ImageMachine&) = delete;
    ImageMachine& operator=(const ImageMachine&) = delete;

    bool Ok() const { return m_ok; }
    std::string Dev(const std::string& name) const { return m_root.path() + "/dev/" + name; }
    std::string Mount(const std::string& name) const { return m_root.path() + "/m/" + name; }

private:
    // An image of 8 MiB (sectors in /sys) made by the command ("" for zeros).
    bool Make(const std::string& name, const std::string& mkfs, const std::string& fatBlocks = "")
    {
        const std::string image = Dev(name);
        if (!fatBlocks.empty()) {
            if (!testsupport::RunCommand(mkfs + " '" + image + "' " + fatBlocks)) return false;
        } else if (!testsupport::RunCommand("truncate -s 8M '" + image + "'") ||
                   (!mkfs.empty() && !testsupport::RunCommand(mkfs + " '" + image + "'"))) {
            return false;
        }
        return Class(name);
    }
    bool Class(const std::string& name, const std::string& sectors = "16384")
    {
        const std::string dir = m_root.path() + "/sys/class/block/" + name;
        mkdir(dir.c_str(), 0755);
        file_test::WriteText(dir + "/size", sectors + "\n");
        return true;
    }

    file_test::TempFolder m_root;
    bool m_ok = false;
};

std::vector<std::string> ListVolumes()
{
    std::vector<std::string> names;
    char16_t name[128];
    HANDLE search = FindFirstVolumeW(name, 128);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(U8(name));
    } while (FindNextVolumeW(search, name, 128));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    FindVolumeClose(search);
    return names;
}

// The path list of a volume name, items joined by "|"; "!" when the call fails.
std::string PathNames(const std::string& volume)
{
    char16_t list[1024];
    DWORD length = 0;
    if (!GetVolumePathNamesForVolumeNameW(W(volume).c_str(), list, 1024, &length)) return "!";
    std::string joined;
    for (const char16_t* item = list; *item != 0; item += std::char_traits<char16_t>::length(item) + 1)
        joined += (joined.empty() ? "" : "|") + U8(item);
    return joined;
}

std::string VolumeNameOfFolder(const std::string& folder, DWORD* error)
{
    char16_t name[128] = {};
    const BOOL ok = GetVolumeNameForVolumeMountPointW(W(folder + "/").c_str(), name, 128);
    *error = ok ? DWORD(ERROR_SUCCESS) : GetLastError();
    return U8(name);
}

void RequireImageTools()
{
    for (const char* tool : {"mkfs.ext4", "mkfs.fat", "mkswap", "truncate"}) {
        if (!testsupport::HaveTool(tool)) {
            if (testsupport::UnderCi()) FAIL() << "under CI the tool must be installed: " << tool;
            GTEST_SKIP() << tool << " is not installed";
        }
    }
}

// With udev's links and without udev the volumes have the same names; where
// udev runs but links nothing, no device is read for them.
TEST(FsProbe, VolumeNamesAreTheSameWithAndWithoutUdev)
{
    RequireImageTools();
    if (IsSkipped() || HasFatalFailure()) return;
    const struct {
        Udev udev;
        std::vector<std::string> volumes;
    } cases[] = {
        {Udev::None, {kFatName, kExt4Name, kSwapName}},
        {Udev::Links, {kFatName, kExt4Name, kSwapName}},
        {Udev::EmptyFolder, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.udev));
        ImageMachine machine(c.udev);
        ASSERT_TRUE(machine.Ok());
        EXPECT_EQ(ListVolumes(), c.volumes);
        DWORD error = 0;
        const std::string name = VolumeNameOfFolder(machine.Mount("x"), &error);
        if (c.udev == Udev::EmptyFolder) {
            EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
            continue;
        }
        EXPECT_EQ(error, DWORD(ERROR_SUCCESS));
        EXPECT_EQ(name, kExt4Name);
        EXPECT_EQ(PathNames(kExt4Name), machine.Mount("x") + "/");
        EXPECT_EQ(PathNames(kFatName), "") << "known, not mounted";
    }
}

TEST(FsProbe, AnswersUuidLabelAndSerialOfTheProbedFileSystem)
{
    RequireImageTools();
    if (IsSkipped() || HasFatalFailure()) return;
    ImageMachine machine(Udev::None);
    ASSERT_TRUE(machine.Ok());

    FsIdentity identity;
    ASSERT_TRUE(ProbeFsIdentity(machine.Dev("sdx"), &identity));
    EXPECT_EQ(identity.uuid, kUuidExt4);
    EXPECT_EQ(identity.label, kExt4Label);
    ASSERT_TRUE(ProbeFsIdentity(machine.Dev("sdy"), &identity));
    EXPECT_EQ(identity.uuid, "1234-ABCD") << "the form udev names by-uuid links with";
    EXPECT_EQ(identity.label, "USBSTICK");

    char16_t label[64];
    DWORD serial = 0;
    ASSERT_TRUE(
        GetVolumeInformationW(W(machine.Mount("x") + "/").c_str(), label, 64, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(U8(label), kExt4Label);
    EXPECT_EQ(serial, 0xc2d1e0f9u) << "the last eight digits of the volume GUID";
    ASSERT_TRUE(GetBlockDeviceLabelW(W(machine.Dev("sdy")).c_str(), label, 64));
    EXPECT_EQ(U8(label), "USBSTICK");

    // The same file system on a second device is one volume; the mounted
    // device answers for it.
    std::u16string guid(W(kExt4Name).substr(10, 38));
    std::string device;
    ASSERT_TRUE(FindDeviceByVolumeGuid(guid, &device));
    EXPECT_EQ(device, machine.Dev("sdx"));
    ASSERT_TRUE(FindDeviceByVolumeGuid(W("{00000000-0000-0000-0000-00001234ABCD}"), &device)) << "without case";
    EXPECT_EQ(device, machine.Dev("sdy"));
}

// A device whose probe finds nothing (zeros), one that is no block device or
// image (a FIFO, which would block an open) and one of size 0 (a free loop
// device, whose node here holds a file system) have no volume name.
TEST(FsProbe, DevicesWithoutAProbedFileSystemHaveNoVolumeName)
{
    RequireImageTools();
    if (IsSkipped() || HasFatalFailure()) return;
    ImageMachine machine(Udev::None);
    ASSERT_TRUE(machine.Ok());

    FsIdentity identity;
    EXPECT_FALSE(ProbeFsIdentity(machine.Dev("sdw"), &identity));
    EXPECT_FALSE(ProbeFsIdentity(machine.Dev("fifo0"), &identity));
    EXPECT_FALSE(ProbeFsIdentity(machine.Dev("missing"), &identity));
    EXPECT_FALSE(ProbeFsIdentity(machine.Dev("loop7"), &identity));
    const std::vector<std::string> listed = ListBlockDevices();
    EXPECT_NE(std::find(listed.begin(), listed.end(), machine.Dev("loop7")), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), machine.Dev("missing")), listed.end());

    DWORD error = 0;
    EXPECT_EQ(VolumeNameOfFolder(machine.Mount("w"), &error), "");
    EXPECT_EQ(error, DWORD(ERROR_FILE_NOT_FOUND));
    std::string uuid;
    EXPECT_FALSE(FindFsUuidOfDevice(machine.Dev("sdw"), &uuid));
    EXPECT_FALSE(FindFsUuidOfDevice(machine.Dev("loop7"), &uuid));
    std::string device;
    EXPECT_FALSE(FindDeviceByVolumeGuid(W(std::string("{") + kUuidHidden + "}"), &device));

    char16_t label[64] = {u'?', 0};
    DWORD serial = 0;
    ASSERT_TRUE(
        GetVolumeInformationW(W(machine.Mount("w") + "/").c_str(), label, 64, &serial, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(U8(label), "");
    struct statvfs st;
    ASSERT_EQ(statvfs(machine.Mount("w").c_str(), &st), 0);
    EXPECT_EQ(serial, DWORD(st.f_fsid & 0xFFFFFFFFu)) << "no UUID: the serial is the file system id";
}

// A real ext4 file system on a loop device, with the real /proc and /sys and
// a device root without udev's links.
TEST(FsProbeLoop, AMountedLoopDeviceHasItsVolumeName)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext4");
    probe_test::MountedExt4Loop loop;
    ASSERT_TRUE(loop.Setup());

    const std::vector<std::string> volumes = ListVolumes();
    EXPECT_NE(std::find(volumes.begin(), volumes.end(), loop.VolumeName()), volumes.end());
    EXPECT_EQ(PathNames(loop.VolumeName()), loop.Folder() + "/");
    DWORD error = 0;
    EXPECT_EQ(VolumeNameOfFolder(loop.Folder(), &error), loop.VolumeName());
    EXPECT_EQ(error, DWORD(ERROR_SUCCESS));

    char16_t label[64];
    ASSERT_TRUE(
        GetVolumeInformationW(W(loop.Folder() + "/").c_str(), label, 64, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(U8(label), probe_test::kLabel);
    std::string device;
    ASSERT_TRUE(FindDeviceByVolumeGuid(W("{" + loop.Uuid() + "}"), &device));
    EXPECT_EQ(device, loop.Device());
}

}  // namespace
