// The fixed menu and the drop-down tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>

#include "gui/testing/grab.h"
#include "gui/testing/test_display.h"
#include "gui/widgets/drop_down_tree.h"
#include "gui/widgets/fixed_menu.h"

namespace {

// One tree row in the form the tests compare. Depth counts from 0 at a top-level row, so a folder
// directly below a location has depth 1.
struct Row {
    QString text;
    QString path;
    int depth;
};

// The rows of the tree from top to bottom with the path each stands for.
QList<Row> rows(CDropDownTree& box)
{
    QList<Row> result;
    // A std::function captured by reference lets the lambda call itself. An item is appended
    // before its children, so the list has the same order as the fully open tree.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        result.append({item->text(0), box.itemPath(item), depth});
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < box.treeView()->topLevelItemCount(); ++i) walk(box.treeView()->topLevelItem(i), 0);
    return result;
}

void expectRows(CDropDownTree& box, const QList<Row>& expected)
{
    const QList<Row> got = rows(box);
    // The sizes must match before the loop, which indexes both lists by the length of one. A
    // failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].path, expected[i].path) << i;
        EXPECT_EQ(got[i].depth, expected[i].depth) << i;
    }
}

void choose(CDropDownTree& box, QTreeWidgetItem* item)
{
    // Stands in for a pick in the popup without showing it. The current item is set before the
    // signal because indexOfTopLevelItem() gives -1 for a folder below a location, so the emitted
    // index alone cannot tell which folder was picked.
    box.treeView()->setCurrentItem(item);
    emit box.activated(box.treeView()->indexOfTopLevelItem(item));
}

TEST(DropDownTree, ChainBelowTheLocationOfTheCurrentPath)
{
    const QIcon driveIcon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    CDropDownTree box;
    box.addLocation({"X:\\", "Disk X", driveIcon});
    box.addLocation({"Y:\\", "Disk Y", driveIcon});
    box.setCurrentPath("X:\\A\\B");
    // Row 0 sums up the current path with its last component and stands for no path itself. The
    // chain hangs below Disk X alone, as Disk Y does not hold the path.
    expectRows(box,
               {{"B", "", 0}, {"Disk X", "X:\\", 0}, {"A", "X:\\A", 1}, {"B", "X:\\A\\B", 2}, {"Disk Y", "Y:\\", 0}});
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(box.currentText(), "B");
    EXPECT_TRUE(box.treeView()->isHeaderHidden());
    EXPECT_FALSE(box.treeView()->itemsExpandable());

    // Mixed separators give the same chain.
    box.setCurrentPath("X:\\A/B");
    expectRows(box,
               {{"B", "", 0}, {"Disk X", "X:\\", 0}, {"A", "X:\\A", 1}, {"B", "X:\\A\\B", 2}, {"Disk Y", "Y:\\", 0}});
    // A location itself: its text and icon sum up, no folders.
    box.setCurrentPath("Y:\\");
    expectRows(box, {{"Disk Y", "", 0}, {"Disk X", "X:\\", 0}, {"Disk Y", "Y:\\", 0}});
    EXPECT_FALSE(box.treeView()->topLevelItem(0)->icon(0).isNull());
    // Under no location the summary stays empty.
    box.setCurrentPath("Z:\\Q");
    EXPECT_EQ(box.treeView()->topLevelItem(0)->text(0), "");
    EXPECT_TRUE(box.treeView()->topLevelItem(0)->icon(0).isNull());

    // The spy starts after the earlier path changes. The count of 0 below therefore shows that
    // neither setCurrentPath() nor a pick of the summary row reports a selection.
    QSignalSpy selected(&box, &CDropDownTree::onSelectPath);
    box.setCurrentPath("X:\\A\\B");
    choose(box, box.treeView()->topLevelItem(0));  // the summary row
    EXPECT_EQ(selected.count(), 0);
    choose(box, box.treeView()->topLevelItem(1)->child(0));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "X:\\A");
    EXPECT_EQ(box.currentPath(), "X:\\A");
    // The pick of A has made X:\A the current path, but the top-level order is still summary, Disk
    // X, Disk Y, so index 2 is Disk Y.
    choose(box, box.treeView()->topLevelItem(2));
    EXPECT_EQ(selected.at(1).at(0).toString(), "Y:\\");

    box.clear();
    EXPECT_EQ(box.treeView()->topLevelItemCount(), 0);
    // clear() empties the tree, summary row included, yet the path of the last pick survives it.
    EXPECT_EQ(box.currentPath(), "Y:\\");
}

TEST(DropDownTree, PosixPathsKeepTheirSlashes)
{
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DirHomeIcon);
    CDropDownTree box;
    box.addLocation({"/", "File system", icon});
    box.addLocation({"/home/ann", "Home", icon});
    // Each chain starts at its own location: "/" gives home, ann, docs and 2024 at depths 1 to 4,
    // while "/home/ann" gives docs and 2024 at depths 1 and 2. One path can thus stand on two
    // rows.
    box.setCurrentPath("/home/ann/docs/2024");
    // Both hold the path; the last one decides the summary.
    expectRows(box, {{"2024", "", 0},
                     {"File system", "/", 0},
                     {"home", "/home", 1},
                     {"ann", "/home/ann", 2},
                     {"docs", "/home/ann/docs", 3},
                     {"2024", "/home/ann/docs/2024", 4},
                     {"Home", "/home/ann", 0},
                     {"docs", "/home/ann/docs", 1},
                     {"2024", "/home/ann/docs/2024", 2}});
}

TEST(FixedMenuXvfb, TicksStayOpenAndCloseHides)
{
    QM_REQUIRE_X_SERVER();
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CFixedMenu menu("File Types", &window);
    QAction* jpeg = menu.addAction("JPEG");
    jpeg->setCheckable(true);
    QAction* png = menu.addAction("PNG");
    png->setCheckable(true);
    // PNG starts ticked so that its click tests the way back, from checked to unchecked.
    png->setChecked(true);
    QAction* plain = menu.addAction("Plain");
    // Two spies on one action tell a changed tick from a triggered action: a click in this menu
    // must do the first without the second.
    QSignalSpy toggled(jpeg, &QAction::toggled);
    QSignalSpy triggered(jpeg, &QAction::triggered);
    QSignalSpy plainTriggered(plain, &QAction::triggered);

    menu.popup(window.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    ASSERT_NE(menu.closeAction(), nullptr);
    EXPECT_EQ(menu.actions().last(), menu.closeAction());
    EXPECT_TRUE(menu.actions().at(menu.actions().size() - 2)->isSeparator());
    EXPECT_EQ(menu.closeAction()->text(), "Close");

    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(jpeg).center());
    EXPECT_TRUE(jpeg->isChecked());
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(triggered.count(), 0);
    EXPECT_TRUE(menu.isVisible());
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(png).center());
    EXPECT_FALSE(png->isChecked());
    // An entry that cannot be ticked has no state to change, so a click on it must do nothing: no
    // trigger, and the menu stays open.
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(plain).center());
    EXPECT_EQ(plainTriggered.count(), 0);
    EXPECT_TRUE(menu.isVisible());
    qm_testing::grabWidget(&menu, QStringLiteral("CFixedMenu"));
    QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(menu.closeAction()).center());
    // Polls instead of checking once, so the test also passes if the menu hides only after control
    // is back in the event loop.
    QTRY_VERIFY(!menu.isVisible());

    // A second showing adds no second "Close".
    const qsizetype count = menu.actions().size();
    // The count was taken after the first showing, so it already includes the separator and
    // "Close". An equal size afterwards means that neither was added again.
    menu.popup(window.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_EQ(menu.actions().size(), count);
    menu.hide();
}

TEST(DropDownTreeXvfb, PopupShowsTheTree)
{
    QM_REQUIRE_X_SERVER();
    const QIcon driveIcon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    QWidget window;
    // The window owns the box and deletes it, so the test needs no delete of its own.
    auto* box = new CDropDownTree(&window);
    box->addLocation({"X:\\", "Disk X", driveIcon});
    box->addLocation({"Y:\\", "Disk Y", driveIcon});
    box->setCurrentPath("X:\\A\\B");
    box->setGeometry(10, 10, 240, 28);
    window.resize(300, 260);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy selected(box, &CDropDownTree::onSelectPath);
    box->showPopup();
    // The click needs the window that holds the tree, not the test's own window, so that is the
    // one to wait for.
    QWidget* popup = box->treeView()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    qm_testing::grabWidget(popup, QStringLiteral("CDropDownTree"));
    // A real click on the folder A picks its path.
    QTreeWidgetItem* folder = box->treeView()->topLevelItem(1)->child(0);
    // visualItemRect() answers in viewport coordinates, which is why the click goes to the
    // viewport and not to the tree view. It is read after the popup is exposed, when the rows have
    // been laid out.
    const QRect rect = box->treeView()->visualItemRect(folder);
    QTest::mouseClick(box->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTRY_COMPARE(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "X:\\A");
}

}  // namespace
