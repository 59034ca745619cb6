// The test library's loop device: what a test mounted on it goes at its
// detach, also a mount held busy, and the device goes with it.
#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/win32/tests/file_api_test_support.h"
#include "testsupport/loop_device.h"

namespace {

bool MountedAt(const std::string& folder) { return testsupport::RunCommand("mountpoint -q '" + folder + "'"); }

// Whether a process other than this one has the device open.
bool HeldByAnotherProcess(const std::string& device)
{
    namespace fs = std::filesystem;
    const std::string self = std::to_string(getpid());
    std::error_code error;
    for (fs::directory_iterator process("/proc", error), end; !error && process != end; process.increment(error)) {
        const std::string pid = process->path().filename();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process may end while it is looked at: its folder is then empty.
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError) == device) return true;
        }
    }
    return false;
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
    // programs that open every loop device they see (drive lists of other
    // tests among them) may be that user for as long as they run: then the
    // device is marked to go with them, which is all this test can ask.
    // What it waits for is only the kernel's release of the lazily
    // unmounted file system, after which either holds.
    bool released = false;
    for (int i = 0; i < 1000 && !released; ++i) {
        released = testsupport::LoopBackingFile(device) != image ||
                   (testsupport::LoopLeavesWithItsLastUser(device) && HeldByAnotherProcess(device));
        if (!released) usleep(10000);
    }
    EXPECT_TRUE(released) << "the loop device is detached with its last user";

    // Left as it was before the mend: undone here, so the machine keeps
    // nothing of the test.
    if (MountedAt(folder)) testsupport::RunCommand("umount '" + folder + "'");
    if (testsupport::LoopBackingFile(device) == image) testsupport::RunCommand("losetup -d '" + device + "'");
}

}  // namespace
