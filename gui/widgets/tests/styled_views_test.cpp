/*
 * Drives a table view, a tree view drawn like a table and a store for an item's position through a
 * small QStandardItemModel. Mouse and leave events are sent straight to the widgets, and the
 * outcome is read from tooltips, signals, the selection and, for grid lines, the painted pixels.
 * The position tests save the current item as numbers, turn them into bytes and back, and restore
 * the item in the view.
 */
#include "gui/widgets/styled_views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QToolTip>

#include "gui/testing/grab.h"

namespace {

// Sets every cell to a text naming its row and column, such as "r0c1". The model takes ownership
// of the items, so callers free nothing.
void fill(QStandardItemModel& model, int rows, int columns)
{
    model.setRowCount(rows);
    model.setColumnCount(columns);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            model.setItem(r, c, new QStandardItem(QStringLiteral("r%1c%2").arg(r).arg(c)));
}

// Delivers a move without touching the real pointer. Item views get their mouse input through the
// viewport, so the point is in viewport coordinates, the same as visualRect() returns. sendEvent
// handles the event before it returns, which lets the caller check the result at once.
void moveMouse(QAbstractItemView& view, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
}

TEST(StyledTableView, TooltipOnlyForCutText)
{
    QStandardItemModel model;
    fill(model, 2, 2);
    model.item(0, 0)->setText("a text much too long for the narrow column it sits in");
    CStyledTableView view;
    view.setModel(&model);
    view.setColumnWidth(0, 60);
    view.setColumnWidth(1, 120);
    view.resize(300, 200);
    view.show();
    // The tooltip is shared by the whole application, so it is dismissed before the first check.
    QToolTip::hideText();
    moveMouse(view, view.visualRect(model.index(0, 1)).center());  // "r0c1" fits
    EXPECT_FALSE(QToolTip::isVisible());
    // The long text can't fit in 60 pixels, so this cell must offer its full text.
    moveMouse(view, view.visualRect(model.index(0, 0)).center());
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), model.item(0, 0)->text());
    QToolTip::hideText();
    EXPECT_EQ(view.hoveredIndex(), model.index(0, 0));
    // Empty space below the rows keeps the last hovered cell; leaving clears.
    moveMouse(view, QPoint(10, 190));
    EXPECT_EQ(view.hoveredIndex(), model.index(0, 0));
    QEvent leave(QEvent::Leave);
    // The leave event goes to the view itself, not to the viewport like the moves.
    QApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.hoveredIndex().isValid());
    view.selectRow(1);
    qm_testing::grabWidget(&view, QStringLiteral("CStyledTableView"));
}

TEST(TableTreeView, RightPressesIgnoredAndCurrentOnRelease)
{
    QStandardItemModel model;
    fill(model, 3, 2);
    // The child gives the expand() further down something to open. Row 0 stays collapsed until
    // then, so row 1 is directly below it when it is clicked.
    model.item(0, 0)->appendRow(new QStandardItem("child"));
    CTableTreeView view(nullptr, true);
    view.setModel(&model);
    view.resize(300, 200);
    view.show();
    QSignalSpy mouse(&view, &CTableTreeView::currentMouseChanged);
    QSignalSpy current(&view, &CTableTreeView::currentChangedSignal);
    const QPoint row1 = view.visualRect(model.index(1, 0)).center();
    // Checked between press and release, so that a right press is shown to change neither the
    // current item nor the selection.
    QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, row1);
    EXPECT_FALSE(view.currentIndex().isValid());
    EXPECT_FALSE(view.selectionModel()->isSelected(model.index(1, 0)));
    QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::NoModifier, row1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    EXPECT_EQ(view.currentIndex(), model.index(1, 0));
    // last() needs at least one entry, so an empty spy must end the test here. The last emission
    // is compared because the number of emissions is left open.
    ASSERT_FALSE(mouse.isEmpty());
    EXPECT_EQ(mouse.last().at(0).value<QModelIndex>(), model.index(1, 0));
    ASSERT_FALSE(current.isEmpty());
    EXPECT_EQ(current.last().at(0).value<QModelIndex>(), model.index(1, 0));
    // The tree's own signal still reaches code that connects it.
    QSignalSpy treeExpanded(&view, &QTreeView::expanded);
    view.expand(model.index(0, 0));
    EXPECT_EQ(treeExpanded.count(), 1);
    qm_testing::grabWidget(&view, QStringLiteral("CTableTreeView"));
}

// Whether the pixel on a cell's right edge, half way down, has the grid
// colour.
bool verticalLineAt(CTableTreeView& view, const QModelIndex& cell)
{
    // Paints the viewport into an image and samples one pixel. The right edge of the cell is the
    // last column inside its rectangle, and half height keeps clear of a horizontal line at the
    // bottom. The expected colour comes from the style, so no theme colour is written down here.
    const QImage image = view.viewport()->grab().toImage();
    const QRect r = view.visualRect(cell);
    QStyleOptionViewItem option;
    const QColor grid(static_cast<QRgb>(view.style()->styleHint(QStyle::SH_Table_GridLineColor, &option, &view)));
    return image.pixelColor(r.right(), r.center().y()).rgb() == grid.rgb();
}

TEST(TableTreeView, GridLines)
{
    QStandardItemModel model;
    fill(model, 3, 2);
    CTableTreeView grid(nullptr, true);
    grid.setModel(&model);
    // Selecting by rows matters here: it is the condition under which a selected row loses its
    // vertical lines.
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.resize(300, 200);
    grid.show();
    EXPECT_TRUE(verticalLineAt(grid, model.index(0, 0)));
    EXPECT_TRUE(verticalLineAt(grid, model.index(2, 0)));
    grid.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(verticalLineAt(grid, model.index(2, 0)));  // a selected row of a row view has none
    EXPECT_TRUE(verticalLineAt(grid, model.index(0, 0)));

    // The same model without the grid flag serves as the counter check: the sampled pixel differs
    // from the grid colour when no line is drawn.
    CTableTreeView plain(nullptr, false);
    plain.setModel(&model);
    plain.resize(300, 200);
    plain.show();
    EXPECT_FALSE(verticalLineAt(plain, model.index(0, 0)));
}

TEST(ItemViewPosition, BytesSaveAndRestore)
{
    QStandardItemModel model;
    fill(model, 6, 3);
    // The nested row needs all three columns, because the restore below is checked for selecting
    // the siblings on both sides of the item.
    model.item(5, 0)->appendRow({new QStandardItem("a"), new QStandardItem("b"), new QStandardItem("c")});
    QTreeView view;
    view.setModel(&model);
    CItemViewPosition position;
    EXPECT_FALSE(position.restore(&view));  // nothing remembered
    view.setCurrentIndex(model.index(5, 2));
    ASSERT_TRUE(position.save(&view));
    // A level is stored as column, then row, so row 5 and column 2 become {2, 5}.
    EXPECT_EQ(position.pairs(), QVector<quint16>({2, 5}));
    char bytes[8] = {};
    // Eight bytes are needed: a four byte count of values, here 2, then two bytes for each value,
    // high byte first. One byte less must be refused.
    EXPECT_FALSE(position.toBytes(bytes, 7));
    ASSERT_TRUE(position.toBytes(bytes, 8));
    EXPECT_EQ(QByteArray(bytes, 8), QByteArray::fromHex("0000000200020005"));

    CItemViewPosition read;
    EXPECT_TRUE(read.fromBytes(bytes, 8));
    EXPECT_EQ(read.pairs(), position.pairs());
    EXPECT_FALSE(read.fromBytes(bytes, 7));  // the last value cut short
    // Three bytes can't even hold the count.
    EXPECT_FALSE(read.fromBytes(bytes, 3));
    EXPECT_FALSE(read.fromBytes(QByteArray::fromHex("7fffffff0001").constData(), 6));  // count beyond the bytes
    // The failed reads above must leave the earlier position as it was.
    EXPECT_EQ(read.pairs(), position.pairs());

    // A nested item restores with its whole row selected.
    view.setCurrentIndex(model.index(0, 1, model.index(5, 0)));
    ASSERT_TRUE(position.save(&view));
    // Levels run from the root down: column 0, row 5 for the parent, then column 1, row 0 for the
    // child.
    EXPECT_EQ(position.pairs(), QVector<quint16>({0, 5, 1, 0}));
    // Moves the current item away first; otherwise the restore could do nothing and still pass.
    view.setCurrentIndex(model.index(1, 1));
    ASSERT_TRUE(position.restore(&view));
    const QModelIndex child = model.index(0, 1, model.index(5, 0));
    EXPECT_EQ(view.currentIndex(), child);
    EXPECT_TRUE(view.selectionModel()->isSelected(child.sibling(0, 0)));
    EXPECT_TRUE(view.selectionModel()->isSelected(child.sibling(0, 2)));
    EXPECT_TRUE(position.clear());
    EXPECT_TRUE(position.pairs().isEmpty());
}

}  // namespace
