// The file manager tab on a real X server, driven by real clicks over the
// FAT32 tree image: browsing the tree and the list, "Mark All" from the
// list's pop-up menu, "Find All" through the Find/Mark dialog into the find
// results pane (grabbed as CFileManagerTab.png), and the hex viewer opened
// from a row's pop-up menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/filemanager/find_mark_dialog.h"
#include "gui/filemanager/find_view.h"
#include "gui/filemanager/tests/file_manager_tab_fixture.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/hex_view.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/testing/event_wait.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"

namespace {

using file_manager_testing::kTabImages;
using file_manager_testing::TabFixture;
using file_manager_testing::WaitForTasks;

bool WaitUntil(const std::function<bool()>& done, int ms = 60000) { return qm_testing::ProcessEventsUntil(done, ms); }

// Mouse events go through the window system's road: the top-level window
// gets them at the widget's place in it.
QPoint InWindow(QWidget* widget, const QPoint& point) { return widget->mapTo(widget->window(), point); }

void Click(QWidget* widget, const QPoint& at, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(widget->window()->windowHandle(), button, Qt::NoModifier, InWindow(widget, at));
}

void DoubleClick(QWidget* widget, const QPoint& at)
{
    QTest::mouseDClick(widget->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, InWindow(widget, at));
}

// Clicks the entry of the shown pop-up menu whose text is that.
bool ClickMenuEntry(const QString& text)
{
    if (!WaitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; })) return false;
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QTest::qWait(50);
    for (QAction* action : menu->actions()) {
        if (action->text() != text) continue;
        Click(menu, menu->actionGeometry(action).center());
        return true;
    }
    menu->close();
    return false;
}

// A right click asks the view for its context menu.
void RightClick(QAbstractItemView* view, const QPoint& at) { Click(view->viewport(), at, Qt::RightButton); }

class FileManagerTabXvfb : public ::testing::Test {
protected:
    void TearDown() override
    {
        HEXView::closeAllHexViews();
        if (window) {
            // The window owns the tab and the information area now.
            (void)f.tab.release();
            (void)f.info.release();
            window.reset();
        }
        f.close();
    }
    TabFixture f;
    std::unique_ptr<QWidget> window;
};

// A point on a tree row's icon and first letters: the tree's column fits the
// widest name and scrolls sideways, so the middle of a row's rectangle may
// lie past the viewport's right edge.
QPoint NearTheStart(const QRect& row) { return QPoint(row.left() + qMin(row.width() / 2, 24), row.center().y()); }

TEST_F(FileManagerTabXvfb, BrowseMarkAllFindAllAndOpenTheHexViewer)
{
    QM_REQUIRE_X_SERVER();
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel");
    ASSERT_TRUE(f.open(kTabImages[0]));
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    f.tab->setParent(window.get());
    f.info->setParent(window.get());
    layout->addWidget(f.tab.get(), 3);
    layout->addWidget(f.info.get(), 1);
    window->resize(1000, 700);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    CFileManagerTab& tab = *f.tab;

    // Browse: a click on "Projects" in the tree lists it; a double click on
    // the "Quill" row opens that folder in the tree.
    const QModelIndex projects = f.treeFolder(QStringLiteral("Projects"));
    ASSERT_TRUE(projects.isValid());
    tab.treeView()->scrollTo(projects);
    Click(tab.treeView()->viewport(), NearTheStart(tab.treeView()->visualRect(projects)));
    ASSERT_TRUE(WaitUntil([&] { return tab.treeView()->currentIndex() == projects; }));
    const int quill = f.listRow(QStringLiteral("Quill"));
    ASSERT_GE(quill, 0);
    const QPoint quillAt = tab.listView()->visualRect(tab.listModel()->index(quill, 0)).center();
    DoubleClick(tab.listView()->viewport(), quillAt);
    ASSERT_TRUE(WaitUntil([&] { return tab.treeView()->currentIndex().data().toString() == QStringLiteral("Quill"); }));
    EXPECT_GE(f.listRow(QStringLiteral("Deep")), 0);

    // Mark All from the pop-up menu of the list's empty space.
    const QPoint empty(10, tab.listView()->viewport()->height() - 5);
    QTimer::singleShot(0, [] { EXPECT_TRUE(ClickMenuEntry(QStringLiteral("Mark &All"))); });
    RightClick(tab.listView(), empty);
    ASSERT_TRUE(WaitUntil([&] { return tab.hasMarkedItems(); }));
    EXPECT_FALSE(actMarkAll()->isEnabled());

    // Find All through the tree's pop-up menu and the dialog's own buttons.
    const QModelIndex quillTree = tab.treeView()->currentIndex();
    bool dialogDone = false;
    QTimer::singleShot(0, [&] { EXPECT_TRUE(ClickMenuEntry(QStringLiteral("&Find/Mark..."))); });
    QTimer::singleShot(200, [&] {
        ASSERT_TRUE(
            WaitUntil([] { return qobject_cast<CFindMarkDialog*>(QApplication::activeModalWidget()) != nullptr; }));
        auto* dialog = qobject_cast<CFindMarkDialog*>(QApplication::activeModalWidget());
        dialog->nameMask()->setMaskType(CFileNameMask::kWildcards);
        dialog->nameMask()->setMaskText(QStringLiteral("*.txt"));
        dialog->lookInCombo()->setCurrentIndex(CFindMarkDialog::kEntireDisk);
        dialog->modeCombo()->setCurrentIndex(CFindMarkDialog::kFindAll);
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text().remove(QLatin1Char('&')).compare(QStringLiteral("Ok"), Qt::CaseInsensitive) == 0)
                QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  InWindow(button, button->rect().center()));
        dialogDone = true;
    });
    {
        qm_testing::ModalDialogPassage find("CFindMarkDialog");
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        RightClick(tab.treeView(), NearTheStart(tab.treeView()->visualRect(quillTree)));
        ASSERT_TRUE(WaitUntil([&] { return dialogDone; }));
        WaitForTasks();
    }
    CFindView* pane = f.info->findView();
    ASSERT_TRUE(WaitUntil([&] { return pane->model()->rowCount() > 2; }));
    EXPECT_TRUE(f.info->isVisible());
    QTest::qWait(700);  // the pane publishes its rows every 500 ms
    EXPECT_FALSE(qm_testing::grabWidget(window.get(), QStringLiteral("CFileManagerTab")).isEmpty());

    // The hex viewer from the pop-up menu of a file's row.
    ASSERT_TRUE(f.showFolder(QStringLiteral("Projects")));
    const int readme = f.listRow(QStringLiteral("README"));
    ASSERT_GE(readme, 0);
    const QPoint readmeAt = tab.listView()->visualRect(tab.listModel()->index(readme, 0)).center();
    Click(tab.listView()->viewport(), readmeAt);
    QTimer::singleShot(0, [] { EXPECT_TRUE(ClickMenuEntry(QStringLiteral("&Hex View..."))); });
    RightClick(tab.listView(), readmeAt);
    HEXView::CHexView* hex = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<HEXView::CHexView*>(w); view != nullptr && view->isVisible()) hex = view;
        return hex != nullptr;
    }));
    EXPECT_TRUE(hex->windowTitle().contains(QStringLiteral("README"))) << hex->windowTitle().toStdString();
}

}  // namespace
