// The drive list over the real local computer: a fake machine (sysfs, dev
// and mountinfo trees), real loop devices, and an image file scanned and
// analysed for real.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/tests/local_machine_test_support.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/tests/local_machine_fixture.h"
#include "gui/testing/drive_list_wait.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

QString nameOf(int index)
{
    QString name;
    driveStringInfo(CDriveHandle(index), DI_NAME, name);
    return name;
}

QStringList namesOf(const QList<int>& indices)
{
    QStringList names;
    for (int index : indices) names << nameOf(index);
    return names;
}

class LocalDriveList : public tasks_test::LocalMachineTest {
protected:
    static CDriveListManager& manager() { return CDriveListManager::instance(); }
    static int localComputer()
    {
        if_ptr<IRDriveArray> array(manager().driveArray());
        return array ? FindLocalComputer(array.get()) : -1;
    }
    static QStringList list(int which)
    {
        QList<int> indices;
        manager().computerDrives(CDriveHandle(localComputer()), indices, which);
        return namesOf(indices);
    }
};

int indexNamed(const QString& name)
{
    QList<int> all;
    CDriveListManager::instance().lock();
    all = CDriveListManager::instance().allDrives();
    CDriveListManager::instance().unlock();
    for (int index : all)
        if (nameOf(index) == name) return index;
    return -1;
}

TEST_F(LocalDriveList, TheFakeMachinesFourListsAndARemovedDisk)
{
    local_machine_test::FakeLocalMachine machine;
    manager().resetForTest();
    const int computer = localComputer();
    ASSERT_NE(computer, -1);
    const QStringList own = list(CDriveListManager::eOwnDrives);
    // Both SATA disks with their volumes, the optical drive, the USB disk
    // (named by its serial in its description) and the computer itself.
    for (const char* name : {"Local Computer", "Disk5", "Disk6", "/", "/data"})
        EXPECT_TRUE(own.contains(QString::fromLatin1(name))) << name << " in " << own.join(", ").toStdString();
    EXPECT_EQ(own.first(), QStringLiteral("Local Computer")) << "index order";
    EXPECT_TRUE(list(CDriveListManager::eSharedDrives).isEmpty()) << "one computer shares nothing";
    EXPECT_TRUE(list(CDriveListManager::eSharedRootDrives).isEmpty());
    const QStringList roots = list(CDriveListManager::eOwnRootDrives);
    EXPECT_TRUE(roots.contains(QStringLiteral("Local Computer")));
    EXPECT_LE(roots.size(), own.size());

    int usb = -1;
    QList<int> all;
    manager().lock();
    all = manager().allDrives();
    manager().unlock();
    for (int index : all) {
        QString text;
        driveDescription(CDriveHandle(index), text);
        if (text.endsWith(QStringLiteral(" : USB-SER-0042"))) usb = index;
    }
    ASSERT_NE(usb, -1) << "the USB disk's description carries its serial";
    const int data = indexNamed(QStringLiteral("/data"));
    const int disk = indexNamed(QStringLiteral("Disk5"));
    ASSERT_NE(data, -1);

    // Removable media by the volume that holds the path.
    struct Where {
        std::string path;
        bool removable;
    };
    for (const Where& w : {Where{machine.Root() + "/media/usb/photo.jpg", true}, Where{"/etc/passwd", false},
                           // The fake mount point does not exist: a drive type the system does not report.
                           Where{"/data/file", true}})
        EXPECT_EQ(isOnRemovableMedia(QString::fromStdString(w.path)), w.removable) << w.path;

    // Unchanged counters rebuild nothing.
    const int32_t objects = manager().objectsCounter();
    const int32_t relations = manager().relationsCounter();
    manager().rebuild(false);
    EXPECT_EQ(manager().objectsCounter(), objects);
    EXPECT_EQ(manager().relationsCounter(), relations);
    EXPECT_EQ(list(CDriveListManager::eOwnDrives), own);

    // The USB disk is unplugged: after a refresh its slot is empty and
    // every other drive keeps its index.
    machine.UnplugUsbDisk();
    ASSERT_TRUE(manager().refreshComputers());
    EXPECT_TRUE(CDriveHandle(usb).isNull());
    EXPECT_EQ(indexNamed(QStringLiteral("/data")), data);
    EXPECT_EQ(indexNamed(QStringLiteral("Disk5")), disk);
    EXPECT_NE(manager().objectsCounter(), objects);
    manager().lock();
    EXPECT_FALSE(manager().allDrives().contains(usb));
    manager().unlock();
}

// The physical drive whose OS object name is the device path, or -1.
TEST_F(LocalDriveList, ALoopDeviceJoinsTheListWithItsPartition)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("sfdisk");
    QM_REQUIRE_TOOL("mkfs.fat");
    testsupport::ScratchDir scratch("drive-list-loop");
    manager().resetForTest();
    // The machine's own disks and partitions (no loop device, nor on one):
    // their indices stay. Loop devices, and the dynamic volumes and volumes
    // on them, belong to tests running beside this one, which attach and
    // detach them at any time.
    QList<int> stable;
    manager().lock();
    for (int index : manager().allDrives()) {
        QString os, text;
        driveOsObjectName(CDriveHandle(index), os);
        driveDescription(CDriveHandle(index), text);
        if (os.startsWith(QStringLiteral("/dev/")) && !os.startsWith(QStringLiteral("/dev/loop")) &&
            !text.contains(QStringLiteral(" -> ")))
            stable.append(index);
    }
    manager().unlock();
    int partition = -1;
    {
        testsupport::LoopDevice loop;
        ASSERT_TRUE(loop.Attach(scratch.File("disk.img"), 32 << 20, "-P"));
        ASSERT_TRUE(loop.WritePartitionTable("label: dos\nstart=2048, size=40960, type=c\n", 1));
        ASSERT_TRUE(testsupport::RunCommand("mkfs.fat -F 16 '" + loop.Partition(1) + "' >/dev/null"));
        const int disk = qm_testing::WaitForLoopDisk(loop.Path(), 1);
        ASSERT_NE(disk, -1) << "the loop device joined the list with its partition";
        partition = qm_testing::PartitionsOf(disk).first();
        EXPECT_EQ(drivePartitionOffset(partition), 2048 * 512);
        for (int index : stable) EXPECT_FALSE(CDriveHandle(index).isNull()) << "earlier drives keep their index";
    }
    // Leaving the list after losetup -d is not checked: the drive objects
    // keep /dev/loopN open, so the kernel only marks it for clearing on the
    // last close and a refresh still finds it attached.
}

TEST_F(LocalDriveList, ALoopDeviceWith4096ByteSectors)
{
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::ScratchDir scratch("drive-list-loop4k");
    manager().resetForTest();
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.File("disk4k.img"), 8 << 20, "-b 4096"));
    const int disk = qm_testing::WaitForLoopDisk(loop.Path());
    ASSERT_NE(disk, -1);
    EXPECT_EQ(driveSectorSize(CDriveHandle(disk)), 4096);
    EXPECT_EQ(CDriveInfo(disk).sectorSize(), 4096);
}

// A file system on a whole loop device is listed as a volume; detached,
// the device leaves the list at the next refresh, and the volume with it.
TEST_F(LocalDriveList, ADetachedLoopDeviceTakesItsVolumeAlong)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.fat");
    testsupport::ScratchDir scratch("drive-list-loop-volume");
    manager().resetForTest();
    // The FAT volume serial gives the volume's name: one of this process.
    char serial[9];
    std::snprintf(serial, sizeof serial, "%08x", 0x5A000000u | (uint32_t(getpid()) & 0xFFFFFF));
    const QString volumeName = QStringLiteral("Volume{00000000-0000-0000-0000-0000%1}").arg(QLatin1String(serial));
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.File("whole.img"), 16 << 20));
    ASSERT_TRUE(
        testsupport::RunCommand("mkfs.fat -F 16 -i " + std::string(serial) + " '" + loop.Path() + "' >/dev/null"));
    int disk = -1, volume = -1;
    ASSERT_TRUE(qm_testing::RefreshDrivesUntil([&] {
        disk = qm_testing::PhysicalDriveOf(loop.Path());
        volume = indexNamed(volumeName);
        return disk != -1 && volume != -1;
    })) << "disk entry "
        << disk << ", volume entry " << volume << " (" << volumeName.toStdString() << ")";
    const std::string device = loop.Path(), image = loop.File();
    loop.Detach();
    // A refresh of a test beside this one may hold the device open a moment
    // longer (the kernel clears it at the last close); a device of another
    // image under the freed number is another disk, whose entry may take
    // the index.
    bool diskLeft = false, volumeLeft = false;
    qm_testing::RefreshDrivesUntil([&] {
        const std::string backing = testsupport::LoopBackingFile(device);
        diskLeft = CDriveHandle(disk).isNull() || (!backing.empty() && backing != image);
        volumeLeft = CDriveHandle(volume).isNull();
        return diskLeft && volumeLeft;
    });
    EXPECT_TRUE(diskLeft) << "the disk left";
    EXPECT_TRUE(volumeLeft) << "its volume left";
}

}  // namespace
