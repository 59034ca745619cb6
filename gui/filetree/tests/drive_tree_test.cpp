// The drive tree over a real engine drive array of small fake entries.
#include <gtest/gtest.h>

#include <QStringList>

#include "gui/drives/drive_info.h"
#include "gui/drives/drive_properties.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/filetree/drive_tree.h"
#include "gui/filetree/tests/drive_tree_fixture.h"

namespace {

// Evaluated during static initialisation, so the drive list has been told to start empty before a
// test first rebuilds it.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

constexpr InfoId kGuiFlags = MakeInfoId("CUST", 0x01);

// One line per node, depth-first: indentation, type, the items' indices
// with the current one starred.
void describe(const CDriveTreeNode& node, int depth, QStringList& lines)
{
    // Two spaces per level, then the type. A type 1 node at depth 3 with drives 2 and 4, where
    // current is 1, gives six spaces and "1 2 4*".
    QString line = QString(depth * 2, QLatin1Char(' ')) + QString::number(node.type);
    for (size_t i = 0; i < node.items.size(); ++i) {
        line += QLatin1Char(' ') + QString::number(node.items[i].info.index());
        if (i == node.current) line += QLatin1Char('*');
    }
    lines.append(line);
    for (const auto& child : node.children) describe(*child, depth + 1, lines);
}

class DriveTreeTest : public drive_fixture::DriveTreeArrayTest {
protected:
    // One joined string lets a failed comparison print both trees whole.
    std::string refreshedText() { return refreshed().join(QLatin1Char('\n')).toStdString(); }
    QStringList refreshed()
    {
        // The list is rebuilt first because the tree is refreshed from it. The tree then stays
        // locked through describe, so the text shows the state this refresh made.
        CDriveListManager::instance().rebuild(true);
        CDriveTree& tree = CDriveTree::instance();
        tree.lock();
        tree.refresh(true);
        QStringList lines;
        describe(tree.root(), 0, lines);
        tree.unlock();
        return lines;
    }
    // A computer with a disk holding two partitions, each with its OS volume.
    void addLocalDisk()
    {
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
        ASSERT_EQ(add({32, u"Partition 1", {1}, {0}, 1 << 20, 100 << 20}), 2);
        ASSERT_EQ(add({32, u"Partition 2", {1}, {0}, 200 << 20, 100 << 20}), 3);
        ASSERT_EQ(add({17, u"Volume 1", {}, {0}, -1, 100 << 20}), 4);
        ASSERT_EQ(add({17, u"Volume 2", {}, {0}, -1, 100 << 20}), 5);
        // Each list names the drive itself and then its partner. These pairs, 2 with 4 and 3 with
        // 5, are what turn four drives into two nodes.
        putList(2, DI_EQUALS, {2, 4});
        putList(4, DI_EQUALS, {4, 2});
        putList(3, DI_EQUALS, {3, 5});
        putList(5, DI_EQUALS, {5, 3});
    }
};

TEST_F(DriveTreeTest, PartitionsShareANodeWithTheirVolumes)
{
    addLocalDisk();
    // Only partition 3 and volume 5 vary; the pair 2 and 4 is left alone, so its line stays the
    // same in each case.
    struct Case {
        const char* what;
        int partitionFs, volumeFs;
        bool volumeSized;
        const char* secondNode;
    };
    const Case cases[] = {
        {"both with a file system: the volume", 7, 7, true, "      1 3 5*"},
        {"only the partition has one", 7, 0, true, "      1 3* 5"},
        {"the volume has no size", 7, 7, false, "      1 3* 5"},
        {"neither has one: the volume", 0, 0, true, "      1 3 5*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        putDword(3, DI_FS_TYPE, uint32_t(c.partitionFs));
        putDword(5, DI_FS_TYPE, uint32_t(c.volumeFs));
        // The cases run over the same entries, so each one sets everything it depends on. The size
        // deleted in the third case has to be written again for the fourth.
        if (c.volumeSized) {
            const uint64_t size = 100 << 20;
            SetInfoQword(live(5).get(), DI_SIZE, &size);
        } else {
            live(5)->DeleteInfo(DI_SIZE, 0, 0);
        }
        // The nodes of types 2 to 7 appear even when they hold nothing, so they belong in every
        // expected tree.
        const QStringList expected{
            "0", "  1 0*", "    1 1*", "      1 2 4*", c.secondNode, "  2", "  3", "  4", "  5", "  6", "  7",
        };
        EXPECT_EQ(refreshedText(), expected.join(QLatin1Char('\n')).toStdString());
    }
}

TEST_F(DriveTreeTest, GroupsTakeSetsImagesAndSharedObjects)
{
    addLocalDisk();
    ASSERT_EQ(add({33, u"Set", {2, 3}, {0}, -1, 200 << 20}), 6);
    ASSERT_EQ(add({1, u"/images/disk.img", {}, {}, -1, 1 << 20}), 7);
    ASSERT_EQ(add({8, u"Image computer", {}, {}, -1, -1, 3}), 8);
    ASSERT_EQ(add({40, u"User RAID", {2, 3}, {0}, -1, 200 << 20}), 9);
    ASSERT_EQ(add({17, u"Shared volume", {2, 3}, {0}, -1, 1 << 20}), 10);
    ASSERT_EQ(add({17, u"LDM part", {}, {0}, -1, 1 << 20}), 11);
    putDword(9, kGuiFlags, 0x100);
    putDword(11, DI_LDM_OBJ_TYPE, 2);
    // Drives 10 and 11 both name disk 1 here and still end up in groups 6 and 7: the two parents
    // of one and the LDM type of the other count for more than this list.
    putList(11, DI_BOOT_SEC_BIN_VOL, {1});
    putList(10, DI_BOOT_SEC_BIN_VOL, {1});
    const QStringList lines = refreshed();
    // Computers first by rank (local 1, image computer 3), then the groups
    // in type order; the set lies in no partition's node.
    const QStringList expected{
        "0",        "  1 0*", "    1 1*", "      1 2 4*", "      1 3 5*", "  1 8*",    "  2", "    1 9*",  "  3",
        "    1 6*", "  4",    "    1 7*", "  5",          "  6",          "    1 10*", "  7", "    1 11*",
    };
    EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(DriveTreeTest, HiddenAndSelfPlacedDrives)
{
    addLocalDisk();
    // A kind-0 object without size and children, a CD-ROM volume, a
    // self-placed drive naming a target placed later, and one also hidden.
    ASSERT_EQ(add({0, u"Nothing", {}, {0}, -1, 0}), 6);
    ASSERT_EQ(add({17, u"CD", {}, {0}, -1, 1 << 20}), 7);
    // Drive 7 names disk 1 just as drive 8 does, but with this drive type it is missing from the
    // expected tree.
    putDword(7, DI_OS_DRIVE_TYPE, 3);
    putList(7, DI_BOOT_SEC_BIN_VOL, {1});
    ASSERT_EQ(add({17, u"Region", {}, {0}, -1, 1 << 20}), 8);
    putDword(8, kGuiFlags, 0x400);
    // Index 9 is the disk added two steps further down, so the target does not exist yet when it
    // is named. Drive 8 is expected under 9 and not under disk 1 from its boot sector list: the
    // named target wins.
    putDword(8, kCustomPlacementTarget, 9);
    putList(8, DI_BOOT_SEC_BIN_VOL, {1});
    ASSERT_EQ(add({16, u"Later disk", {}, {0}, -1, 1 << 30}), 9);
    ASSERT_EQ(add({17, u"Hidden", {}, {0}, -1, 1 << 20}), 10);
    // The same placement flag as drive 8 plus 0x20. The extra bit keeps drive 10 out of the tree
    // although its target, disk 1, is there.
    putDword(10, kGuiFlags, 0x400 | 0x20);
    putDword(10, kCustomPlacementTarget, 1);
    putList(10, DI_BOOT_SEC_BIN_VOL, {1});
    ASSERT_EQ(add({17, u"No boot sector", {}, {0}, -1, 1 << 20}), 11);
    // Drives 6, 7, 10 and 11 are absent; 8 sits one level below 9.
    const QStringList expected{
        "0",   "  1 0*", "    1 1*", "      1 2 4*", "      1 3 5*", "    1 9*", "      1 8*",
        "  2", "  3",    "  4",      "  5",          "  6",          "  7",
    };
    EXPECT_EQ(refreshedText(), expected.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(refreshedText(), expected.join(QLatin1Char('\n')).toStdString())
        << "a second forced refresh gives the same tree";

    CDriveTree& tree = CDriveTree::instance();
    EXPECT_EQ(tree.findNode(4).items.size(), 2u);
    EXPECT_TRUE(tree.findNode(4).containsDrive(2));
    // A drive without a place and an index out of range both give a node with no items, so a
    // caller can read the result without testing for null.
    EXPECT_TRUE(tree.findNode(10).items.empty());
    EXPECT_TRUE(tree.findNode(-1).items.empty());
}

TEST_F(DriveTreeTest, ADriveNamingItsOwnPlaceKeepsItAfterItsScanTimeIsKept)
{
    // The scan task keeps the time of a drive's scan in its infos; the drive
    // still goes under the drive it names.
    addLocalDisk();
    ASSERT_EQ(add({17, u"Region", {}, {0}, -1, 1 << 20}), 6);
    putDword(6, kGuiFlags, 0x400);
    putDword(6, kCustomPlacementTarget, 1);
    putList(6, DI_BOOT_SEC_BIN_VOL, {1});
    // The value is stored as raw bytes with its size, so the variable's type decides what is kept:
    // eight bytes here.
    const qint64 spent = 73000;
    ASSERT_TRUE(setDriveRawInfo(CDriveHandle(6), kCustomScanElapsed, &spent, sizeof spent));
    CDriveTree& tree = CDriveTree::instance();
    // Called for its effect on the tree; the lines it returns are not needed.
    refreshed();
    EXPECT_TRUE(tree.findNode(1).containsDrive(1));
    ASSERT_EQ(tree.findNode(6).items.size(), 1u) << refreshedText();
    // Looks only at the direct children of disk 1, so the drive must hang right below the disk it
    // names, in whatever position.
    bool underDisk = false;
    for (const auto& child : tree.findNode(1).children) underDisk |= child->containsDrive(6);
    EXPECT_TRUE(underDisk) << refreshedText();
}

TEST_F(DriveTreeTest, SiblingsSortByRankBeforeNames)
{
    // The last number ranks the computers: this one has 1 and "Remote" has 2, so "Remote" follows
    // it.
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    // Ranks: unrecognised volume 10100, found with boot records and files
    // 10400, found without files 10800; names the other way round.
    ASSERT_EQ(add({32, u"A no files", {1}, {0}, 0, 1 << 20}), 2);
    // All three partitions have the same offset and size, so neither can decide their order.
    ASSERT_EQ(add({32, u"B unknown", {1}, {0}, 0, 1 << 20}), 3);
    ASSERT_EQ(add({32, u"C found", {1}, {0}, 0, 1 << 20}), 4);
    // Drive 2 gets no boot records and no files, drive 4 gets some of both, and drive 3 is left
    // unrecognised. The ranks are 10800, 10400 and 10100, so the order is 3, 4, 2, where the names
    // alone would give 2, 3, 4.
    putRecognized(2, 0, 0, 1 << 20);
    putRecognized(4, 1, 3, 1 << 20);
    ASSERT_EQ(add({8, u"Remote", {}, {}, -1, -1, 2}), 5);
    const QStringList expected{"0",   "  1 0*", "    1 1*", "      1 3*", "      1 4*", "      1 2*", "  1 5*",
                               "  2", "  3",    "  4",      "  5",        "  6",        "  7"};
    EXPECT_EQ(refreshedText(), expected.join(QLatin1Char('\n')).toStdString());
}

TEST_F(DriveTreeTest, AnUnchangedListOnlyRereadsSnapshots)
{
    addLocalDisk();
    refreshed();
    CDriveTree& tree = CDriveTree::instance();
    // A drive whose instance changed (as the engine marks a changed object)
    // under a new name: its snapshot is stale and is read again.
    putText(4, DI_NAME, u"Renamed");
    // Counts up from the present id, so the new one is sure to differ from the id the snapshot was
    // read with.
    putDword(4, DI_DRV_INST_UID, uint32_t(CDriveInfo(4).instanceUid()) + 1);
    tree.lock();
    // Unlike refreshed(), this neither rebuilds the drive list nor forces the tree, so only the
    // stale snapshot can bring in the new name.
    tree.rebuild(false);
    // Item 1 is drive 4, since the node lists the partition, drive 2, first.
    EXPECT_EQ(tree.findNode(4).items[1].info.name(), QStringLiteral("Renamed"));
    tree.unlock();
}

}  // namespace
