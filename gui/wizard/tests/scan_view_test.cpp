/*
 * Drives the scan view and the cell information dialog over a real scanned disk image, checking
 * what they show against the drive's scan groups. The view gets its drive through setDrive, fills
 * the legend and regions at once, and gets its tool tips later from the map's model, so the test
 * has to run events until the first tip appears. Menus, selection and double clicks are addressed
 * by pixel positions in the grid. The information dialog is kept from opening by a recording
 * function, and is tested separately by building it for chosen byte ranges.
 */
#include "gui/wizard/scan_view.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTimer>

#include <map>
#include <vector>

#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/styled_views.h"
#include "gui/widgets/title_widgets.h"
#include "gui/wizard/scan_info_dialog.h"
#include "gui/wizard/scan_progress_model.h"

namespace {

using scanview2::CScanLegendItem;
using scanview2::CScanView;

// The starting values cannot come from a real call, so a field that was not recorded is noticed.
// The drive starts at -2 because -1 is already in use for no drive.
struct InfoCall {
    int drive = -2;
    int64_t offset = -1, size = -1;
    bool allowHex = false;
};
// Global because the recorder is installed as a plain function pointer, which cannot carry any
// state. SetUp resets it so that one test does not see the call of another.
InfoCall g_info;

void recordInfo(int drive, int64_t offset, int64_t size, bool allowHex, QWidget*)
{
    g_info = {drive, offset, size, allowHex};
}

void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class ScanViewTest : public engine_disk::ScannedDiskTest {
protected:
    void SetUp() override
    {
        DiskArrayTest::SetUp();
        actionsOwner = std::make_unique<QObject>();
        // The shared actions have to exist before a view is built, since the map's menu contains
        // actScan().
        createMainActions(actionsOwner.get());
        scanview2::CScanProgressWidget::setInfoRunner(&recordInfo);
        g_info = InfoCall();
    }
    void TearDown() override
    {
        scanview2::CScanProgressWidget::setInfoRunner(nullptr);
        // The shared actions are reset while their owner is still alive, and the owner goes
        // afterwards.
        resetMainActionsForTest();
        actionsOwner.reset();
        DiskArrayTest::TearDown();
    }
    std::unique_ptr<QObject> actionsOwner;
};

TEST_F(ScanViewTest, TheViewOfAScannedDriveShowsItsGroupsCellsAndSettings)
{
    QM_REQUIRE_DISK_TOOLS();
    const int drive = ScannedDrive();
    ASSERT_GE(drive, 0);
    setDriveScanUnsaved(CDriveHandle(drive), false);
    const int64_t size = driveTotalSize(CDriveHandle(drive));
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(drive)));
    ASSERT_TRUE(items);

    CScanView view(nullptr);
    view.resize(500, 420);
    // The view is shown before it gets a drive, so the map already has its laid-out size when the
    // grid is computed for it.
    view.show();
    view.setDrive(drive, ScanTarget(), false);
    scanview2::CScanProgressWidget* map = view.map();
    ASSERT_TRUE(map->geometry().isValid());
    EXPECT_TRUE(map->isDetailedView()) << "nothing stored: Detailed View";
    EXPECT_TRUE(map->isLegendShown());

    // The regions come from the scanned-regions group and cover the drive.
    int64_t covered = 0;
    for (const ScanRegion& r : map->regions()) covered += r.length;
    EXPECT_EQ(covered, size);

    // The legend: the two fixed items, then one per named group, with the
    // groups' item counts.
    const QList<CScanLegendItem*>& legendItems = view.legend()->items();
    ASSERT_GE(legendItems.size(), 3);
    EXPECT_EQ(legendItems[0]->text(), QStringLiteral("Unused"));
    EXPECT_EQ(legendItems[1]->text(), QStringLiteral("Unrecognized"));
    EXPECT_EQ(legendItems[0]->countLabel(), nullptr);
    int named = 0;
    for (uint32_t i = 0; i < items->GetGroupCount(); ++i) {
        CScanGroup* group = items->GetGroup(i);
        if (group->GetName() == nullptr || group->GetName()[0] == 0) continue;
        ++named;
        // The entry is looked up by group id and not by position, so the order of the legend after
        // its two fixed items is left open.
        const auto it = std::find_if(legendItems.begin(), legendItems.end(),
                                     [&](CScanLegendItem* item) { return item->groupId() == group->GetId(); });
        ASSERT_NE(it, legendItems.end()) << std::hex << group->GetId();
        EXPECT_EQ((*it)->countLabel()->text(), QString::number(group->GetCount()));
    }
    // With the two fixed items added, equality also rules out extra entries, such as one for a
    // group without a name.
    EXPECT_EQ(legendItems.size(), named + 2);

    // Wait for the map's pass, then the tool tips follow the model.
    QElapsedTimer timer;
    timer.start();
    QString tip;
    int tipCell = -1;
    // Tips stay empty until a pass has filled the model. The inner loop ends at the first cell
    // with a tip, so tipCell names exactly that cell and is used again further down.
    while (tip.isEmpty() && timer.elapsed() < 60000) {
        Spin(50);
        for (int c = 0; c < map->geometry().cellCount() && tip.isEmpty(); ++c) {
            tip = map->toolTipText(c);
            tipCell = c;
        }
    }
    ASSERT_FALSE(tip.isEmpty());
    QList<GroupCount> groups;
    ASSERT_TRUE(map->model()->cellGroups(tipCell, groups));
    const QString firstName = QString::fromUtf16(items->FindGroup(groups.front().groupId)->GetName());
    EXPECT_TRUE(tip.startsWith(QStringLiteral("%1 %2").arg(groups.front().count).arg(firstName))) << tip.toStdString();
    qm_testing::grabWidget(&view, QStringLiteral("CScanView-detailed"));

    // The legend hides when the view is too low and shows again.
    EXPECT_TRUE(view.legend()->isVisible());
    // This height is just the title plus the legend and leaves no pixels for the map, which is the
    // case where the legend has to give way.
    view.resize(500, view.title()->height() + view.legend()->legendHeight(500));
    Spin(20);
    EXPECT_FALSE(view.legend()->isVisible());
    view.resize(500, 420);
    Spin(20);
    EXPECT_TRUE(view.legend()->isVisible());

    // The menu: free slots give the last cell, right of the grid nothing.
    const scanview2::CScanGeometry& g = map->geometry();
    // With 100 cells in 30 columns the last row is 99 / 30 = 3. It holds cells 90 to 99, and its
    // slots from column 10 on are free.
    const int lastRow = (g.cellCount() - 1) / g.columns();
    if (g.cellCount() % g.columns() != 0) {
        // Cells repeat every 11 pixels, and the extra 3 puts the point inside one. The last column
        // of an incomplete last row is a free slot, so the selection falls back to the last real
        // cell.
        auto menu = map->buildMenu(QPoint((g.columns() - 1) * 11 + 3, lastRow * 11 + 3));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(map->selectedCell(), g.cellCount() - 1);
    }
    // Column index columns() would begin at this x, so the point lies right of the grid although
    // its row exists.
    EXPECT_EQ(map->buildMenu(QPoint(g.columns() * 11 + 2, 3)), nullptr);
    auto menu = map->buildMenu(QPoint(3, 3));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().contains(map->legendAction()));
    EXPECT_TRUE(menu->actions().contains(actScan())) << "scan is enabled";

    // The cell information of cell 0.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3), QPointF(3, 3), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QCoreApplication::sendEvent(map, &dbl);
    EXPECT_EQ(g_info.drive, drive);
    EXPECT_EQ(g_info.offset, 0);
    EXPECT_EQ(g_info.size, g.bytesPerCell());
    EXPECT_TRUE(g_info.allowHex) << "no scan runs";

    // The view mode is stored with the drive; the same mode again is no change.
    int changes = 0;
    QObject::connect(&view, &CScanView::viewModeChanged, [&] { ++changes; });
    view.setViewMode(true);
    EXPECT_EQ(changes, 0);
    view.setViewMode(false);
    EXPECT_EQ(changes, 1);
    DriveViewState state;
    ASSERT_TRUE(driveViewState(CDriveHandle(drive), state));
    EXPECT_TRUE(state.flags() & DriveViewState::kGroupScanMap);
    EXPECT_EQ(state.scanMapViewMode(), 0u);
    EXPECT_FALSE(map->isDetailedView());
    // The same cell had a tip in Detailed View, so an empty text here is due to the mode and not
    // to a cell without items.
    EXPECT_TRUE(map->toolTipText(tipCell).isEmpty()) << "no tool tips in Simple View";
    auto simpleMenu = map->buildMenu(QPoint(3, 3));
    ASSERT_NE(simpleMenu, nullptr);
    EXPECT_FALSE(simpleMenu->actions().contains(map->legendAction()));
    view.setViewMode(true);
}

TEST_F(ScanViewTest, TheInformationDialogListsTheRangeQueriesOfACell)
{
    QM_REQUIRE_DISK_TOOLS();
    const int drive = ScannedDrive();
    ASSERT_GE(drive, 0);
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(drive)));
    ASSERT_TRUE(items);
    const int64_t size = driveTotalSize(CDriveHandle(drive));
    // The whole drive as one cell: every item of the named groups.
    CScanInfoDialog all(drive, 0, size, false, nullptr);
    size_t expected = 0;
    for (uint32_t i = 0; i < items->GetGroupCount(); ++i) {
        CScanGroup* group = items->GetGroup(i);
        if (group->GetName() == nullptr || group->GetName()[0] == 0) continue;
        uint32_t count = 0;
        // The range includes its last byte, hence size - 1. No result array is passed, and the sum
        // uses the returned number rather than the count argument.
        expected += group->FindItemsInRange(0, size - 1, nullptr, &count);
    }
    ASSERT_GT(expected, 0u);
    EXPECT_EQ(size_t(all.entries().size()), expected);
    EXPECT_EQ(all.model()->rowCount(), int(expected));
    EXPECT_EQ(all.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Offset (in sectors)"));
    // Entries hold byte offsets while the table shows sectors, so a start of 1024 appears as 2.
    EXPECT_EQ(all.model()->index(0, 1).data().toString(), QString::number(all.entries()[0].start / 512));
    bool typeNamed = false;
    for (const CScanInfoDialog::Entry& e : all.entries())
        if (e.name != QStringLiteral("Specific File Documents") && !e.name.isEmpty()) typeNamed = true;
    EXPECT_TRUE(typeNamed);
    // A row is selected first, so a missing selection cannot be what keeps the button disabled.
    all.table()->selectRow(0);
    EXPECT_FALSE(all.hexButton()->isEnabled()) << "hex viewing is not allowed while a scan runs";
    qm_testing::grabWidget(&all, QStringLiteral("CScanInfoDialog"));

    // A cell past every item: header lines and an empty table.
    CScanInfoDialog none(drive, size - 512, 512, true, nullptr);
    EXPECT_EQ(none.sizeText(), QStringLiteral("Size in sectors: 1"));
    // Without a drive the sector size is taken as one byte, so the byte count appears unchanged.
    CScanInfoDialog cell(-1, 0, 5825423, true, nullptr);
    EXPECT_EQ(cell.sizeText(), QStringLiteral("Size in sectors: 5825423")) << "no drive: sectors of one byte";
    EXPECT_EQ(cell.model()->rowCount(), 0);
    // 5825423 / 512 is 11377 with 399 bytes left over. Both the size and the offset drop the
    // remainder.
    CScanInfoDialog sized(drive, 5825423, 5825423, true, nullptr);
    EXPECT_EQ(sized.sizeText(), QStringLiteral("Size in sectors: 11377"));
    EXPECT_EQ(sized.offsetText(), QStringLiteral("Offset in sectors: 11377"));
}

}  // namespace
