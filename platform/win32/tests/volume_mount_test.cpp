/*
 * Mounts real file systems from loop devices and checks the results through the kernel's mount
 * table and ordinary file calls. Image files in a scratch folder back the devices, and the mount
 * base is redirected into that folder as well. The base override is shared state: it is set before
 * the first mount and reset at the end of a test. The last test leaves mounting out and checks
 * which part of a file a loop device shows.
 */
#include "platform/win32/volume_mount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/storage_enumeration.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"
#include "testsupport/loop_device.h"

namespace {

using file_test::U8;
using file_test::W;

// The spaces on both sides match a whole field, so a mount at "/base/12" is not taken for
// "/base/1". A folder whose own name has a space would not be found, since the kernel escapes it
// there.
bool Mounted(const std::string& folder)
{
    const std::string table = file_test::ReadText("/proc/self/mountinfo");
    return table.find(" " + folder + " ") != std::string::npos;
}

// Unmounts what a failed assertion left mounted.
struct MountGuard {
    std::vector<std::string> folders;
    ~MountGuard()
    {
        // Folders the test has already unmounted are passed over, so listing one here is harmless.
        for (const std::string& folder : folders)
            if (Mounted(folder)) testsupport::RunCommand("umount '" + folder + "'");
    }
};

TEST(VolumeMount, MountsAtAFreshFolderOfTheBaseAndUnmounts)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext4");
    file_test::TempFolder scratch;
    const std::string base = scratch.path() + "/mounts";
    // The base folder is not created here; the first mount has to make it, and its mode is checked
    // below.
    SetMountBaseForTest(base.c_str());
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.path() + "/fs.img", 16 << 20));
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + loop.Path() + "'"));

    char16_t folder[256];
    ASSERT_TRUE(MountBlockDeviceW(W(loop.Path()).c_str(), FALSE, folder, 256)) << GetLastError();
    const std::string mounted = U8(folder);
    // Declared after the loop device and the scratch folder, the guard is destroyed before them,
    // so the mount is gone by the time they are cleaned up.
    MountGuard guard;
    guard.folders.push_back(mounted);
    // The comparison includes the slash, so a sibling whose name merely starts like the base does
    // not pass.
    EXPECT_EQ(mounted.compare(0, base.size() + 1, base + "/"), 0) << mounted;
    EXPECT_TRUE(Mounted(mounted));
    struct stat st;
    ASSERT_EQ(lstat(base.c_str(), &st), 0);
    // Only the owner may enter the base.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // mkfs.ext4 creates lost+found, so finding it shows the file system's root and not the bare
    // folder. When lstat fails, mode 0 makes the check false.
    EXPECT_TRUE(S_ISDIR(lstat((mounted + "/lost+found").c_str(), &st) == 0 ? st.st_mode : 0)) << "the ext4 root";

    // The device is still mounted from the first call, and a second mount must not reuse that
    // folder.
    char16_t second[256];
    ASSERT_TRUE(MountBlockDeviceW(W(loop.Path()).c_str(), FALSE, second, 256));
    guard.folders.push_back(U8(second));
    EXPECT_NE(U8(second), mounted) << "every mount gets a folder of its own";
    EXPECT_TRUE(UnmountFolderW(second));

    EXPECT_TRUE(UnmountFolderW(folder));
    EXPECT_FALSE(Mounted(mounted));
    EXPECT_NE(access(mounted.c_str(), F_OK), 0) << "the folder under the base is removed";
    EXPECT_FALSE(UnmountFolderW(folder)) << "nothing mounted there any more";

    // A device without a known file system, and a plain file.
    testsupport::LoopDevice blank;
    // The device is never formatted, so there is no file system to recognise.
    ASSERT_TRUE(blank.Attach(scratch.path() + "/blank.img", 1 << 20));
    EXPECT_FALSE(MountBlockDeviceW(W(blank.Path()).c_str(), TRUE, folder, 256));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_UNRECOGNIZED_VOLUME));
    // The image holds a valid ext4 file system, but it is a regular file and not a block device.
    EXPECT_FALSE(MountBlockDeviceW(W(scratch.path() + "/fs.img").c_str(), TRUE, folder, 256));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    SetMountBaseForTest(nullptr);
}

TEST(VolumeMount, RefusesABaseThatIsALink)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext4");
    file_test::TempFolder scratch;
    mkdir((scratch.path() + "/real").c_str(), 0700);
    // The target is a real folder with mode 0700 and the device is properly formatted, which
    // leaves the link as the reason for the refusal.
    ASSERT_EQ(symlink((scratch.path() + "/real").c_str(), (scratch.path() + "/mounts").c_str()), 0);
    SetMountBaseForTest((scratch.path() + "/mounts").c_str());
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.path() + "/fs.img", 16 << 20));
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + loop.Path() + "'"));
    char16_t folder[256];
    EXPECT_FALSE(MountBlockDeviceW(W(loop.Path()).c_str(), TRUE, folder, 256));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    SetMountBaseForTest(nullptr);
}

TEST(LoopDevices, ShowTheRangeOfTheBackingFileAndDetach)
{
    QM_REQUIRE_LOOP_DEVICES();
    file_test::TempFolder scratch;
    const std::string image = scratch.path() + "/disk.img";
    {
        // The marker sits at 1 MiB in an 8 MiB file of zeros, so reading it at the device's start
        // proves the offset.
        std::string bytes(8 << 20, '\0');
        bytes.replace(1 << 20, 5, "HELLO");
        file_test::WriteText(image, bytes);
    }
    char16_t device[64];
    // The device covers 4 MiB from offset 1 MiB, less than the rest of the file, so a size limit
    // that was ignored would show.
    ASSERT_TRUE(CreateLoopDeviceW(W(image).c_str(), 1 << 20, 4 << 20, TRUE, device, 64)) << GetLastError();
    const std::string path = U8(device);
    uint64_t offset = 0, size = 0;
    ASSERT_TRUE(GetLoopDeviceRange(device, &offset, &size));
    EXPECT_EQ(offset, uint64_t(1 << 20));
    EXPECT_EQ(size, uint64_t(4 << 20));
    std::string sectors;
    ASSERT_TRUE(testsupport::RunCommand("blockdev --getsize64 '" + path + "'", &sectors));
    // The tool reports bytes, so 4194304 is expected.
    EXPECT_EQ(sectors, std::to_string(4 << 20));
    std::string head;
    ASSERT_TRUE(testsupport::RunCommand("head -c 5 '" + path + "'", &head));
    EXPECT_EQ(head, "HELLO") << "the device starts at the offset";

    EXPECT_TRUE(DetachLoopDeviceW(device));
    // Other programs open loop devices too (test processes side by side,
    // losetup looking for a free one): while one holds the device, the
    // kernel keeps it, marked to go with that last user. And a freed number
    // may be taken again at once, for another image.
    if (GetLoopDeviceRange(device, &offset, &size)) {
        // Passes when the number now belongs to another image or the kernel has marked the device
        // for removal. Cutting five characters turns "/dev/loop0" into "loop0".
        EXPECT_TRUE(testsupport::LoopBackingFile(path) != image || IsDetachedLoopDevice(path.substr(5))) << "detached";
    }
    EXPECT_FALSE(DetachLoopDeviceW(u"/dev/sda")) << "only loop devices are detached";
    EXPECT_FALSE(CreateLoopDeviceW(W(scratch.path() + "/missing").c_str(), 0, 0, TRUE, device, 64));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

}  // namespace
