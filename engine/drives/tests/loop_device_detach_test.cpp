// The test library's loop device: what a test mounted on it goes at its
// detach, also a mount held busy, and the device goes with it.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/win32/tests/file_api_test_support.h"
#include "testsupport/loop_device.h"

namespace {

bool MountedAt(const std::string& folder) { return testsupport::RunCommand("mountpoint -q '" + folder + "'"); }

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

    // The kernel lets the device go when its last user closes it; other
    // programs that open every loop device they see may be that user for
    // a moment.
    for (int i = 0; i < 1000 && testsupport::LoopBackingFile(device) == image; ++i) usleep(10000);
    EXPECT_NE(testsupport::LoopBackingFile(device), image) << "the loop device is detached with its last user";

    // Left as it was before the mend: undone here, so the machine keeps
    // nothing of the test.
    if (MountedAt(folder)) testsupport::RunCommand("umount '" + folder + "'");
    if (testsupport::LoopBackingFile(device) == image) testsupport::RunCommand("losetup -d '" + device + "'");
}

}  // namespace
