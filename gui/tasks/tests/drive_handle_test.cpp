/*
 * Reads kinds, relations, offsets, sizes and names of drives through handles and CDriveInfo, both
 * made from an index into the fixture's drive array. Each test fills the array with add, whose
 * returned index is then used in relation lists and queries, and sets further properties on the
 * live objects. Two hooks, the index option and the path lookup, are set outside the array, and
 * the tests set them back to null.
 */
#include "gui/tasks/drive_handle.h"

#include <gtest/gtest.h>

#include "gui/tasks/drive_info.h"
#include "gui/tasks/drive_names.h"
#include "gui/tasks/drive_properties.h"
#include "gui/tasks/tests/drive_test_fixture.h"

namespace {

using drive_fixture::DriveArrayTest;
using drive_fixture::Entry;

class DriveHandleTest : public DriveArrayTest {};

TEST_F(DriveHandleTest, EmptyHandlesAnswerTheirFallbacks)
{
    CDriveHandle none;
    EXPECT_EQ(driveKind(none), 0);
    EXPECT_EQ(driveArrayIndex(none), -1);
    EXPECT_EQ(driveComputerType(none), -1);
    EXPECT_EQ(drivePartitionOffset(none), -1);
    EXPECT_EQ(driveTotalSize(none), -1);
    EXPECT_EQ(driveBusType(none), 0u);
    // The list and the name below start out filled to show that a failed query clears its output
    // and does not leave an old value behind.
    QList<int> list{7};
    EXPECT_FALSE(driveParents(none, list));
    EXPECT_TRUE(list.isEmpty());
    QString name = QStringLiteral("x");
    EXPECT_FALSE(driveDisplayName(none, name));
    EXPECT_TRUE(name.isEmpty());
    EXPECT_TRUE(CDriveHandle(-1).isNull());
    EXPECT_TRUE(CDriveHandle(5).isNull());  // past the array
    EXPECT_FALSE(CDriveInfo(-1).isValid());
    EXPECT_FALSE(CDriveInfo(5).isValid());
}

TEST_F(DriveHandleTest, RelationsOffsetsSizesAndNames)
{
    ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    // The partition names the disk by its index 1, so the disk has to be added first. The link is
    // checked from both ends: the parent of 2 is 1, and the child of 1 is 2.
    ASSERT_EQ(add({32, u"Partition 1", {1}, {0}, 1 << 20, 100 << 20}), 2);
    uint32_t hardDisk = 1;
    SetInfoDword(live(1).get(), DI_OS_DRIVE_TYPE, &hardDisk);
    uint32_t usb = 5;
    SetInfoDword(live(1).get(), DI_BUS_TYPE, &usb);

    QList<int> list;
    ASSERT_TRUE(driveParents(2, list));
    EXPECT_EQ(list, QList<int>{1});
    ASSERT_TRUE(driveChildren(1, list));
    EXPECT_EQ(list, QList<int>{2});
    // A relation without entries is reported as false, not as success with an empty list.
    EXPECT_FALSE(driveEquals(1, list));
    EXPECT_EQ(drivePartitionOffset(2), 1 << 20);
    EXPECT_EQ(drivePartitionOffset(1), -1);
    EXPECT_EQ(driveTotalSize(2), 100 << 20);
    EXPECT_EQ(driveBusType(CDriveHandle(1)), 5u);

    QString name;
    ASSERT_TRUE(driveDisplayName(CDriveHandle(1), name));
    EXPECT_EQ(name, QStringLiteral("HDD: Disk"));
    ASSERT_TRUE(driveDisplayName(CDriveHandle(2), name));
    EXPECT_EQ(name, QStringLiteral("Partition 1"));
    // The option is asked by id and is on for 91 alone. It puts the array index after the "HDD: "
    // prefix of the disk and leaves the partition's name unchanged.
    setDriveIndexOption([](int id) { return id == 91; });
    ASSERT_TRUE(driveDisplayName(CDriveHandle(1), name));
    EXPECT_EQ(name, QStringLiteral("HDD: [1] Disk"));
    ASSERT_TRUE(driveDisplayName(CDriveHandle(2), name));
    EXPECT_EQ(name, QStringLiteral("Partition 1"));
    // The option would otherwise outlast this test and change the names that later ones expect.
    setDriveIndexOption(nullptr);

    CDriveInfo disk(1);
    ASSERT_TRUE(disk.isValid());
    EXPECT_EQ(disk.index(), 1);
    EXPECT_EQ(disk.size(), 1 << 30);
    EXPECT_EQ(disk.sectorSize(), 512);
    EXPECT_EQ(disk.kindCode(), 16);
    EXPECT_EQ(disk.osDriveType(), 1);
    EXPECT_EQ(disk.name(), QStringLiteral("HDD: Disk"));
    EXPECT_FALSE(disk.isComputer());
    CDriveInfo computer(0);
    ASSERT_TRUE(computer.isValid());
    EXPECT_TRUE(computer.isComputer());
    EXPECT_EQ(computer.size(), -1);
}

TEST_F(DriveHandleTest, FoundFileSystemsShowTheirMatchedVolume)
{
    ASSERT_EQ(add({16, u"Disk", {}, {}, -1, 1 << 30}), 0);
    ASSERT_EQ(add({32, u"Partition", {0}, {}, 0, 1 << 20}), 1);
    ASSERT_EQ(add({17, u"/mnt/data", {}, {}, -1, 1 << 20}), 2);
    ASSERT_EQ(add({32, u"NTFS found", {0}, {}, 0, 1 << 20}), 3);
    // The found file system 3 matches partition 1, and this list makes 1 equal to volume 2. That
    // is how the name of 3 comes to start with "/mnt/data".
    putList(1, DI_EQUALS, {1, 2});
    uint8_t recognized[16] = {};
    // The size is stored with its low byte first: 0x34 + (0x12 << 8) = 0x1234.
    recognized[8] = 0x34;  // estimated size 0x1234
    recognized[9] = 0x12;
    live(3)->SetInfo(DI_RECOGNIZED, CBufRef(recognized, sizeof recognized), 0, 0);
    uint32_t match = 1;
    SetInfoDword(live(3).get(), DI_REC_PART_MATCH_IDX, &match);
    QString name;
    ASSERT_TRUE(driveDisplayName(CDriveHandle(3), name));
    EXPECT_EQ(name, QStringLiteral("/mnt/data (NTFS found)"));
    EXPECT_EQ(driveTotalSize(3), 0x1234);  // the found size wins over DI_SIZE
}

TEST_F(DriveHandleTest, DriveIndexForPathAsksTheLookup)
{
    ASSERT_EQ(add({17, u"/data", {}, {}, -1, -1}), 0);
    ASSERT_EQ(add({17, u"/data/nested", {}, {}, -1, -1}), 1);
    // Both mounts hold "/data/nested/y", and the deeper one has to win. "/database/x" only shares
    // its first letters with "/data" and belongs to neither, so matching has to stop at whole path
    // components.
    mounts() = {{QStringLiteral("/data"), 0}, {QStringLiteral("/data/nested"), 1}};
    EXPECT_EQ(driveIndexForPath(VirtualPath::make(QStringLiteral("/data/x"))), 0);
    EXPECT_EQ(driveIndexForPath(VirtualPath::make(QStringLiteral("/data/nested/y"))), 1);
    EXPECT_EQ(driveIndexForPath(VirtualPath::make(QStringLiteral("/database/x"))), -1);
    EXPECT_EQ(driveIndexForPath(VirtualPathPtr()), -1);
    // Without a lookup, even the path that gave 0 above yields -1.
    setVolumeForPathLookup(nullptr);
    EXPECT_EQ(driveIndexForPath(VirtualPath::make(QStringLiteral("/data/x"))), -1);
}

}  // namespace
