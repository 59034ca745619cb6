// The device tree view and the equal-object delegate over a small drive tree.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDataStream>
#include <QDragMoveEvent>
#include <QFocusEvent>
#include <QMimeData>

#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/filetree/tests/drive_tree_fixture.h"
#include "gui/widgets/sizeable_header_view.h"

namespace {

// The comma expression runs the call while statics are initialised, before gtest starts a test.
// The constant exists only to give the call a place to run, so nothing reads it.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

constexpr InfoId kGuiFlags = MakeInfoId("CUST", 0x01);

// Writes the indices back to back as big-endian 32-bit values with no count in front: payload({5,
// 1}) is eight bytes, 00 00 00 05 00 00 00 01.
QByteArray payload(std::initializer_list<qint32> drives)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (qint32 drive : drives) stream << drive;
    return bytes;
}

// The view with its drag handler reachable.
class DragView : public CDeviceTreeView {
public:
    using CDeviceTreeView::dragMoveEvent;
};

class DeviceTreeViewTest : public drive_fixture::DriveTreeArrayTest {
protected:
    void SetUp() override
    {
        DriveTreeArrayTest::SetUp();
        // Each add is checked against the index it must get, because the parent and equals lists
        // below name drives by number. An entry inserted in the middle would shift them all.
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk A", {}, {0}, -1, 1 << 30}), 1);
        ASSERT_EQ(add({32, u"Partition", {1}, {0}, 1 << 20, 100 << 20}), 2);
        ASSERT_EQ(add({17, u"Same", {}, {0}, -1, 100 << 20}), 3);
        ASSERT_EQ(add({17, u"Same", {}, {0}, -1, 100 << 20}), 4);
        ASSERT_EQ(add({16, u"Disk B", {}, {0}, -1, 1 << 30}), 5);
        ASSERT_EQ(add({33, u"User set", {1}, {0}, -1, 1 << 20}), 6);
        ASSERT_EQ(add({33, u"System set", {1}, {0}, -1, 1 << 20}), 7);
        // Drives 6 and 7 have the same kind, parent and size; this flag on 6 alone is what the
        // drag test tells them apart by.
        putDword(6, kGuiFlags, 0x100);
        // The order 4, 2, 3 is deliberately not ascending, so a combo filled in index order
        // differs from one filled in list order.
        putList(2, DI_EQUALS, {4, 2, 3});
        putList(3, DI_EQUALS, {4, 2, 3});
        putList(4, DI_EQUALS, {4, 2, 3});
        // Drives 3 and 4 share the name "Same", so only the labels show which of them a row stands
        // for.
        putText(2, DI_VOLUME_LABEL, u"PART");
        putText(3, DI_VOLUME_LABEL, u"THREE");
        putText(4, DI_VOLUME_LABEL, u"FOUR");
        CDriveListManager::instance().rebuild(true);
        CDriveTree& tree = CDriveTree::instance();
        tree.lock();
        tree.refresh(true);
        // The root belongs to the shared tree, so the model takes its rows while the tree is still
        // locked.
        model.resetModel(tree.root(), 0x3);
        tree.unlock();
        view.setModel(&model);
        view.resize(600, 400);
        view.show();
        // Rows under a collapsed parent have no visual rectangle, and dragAccepted needs one to
        // aim at.
        view.expandAll();
    }
    // The row of the node holding the partition and its equal volumes.
    QModelIndex partitionRow()
    {
        // Makes no assumption about which of the three drives the row shows. If none has a row the
        // result is an invalid index, which the callers assert on.
        for (int drive : {2, 3, 4})
            if (model.indexFor(drive).isValid()) return model.indexFor(drive);
        return {};
    }
    void TearDown() override
    {
        // The view lets go of the model before the base class empties the tree the rows were made
        // from.
        view.setModel(nullptr);
        DriveTreeArrayTest::TearDown();
    }
    bool dragAccepted(const QModelIndex& over, const QByteArray& bytes)
    {
        QMimeData mime;
        mime.setData(QStringLiteral("application/drive.index.list"), bytes);
        // Qt delays item layout; forcing it here gives visualRect the final position of the row.
        view.doItemsLayout();
        QDragMoveEvent event(view.visualRect(over).center(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // Starts from a refused event, so a true result can only come from the handler accepting
        // it.
        event.ignore();
        view.dragMoveEvent(&event);
        return event.isAccepted();
    }
    // Declared before the view, so it is destroyed after it.
    CDeviceTreeModel model{nullptr, true, false};
    DragView view;
};

TEST_F(DeviceTreeViewTest, HeaderSharesCollapseAndFocus)
{
    CSizeableHeaderView* header = view.sizeableHeader();
    EXPECT_EQ(header->sectionSizeFor(0, 1000), 440);
    EXPECT_EQ(header->sectionSizeFor(2, 100), 30) << "never below the minimum";
    EXPECT_TRUE(header->stretchLastSection());

    const QModelIndex disk = model.indexFor(1);
    const QModelIndex partition = partitionRow();
    ASSERT_TRUE(partition.isValid());
    view.setCurrentIndex(partition);
    // This has to come before the disk is collapsed, while the partition is still current.
    view.collapse(model.indexFor(5));
    EXPECT_EQ(view.currentIndex(), partition) << "another branch leaves the current row alone";
    view.collapse(disk);
    EXPECT_EQ(view.currentIndex(), disk) << "the collapsed branch holding the current row becomes current";

    // Selects a single cell without moving the current index, so the five cells counted below must
    // come from the focus event.
    view.selectionModel()->select(model.index(disk.row(), 2, disk.parent()), QItemSelectionModel::ClearAndSelect);
    QFocusEvent focus(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(&view, &focus);
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 5) << "all five cells of the current row";
}

TEST_F(DeviceTreeViewTest, DragsAreAcceptedOnlyOverUserSetsThatTakeEveryDrive)
{
    const QModelIndex userSet = model.indexFor(6);
    const QModelIndex systemSet = model.indexFor(7);
    ASSERT_TRUE(userSet.isValid());
    ASSERT_TRUE(systemSet.isValid());
    EXPECT_TRUE(dragAccepted(userSet, payload({5})));
    EXPECT_FALSE(dragAccepted(userSet, payload({5, 1}))) << "the set's own member fails the member test";
    EXPECT_FALSE(dragAccepted(userSet, payload({0}))) << "a computer cannot join";
    EXPECT_FALSE(dragAccepted(systemSet, payload({5}))) << "not made by the user";
}

TEST_F(DeviceTreeViewTest, TheDelegateOffersTheEqualObjectsAndTheLaterOfTwoNamesWins)
{
    CDeviceManagerDelegate delegate(&model);
    const QModelIndex row = partitionRow();
    ASSERT_TRUE(row.isValid());
    EXPECT_TRUE(delegate.isEditable(row));
    EXPECT_FALSE(delegate.isEditable(model.index(row.row(), 1, row.parent()))) << "column 0 only";
    EXPECT_FALSE(delegate.isEditable(model.indexFor(5))) << "fewer than two equals";
    EXPECT_EQ(delegate.editorType(row), 1);
    EXPECT_GE(delegate.sizeHint(QStyleOptionViewItem(), row).height(), 20);

    QComboBox combo;
    delegate.setEditorData(&combo, row);
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Partition")) << "sorted by drive index";
    EXPECT_EQ(combo.itemText(1), QStringLiteral("Same"));
    EXPECT_EQ(combo.itemText(2), QStringLiteral("Same"));
    combo.hidePopup();
    combo.setCurrentIndex(1);
    delegate.setModelData(&combo, &model, row);
    EXPECT_EQ(model.driveIndexAt(row), 4) << "of two equal names the later in the equals list";
    EXPECT_EQ(model.index(row.row(), 1, row.parent()).data().toString(), QStringLiteral("FOUR"));
    // The combo is not filled again: its first text must still lead back to drive 2 after the row
    // has switched to 4.
    combo.setCurrentIndex(0);
    delegate.setModelData(&combo, &model, row);
    EXPECT_EQ(model.driveIndexAt(row), 2);
}

}  // namespace
