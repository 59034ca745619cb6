#include "gui/vfs/drive_relations.h"

#include <gtest/gtest.h>

#include "gui/tasks/tests/drive_test_fixture.h"

namespace {

using drive_fixture::Entry;

constexpr int64_t MiB = 1 << 20;

// A disk with two partitions, each with its OS volume (an equal), mounted at
// /mnt/a and /mnt/b, and a found partition overlapping the second one.
class DriveRelationsTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1024 * MiB}), 1);
        ASSERT_EQ(add({32, u"Partition A", {1}, {0}, 1 * MiB, 100 * MiB}), 2);
        ASSERT_EQ(add({17, u"/mnt/a", {}, {0}, -1, -1}), 3);
        ASSERT_EQ(add({32, u"Partition B", {1}, {0}, 200 * MiB, 50 * MiB}), 4);
        ASSERT_EQ(add({17, u"/mnt/b", {}, {0}, -1, -1}), 5);
        ASSERT_EQ(add({32, u"Found", {1}, {0}, 220 * MiB, 10 * MiB}), 6);
        putList(2, DI_EQUALS, {2, 3});
        putList(4, DI_EQUALS, {4, 5});
        setMounts({{QStringLiteral("/mnt/a"), 3}, {QStringLiteral("/mnt/b"), 5}});
    }
};

TEST_F(DriveRelationsTest, ExtentsComeFromTheDriveOrItsEquals)
{
    const CDriveExtent volume(5);
    EXPECT_EQ(volume.offset(), 200 * MiB);
    EXPECT_EQ(volume.size(), 50 * MiB);
    const CDriveExtent disk(1);
    EXPECT_EQ(disk.offset(), -1);
    int64_t offset = 0;
    EXPECT_TRUE(disk.offsetTo(4, offset));
    EXPECT_EQ(offset, 200 * MiB);
    offset = 7;
    EXPECT_TRUE(disk.offsetTo(1, offset));
    EXPECT_EQ(offset, 7);
    EXPECT_FALSE(CDriveExtent(2).offsetTo(4, offset));
    EXPECT_TRUE(CDriveExtent(4).overlaps(6));
    EXPECT_FALSE(CDriveExtent(2).overlaps(4));
    CDriveExtent touching(2);
    touching.setOffset(150 * MiB);  // 150..250 touches 200..250 and beyond
    EXPECT_TRUE(touching.overlaps(4));
}

TEST_F(DriveRelationsTest, APathIsRelatedToItsDiskAndPartitionOnly)
{
    const VirtualPathPtr onA = VirtualPath::make(QStringLiteral("/mnt/a/file"));
    EXPECT_TRUE(drivesRelated(onA, 1));   // the disk below it
    EXPECT_TRUE(drivesRelated(onA, 2));   // its partition
    EXPECT_TRUE(drivesRelated(onA, 3));   // its volume
    EXPECT_FALSE(drivesRelated(onA, 4));  // the other partition
    EXPECT_FALSE(drivesRelated(onA, 5));
    EXPECT_FALSE(drivesRelated(onA, 0));  // a computer is related to nothing
    EXPECT_FALSE(drivesRelated(onA, -1));
    EXPECT_FALSE(drivesRelated(VirtualPath::make(QStringLiteral("/elsewhere/x")), 1));
    EXPECT_TRUE(drivesRelated(VirtualPath::make(QStringLiteral("/mnt/b/x")), 1));
}

TEST_F(DriveRelationsTest, OverlappingRangesUnderOneParentAreRelated)
{
    EXPECT_TRUE(driveRelatedTo(4, true, 6));   // 200..250 overlaps 220..230
    EXPECT_FALSE(driveRelatedTo(2, true, 6));  // 1..101 does not
    EXPECT_TRUE(driveRelatedTo(6, true, 6));   // no equals: related to itself
    EXPECT_FALSE(driveRelatedTo(4, false, 2));
    EXPECT_TRUE(driveRelatedTo(3, false, 1));  // down through the partition's equals
}

}  // namespace
