// The file manager tab over real images filled by the enumeration task:
// what its tree and list show against The Sleuth Kit's fls, the grouping
// views and the Path column rule, columns and sorting with their
// parameters, the selection kept across reloads, the context menus and the
// enabling of the actions, marking, masks, name lists, find and open.
#include <gtest/gtest.h>

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <sstream>

#include "gui/app/file_filter_criteria.h"
#include "gui/filemanager/find_mark_dialog.h"
#include "gui/filemanager/find_view.h"
#include "gui/hexview/hex_view.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/filemanager/tests/file_manager_tab_fixture.h"
#include "gui/fsview/tests/fls_listing.h"
#include "gui/recovery/save_file_names_dialog.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/widgets/tab_box_widget.h"

namespace {

using namespace file_system;
using file_manager_testing::kTabImages;
using file_manager_testing::TabFixture;
using file_manager_testing::TabImage;
using file_manager_testing::WaitForTasks;

using fsview_test::fileLine;
using fsview_test::flsListing;
using fsview_test::Lines;
using fsview_test::Listing;
using fsview_test::utcText;

// Everything the tab shows, reached the way a user reaches it: every folder
// of the tree made current, every row of the list it then shows.
Listing shownByTab(TabFixture& f)
{
    Listing out;
    CFileManagerTab& tab = *f.tab;
    CBaseFS& view = *tab.view().get();
    std::vector<QModelIndex> folders{tab.treeModel()->index(0, 0)};
    while (!folders.empty()) {
        const QModelIndex folder = folders.back();
        folders.pop_back();
        tab.treeView()->setCurrentIndex(folder);
        for (int row = 0; row < tab.treeModel()->rowCount(folder); ++row)
            folders.push_back(tab.treeModel()->index(row, 0, folder));
        for (int row = 0; row < tab.listModel()->rowCount(); ++row) {
            const CItemKey key = tab.listModel()->itemKey(tab.listModel()->index(row, 0));
            CCommonFile item;
            if (!view.itemRefLocked(key, &item)) continue;
            QString path;
            CriticalSection& lock = view.lock();
            lock.lock();
            if (item.isFsRootFolder()) {
                // The volume's root, which fls has no line for.
            } else if (item.isFolder()) {
                view.folderPath(key.id, &path, false, false);
                if (!path.isEmpty()) out.folders.insert(path.toStdString() + "/");
            } else {
                view.filePath(key.id, &path, false, false);
                out.files.insert(
                    fileLine(path.toStdString(), item.size(), utcText(item.data->info.modified), !item.isDeleted()));
            }
            lock.unlock();
        }
    }
    return out;
}

class FileManagerTabImages : public ::testing::TestWithParam<TabImage> {
protected:
    void TearDown() override { f.close(); }
    TabFixture f;
};

TEST_P(FileManagerTabImages, TreeAndListShowWhatFlsLists)
{
    REQUIRE_TOOLS("fls", "zcat", "mkfs.fat", "mcopy", "mmd", "mdel");
    ASSERT_TRUE(f.open(GetParam()));
    const Listing fls = flsListing(f.imagePath.toStdString());
    ASSERT_FALSE(fls.files.empty());
    const Listing shown = shownByTab(f);
    // Folders appear in the list of their parent as well as in the tree.
    EXPECT_EQ(Lines(shown.folders.begin(), shown.folders.end()).size(), shown.folders.size());
    EXPECT_EQ(std::set<std::string>(shown.folders.begin(), shown.folders.end()),
              std::set<std::string>(fls.folders.begin(), fls.folders.end()));
    EXPECT_EQ(shown.files, fls.files);
    // The statistics the tab emits count what it shows.
    QSignalSpy total(f.tab.get(), &CFileManagerTab::updateTotalSize);
    f.tab->emitStatistics();
    ASSERT_EQ(total.size(), 1);
    EXPECT_EQ(total.at(0).at(1).toLongLong(), qint64(fls.files.size()));
}

TEST_P(FileManagerTabImages, TheSelectedItemIsKeptByKeyAcrossAReload)
{
    REQUIRE_TOOLS("fls", "zcat", "mkfs.fat", "mcopy", "mmd", "mdel");
    ASSERT_TRUE(f.open(GetParam()));
    CFileManagerTab& tab = *f.tab;
    // The deepest folder with at least two rows.
    std::vector<QModelIndex> folders{tab.treeModel()->index(0, 0)};
    QModelIndex chosen;
    while (!folders.empty()) {
        const QModelIndex folder = folders.back();
        folders.pop_back();
        tab.treeView()->setCurrentIndex(folder);
        if (tab.listModel()->rowCount() >= 2) chosen = folder;
        for (int row = 0; row < tab.treeModel()->rowCount(folder); ++row)
            folders.push_back(tab.treeModel()->index(row, 0, folder));
    }
    ASSERT_TRUE(chosen.isValid());
    const int64_t folderId = tab.treeModel()->folderIdOf(chosen);
    tab.treeView()->setCurrentIndex(chosen);
    const int last = tab.listModel()->rowCount() - 1;
    tab.listView()->setCurrentIndex(tab.listModel()->index(last, 0));
    const CItemKey key = tab.listModel()->itemKey(tab.listModel()->index(last, 0));
    ASSERT_TRUE(key.isValid());
    // Sorted the other way round (the list is sorted by name already): the
    // item moves to the first row.
    tab._onSortListByName();
    EXPECT_EQ(tab.listModel()->itemKey(tab.listView()->currentIndex()), key) << "kept through the re-sort";
    EXPECT_EQ(tab.currentListRow(), 0);
    QSignalSpy done(&tab, &CFileManagerTab::updateDone);
    {
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        actReopenDriveFiles()->trigger();
        ASSERT_TRUE(done.wait(60000));
        WaitForTasks();
    }
    EXPECT_EQ(tab.currentFolderId(), folderId);
    EXPECT_EQ(tab.treeModel()->folderIdOf(tab.treeView()->currentIndex()), folderId);
    EXPECT_EQ(tab.listModel()->itemKey(tab.listView()->currentIndex()), key);
    EXPECT_EQ(tab.currentListRow(), tab.listView()->currentIndex().row());
}

INSTANTIATE_TEST_SUITE_P(Images, FileManagerTabImages, ::testing::ValuesIn(kTabImages),
                         [](const ::testing::TestParamInfo<TabImage>& info) {
                             return info.param.ntfs ? std::string("ntfs") : std::string("fat32");
                         });

// The FAT32 tree image, for the commands whose outcome does not depend on
// the file system.
class FileManagerTabFat : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel");
        ASSERT_TRUE(f.open(kTabImages[0]));
    }
    void TearDown() override { f.close(); }

    std::vector<QString> menuTexts() const
    {
        std::vector<QString> texts;
        for (QAction* action : f.tab->contextMenu()->actions())
            texts.push_back(action->isSeparator() ? QStringLiteral("-") : action->text());
        return texts;
    }
    TabFixture f;
};

TEST_F(FileManagerTabFat, GroupingViewsAndThePathColumnRule)
{
    CFileManagerTab& tab = *f.tab;
    CFileListModel& list = *tab.listModel();
    // The real view: no Path column, false stored, the column action off.
    EXPECT_LT(list.columnPosition(CFileListModel::Path), 0);
    EXPECT_FALSE(CParamStore::instance().getBool(84));
    EXPECT_FALSE(actColumnPath()->isEnabled());
    EXPECT_FALSE(actSortByPath()->isEnabled());

    struct Step {
        int kind;
        bool showPathAfter;  // the user shows the Path column in this view
        bool pathShownOnArrival;
    };
    // After the real view stored false, a grouping view keeps the column
    // hidden until the user shows it; the next grouping view shows it, the
    // real view hides it again.
    const Step steps[] = {{1, true, false}, {3, false, true}, {0, false, false}, {2, false, false}};
    for (const Step& s : steps) {
        QSignalSpy done(&tab, &CFileManagerTab::updateDone);
        QSignalSpy sorting(&tab, &CFileManagerTab::sortingChanged);
        {
            qm_testing::ModalDialogPassage progress("CWaitDialog");
            tab.sortViewAction(s.kind)->trigger();
            ASSERT_TRUE(done.wait(60000)) << s.kind;
            WaitForTasks();
        }
        ASSERT_EQ(sorting.size(), 1);
        EXPECT_EQ(sorting.at(0).at(0).toInt(), s.kind);
        EXPECT_EQ(tab.view()->isGroupingView(), s.kind != 0);
        EXPECT_EQ(tab.sortTabBar()->currentIndex(), s.kind);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(tab.sortViewAction(k)->isChecked(), k == s.kind) << s.kind << k;
        EXPECT_EQ(list.columnPosition(CFileListModel::Path) >= 0, s.pathShownOnArrival) << s.kind;
        EXPECT_EQ(actColumnPath()->isEnabled(), s.kind != 0) << s.kind;
        if (s.showPathAfter) {
            actColumnPath()->trigger();
            EXPECT_GE(list.columnPosition(CFileListModel::Path), 0);
            EXPECT_TRUE(CParamStore::instance().getBool(84));
            EXPECT_TRUE(actSortByPath()->isEnabled());
        }
    }
    // Choosing the kind already shown keeps its action checked and reloads
    // nothing.
    QSignalSpy done(&tab, &CFileManagerTab::updateDone);
    tab.sortViewAction(2)->trigger();
    EXPECT_TRUE(tab.sortViewAction(2)->isChecked());
    QApplication::processEvents();
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(done.size(), 0);
    // The sort tab bar reaches the same views.
    {
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        tab.sortTabBar()->setCurrentIndex(0);
        ASSERT_TRUE(done.wait(60000));
        WaitForTasks();
    }
    EXPECT_FALSE(tab.view()->isGroupingView());
    EXPECT_TRUE(tab.sortViewAction(0)->isChecked());
}

TEST_F(FileManagerTabFat, ColumnsSortingAndTheirParameters)
{
    CFileManagerTab& tab = *f.tab;
    CFileListModel& list = *tab.listModel();
    QHeaderView* header = tab.listView()->horizontalHeader();
    // Shown columns and widths from the parameters at construction.
    struct Shown {
        CFileListModel::EColumns column;
        bool shown;
    };
    for (const Shown s : {Shown{CFileListModel::Size, true}, Shown{CFileListModel::Created, true},
                          Shown{CFileListModel::Modified, true}, Shown{CFileListModel::Accessed, true},
                          Shown{CFileListModel::FileId, false}, Shown{CFileListModel::ParentId, false}})
        EXPECT_EQ(list.columnPosition(s.column) >= 0, s.shown) << s.column;
    EXPECT_EQ(header->sectionSize(0), 300) << "id 94 is -1: 300";
    EXPECT_EQ(header->sectionSize(list.columnPosition(CFileListModel::Size)), 75);

    // Resizing stores the width of the section's column; over 2000 is
    // refused and the former width stays stored.
    struct Resize {
        int width;
        int stored;
    };
    const int sizeSection = list.columnPosition(CFileListModel::Size);
    for (const Resize r : {Resize{140, 140}, Resize{2000, 2000}, Resize{2001, 2000}, Resize{0, 0}}) {
        header->resizeSection(sizeSection, r.width);
        EXPECT_EQ(CParamStore::instance().getInt(96), r.stored) << r.width;
    }
    header->resizeSection(0, 420);
    EXPECT_EQ(CParamStore::instance().getInt(94), 420);

    ASSERT_TRUE(f.showFolder(QStringLiteral("Fotos")));
    ASSERT_GE(list.rowCount(), 2);
    // Sort actions: key codes, the indicator, the same key again reversing.
    struct SortCase {
        CDoubleAction* action;
        CFileListModel::EColumns column;
        int mode;
        Qt::SortOrder order;
    };
    const SortCase sorts[] = {
        {actSortBySize(), CFileListModel::Size, 0x40000, Qt::AscendingOrder},
        {actSortBySize(), CFileListModel::Size, 0x140000, Qt::DescendingOrder},
        {actSortByModified(), CFileListModel::Modified, 0x60000, Qt::AscendingOrder},
        {actSortByName(), CFileListModel::Name, 0x30000, Qt::AscendingOrder},
        {actSortByName(), CFileListModel::Name, 0x130000, Qt::DescendingOrder},
    };
    tab.listView()->setCurrentIndex(list.index(1, 0));
    const CItemKey current = list.itemKey(list.index(1, 0));
    for (const SortCase& s : sorts) {
        s.action->trigger();
        EXPECT_TRUE(s.action->isChecked());
        EXPECT_EQ(list.sortMode(), s.mode) << s.mode;
        EXPECT_EQ(header->sortIndicatorSection(), list.columnPosition(s.column)) << s.mode;
        EXPECT_EQ(header->sortIndicatorOrder(), s.order) << s.mode;
        EXPECT_EQ(list.itemKey(tab.listView()->currentIndex()), current) << "the same item stays current";
    }
    // Hiding the sorted-by column removes the indicator; showing it puts the
    // indicator on the column's new section. Hidden columns have their sort
    // action disabled and their parameter false.
    actSortBySize()->trigger();
    actColumnSize()->trigger();
    EXPECT_LT(list.columnPosition(CFileListModel::Size), 0);
    EXPECT_EQ(header->sortIndicatorSection(), 8);
    EXPECT_FALSE(CParamStore::instance().getBool(85));
    EXPECT_FALSE(actSortBySize()->isEnabled());
    actColumnFileId()->trigger();
    EXPECT_TRUE(CParamStore::instance().getBool(89));
    EXPECT_TRUE(actSortByFileId()->isEnabled());
    actColumnSize()->trigger();
    EXPECT_EQ(header->sortIndicatorSection(), list.columnPosition(CFileListModel::Size));
    EXPECT_EQ(list.columnAt(1), int(CFileListModel::Size)) << "columns keep their order";
    // A click on a header section sorts by its column.
    const int fileIdSection = list.columnPosition(CFileListModel::FileId);
    emit header->sectionClicked(fileIdSection);
    EXPECT_TRUE(actSortByFileId()->isChecked());
    EXPECT_EQ(list.sortMode() & 0xF0000, 0x10000);
}

TEST_F(FileManagerTabFat, SplitterSizesAreStoredAndRestoredOnce)
{
    CFileManagerTab& tab = *f.tab;
    // Both parameters 0: the sizes stay Qt's, and the next showing tries again.
    tab.show();
    EXPECT_EQ(CParamStore::instance().getInt(34), 0);
    tab.splitter()->setSizes({200, 600});
    emit tab.splitter()->splitterMoved(200, 1);
    const QList<int> moved = tab.splitter()->sizes();
    EXPECT_EQ(CParamStore::instance().getInt(34), moved[0]);
    EXPECT_EQ(CParamStore::instance().getInt(35), moved[1]);
    CFileManagerTab other;
    other.resize(900, 600);
    other.show();
    EXPECT_EQ(other.splitter()->sizes()[0], moved[0]);
}

TEST_F(FileManagerTabFat, ContextMenusAsTables)
{
    CFileManagerTab& tab = *f.tab;
    CFileManagerTab::setMenuPopupForTest(false);
    tab.show();
    QApplication::processEvents();
    const QString folderMenu[] = {"&Reopen Drive Files", "&Open next files",    "-",
                                  "&Hex View...",        "&Close All Previews", "-",
                                  "&Find/Mark...",       "Find &Next",          "Find &Previous",
                                  "File &Mask..."};
    const QString rootMenu[] = {"&Reopen Drive Files", "&Open next files", "Show Files Sorted By"};
    const QString rowMenu[] = {"&Preview...", "&Hex View...",   "&Close All Previews", "-", "&Mark",
                               "Mark &All",   "&Unmark",        "Unmark &All",         "-", "&Find/Mark...",
                               "Find &Next",  "Find &Previous", "File &Mask..."};
    const QString emptyMenu[] = {"Select All", "-", "Mark &All", "Unmark &All"};
    auto texts = [&] { return menuTexts(); };
    auto same = [](const std::vector<QString>& got, const auto& want) {
        return got == std::vector<QString>(std::begin(want), std::end(want));
    };

    // The tree menu of the top item (the view's root).
    const QModelIndex root = tab.treeModel()->index(0, 0);
    tab.treeView()->scrollTo(root);
    emit tab.treeView()->customContextMenuRequested(tab.treeView()->visualRect(root).center());
    EXPECT_TRUE(same(texts(), rootMenu));
    QMenu* sorted = tab.contextMenu()->actions().last()->menu();
    ASSERT_NE(sorted, nullptr);
    QStringList sortTexts;
    for (QAction* a : sorted->actions()) sortTexts << a->text();
    EXPECT_EQ(sortTexts, QStringList({"Extensions", "Creation Time", "Modification Time", "Last Accessed Time",
                                      "Real File System Structure"}));
    // A plain folder.
    const QModelIndex fotos = f.treeFolder(QStringLiteral("Fotos"));
    ASSERT_TRUE(fotos.isValid());
    tab.treeView()->scrollTo(fotos);
    emit tab.treeView()->customContextMenuRequested(tab.treeView()->visualRect(fotos).center());
    EXPECT_TRUE(same(texts(), folderMenu));
    EXPECT_EQ(tab.treeView()->currentIndex(), fotos);
    // A row of the list, and the list's empty space.
    ASSERT_GE(tab.listModel()->rowCount(), 1);
    const QRect row = tab.listView()->visualRect(tab.listModel()->index(0, 0));
    emit tab.listView()->customContextMenuRequested(row.center());
    EXPECT_TRUE(same(texts(), rowMenu));
    EXPECT_EQ(tab.listView()->currentIndex().row(), 0);
    emit tab.listView()->customContextMenuRequested(QPoint(5, tab.listView()->viewport()->height() - 3));
    EXPECT_TRUE(same(texts(), emptyMenu));
    EXPECT_TRUE(tab.listView()->selectionModel()->selectedRows().isEmpty());
    // The header's menu: the seven column actions.
    emit tab.listView()->horizontalHeader()->customContextMenuRequested(QPoint(5, 5));
    const QString headerMenu[] = {"Pa&th", "&Size", "&Created", "&Modified", "&Accessed", "&File Id", "&Parent Id"};
    EXPECT_TRUE(same(texts(), headerMenu));
    CFileManagerTab::setMenuPopupForTest(true);
}

// The list's columns fit what they show from the first fill on, at the
// default width and in a wide window: no size or date is cut.
TEST_F(FileManagerTabFat, ColumnsFitTheirContentsOnTheFirstFill)
{
    CFileManagerTab& tab = *f.tab;
    for (const int width : {700, 1400}) {
        tab.resize(width, 500);
        tab.show();
        QApplication::processEvents();
        ASSERT_GT(tab.listModel()->rowCount(), 0);
        QHeaderView* header = tab.listView()->horizontalHeader();
        for (int section = 1; section < tab.listModel()->columnCount(); ++section) {
            if (header->isSectionHidden(section)) continue;
            SCOPED_TRACE(tab.listModel()->headerData(section, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(header->sectionSize(section),
                      static_cast<const QAbstractItemView*>(tab.listView())->sizeHintForColumn(section))
                << width;
            EXPECT_GE(header->sectionSize(section), header->sectionSizeHint(section)) << width;
        }
        qm_testing::grabWidget(&tab, QStringLiteral("CFileManagerTab-%1").arg(width));
    }
    // The folder tree, made narrow: its names are scrolled, not cut.
    tab.treeView()->expandAll();
    tab.resize(160, 500);
    QApplication::processEvents();
    ASSERT_LT(tab.treeView()->viewport()->width(),
              static_cast<const QAbstractItemView*>(tab.treeView())->sizeHintForColumn(0));
    EXPECT_GE(tab.treeView()->columnWidth(0),
              static_cast<const QAbstractItemView*>(tab.treeView())->sizeHintForColumn(0));
    qm_testing::grabWidget(&tab, QStringLiteral("CFileManagerTab-narrow"));
}

// A folder opened after the first fill may hold wider values than the first
// did: a 15 MiB file in a subfolder, the root only a 10-byte file. Its size
// is shown whole, not cut ("15728640 ...").
TEST(FileManagerTabColumns, AFolderOpenedLaterWidensAColumnItsValuesNeed)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd");
    const TabImage image{"wide-sizes",
                         "export MTOOLS_SKIP_CHECK=1; img=\"$OUT/wide-sizes.img\"; "
                         "mkfs.fat -F 16 -C \"$img\" 32768 >/dev/null && printf 0123456789 > \"$OUT/small.txt\" && "
                         "head -c 15728640 /dev/zero > \"$OUT/big.bin\" && mmd -i \"$img\" ::/Big && "
                         "mcopy -i \"$img\" \"$OUT/small.txt\" ::/ && mcopy -i \"$img\" \"$OUT/big.bin\" ::/Big/",
                         false};
    TabFixture f;
    ASSERT_TRUE(f.open(image));
    CFileManagerTab& tab = *f.tab;
    tab.resize(700, 500);
    tab.show();
    QApplication::processEvents();
    ASSERT_GE(f.listRow(QStringLiteral("small.txt")), 0) << "the first fill is the root";
    ASSERT_TRUE(f.showFolder(QStringLiteral("Big")));
    ASSERT_TRUE(file_manager_testing::WaitForTasks());
    const int row = f.listRow(QStringLiteral("big.bin"));
    ASSERT_GE(row, 0);
    CFileListModel& list = *tab.listModel();
    const int section = list.columnPosition(CFileListModel::Size);
    ASSERT_GE(section, 0);
    EXPECT_EQ(list.index(row, section).data().toString(), QStringLiteral("15728640 Bytes"));
    EXPECT_GE(tab.listView()->horizontalHeader()->sectionSize(section),
              static_cast<const QAbstractItemView*>(tab.listView())->sizeHintForColumn(section));
    qm_testing::grabWidget(&tab, QStringLiteral("CFileManagerTab-wide-size"));
    f.close();
}

// Every shortcut that a menu of the tab shows works while the tab is shown
// and its menus are closed; the hex viewer it opens names the file by its
// path with '/' separators.
TEST_F(FileManagerTabFat, TheShortcutsTheMenusShowWork)
{
    CFileManagerTab& tab = *f.tab;
    CFileManagerTab::setMenuPopupForTest(false);
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    ASSERT_TRUE(f.showFolder(QStringLiteral("Projects")));
    const int file = f.listRow(QStringLiteral("README"));
    ASSERT_GE(file, 0);
    // The menus of a folder and of a file row, as the user opens them.
    std::vector<QAction*> shown;
    const QModelIndex folder = tab.treeView()->currentIndex();
    // (Only the actions with a shortcut are kept: the menu's separators go
    // when it is filled again.)
    auto keep = [&] {
        for (QAction* action : tab.contextMenu()->actions())
            if (!action->shortcut().isEmpty()) shown.push_back(action);
    };
    emit tab.treeView()->customContextMenuRequested(tab.treeView()->visualRect(folder).center());
    keep();
    emit tab.listView()->customContextMenuRequested(
        tab.listView()->visualRect(tab.listModel()->index(file, 0)).center());
    keep();
    f.selectRows({file});
    tab.listView()->setFocus();
    QApplication::processEvents();
    std::set<QAction*> pressed;
    for (QAction* action : shown) {
        // Find Next and Previous are off until something was searched for.
        if (!action->isEnabled() || !pressed.insert(action).second) continue;
        SCOPED_TRACE(action->text().toStdString() + " " + action->shortcut().toString().toStdString());
        // Only the hex viewer's slot stays: the others open modal dialogs or
        // a preview process, and what counts here is that the key arrives.
        if (action != actHexView()) QObject::disconnect(action, &QAction::triggered, &tab, nullptr);
        QSignalSpy triggered(action, &QAction::triggered);
        const QKeyCombination key = action->shortcut()[0];
        QTest::keyClick(tab.listView(), key.key(), key.keyboardModifiers());
        EXPECT_EQ(triggered.count(), 1);
    }
    for (const char* key : {"Ctrl+Q", "Ctrl+E", "Ctrl+F", "Ctrl+M"})
        EXPECT_TRUE(std::any_of(pressed.begin(), pressed.end(), [&](QAction* a) {
            return a->shortcut().toString() == QLatin1String(key);
        })) << key;
    const auto viewers = HEXView::_private::CHexViewRegistar::instance().viewers();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers.first()->windowTitle().contains(QStringLiteral("/Projects/README")))
        << viewers.first()->windowTitle().toStdString();
    EXPECT_FALSE(viewers.first()->windowTitle().contains(QLatin1Char('\\')));
    HEXView::_private::CHexViewRegistar::instance().closeAll();
    CFileManagerTab::setMenuPopupForTest(true);
}

TEST_F(FileManagerTabFat, ActionEnablingAsTables)
{
    CFileManagerTab& tab = *f.tab;
    ASSERT_TRUE(f.showFolder(QStringLiteral("Projects")));
    CFileListModel& list = *tab.listModel();
    const int folder = f.listRow(QStringLiteral("Quill"));
    const int file = f.listRow(QStringLiteral("README"));
    ASSERT_GE(folder, 0);
    ASSERT_GE(file, 0);
    // "&Up" follows the tree: a folder below the root can go up.
    EXPECT_TRUE(actUp()->isEnabled());
    list.setChecked(list.index(file, 0), true);
    struct Case {
        std::vector<int> rows;
        bool preview, hex, mark, unmark;
    };
    const Case cases[] = {
        {{file}, true, true, false, true},     // a marked file
        {{folder}, false, true, true, false},  // an unmarked folder: hex view of its data
        {{file, folder}, false, false, true, true},
        {{}, false, false, false, false},
    };
    for (const Case& c : cases) {
        QItemSelectionModel* selection = tab.listView()->selectionModel();
        selection->clearSelection();
        for (int r : c.rows)
            selection->select(list.index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        EXPECT_EQ(actPreview()->isEnabled(), c.preview) << c.rows.size();
        EXPECT_EQ(actHexView()->isEnabled(), c.hex) << c.rows.size();
        EXPECT_EQ(actMark()->isEnabled(), c.mark) << c.rows.size();
        EXPECT_EQ(actUnmark()->isEnabled(), c.unmark) << c.rows.size();
    }
    // Mark All and Unmark All by the shown folder's direct children.
    EXPECT_TRUE(actMarkAll()->isEnabled());
    EXPECT_TRUE(actUnmarkAll()->isEnabled());
    actMarkAll()->trigger();
    EXPECT_FALSE(actMarkAll()->isEnabled());
    EXPECT_TRUE(actUnmarkAll()->isEnabled());
    actUnmarkAll()->trigger();
    EXPECT_TRUE(actMarkAll()->isEnabled());
    EXPECT_FALSE(actUnmarkAll()->isEnabled());
    // The top folder of the tree cannot go up; level up still makes row 0
    // current.
    tab.treeView()->setCurrentIndex(tab.treeModel()->index(0, 0));
    EXPECT_FALSE(actUp()->isEnabled());
    // No preview runs: both close-all actions are disabled.
    EXPECT_FALSE(actCloseAllPreviews()->isEnabled());
    EXPECT_FALSE(actToolsCloseAllPreviews()->isEnabled());
}

TEST_F(FileManagerTabFat, MarkingByHandAndByFolderUpdatesTheCounts)
{
    CFileManagerTab& tab = *f.tab;
    ASSERT_TRUE(f.showFolder(QStringLiteral("Fotos")));
    QSignalSpy marked(&tab, &CFileManagerTab::updateMarkedFiles);
    QSignalSpy state(&tab, &CFileManagerTab::markStateChanged);
    EXPECT_FALSE(tab.hasMarkedItems());
    const int rows = tab.listModel()->rowCount();
    ASSERT_GE(rows, 2);
    f.selectRows({0});
    actMark()->trigger();
    ASSERT_FALSE(state.isEmpty());
    EXPECT_TRUE(state.last().at(0).toBool());
    EXPECT_TRUE(tab.hasMarkedItems());
    ASSERT_FALSE(marked.isEmpty());
    EXPECT_EQ(marked.last().at(1).toLongLong(), 1);
    const qint64 firstSize =
        tab.listModel()->isFolderIndex(tab.listModel()->index(0, 0)) ? 0 : marked.last().at(0).toLongLong();
    EXPECT_GT(firstSize, 0);
    actUnmark()->trigger();
    EXPECT_FALSE(tab.hasMarkedItems());
    EXPECT_FALSE(state.last().at(0).toBool());
    // The whole folder, and the tree's check state of it.
    actMarkAll()->trigger();
    EXPECT_EQ(marked.last().at(1).toLongLong(), rows);
    const QModelIndex fotos = f.treeFolder(QStringLiteral("Fotos"));
    EXPECT_EQ(fotos.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // Marking a file of the folder by hand after Unmark All leaves the tree
    // item partly marked.
    actUnmarkAll()->trigger();
    EXPECT_EQ(marked.last().at(1).toLongLong(), 0);
    tab.listModel()->setChecked(tab.listModel()->index(0, 0), true);
    EXPECT_EQ(f.treeFolder(QStringLiteral("Fotos")).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
}

TEST_F(FileManagerTabFat, PortionsOpenTheNextFilesAfterAMemoryStop)
{
    CFileManagerTab& tab = *f.tab;
    const int64_t allFiles = tab.view()->statistics(0).files;
    // Memory runs short once, after a few entries; the user stops there.
    std::atomic<int> calls{0};
    CDriveFilesTask::setMemoryMonitorForTest([&calls] { return ++calls == 6; });
    QSignalSpy done(&tab, &CFileManagerTab::updateDone);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("There is not enough process memory to open drive files."), QMessageBox::Abort);
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        actReopenDriveFiles()->trigger();
        ASSERT_TRUE(done.wait(60000));
        WaitForTasks();
    }
    ASSERT_TRUE(tab.portionState());
    EXPECT_EQ(tab.portionState()->moreRemain.load(), 1);
    EXPECT_TRUE(actOpenNextFiles()->isVisible());
    const CItemStatistics first = tab.view()->statistics(0);
    EXPECT_LT(first.files, allFiles);
    {
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        actOpenNextFiles()->trigger();
        ASSERT_TRUE(done.wait(60000));
        WaitForTasks();
    }
    CDriveFilesTask::setMemoryMonitorForTest([] { return false; });
    EXPECT_EQ(tab.portionState()->moreRemain.load(), 0);
    EXPECT_FALSE(actOpenNextFiles()->isVisible());
    // The second portion holds exactly the files the first did not.
    const CItemStatistics second = tab.view()->statistics(0);
    EXPECT_GT(second.files, 0);
    EXPECT_EQ(first.files + second.files, allFiles);
}

TEST_F(FileManagerTabFat, RescanAndRefreshIfRescanned)
{
    CFileManagerTab& tab = *f.tab;
    ASSERT_TRUE(f.showFolder(QStringLiteral("Projects")));
    std::set<QString> before;
    for (int row = 0; row < tab.listModel()->rowCount(); ++row)
        before.insert(tab.listModel()->index(row, 0).data().toString());
    QSignalSpy done(&tab, &CFileManagerTab::updateDone);
    {
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        tab._onRescanFolder();
        ASSERT_TRUE(done.wait(60000));
        WaitForTasks();
    }
    EXPECT_EQ(tab.treeView()->currentIndex().data().toString(), QStringLiteral("Projects"));
    std::set<QString> after;
    for (int row = 0; row < tab.listModel()->rowCount(); ++row)
        after.insert(tab.listModel()->index(row, 0).data().toString());
    EXPECT_EQ(after, before);
    // The drive was not enumerated again since: nothing is reloaded.
    tab.refreshIfRescanned();
    QApplication::processEvents();
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(done.size(), 1);
}

TEST_F(FileManagerTabFat, OnePanelAlwaysStays)
{
    CFileManagerTab& tab = *f.tab;
    tab.show();
    struct Case {
        bool folders, contents;  // the view actions before
        bool closeLeft;
        bool leftShown, rightShown;
    };
    const Case cases[] = {
        {true, true, true, false, true},
        {true, true, false, true, false},
        {true, false, true, false, true},   // closing the left shows the hidden right
        {false, true, false, true, false},  // and the mirror image
    };
    for (const Case& c : cases) {
        actViewFolderPane()->setChecked(c.folders);
        actViewContentsPane()->setChecked(c.contents);
        emit(c.closeLeft ? tab.leftPanel() : tab.rightPanel())->closeWidget(true);
        EXPECT_EQ(tab.leftPanel()->isVisible(), c.leftShown);
        EXPECT_EQ(tab.rightPanel()->isVisible(), c.rightShown);
        EXPECT_EQ(actViewFolderPane()->isChecked(), c.leftShown);
        EXPECT_EQ(actViewContentsPane()->isChecked(), c.rightShown);
    }
    // The page hides the close buttons.
    actViewFolderPane()->setChecked(true);
    actViewContentsPane()->setChecked(true);
    emit tab.rightPanel()->closeWidget(true);
    emit tab.leftPanel()->closeWidget(true);
    ASSERT_TRUE(tab.leftPanel()->isVisible() || tab.rightPanel()->isVisible());
    auto closeButtons = [&] {
        int shown = 0;
        for (CBoxWidget* panel : {tab.leftPanel(), tab.rightPanel()})
            for (QWidget* child : panel->titleBar()->findChildren<QWidget*>())
                if (child->inherits("CTitleButton") && child->isVisibleTo(panel)) ++shown;
        return shown;
    };
    tab.setPanelsClosable(true);
    EXPECT_EQ(closeButtons(), 2);
    tab.setPanelsClosable(false);
    EXPECT_EQ(closeButtons(), 0);
}

TEST_F(FileManagerTabFat, ALanguageChangeSetsTheTextsAndTheStatisticsAgain)
{
    CFileManagerTab& tab = *f.tab;
    tab.sortTabBar()->setTabText(2, QStringLiteral("stale"));
    tab.leftPanel()->setTitle(QStringLiteral("stale"));
    std::vector<std::string> order;
    QObject::connect(&tab, &CFileManagerTab::updateTotalSize, [&] { order.push_back("total"); });
    QObject::connect(&tab, &CFileManagerTab::updateMarkedFiles, [&] { order.push_back("marked"); });
    QSignalSpy kind(&tab, &CFileManagerTab::updateDone);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&tab, &change);
    EXPECT_EQ(tab.sortTabBar()->tabText(2), QStringLiteral("Creation Time"));
    EXPECT_EQ(tab.sortTabBar()->count(), 5);
    EXPECT_EQ(tab.sortTabBar()->currentIndex(), 0);
    EXPECT_EQ(tab.leftPanel()->title(), QStringLiteral("Folders"));
    EXPECT_EQ(order, (std::vector<std::string>{"total", "marked"}));
    // Rebuilding the tabs opened no view.
    QApplication::processEvents();
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(kind.size(), 0);
}

}  // namespace

namespace {

// A FAT16 image whose folder B holds an entry LINK pointing at the cluster
// of A/SUB (mkfs.fat + mtools, then the directory entry copied over by
// hand): one folder reached from two parents.
const char* const kMakeCrossLinked = R"(set -eu
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
cd "$1"
rm -f cross.img
mkfs.fat -F 16 -s 1 -C cross.img 8192 >/dev/null
mmd -i cross.img ::/A ::/B ::/A/SUB
printf 'linked contents\n' > inside.txt
mcopy -i cross.img inside.txt ::/A/SUB/INSIDE.TXT
python3 - cross.img <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
bps, spc, reserved, fats, root_entries = struct.unpack_from('<HBHBH', data, 11)
fat_size = struct.unpack_from('<H', data, 22)[0]
root = (reserved + fats * fat_size) * bps
first_data = root + root_entries * 32
def entries(offset, count):
    return [offset + 32 * i for i in range(count)]
def find(offset, count, name):
    for at in entries(offset, count):
        if data[at:at + 11] == name:
            return at
    raise SystemExit('no ' + name.decode())
def cluster_offset(cluster):
    return first_data + (cluster - 2) * spc * bps
a = find(root, root_entries, b'A          ')
b = find(root, root_entries, b'B          ')
a_dir = cluster_offset(struct.unpack_from('<H', data, a + 26)[0])
b_dir = cluster_offset(struct.unpack_from('<H', data, b + 26)[0])
per_cluster = spc * bps // 32
sub = find(a_dir, per_cluster, b'SUB        ')
for at in entries(b_dir, per_cluster):
    if data[at] == 0:
        data[at:at + 32] = data[sub:sub + 32]
        data[at:at + 11] = b'LINK       '
        break
open(path, 'wb').write(data)
PY
)";

class FileManagerTabCrossLinked : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "python3");
        ASSERT_TRUE(m_scriptDir.isValid());
        QFile script(m_scriptDir.filePath(QStringLiteral("make.sh")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(kMakeCrossLinked);
        script.close();
        m_make = "bash '" + script.fileName().toStdString() + "' \"$OUT\"";
        ASSERT_TRUE(f.open(TabImage{"cross", m_make.c_str(), false}));
    }
    void TearDown() override { f.close(); }

    int64_t folderId(const QString& name)
    {
        intptr_t cursor = f.tab->view()->firstFolderCursorLocked();
        while (CItemData* record = cursor != 0 ? f.tab->view()->nextFolderLocked(cursor) : nullptr)
            if (record->name == name) return record->info.id;
        return -1;
    }
    QTemporaryDir m_scriptDir{QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath())).filePath("cross-XXXXXX")};
    std::string m_make;
    TabFixture f;
};

TEST_F(FileManagerTabCrossLinked, TheMembersMenuAndTheDefaultTarget)
{
    CFileManagerTab& tab = *f.tab;
    CFileManagerTab::setMenuPopupForTest(false);
    tab.show();
    const int64_t sub = folderId(QStringLiteral("SUB")), link = folderId(QStringLiteral("LINK"));
    ASSERT_NE(sub, -1);
    ASSERT_NE(link, -1);
    const int64_t target = tab.view()->defaultTargetLocked(sub);
    ASSERT_NE(target, -1) << "the two folders form a link group";
    EXPECT_EQ(tab.view()->defaultTargetLocked(link), target);
    const int64_t other = target == sub ? link : sub;

    // The tree menu of the member that is not the target: the group's
    // commands and the other member, not itself.
    ASSERT_TRUE(f.showFolder(target == sub ? QStringLiteral("LINK") : QStringLiteral("SUB")));
    const QModelIndex index = tab.treeView()->currentIndex();
    EXPECT_EQ(tab.treeModel()->folderIdOf(index), other);
    EXPECT_TRUE(actGotoTarget()->isEnabled());
    EXPECT_TRUE(actSetAsDefaultTarget()->isEnabled());
    tab.treeView()->scrollTo(index);
    emit tab.treeView()->customContextMenuRequested(tab.treeView()->visualRect(index).center());
    QStringList texts;
    QMenu* links = nullptr;
    for (QAction* action : tab.contextMenu()->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        if (action->menu() != nullptr) links = action->menu();
    }
    EXPECT_EQ(texts.mid(0, 5), QStringList({"Goto Target", "Set As Default Target", "Cross Linked Folders", "-",
                                            "&Reopen Drive Files"}));
    ASSERT_NE(links, nullptr);
    ASSERT_EQ(links->actions().size(), 1);
    auto* entry = qobject_cast<CDynamicLinkAction*>(links->actions().first());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->linkId(), u64(target));
    EXPECT_EQ(entry->text(), target == sub ? QStringLiteral("\"SUB\"") : QStringLiteral("\"LINK\""));
    // The entry goes to that member.
    entry->trigger();
    EXPECT_EQ(tab.treeModel()->folderIdOf(tab.treeView()->currentIndex()), target);
    EXPECT_FALSE(actGotoTarget()->isEnabled()) << "the target itself";

    // "Goto Target" from the other member; then the other becomes the target.
    tab.treeView()->setCurrentIndex(tab.treeModel()->indexOfFolder(other));
    actGotoTarget()->trigger();
    EXPECT_EQ(tab.treeModel()->folderIdOf(tab.treeView()->currentIndex()), target);
    tab.treeView()->setCurrentIndex(tab.treeModel()->indexOfFolder(other));
    actSetAsDefaultTarget()->trigger();
    EXPECT_EQ(tab.view()->defaultTargetLocked(sub), other);
    EXPECT_FALSE(actGotoTarget()->isEnabled());
    EXPECT_FALSE(actSetAsDefaultTarget()->isEnabled());
    CFileManagerTab::setMenuPopupForTest(true);
}

}  // namespace

namespace {

TEST_F(FileManagerTabCrossLinked, DeletedFilesOnADiskWithoutAnyRestoreTheFullView)
{
    CFileManagerTab& tab = *f.tab;
    const CItemStatistics whole = tab.view()->statistics(1);
    QSignalSpy masks(&tab, &CFileManagerTab::maskChanged);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("No files match the selected mask."), QMessageBox::Ok);
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        tab._onShowDeletedFiles();
    }
    EXPECT_EQ(masks.size(), 1);
    EXPECT_EQ(tab.view()->filterCriteriaLocked().flags & 0x7, 7u);
    EXPECT_EQ(tab.view()->statistics(1).files, whole.files);
    EXPECT_TRUE(f.treeFolder(QStringLiteral("A")).isValid());
}

}  // namespace
