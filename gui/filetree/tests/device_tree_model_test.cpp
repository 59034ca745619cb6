// The device tree model over drive trees built from small fake drive arrays.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDataStream>
#include <QFont>
#include <QMimeData>
#include <QSignalSpy>

#include "gui/app/formatter.h"
#include "gui/drives/drive_properties.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/drive_tree.h"
#include "gui/filetree/tests/drive_tree_fixture.h"

namespace {

// Runs during static initialisation, before a test asks for the manager; the comma operator drops
// the call's result and gives the constant its value.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

constexpr InfoId kGuiFlags = MakeInfoId("CUST", 0x01);

// Rows depth-first as "indent text", column 0 with the check state marker.
void describe(const CDeviceTreeModel& model, const QModelIndex& parent, int depth, QStringList& lines)
{
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        QString line = QString(depth * 2, QLatin1Char(' ')) + index.data().toString();
        const QVariant check = index.data(Qt::CheckStateRole);
        // No marker means that the row has no box at all, which differs from [ ], a box that is
        // clear.
        if (check.isValid()) line += check.toInt() == Qt::Checked ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
        lines.append(line);
        describe(model, index, depth + 1, lines);
    }
}

class DeviceTreeModelTest : public drive_fixture::DriveTreeArrayTest {
protected:
    // Computer 0; disk 1 with partitions 2 (volume 4 equal to it) and 3; a
    // found file system 5 and the extra-found pseudo system 6 of disk 1; an
    // image file 7.
    void addDrives()
    {
        // The returned indexes are checked because the parent and equal lists name drives by
        // number. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
        ASSERT_EQ(add({32, u"Partition 1", {1}, {0}, 1 << 20, 100 << 20}), 2);
        ASSERT_EQ(add({32, u"Partition 2", {1}, {0}, 300 << 20, 0}), 3);
        ASSERT_EQ(add({17, u"Volume 1", {}, {0}, -1, 100 << 20}), 4);
        ASSERT_EQ(add({17, u"Found NTFS", {1}, {0}, 5 << 20, 50 << 20}), 5);
        ASSERT_EQ(add({17, u"Extra Found Files", {1}, {0}, -1, 50 << 20}), 6);
        ASSERT_EQ(add({1, u"/images/disk.img", {}, {}, -1, 1 << 20}), 7);
        // Each list starts with the drive itself and the pair is written on both sides, so it is
        // found whichever of the two is placed first.
        putList(2, DI_EQUALS, {2, 4});
        putList(4, DI_EQUALS, {4, 2});
        putRecognized(5, 1, 10, 50 << 20);
        putDword(6, DI_FS_TYPE, 4096);
        // Without a boot sector isShown would drop these two, as volumes with neither equals nor
        // children. Volume 4 needs none, since partition 2 is its equal.
        putList(5, DI_BOOT_SEC_BIN_VOL, {1});
        putList(6, DI_BOOT_SEC_BIN_VOL, {1});
        putDword(1, DI_BUS_TYPE, 3);
    }
    void reset(CDeviceTreeModel& model, int flags)
    {
        // The order follows the data: the manager reads the fake drives, the tree is built from
        // the manager, and the model is filled from the tree. The lock spans refresh and
        // resetModel so that the nodes cannot change between the two.
        CDriveListManager::instance().rebuild(true);
        CDriveTree& tree = CDriveTree::instance();
        tree.lock();
        tree.refresh(true);
        model.resetModel(tree.root(), flags);
        tree.unlock();
    }
    std::string rows(const CDeviceTreeModel& model)
    {
        QStringList lines;
        describe(model, QModelIndex(), 0, lines);
        return lines.join(QLatin1Char('\n')).toStdString();
    }
};

TEST_F(DeviceTreeModelTest, TheFiltersOfBothPages)
{
    addDrives();
    CDeviceTreeModel model(nullptr, true, true);
    // The tester listens to the model's signals and stops the run at the first broken rule, so
    // each reset below is checked along with its rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    struct Case {
        int flags;
        const char* rows;
    };
    // Read together, the cases separate the bits: 0x1 takes away Extra Found Files, 0x2 on top of
    // it Found NTFS, and 0x4 the rows below the disk. Partition 2 has no box because its size is
    // 0. The computer stands before the group because the tree sorts plain drives first.
    const Case cases[] = {
        {0x3, "Local Computer\n  Disk [ ]\n    Volume 1 [ ]\n    Partition 2\nImage Files\n  /images/disk.img [ ]"},
        {0x0,
         "Local Computer\n  Disk [ ]\n    Volume 1 [ ]\n    Partition 2\n    Found NTFS [ ]\n    Extra Found Files\n"
         "Image Files\n  /images/disk.img [ ]"},
        {0x4 | 0x3, "Local Computer\n  Disk [ ]\nImage Files\n  /images/disk.img [ ]"},
        {0x1,
         "Local Computer\n  Disk [ ]\n    Volume 1 [ ]\n    Partition 2\n    Found NTFS [ ]\n"
         "Image Files\n  /images/disk.img [ ]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        reset(model, c.flags);
        EXPECT_EQ(rows(model), c.rows);
    }
    // The found-partitions page: the scanned disk's node is the invisible
    // root and only its recognised children are rows.
    CDriveTree& tree = CDriveTree::instance();
    tree.lock();
    // Volume 1, Partition 2 and Extra Found Files are left out, as addDrives calls putRecognized
    // for drive 5 only.
    model.resetModel(tree.findNode(1), 0x20);
    tree.unlock();
    EXPECT_EQ(rows(model), "Found NTFS [ ]");
}

TEST_F(DeviceTreeModelTest, ColumnTextsAndDiskLocations)
{
    addDrives();
    CDeviceTreeModel model(nullptr, true, true);
    reset(model, 0x3);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Device/Disk"));
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Size"));
    EXPECT_FALSE(model.headerData(5, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // Row 0 is the computer. The image file is the only drive here that goes to a group, and empty
    // groups get no row, so Image Files is row 1.
    const QModelIndex group = model.index(1, 0);
    EXPECT_EQ(group.data().toString(), QStringLiteral("Image Files"));
    EXPECT_TRUE(model.isGroupAt(group));
    EXPECT_EQ(model.driveIndexAt(group), -1);

    const QModelIndex disk = model.indexFor(1);
    ASSERT_TRUE(disk.isValid());
    struct Case {
        const char* what;
        uint32_t bus;
        std::vector<uint32_t> scsi, ide;  // one 32-bit word each
        int number;
        const char* text;
    };
    // The first address is 0x00030C0C, with 12 in each of the two low bytes and 3 in the third,
    // and reads 12:3. An IDE word is split in halves, the low one first: 0x00040002 reads 2:4, and
    // 0x00010000, with 0 and 1, is the primary slave. The bus value gives the name: 1 is ATA, 3 is
    // SCSI, and 4 falls back to Local.
    const Case cases[] = {
        {"SCSI address, bus 1, channel 12", 1, {0x00030C00 | 12}, {}, -1, "ATA (12:3)"},
        {"IDE primary slave", 1, {}, {0x00010000}, -1, "ATA (Primary Slave)"},
        {"IDE on a SCSI bus", 3, {}, {0x00040002}, -1, "SCSI (2:4)"},
        {"neither address, numbered", 3, {}, {}, 2, "#2 SCSI"},
        {"unknown bus", 4, {}, {}, -1, "Local"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The infos are removed first; otherwise the IDE case would still carry the SCSI address
        // of the case before it. The model is not reset between cases, so column 2 has to follow
        // the live drive.
        live(1)->DeleteInfo(DI_SCSI_ADDR, 0, 0);
        live(1)->DeleteInfo(DI_IDE_ADDR, 0, 0);
        live(1)->DeleteInfo(DI_PHYS_NUM_SYS, 0, 0);
        putDword(1, DI_BUS_TYPE, c.bus);
        if (!c.scsi.empty()) putDword(1, DI_SCSI_ADDR, c.scsi[0]);
        if (!c.ide.empty()) putDword(1, DI_IDE_ADDR, c.ide[0]);
        if (c.number >= 0) putDword(1, DI_PHYS_NUM_SYS, uint32_t(c.number));
        EXPECT_EQ(model.index(disk.row(), 2, disk.parent()).data().toString().toStdString(), c.text);
    }
    const QModelIndex partition = model.indexFor(4);
    ASSERT_TRUE(partition.isValid()) << "the partition's node shows its volume";
    EXPECT_EQ(model.driveIndexAt(partition), 4) << "the volume stands for the node";
    EXPECT_EQ(model.index(partition.row(), 3, partition.parent()).data().toString(), formatSizeMode(1 << 20, 512, 0))
        << "a volume without offset shows its equal partition's";
    EXPECT_EQ(model.index(partition.row(), 4, partition.parent()).data().toString(), formatSizeMode(100 << 20, 512, 0));
    EXPECT_TRUE(model.index(0, 4).data().toString().isEmpty()) << "computers have no size";
}

TEST_F(DeviceTreeModelTest, CheckBoxesFollowSizeAndForceCheck)
{
    addDrives();
    CDeviceTreeModel model(nullptr, true, true);
    reset(model, 0x3);
    QSignalSpy selected(&model, &CDeviceTreeModel::driveSelectChanged);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QModelIndex computer = model.index(0, 0);
    const QModelIndex disk = model.indexFor(1);
    const QModelIndex empty = model.indexFor(3);
    EXPECT_EQ(model.flags(disk),
              Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(empty) & Qt::ItemIsUserCheckable) << "size 0";
    EXPECT_FALSE(model.flags(computer) & Qt::ItemIsUserCheckable);

    EXPECT_FALSE(model.setData(computer, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(selected.count(), 0) << "computers are left alone";
    model.setData(disk, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(model.checkedDrive(), 1);
    model.setData(disk, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(model.checkedDrive(), -1) << "without force check a box can be cleared";
    model.setForceCheck(true);
    model.setData(disk, Qt::Checked, Qt::CheckStateRole);
    changed.clear();
    model.setData(disk, Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(model.checkedDrive(), 1);
    // Four signals: check, uncheck, check again, and the refused uncheck, which reports drive 1 as
    // still checked.
    ASSERT_EQ(selected.count(), 4);
    EXPECT_EQ(selected.last().at(0).toUInt(), 1u);
    EXPECT_TRUE(selected.last().at(1).toBool());
    model.setData(empty, Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(model.checkedDrive(), 3) << "the check moves even onto a row without a box";
    // The old and the new row repainted, columns 0 to 4.
    ASSERT_GE(changed.count(), 2);
    const QModelIndex last = changed.last().at(1).value<QModelIndex>();
    EXPECT_EQ(last.column(), 4);
    // The reset builds every node again, so the check has to be kept by drive index and not by
    // node.
    model.setCheckedDrive(7);
    reset(model, 0x3);
    EXPECT_EQ(model.checkedDrive(), 7) << "a rebuild keeps the checked drive";
}

TEST_F(DeviceTreeModelTest, SortingKeepsRanksAndMovesPersistentIndexes)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1 << 30}), 1);
    // Unrecognised partitions (rank 10100) and one found one (10400).
    ASSERT_EQ(add({32, u"B", {1}, {0}, 3 << 20, 1 << 20}), 2);
    ASSERT_EQ(add({32, u"C", {1}, {0}, 1 << 20, 3 << 20}), 3);
    ASSERT_EQ(add({32, u"A", {1}, {0}, 2 << 20, 2 << 20}), 4);
    ASSERT_EQ(add({32, u"Z found", {1}, {0}, 9 << 20, 9 << 20}), 5);
    putRecognized(5, 1, 1, 9 << 20);
    // Names, labels, offsets and sizes are chosen so that columns 0, 1, 3 and 4 each give another
    // ascending order: ABC, CBA, CAB and BAC. A sort by the wrong column therefore fails.
    putText(2, DI_VOLUME_LABEL, u"y");
    putText(3, DI_VOLUME_LABEL, u"x");
    putText(4, DI_VOLUME_LABEL, u"z");
    CDeviceTreeModel model(nullptr, true, true);
    reset(model, 0);
    const QModelIndex disk = model.indexFor(1);
    auto names = [&] {
        QString text;
        for (int row = 0; row < model.rowCount(disk); ++row) text += model.index(row, 0, disk).data().toString();
        return text.toStdString();
    };
    struct Case {
        int column;
        Qt::SortOrder order;
        const char* names;
    };
    // Z found stays last in both directions because rank is compared before the column; only
    // drives of equal rank change places. Column 3 sorts by offset, with C at 1 << 20, A at 2 <<
    // 20 and B at 3 << 20, so ascending gives CAB and descending BAC.
    const Case cases[] = {
        {0, Qt::AscendingOrder, "ABCZ found"}, {0, Qt::DescendingOrder, "CBAZ found"},
        {1, Qt::AscendingOrder, "CBAZ found"}, {1, Qt::DescendingOrder, "ABCZ found"},
        {3, Qt::AscendingOrder, "CABZ found"}, {3, Qt::DescendingOrder, "BACZ found"},
        {4, Qt::AscendingOrder, "BACZ found"}, {4, Qt::DescendingOrder, "CABZ found"},
    };
    for (const Case& c : cases) {
        // The trace number joins column and order: 31 is column 3 descending.
        SCOPED_TRACE(c.column * 10 + int(c.order));
        // Taken before the sort, so the model has to move it with its row: B goes from row 1 to
        // row 2 in the fifth case and to row 0 in the sixth.
        const QPersistentModelIndex b = model.indexFor(2);
        // sortCurrentChildren takes no parent, so the disk must be made the current node first.
        model.setCurrentNode(disk);
        model.sortCurrentChildren(c.column, c.order);
        EXPECT_EQ(names(), c.names);
        EXPECT_EQ(QModelIndex(b).data().toString(), QStringLiteral("B")) << "persistent index moved";
    }
    // The current node's row is bold; others that are not found ones are not.
    EXPECT_TRUE(disk.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(model.indexFor(2).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(model.indexFor(5).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(model.indexFor(5).data(Qt::ForegroundRole).value<QBrush>().color(), QColor(0, 128, 0));
}

TEST_F(DeviceTreeModelTest, DragPayloadAndDropsOntoUserSets)
{
    addDrives();
    ASSERT_EQ(add({33, u"System set", {2}, {0}, -1, 1 << 20}), 8);
    ASSERT_EQ(add({33, u"User set", {2}, {0}, -1, 1 << 20}), 9);
    // The user-created bit has to be written before the reset, because groupFor reads it while the
    // tree is built.
    putDword(9, kGuiFlags, 0x100);
    CDeviceTreeModel model(nullptr, true, true);
    reset(model, 0x3);
    const QModelIndex disk = model.indexFor(1);
    QModelIndexList cells;
    for (int column = 0; column < 5; ++column) cells.append(model.index(disk.row(), column, disk.parent()));
    std::unique_ptr<QMimeData> mime(model.mimeData(cells));
    const QByteArray payload = mime->data(QStringLiteral("application/drive.index.list"));
    // The explicit length is needed because the bytes contain zeros, at which a plain C string
    // would end.
    EXPECT_EQ(payload, QByteArray("\0\0\0\1", 4)) << "one row of five cells gives one big-endian index";

    const QModelIndex systemSet = model.indexFor(8);
    const QModelIndex userSet = model.indexFor(9);
    ASSERT_TRUE(systemSet.isValid());
    ASSERT_TRUE(userSet.isValid());
    EXPECT_FALSE(model.flags(systemSet) & Qt::ItemIsDropEnabled);
    EXPECT_TRUE(model.flags(userSet) & Qt::ItemIsDropEnabled);
    QSignalSpy added(&model, &CDeviceTreeModel::parentAdded);
    // Each refused drop breaks one condition: a set without the user-created bit, an action other
    // than copy, and no target row.
    EXPECT_FALSE(model.dropMimeData(mime.get(), Qt::CopyAction, -1, -1, systemSet));
    EXPECT_FALSE(model.dropMimeData(mime.get(), Qt::MoveAction, -1, -1, userSet));
    EXPECT_FALSE(model.dropMimeData(mime.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_EQ(added.count(), 0);
    mime->setData(QStringLiteral("application/drive.index.list"), QByteArray("\0\0\0\3", 4));
    EXPECT_TRUE(model.dropMimeData(mime.get(), Qt::CopyAction, -1, -1, userSet));
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.first().at(0).toUInt(), 9u);
    EXPECT_EQ(added.first().at(1).toUInt(), 3u);
    // The drop changes the relation itself: set 9 began with parent 2, and the new member is added
    // behind it.
    QList<int> parents;
    ASSERT_TRUE(driveParents(9, parents));
    EXPECT_EQ(parents, (QList<int>{2, 3}));
}

TEST_F(DeviceTreeModelTest, TheChosenEqualObjectIsStoredAndUsedAtTheNextReset)
{
    addDrives();
    // Different labels let column 1 tell which of the two equals stands for the row.
    putText(2, DI_VOLUME_LABEL, u"PARTLABEL");
    putText(4, DI_VOLUME_LABEL, u"VOLLABEL");
    CDeviceTreeModel model(nullptr, true, false);
    reset(model, 0x3);
    QModelIndex row = model.indexFor(4);
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(model.flags(row) & Qt::ItemIsEditable) << "editing on";
    EXPECT_EQ(model.index(row.row(), 1, row.parent()).data().toString(), QStringLiteral("VOLLABEL"));
    model.selectEqualDrive(row, 2);
    EXPECT_EQ(model.index(row.row(), 1, row.parent()).data().toString(), QStringLiteral("PARTLABEL"));
    DriveViewState state;
    // One choice writes both states: selectedEqual is 1 on the chosen drive and 0 on its equal.
    ASSERT_TRUE(driveViewState(CDriveHandle(2), state));
    EXPECT_EQ(state.selectedEqual(), 1);
    ASSERT_TRUE(driveViewState(CDriveHandle(4), state));
    EXPECT_EQ(state.selectedEqual(), 0);
    EXPECT_TRUE(state.flags() & DriveViewState::kGroupSelectedEqual);
    // The rebuilt tree picks volume 4 again, since chooseCurrent prefers a volume when neither
    // equal has a file system; the stored choice has to win over that.
    reset(model, 0x3);
    row = model.indexFor(2);
    ASSERT_TRUE(row.isValid()) << "the next reset shows the chosen object";
    EXPECT_FALSE(model.indexFor(4).isValid());
}

}  // namespace
