// The program's own file and folder dialogs on a real X server, browsing a
// fixture tree of the local computer through the engine's OS VFS with real
// mouse clicks; screenshots of each are written for looking at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/virtual_file_dialog.h"
#include "gui/vfs/virtual_folder_dialog.h"
#include "gui/vfs/tests/dialog_test_support.h"
#include "testsupport/scratch_dir.h"

namespace {

using vfs::CFileDataModel;
using vfs_test::ChildNamed;
using vfs_test::PathOf;

// The googletest runner builds a new fixture object for each test, so each one gets its own tree,
// provider and list. That is why the rename and delete test may change files on disk without
// disturbing the others.
class FileDialogsXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path comes without a separator at its end. The tests append one themselves and
        // compare folders with it, as in root + "/Docs/".
        root = QString::fromStdString(testsupport::MakeScratchFolder("qm-dialogs"));
        ASSERT_FALSE(root.isEmpty());
        for (const char* folder : {"Docs", "Docs/Reports", "Docs/Reports/2024", "Pictures", "Archive"})
            ASSERT_TRUE(QDir(root).mkpath(QString::fromLatin1(folder)));
        // The sizes are in bytes and matter for the size column: 1536 is one and a half times 1024
        // and is checked as "1.50 KB" further down. 2 << 20 is 2097152 bytes.
        const std::pair<const char*, int> files[] = {
            {"Docs/report.txt", 1536},       {"Docs/budget.ods", 20480}, {"Docs/notes.md", 1},
            {"Pictures/photo.jpg", 2 << 20}, {"readme.txt", 512},        {"scan.scn", 4096},
        };
        for (const auto& [name, size] : files) {
            // The destructor closes and flushes the file at the end of each round, so the full
            // sizes are on disk before a dialog lists them.
            QFile out(root + QLatin1Char('/') + QString::fromLatin1(name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(size, 'x'));
        }
        provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
        ASSERT_TRUE(provider->vfs() != nullptr);
        list = vfs::makeProvidersList();
        // The dialogs get this same list, so a choice they store in it can be read back through
        // chosen().
        list->add(provider);
    }
    // This also runs after an ASSERT has ended a test body early. The dialogs are locals of the
    // body, so they are destroyed before the tree is removed.
    void TearDown() override { testsupport::RemoveScratchTree(root.toStdString()); }

    // Clicks go to the window, as the X server's would, so that a right
    // click also makes its context-menu event.
    static QPoint InWindow(QWidget* widget, const QPoint& point) { return widget->mapTo(widget->window(), point); }
    // visualRect() counts from the viewport, not from the view with its frame and header, so the
    // viewport is the widget to map from. The item has to be scrolled into sight first, or the
    // point lies outside the viewport. The window has to be shown, as windowHandle() is null
    // before the native window exists.
    static void Click(QAbstractItemView* view, const QModelIndex& index, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(view->window()->windowHandle(), button, Qt::NoModifier,
                          InWindow(view->viewport(), view->visualRect(index).center()));
    }
    static void DoubleClick(QAbstractItemView* view, const QModelIndex& index)
    {
        QTest::mouseDClick(view->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                           InWindow(view->viewport(), view->visualRect(index).center()));
    }
    // A disabled button ignores the click without a word, so a test shows the effect only by what
    // it checks afterwards.
    static void Press(QWidget* button)
    {
        QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          InWindow(button, button->rect().center()));
    }
    // Reads what a dialog stored in the shared list, so it gives the choice once the dialog has
    // been accepted.
    QString chosen() const { return vfs::itemFullPath(list->currentItem()); }

    QString root;
    ProviderPtr provider;
    ProvidersListPtr list;
};

TEST_F(FileDialogsXvfb, FileDialogBrowsesTheTreeWithClicks)
{
    QM_REQUIRE_X_SERVER();
    // The flag tells whether the path names a folder. With false the dialog opens in the parent
    // folder and makes the file current, which the checks below confirm.
    provider->setCurrentPath(root + QStringLiteral("/readme.txt"), false);
    vfs::CVirtualFileDialog dialog(true, vfs::CVirtualFileDialog::FileMustExist, QStringLiteral("Open File"), list,
                                   nullptr);
    dialog.setNameFilters({QStringLiteral("All files (*.*)"), QStringLiteral("Text (*.txt)")});
    dialog.resize(720, 460);
    dialog.show();
    dialog.activateWindow();
    // Focus and popups depend on the window being active, so nothing is clicked before the server
    // has granted it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(PathOf(dialog.shownFolder()), root + QLatin1Char('/'));
    EXPECT_EQ(dialog.fileNameEdit()->text(), QStringLiteral("readme.txt"));
    EXPECT_EQ(PathOf(dialog.currentIndex()), root + QStringLiteral("/readme.txt"));
    EXPECT_TRUE(dialog.openButton()->isEnabled());
    EXPECT_EQ(dialog.lookInCombo()->itemText(0), root + QLatin1Char('/'));
    // Runs the event loop for a moment so that pending layout and painting are done before the
    // picture is taken.
    QTest::qWait(50);
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("vfs_CVirtualFileDialog_List")).isEmpty());

    // The context menu of an item, by a right click.
    QMenu* shownMenu = nullptr;
    QStringList menuTexts;
    // Looked for until it shows: the menu may open inside the click or after it.
    QTimer menuWatch;
    // The timer is declared after the variables its lambda refers to, so it is destroyed before
    // them. It also fires inside a nested event loop, so it finds the menu even while the click is
    // still waiting for it.
    menuWatch.setInterval(20);
    QObject::connect(&menuWatch, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) return;
        menuWatch.stop();
        shownMenu = menu;
        // Texts and picture are taken before the menu is closed, because it may be deleted
        // afterwards. From then on the pointer is only compared with null.
        menuTexts = vfs_test::ActionTexts(shownMenu);
        qm_testing::grabWidget(shownMenu, QStringLiteral("vfs_CVirtualFileDialog_ContextMenu"));
        shownMenu->close();
    });
    menuWatch.start();
    const QModelIndex docs = ChildNamed(dialog.model(), dialog.shownFolder(), QStringLiteral("Docs"));
    Click(dialog.listView(), docs, Qt::RightButton);
    (void)QTest::qWaitFor([&] { return shownMenu != nullptr; }, 60000);
    // After a timeout the watch would still be running and could seize a later popup.
    menuWatch.stop();
    ASSERT_NE(shownMenu, nullptr);
    EXPECT_EQ(menuTexts, (QStringList{QStringLiteral("Rename"), QStringLiteral("Delete"), QStringLiteral("|"),
                                      QStringLiteral("New Folder")}));

    // Into Docs by a double click, then the details view by its button.
    DoubleClick(dialog.listView(), ChildNamed(dialog.model(), dialog.shownFolder(), QStringLiteral("Docs")));
    // The index of Docs belongs to the old folder's listing, so from here on items are looked up
    // under the folder now shown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PathOf(dialog.shownFolder()) == root + QStringLiteral("/Docs/"); }));
    Press(dialog.detailsModeButton());
    EXPECT_EQ(dialog.viewMode(), vfs::Details);
    dialog.treeView()->header()->resizeSection(0, 220);
    QTest::qWait(50);
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("vfs_CVirtualFileDialog_Details")).isEmpty());

    // Back by the back button, forward again, and choose a file by clicks.
    Press(dialog.backButton());
    // There is no wait here: the history step has to be complete when the click returns.
    EXPECT_EQ(PathOf(dialog.shownFolder()), root + QLatin1Char('/'));
    Press(dialog.forwardButton());
    EXPECT_EQ(PathOf(dialog.shownFolder()), root + QStringLiteral("/Docs/"));
    const QModelIndex report = ChildNamed(dialog.model(), dialog.shownFolder(), QStringLiteral("report.txt"));
    // Column 1 holds the size: 1536 / 1024 gives 1.50.
    EXPECT_EQ(report.sibling(report.row(), 1).data().toString(), QStringLiteral("1.50 KB"));
    Click(dialog.treeView(), report);
    EXPECT_EQ(dialog.fileNameEdit()->text(), QStringLiteral("report.txt"));
    // Fatal, since a click on a disabled button would do nothing and the two checks below would
    // fail without showing why.
    ASSERT_TRUE(dialog.openButton()->isEnabled());
    Press(dialog.openButton());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(chosen(), root + QStringLiteral("/Docs/report.txt"));
}

TEST_F(FileDialogsXvfb, FolderDialogBrowsesTheTreeWithClicks)
{
    QM_REQUIRE_X_SERVER();
    provider->setCurrentPath(root + QStringLiteral("/Docs/"), true);
    vfs::CVirtualFolderDialog dialog(QStringLiteral("Choose Folder"), list, QString(), nullptr);
    dialog.resize(420, 480);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(PathOf(dialog.currentIndex()), root + QStringLiteral("/Docs/"));
    const QModelIndex docs = dialog.currentIndex();
    // The fixture tree may lie far down the file system, and a click needs the row inside the
    // viewport.
    dialog.treeView()->scrollTo(docs);
    // Open Docs by a double click and pick Reports.
    DoubleClick(dialog.treeView(), docs);
    // A double click toggles a branch, so this relies on Docs starting out collapsed although it
    // is the current folder.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.treeView()->isExpanded(docs); }));
    const QModelIndex reports = ChildNamed(dialog.model(), docs, QStringLiteral("Reports"));
    ASSERT_TRUE(reports.isValid());
    EXPECT_FALSE(ChildNamed(dialog.model(), docs, QStringLiteral("report.txt")).isValid());  // folders only
    dialog.treeView()->scrollTo(reports);
    Click(dialog.treeView(), reports);
    EXPECT_EQ(dialog.currentIndex(), reports);
    EXPECT_TRUE(dialog.makeNewFolderButton()->isEnabled());
    QTest::qWait(50);
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("vfs_CVirtualFolderDialog")).isEmpty());
    Press(dialog.openButton());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(chosen(), root + QStringLiteral("/Docs/Reports/"));
}

TEST_F(FileDialogsXvfb, RenameInPlaceAndDeleteByKeys)
{
    QM_REQUIRE_X_SERVER();
    provider->setCurrentPath(root + QStringLiteral("/readme.txt"), false);
    vfs::CVirtualFileDialog dialog(false, 0, QStringLiteral("Save File"), list, nullptr);
    dialog.resize(720, 460);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const QModelIndex readme = ChildNamed(dialog.model(), dialog.shownFolder(), QStringLiteral("readme.txt"));
    Click(dialog.listView(), readme);
    // Once the list has the focus, a line edit that gets it next is the in-place editor and not
    // another edit of the dialog, such as the one for the file name.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.listView()->hasFocus(); }));
    // F2 opens the editor on the name; the new name is typed and confirmed.
    QTest::keyClick(dialog.listView(), Qt::Key_F2);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (editor = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; }));
    // The typed keys then replace the whole old name, extension included, whatever part the editor
    // had selected.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Read Me First.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate may commit the text only after the key event has returned, so the disk is
    // polled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(root + QStringLiteral("/Read Me First.txt")); }));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/readme.txt")));
    const QModelIndex renamed = ChildNamed(dialog.model(), dialog.shownFolder(), QStringLiteral("Read Me First.txt"));
    ASSERT_TRUE(renamed.isValid());

    // The Delete key asks, and the file goes.
    dialog.setCurrentIndex(renamed);
    dialog.listView()->setFocus();
    {
        // The question box blocks inside keyClick(), so its answer has to be registered before the
        // key is sent.
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("Are you sure you want to delete 'Read Me First.txt'?"), QMessageBox::Ok);
        QTest::keyClick(dialog.listView(), Qt::Key_Delete);
    }
    // Both sides are checked: the file is gone from disk and its row from the model.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Read Me First.txt")));
    EXPECT_FALSE(ChildNamed(dialog.model(), dialog.shownFolder(), QStringLiteral("Read Me First.txt")).isValid());
}

}  // namespace
