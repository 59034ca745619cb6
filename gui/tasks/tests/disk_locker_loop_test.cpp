// The disk locker over the real local computer: a loop device with two
// partitions, one of them mounted. The lock of the disk names the mounted
// partition in its question; after unmounting, Retry succeeds; Abort leaves
// no volume of the disk locked.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/tasks/disk_locker.h"
#include "gui/tasks/tests/local_machine_fixture.h"
#include "gui/testing/drive_list_wait.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

class CAskingLocker : public Drive::Image::CDriveLocker {
public:
    CAskingLocker() : CDriveLocker(1) {}
    bool askRetry() override
    {
        texts.append(failureText());
        return answer ? answer() : false;
    }
    std::function<bool()> answer;
    QStringList texts;
};

// The first drive of the list that passes the test, or -1.
int indexWhere(const std::function<bool(const CDriveHandle&)>& test)
{
    CDriveListManager& manager = CDriveListManager::instance();
    manager.lock();
    const QList<int> all = manager.allDrives();
    manager.unlock();
    for (int index : all)
        if (test(CDriveHandle(index))) return index;
    return -1;
}

// Whether the device can be opened exclusively now (no lock, no mount).
bool FreeForExclusiveUse(const std::string& device)
{
    const int fd = open(device.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

class DiskLockerLoop : public tasks_test::LocalMachineTest {};

TEST_F(DiskLockerLoop, AMountedPartitionIsNamedAndRetryAfterUnmountingSucceeds)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("sfdisk");
    QM_REQUIRE_TOOL("mkfs.ext4");
    testsupport::ScratchDir scratch("disk-locker-loop");
    CDriveListManager::instance().resetForTest();
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.File("disk.img"), 48 << 20, "-P"));
    ASSERT_TRUE(loop.WritePartitionTable(
        "label: dos\\nstart=2048, size=32768, type=83\\nstart=36864, size=32768, type=83\\n", 2));
    for (int p : {1, 2}) ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + loop.Partition(p) + "' >/dev/null"));
    const std::string mountPoint = scratch.Path() + "/mnt";
    ASSERT_TRUE(loop.Mount(loop.Partition(1), mountPoint));
    // A mounted volume is shown by its mount point.
    const QString mountedName = QString::fromStdString(mountPoint);
    int disk = -1;
    ASSERT_TRUE(qm_testing::RefreshDrivesUntil([&] {
        disk = qm_testing::PhysicalDriveOf(loop.Path());
        return disk != -1 && indexWhere([&](const CDriveHandle& drive) {
                                 QString name;
                                 return driveDisplayName(drive, name) && name == mountedName;
                             }) != -1;
    })) << "the disk (entry "
        << disk << ") and its mounted partition as a volume of the list";

    {
        CAskingLocker locker;
        locker.answer = [&] { return testsupport::RunCommand("umount '" + mountPoint + "'"); };
        EXPECT_TRUE(locker.lockDrives({disk}));
        ASSERT_EQ(locker.texts.size(), 1);
        EXPECT_TRUE(locker.texts[0].contains(QStringLiteral("<b><br>") + mountedName + QStringLiteral("<br>")))
            << locker.texts[0].toStdString();
        EXPECT_FALSE(FreeForExclusiveUse(loop.Partition(1))) << "held after the retry";
        EXPECT_FALSE(FreeForExclusiveUse(loop.Partition(2)));
        EXPECT_TRUE(locker.unlockAll());
        EXPECT_TRUE(FreeForExclusiveUse(loop.Partition(1)));
        EXPECT_TRUE(FreeForExclusiveUse(loop.Partition(2)));
    }
    {
        ASSERT_TRUE(loop.Mount(loop.Partition(1), mountPoint));
        CAskingLocker locker;
        EXPECT_FALSE(locker.lockDrives({disk})) << "Abort";
        EXPECT_EQ(locker.texts.size(), 1);
        EXPECT_TRUE(FreeForExclusiveUse(loop.Partition(2))) << "giving up unlocks what the pass locked";
    }
}

}  // namespace
