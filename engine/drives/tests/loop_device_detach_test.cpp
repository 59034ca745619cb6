// The test library's loop device: what a test mounted on it goes at its
// detach, also a mount held busy, and the device goes with it.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/win32/tests/file_api_test_support.h"
#include "testsupport/loop_device.h"

namespace {

bool MountedAt(const std::string& folder) { return testsupport::RunCommand("mountpoint -q '" + folder + "'"); }

// Whether a process other than this one has the device open.
bool OpenElsewhere(const std::string& device)
{
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    const std::string self = std::to_string(getpid());
    bool found = false;
    while (dirent* process = readdir(processes)) {
        if (found || process->d_name[0] < '1' || process->d_name[0] > '9' || self == process->d_name) continue;
        const std::string fds = std::string("/proc/") + process->d_name + "/fd";
        DIR* list = opendir(fds.c_str());
        if (list == nullptr) continue;
        while (dirent* fd = readdir(list)) {
            char target[256];
            const ssize_t n = readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
            if (n > 0 && std::string(target, size_t(n)) == device) {
                found = true;
                break;
            }
        }
        closedir(list);
    }
    closedir(processes);
    return found;
}

// Whether the kernel lets the loop device go when its last user closes it.
bool LeavesWithItsLastUser(const std::string& device)
{
    std::string flag;
    return testsupport::RunCommand("cat /sys/block/" + device.substr(device.rfind('/') + 1) + "/loop/autoclear",
                                   &flag) &&
           flag == "1";
}

// A file open in the mount keeps a plain unmount from working: the detach
// takes the mount off lazily and says so as a failure of the test, and the
// loop device leaves with the mount's last user (before, the mount stayed
// on the machine and kept the device attached).
TEST(LoopDeviceDetach, AMountHeldBusyGoesAndTakesTheDeviceWithIt)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext2");
    QM_REQUIRE_TOOL("mountpoint");
    file_test::TempFolder scratch;
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.path() + "/disk.img", 4 << 20));
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext2 -q -F '" + loop.Path() + "'"));
    const std::string folder = scratch.path() + "/mnt";
    ASSERT_TRUE(loop.Mount(loop.Path(), folder));
    const std::string device = loop.Path();
    const std::string image = loop.File();

    const int busy = open((folder + "/held").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(busy, 0);
    EXPECT_NONFATAL_FAILURE(loop.Detach(), "stayed busy");
    EXPECT_FALSE(MountedAt(folder)) << "the mount is off the tree while the file is open";
    EXPECT_EQ(testsupport::LoopBackingFile(device), image) << "the device stays while the file system is in use";
    close(busy);

    // The kernel lets the device go when its last user closes it. Other
    // programs that open every loop device they see may be that user, for
    // as long as they like (a drive list holds its devices while it lives):
    // then the device is marked to go with them.
    bool gone = false, goesWithOthers = false;
    for (int i = 0; i < 1000 && !gone && !goesWithOthers; ++i) {
        gone = testsupport::LoopBackingFile(device) != image;
        goesWithOthers = !gone && LeavesWithItsLastUser(device) && OpenElsewhere(device);
        if (!gone && !goesWithOthers) usleep(10000);
    }
    EXPECT_TRUE(gone || goesWithOthers) << "the loop device is detached with its last user";

    // Left as it was before the mend: undone here, so the machine keeps
    // nothing of the test.
    if (MountedAt(folder)) testsupport::RunCommand("umount '" + folder + "'");
    if (testsupport::LoopBackingFile(device) == image) testsupport::RunCommand("losetup -d '" + device + "'");
}

}  // namespace
