/*
 * Tests the mount table code against a fixed mountinfo text, against the same text placed under a
 * substituted proc root, and against the running system's own table. Path lookups go through a
 * loaded MountTable and through FindMountPointOfPath, and both must name the same mount point. The
 * substituted roots outlive the call that sets them, so the tests that set them finish with
 * ResetSystemRootsForTest; a later test would otherwise read the fake table. The last part of the
 * kept-table test mounts a tmpfs, which needs root, and is skipped without it.
 */
#include "platform/win32/mount_table.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/win_errors.h"

namespace {

// Seven lines, of which six parse. The malformed one takes no slot, so the indexes the tests use
// are 0 for "/", 1 for the USB stick, 2 for the share, 3 and 4 for the two mounts on /mnt, and 5
// for /home.
const char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "30 22 8:17 / /mnt/usb\\040stick ro,nosuid - vfat /dev/sdb1 rw,fmask=0022\n"
    "31 22 0:40 / /mnt/share rw - cifs //server/share rw,vers=3.0\n"
    "this line is not mountinfo\n"
    "32 22 0:41 / /mnt rw master:2 propagate_from:1 - tmpfs tmpfs rw\n"
    "33 32 0:42 / /mnt rw - tmpfs tmpfs2 ro\n"
    "34 22 8:2 /@home /home rw - btrfs /dev/sda2 rw\n";

TEST(MountTable, ParsesFieldsEscapesAndOptionalFields)
{
    MountTable table;
    // The size leaves out the literal's terminating NUL. One malformed line does not make the
    // whole parse fail.
    ASSERT_TRUE(table.Parse(kMountInfo, sizeof(kMountInfo) - 1));
    ASSERT_EQ(table.entries.size(), 6u);
    const MountEntry& usb = table.entries[1];
    EXPECT_EQ(usb.mountId, 30u);
    EXPECT_EQ(usb.parentId, 22u);
    EXPECT_EQ(usb.major, 8u);
    EXPECT_EQ(usb.minor, 17u);
    // The text holds the octal escape \040, which is a space, so the parsed mount point must be
    // the decoded path and not the escaped one.
    EXPECT_EQ(usb.mountPoint, "/mnt/usb stick");
    EXPECT_EQ(usb.fsType, "vfat");
    EXPECT_EQ(usb.source, "/dev/sdb1");
    // Here "ro" stands only in the mount's own options; the superblock options of this line say
    // "rw".
    EXPECT_TRUE(usb.IsReadOnly());
    // Optional fields before the "-" do not shift the fields after it.
    EXPECT_EQ(table.entries[3].fsType, "tmpfs");
    EXPECT_EQ(table.entries[3].source, "tmpfs");
    EXPECT_EQ(table.entries[5].root, "/@home");
    EXPECT_FALSE(table.entries[0].IsReadOnly());
    // "ro" among the superblock options counts as well.
    EXPECT_TRUE(table.entries[4].IsReadOnly());
}

TEST(MountTable, FindsTheMountHoldingAPath)
{
    MountTable table;
    ASSERT_TRUE(table.Parse(kMountInfo, sizeof(kMountInfo) - 1));
    // Expected holder for each path. "/homes" begins with the text "/home", but the next character
    // is "s" and not a separator, so the answer falls back to "/".
    struct Case {
        const char* path;
        const char* mountPoint;
        const char* source;
    } cases[] = {
        {"/", "/", "/dev/sda1"},
        {"/etc/passwd", "/", "/dev/sda1"},
        {"/mnt/usb stick/a", "/mnt/usb stick", "/dev/sdb1"},
        {"/mnt/usb", "/mnt", "tmpfs2"},  // a component boundary, not a text prefix
        {"/mnt/x", "/mnt", "tmpfs2"},    // the later of two mounts on /mnt hides the earlier
        {"/home/user", "/home", "/dev/sda2"},
        {"/homes", "/", "/dev/sda1"},
    };
    for (const Case& c : cases) {
        const MountEntry* entry = table.FindForPath(c.path);
        ASSERT_NE(entry, nullptr) << c.path;
        EXPECT_EQ(entry->mountPoint, c.mountPoint) << c.path;
        EXPECT_EQ(entry->source, c.source) << c.path;
    }
    // A path that is not absolute lies under no mount point, so there is no entry to return.
    EXPECT_EQ(table.FindForPath("relative"), nullptr);
    ASSERT_NE(table.FindByMountPoint("/mnt"), nullptr);
    // Two entries have this mount point; as with the path lookup, the later one wins, because it
    // is the one visible there.
    EXPECT_EQ(table.FindByMountPoint("/mnt")->source, "tmpfs2");
    // Mount points are compared as exact text: a trailing slash is enough to miss.
    EXPECT_EQ(table.FindByMountPoint("/mnt/"), nullptr);
}

TEST(MountTable, LoadsFromTheProcRoot)
{
    file_test::TempFolder root;
    // The table is read from self/mountinfo below the proc root, so the fake root needs that
    // subfolder.
    ASSERT_EQ(mkdir((root / "self").c_str(), 0755), 0);
    file_test::WriteText(root / "self/mountinfo", kMountInfo);
    SetSystemRootsForTest(root.path().c_str(), nullptr, nullptr);
    MountTable table;
    EXPECT_EQ(LoadMountTable(&table), ERROR_SUCCESS);
    EXPECT_EQ(table.entries.size(), 6u);
    // The table still holds six entries at this point, so the check below shows that a failed load
    // empties it and leaves no stale mounts behind.
    SetSystemRootsForTest((root / "missing").c_str(), nullptr, nullptr);
    EXPECT_EQ(LoadMountTable(&table), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(table.entries.empty());
    ResetSystemRootsForTest();
    EXPECT_EQ(GetProcRoot(), "/proc");
}

// The mount point of a path without a copy of the table answers as the
// loaded table does: under a test's root and over the real table.
TEST(MountTable, MountPointOfAPathAsTheLoadedTableFindsIt)
{
    file_test::TempFolder root;
    ASSERT_EQ(mkdir((root / "self").c_str(), 0755), 0);
    file_test::WriteText(root / "self/mountinfo", kMountInfo);
    const char* const paths[] = {"/", "/etc/passwd", "/mnt/usb stick/a", "/mnt/usb", "/home/user", "/homes", "/proc/1"};
    // The first pass uses the fake root. The reset at its end makes the second pass run over the
    // system's real table.
    for (bool fake : {true, false}) {
        SCOPED_TRACE(fake ? "test root" : "real table");
        if (fake) SetSystemRootsForTest(root.path().c_str(), nullptr, nullptr);
        for (const char* path : paths) {
            MountTable table;
            ASSERT_EQ(LoadMountTable(&table), ERROR_SUCCESS);
            const MountEntry* entry = table.FindForPath(path);
            // A value that is no mount point shows whether the call wrote its result, also where
            // the expected answer is empty.
            std::string point = "unset";
            EXPECT_EQ(FindMountPointOfPath(path, &point), ERROR_SUCCESS);
            EXPECT_EQ(point, entry ? entry->mountPoint : std::string()) << path;
        }
        std::string point = "unset";
        // A path without a mount is not an error: the call succeeds with an empty point. A table
        // that cannot be read, as below, reports an error and empties the point too.
        EXPECT_EQ(FindMountPointOfPath("relative", &point), ERROR_SUCCESS);
        EXPECT_EQ(point, "");
        ResetSystemRootsForTest();
    }
    file_test::TempFolder empty;
    SetSystemRootsForTest(empty.path().c_str(), nullptr, nullptr);
    std::string point = "unset";
    EXPECT_EQ(FindMountPointOfPath("/", &point), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(point, "");
    ResetSystemRootsForTest();
}

TEST(MountTable, RealTableHasARoot)
{
    MountTable table;
    ASSERT_EQ(LoadMountTable(&table), ERROR_SUCCESS);
    const MountEntry* root = table.FindForPath("/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_FALSE(root->fsType.empty());
}

TEST(MountTable, TheKeptTableFollowsAMountAndAnUnmount)
{
    // Loads the table anew on each call and copies out the mount points, so that lists taken
    // before and after a change can be compared.
    auto mountPoints = [] {
        MountTable table;
        EXPECT_EQ(LoadMountTable(&table), ERROR_SUCCESS);
        std::vector<std::string> points;
        for (const MountEntry& entry : table.entries) points.push_back(entry.mountPoint);
        return points;
    };
    // Other programs mount and unmount meanwhile: the loaded and the kept
    // table are compared with a fresh read in a round in which the kernel
    // reports no change of the table.
    bool unchanged = false;
    for (int round = 0; round < 100 && !unchanged; ++round) {
        // Opened before the reads on purpose: the kernel flags changes of the table made since
        // this open, so the poll after the reads covers all of them.
        const int watch = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(watch, 0);
        MountTable fresh;
        ASSERT_EQ(ReadMountTable(&fresh), ERROR_SUCCESS);
        const std::vector<std::string> loaded = mountPoints();
        const std::vector<std::string> kept = mountPoints();
        pollfd change{watch, POLLPRI, 0};
        // A zero timeout only asks for the present state. A result of 0 means no change was
        // flagged, so the three tables must agree; otherwise the round is thrown away and tried
        // again.
        unchanged = poll(&change, 1, 0) == 0;
        close(watch);
        if (unchanged) {
            EXPECT_EQ(loaded.size(), fresh.entries.size());
            EXPECT_EQ(kept.size(), fresh.entries.size());  // the kept copy
        }
    }
    EXPECT_TRUE(unchanged) << "the mount table changed in every round";

    // The comparison above has already run for every user; only the part that mounts something is
    // skipped.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    file_test::TempFolder folder;
    char resolved[PATH_MAX];
    // The kernel lists mount points with symbolic links resolved, so a temporary folder reached
    // through a link would never match by its unresolved path.
    ASSERT_NE(realpath(folder.path().c_str(), resolved), nullptr);
    const std::string target = resolved;
    if (mount("qmtest", target.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "tmpfs could not be mounted here: " << std::strerror(errno);
    auto has = [&](const std::vector<std::string>& points) {
        return std::find(points.begin(), points.end(), target) != points.end();
    };
    // A path looked up in the kept table follows the change as well.
    const auto holder = [&] {
        std::string point;
        // The file is never created; the lookup must succeed for a path that does not exist.
        EXPECT_EQ(FindMountPointOfPath((target + "/file").c_str(), &point), ERROR_SUCCESS);
        return point;
    };
    EXPECT_TRUE(has(mountPoints()));
    EXPECT_EQ(holder(), target);
    ASSERT_EQ(umount(target.c_str()), 0);
    EXPECT_FALSE(has(mountPoints()));
    // What holds the folder after the unmount depends on where the system keeps its temporary
    // files, so only the old answer is ruled out.
    EXPECT_NE(holder(), target);
}

// Only names below /dev/ move to the substituted device root: /dev/sdb1 becomes /tmp/fakedev/sdb1,
// while a network source such as //server/share comes back unchanged.
TEST(MountTable, DevicePathFollowsTheDeviceRoot)
{
    SetSystemRootsForTest(nullptr, nullptr, "/tmp/fakedev");
    EXPECT_EQ(DevicePath("/dev/sdb1"), "/tmp/fakedev/sdb1");
    EXPECT_EQ(DevicePath("//server/share"), "//server/share");
    ResetSystemRootsForTest();
    EXPECT_EQ(DevicePath("/dev/sdb1"), "/dev/sdb1");
}

}  // namespace
