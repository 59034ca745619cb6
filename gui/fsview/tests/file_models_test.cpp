// The file list and folder tree models: under QAbstractItemModelTester while
// an enumeration fills their view on another thread, their columns, sort
// toggles, check states, fonts and look-ups, and the scan map colours.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFont>
#include <QIcon>

#include <atomic>
#include <mutex>
#include <thread>

#include "gui/fsview/file_list_model.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/fsview/scan_colors.h"
#include "gui/fsview/tests/grouping_fixture.h"
#include "gui/fsview/tests/real_image_view.h"
#include "testsupport/scratch_dir.h"

namespace fsview_test {
namespace {

using Guard = std::lock_guard<CriticalSection>;

// a.txt gets these bits and so fills its path, size and modified cells, while the folder Old
// leaves its size and modified cells invalid.
constexpr uint32_t kShown = kAttrHasLocation | kAttrModifiedValid;

// Root 5: Docs(10) { a.txt(30 bytes) Old(11) { c.txt } } top.txt(deleted)
//         Metafiles(-4) { $MFT }, kept (the import is not finished)
ViewPtr smallView()
{
    // Taking kAttrExisting off an otherwise ordinary item is what makes top.txt a deleted one.
    FakeItem top = fileItem(103, 5, u"top.txt", 5, kShown);
    top.attributes &= ~kAttrExisting;
    // Each folder stands before the items that name it as parent. $MFT names 5, yet its metafile
    // attribute puts it into folder -4.
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Docs"), fileItem(100, 10, u"a.txt", 30, kShown),
                       folderItem(11, 10, u"Old"), fileItem(102, 11, u"c.txt", 7), top,
                       fileItem(104, 5, u"$MFT", 10, kAttrMetafile)});
    ViewPtr view = makeRealView(8);
    importAll(*view, source, false);
    view->recountStatisticsLocked();
    return view;
}

// The result has one entry for each row, so comparing it checks the row count and the order at
// once. An invalid cell becomes an empty string.
std::vector<std::string> rowTexts(const QAbstractItemModel& model, int column)
{
    std::vector<std::string> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out.push_back(model.data(model.index(row, column)).toString().toStdString());
    return out;
}

// Starts with no folder shown and then shows Docs, whose rows are Old at 0 and a.txt at 1. The row
// numbers used below rest on that order.
TEST(FileListModel, ColumnsTitlesAndCells)
{
    ViewPtr view = smallView();
    CFileListModel model(nullptr, 0x30000);
    model.setView(view.get());
    // A view alone gives no rows until a folder is set, yet the eight columns are there already.
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 8);
    std::vector<std::string> titles;
    for (int i = 0; i < 8; ++i) titles.push_back(model.headerData(i, Qt::Horizontal).toString().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Path", "Size", "Created", "Modified", "Accessed", "FileId",
                                                "ParentId"}));
    EXPECT_FALSE(model.setFolder(kNoItem));
    EXPECT_EQ(model.folderId(), kNoItem);
    ASSERT_TRUE(model.setFolder(10));
    // Subfolders first, then files, by name.
    EXPECT_EQ(rowTexts(model, 0), (std::vector<std::string>{"Old", "a.txt"}));
    // The last two columns hold an item's id and that of its parent; both rows are children of 10.
    EXPECT_EQ(rowTexts(model, 6), (std::vector<std::string>{"11", "100"}));
    EXPECT_EQ(rowTexts(model, 7), (std::vector<std::string>{"10", "10"}));
    // Path and Size only for an item with a location.
    EXPECT_EQ(model.data(model.index(1, 1)).toString().toStdString(), "Root/Docs/");
    // The size and time texts are checked only for being present, not for their wording.
    EXPECT_FALSE(model.data(model.index(1, 2)).toString().isEmpty());
    EXPECT_FALSE(model.data(model.index(0, 2)).isValid());
    EXPECT_FALSE(model.data(model.index(0, 4)).isValid()) << "no modification time";
    EXPECT_FALSE(model.data(model.index(1, 4)).toString().isEmpty());
    EXPECT_FALSE(model.data(model.index(5, 0)).isValid()) << "no such row";
    EXPECT_FALSE(model.data(model.index(1, 0), Qt::DecorationRole).value<QIcon>().isNull());
    // The check box belongs to column 0 alone: the same row's next column lacks the flag.
    EXPECT_TRUE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
    EXPECT_FALSE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsUserCheckable));
    // The second part of a key tells a folder (1) from a file (0). A row that does not exist gives
    // kNoItem with 0.
    EXPECT_EQ(model.itemKey(model.index(0, 0)), CItemKey(11, 1));
    EXPECT_EQ(model.itemKey(model.index(9, 0)), CItemKey(kNoItem, 0));
    // The way back from key to row: a.txt is at 1 behind the one subfolder, and an unknown id
    // gives an invalid index.
    EXPECT_EQ(model.indexOfKey(CItemKey(100, 0)).row(), 1);
    EXPECT_FALSE(model.indexOfKey(CItemKey(999, 0)).isValid());
    EXPECT_TRUE(model.isFolderIndex(model.index(0, 0)));
    EXPECT_FALSE(model.isFolderIndex(model.index(1, 0)));
}

TEST(FileListModel, SortModeTogglesAndColumnPlaces)
{
    CFileListModel model(nullptr, 0x30000);
    // The steps run on one model, so each starts from the mode the one before it left. Repeating
    // the current key flips the bit 0x100000: 0x40000 gives 0x40000, then 0x140000, then 0x40000
    // again. A different key, as in the fourth step, starts without that bit.
    const std::pair<int, int> steps[] = {{0x40000, 0x40000}, {0x40000, 0x140000}, {0x40000, 0x40000},
                                         {0x30000, 0x30000}, {0x30000, 0x130000}, {0x30000, 0x30000}};
    for (const auto& [mode, expected] : steps) {
        model.setSortMode(mode);
        EXPECT_EQ(model.sortMode(), expected) << std::hex << mode;
    }
    model.setSortMode(0x130000);
    model.setSortMode(0x30000);
    EXPECT_EQ(model.sortMode(), 0x30000) << "a new key from descending";
    // Walks the positions rather than the column numbers, so it lists the shown columns in their
    // display order. The model is captured by reference, so each call sees its present state.
    auto order = [&model] {
        std::vector<int> out;
        for (int i = 0; i < model.columnCount(); ++i) out.push_back(model.columnAt(i));
        return out;
    };
    // A column shown again returns to its numeric place, not to the end: 2 goes back between 1 and
    // 3.
    model.setColumnShown(2, false);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 3, 4, 5, 6, 7}));
    model.setColumnShown(2, true);
    EXPECT_EQ(order(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // With its neighbours 1 and 2 still hidden, column 3 comes back directly after 0.
    model.setColumnShown(1, false);
    model.setColumnShown(2, false);
    model.setColumnShown(3, false);
    model.setColumnShown(3, true);
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 4, 5, 6, 7}));
    // Showing a column that is already shown must not list it twice.
    model.setColumnShown(3, true);
    EXPECT_EQ(order(), (std::vector<int>{0, 3, 4, 5, 6, 7}));
    // The order is now 0, 3, 4, 5, 6, 7: column 5 has position 3, and the hidden column 2 has
    // none. Six columns are left, so position 6 is just past the end and gives -1, as a negative
    // position does.
    EXPECT_EQ(model.columnPosition(5), 3);
    EXPECT_EQ(model.columnPosition(2), -1);
    EXPECT_EQ(model.columnAt(-1), -1);
    EXPECT_EQ(model.columnAt(6), -1);
    // The header goes by position, not by column number: position 1 now holds column 3, "Created".
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString().toStdString(), "Created");
}

TEST(FileListModel, SortingTheRowsBySizeBothWays)
{
    // The ids follow the order of the names given, so b.txt is 100, a.txt 101 and c.txt 102.
    // Neither size order then matches the order by name.
    ViewPtr source = flatSource({u"b.txt", u"a.txt", u"c.txt"});
    for (int64_t id : {100, 101, 102}) source->fileData(id)->info.size = 100 - id;  // 0, -1, -2 bytes: c smallest
    CFileListModel model(nullptr, 0x30000);
    model.setView(source.get());
    ASSERT_TRUE(model.setFolder(5));
    EXPECT_EQ(rowTexts(model, 0), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Changing the mode sorts the shown rows again without another setFolder(). The sizes -2, -1
    // and 0 compare as signed numbers; taken as unsigned, 0 would come first and b.txt would lead.
    model.setSortMode(0x40000);
    EXPECT_EQ(rowTexts(model, 0), (std::vector<std::string>{"c.txt", "a.txt", "b.txt"}));
    // The same key a second time turns the order round.
    model.setSortMode(0x40000);
    EXPECT_EQ(rowTexts(model, 0), (std::vector<std::string>{"b.txt", "a.txt", "c.txt"}));
}

TEST(FileListModel, CheckStatesMarkAndUnmarkWholeFolders)
{
    ViewPtr view = smallView();
    CFileListModel model(nullptr, 0x30000);
    model.setView(view.get());
    ASSERT_TRUE(model.setFolder(10));
    EXPECT_FALSE(model.hasMarkedChild());
    EXPECT_TRUE(model.hasUnmarkedChild());
    // Partly checked marks: the folder Old with its file.
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::PartiallyChecked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
    // The mark reaches c.txt, which lies inside Old and is no row of this model, so the view's own
    // data is asked.
    EXPECT_EQ(view->fileData(102)->markState(), kStateMarked);
    EXPECT_TRUE(model.hasMarkedChild());
    EXPECT_TRUE(model.isMarked(model.index(0, 0)));
    EXPECT_FALSE(model.isMarked(model.index(1, 0)));
    // The index is in column 3, not in the check box column, and still marks its row, a.txt.
    model.setChecked(model.index(1, 3), true);
    EXPECT_FALSE(model.hasUnmarkedChild());
    // Marks also work upwards: once both children of Docs are marked, Docs itself counts as wholly
    // marked.
    EXPECT_EQ(view->folderData(10)->markState(), kStateMarked);
    // Unchecked unmarks the folder with its whole content.
    EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(view->fileData(102)->markState(), 0u);
    // a.txt keeps its mark, so Docs falls back to partly marked rather than to unmarked.
    EXPECT_EQ(view->folderData(10)->markState(), kStatePartlyMarked);
    EXPECT_FALSE(model.setData(model.index(0, 0), "x", Qt::EditRole));
    // Clears the mark left on a.txt as well, so the statistics of slot 2 equal a fresh, empty set.
    // Marking Docs then counts two files, a.txt and c.txt; top.txt and $MFT lie outside it.
    model.markShownFolder(false);
    EXPECT_EQ(view->statistics(2), CItemStatistics());
    model.markShownFolder(true);
    EXPECT_EQ(view->statistics(2).files, 2);
}

TEST(FileListModel, AGroupingViewShowsSourceAndOwnIds)
{
    installBuiltinTypes();
    // The grouping view is made from a raw pointer to the source. Locals are destroyed in reverse
    // order, so the model goes first, then the view, and the source last.
    ViewPtr source = flatSource({u"a.txt"});
    ViewPtr view = makeViewOverSource(1, source.get());
    ASSERT_TRUE(buildFromSource(*view, true));
    static_cast<CGroupingFS*>(view.get())->recountFiltered();
    CFileListModel model(nullptr, 0x30000);
    model.setView(view.get());
    ASSERT_TRUE(model.setFolder(2));  // the txt folder
    ASSERT_EQ(model.rowCount(), 1);
    // The id in the source comes first and the grouping view's own id follows in brackets: a.txt
    // is 100 there and 0 here, its parent 5 there and 2 here.
    EXPECT_EQ(model.data(model.index(0, 6)).toString().toStdString(), "100 (0)");
    EXPECT_EQ(model.data(model.index(0, 7)).toString().toStdString(), "5 (2)");
}

TEST(FileTreeModel, TopItemBoldFoldersChecksAndLookups)
{
    ViewPtr view = smallView();
    CFileTreeModel model;
    model.setView(view.get());
    // The text given here becomes the caption of the single top row, which stands for folder 0 of
    // the view.
    ASSERT_TRUE(model.setRoot(0, "Drive"));
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex top = model.index(0, 0);
    EXPECT_EQ(model.data(top).toString().toStdString(), "Drive");
    EXPECT_TRUE(model.data(top, Qt::FontRole).value<QFont>().bold());
    // The tree has one column and one top row, so an index to the right of the top item or below
    // it is invalid.
    EXPECT_FALSE(model.index(0, 1).isValid());
    EXPECT_FALSE(model.index(1, 0).isValid());
    EXPECT_FALSE(model.headerData(1, Qt::Horizontal).isValid());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString().toStdString(), "Folders");
    // Below the view root: the file-system root "Root" and "Metafiles",
    // both bold; Docs is not.
    ASSERT_EQ(model.rowCount(top), 2);
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        const QModelIndex child = model.index(i, 0, top);
        names.push_back(model.data(child).toString().toStdString());
        EXPECT_TRUE(model.data(child, Qt::FontRole).value<QFont>().bold()) << names.back();
        // parent() has to lead back to the very index the child was made from, or views and
        // look-ups lose their place in the tree.
        EXPECT_EQ(model.parent(child), top);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Root", "Metafiles"}));
    // Finds Docs two levels below the top item by its id alone, without the caller walking down to
    // it.
    const QModelIndex docs = model.indexOfFolder(10);
    ASSERT_TRUE(docs.isValid());
    EXPECT_EQ(model.data(docs).toString().toStdString(), "Docs");
    // An ordinary folder gives no font at all, which leaves the choice to the widget, rather than
    // a font that is not bold.
    EXPECT_FALSE(model.data(docs, Qt::FontRole).isValid());
    EXPECT_EQ(model.parent(docs), model.index(0, 0, top));
    EXPECT_EQ(model.indexOfFolder(11).parent(), docs);
    EXPECT_FALSE(model.indexOfFolder(999).isValid());
    EXPECT_EQ(model.itemKey(docs), CItemKey(10, 1));
    EXPECT_EQ(model.indexOfKey(docs, CItemKey(100, 0)).row(), 1);
    // A partly marked folder's box marks it whole; a whole one unmarks.
    view->markItemLocked(CItemKey(102, 0), false, 0);
    EXPECT_EQ(model.data(docs, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    // The folder's own state decides, not the value passed in: Unchecked marks the partly marked
    // Docs whole, and Checked then clears it. The list model differs, since there the value
    // counts.
    EXPECT_TRUE(model.setData(docs, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(docs, Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model.setData(docs, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.data(docs, Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(view->fileData(102)->markState(), 0u);
    EXPECT_FALSE(model.isCanceled());
    // The cancelled state lasts until the root is set anew.
    model.onCancel();
    EXPECT_TRUE(model.isCanceled());
    model.setRoot(0, "Drive");
    EXPECT_FALSE(model.isCanceled());
}

// Both models over a real image's view while a task thread fills it; each
// tester pass runs under the view lock, so that it sees one state.
class ModelsWhileFilling : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ModelsWhileFilling, TheTesterFindsNoInconsistency)
{
    REQUIRE_TOOLS("zcat", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3");
    testsupport::ScratchDir scratch;
    RealImage image;
    ASSERT_TRUE(image.open(GetParam(), scratch.Path()));
    ViewPtr view = makeRealView(image.recordSize);
    CFileListModel list(nullptr, 0x30000);
    CFileTreeModel tree;
    list.setView(view.get());
    tree.setView(view.get());
    tree.setRoot(0, "Image");
    // Fatal ends the whole process at the first inconsistency. The testers follow the signals of
    // their models, so every later reset is checked too, on the thread that causes it.
    QAbstractItemModelTester listTester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester treeTester(&tree, QAbstractItemModelTester::FailureReportingMode::Fatal);
    std::atomic<bool> done{false};
    // The lambda holds references to locals of this test, so the thread must be joined before they
    // go. For that reason no ASSERT may stand between here and join(): its early return would
    // destroy a thread that is still joinable, which calls std::terminate.
    std::thread task([&] {
        IRFsEnum* source = image.source.get();
        CEnumInfo info;
        readEnumInfo(source, &info);
        view->initLocked(info.expectedItems, info.expectedVersions, info.rootId);
        view->beginEnumeration(source);
        source->Rewind();
        while (source->Next()) view->importItemLocked(source, false, nullptr, nullptr);
        // The order matters: the enumeration is closed, the statistics are recounted, and only
        // then does done tell the loop that the view is complete.
        view->finishEnumerationLocked(source);
        view->recountStatisticsLocked();
        done = true;
    });
    int passes = 0;
    // Runs until the task is done but at least three times, so a small image that fills at once
    // still gets its passes.
    while (!done || passes < 3) {
        {
            // Held only for this block, so that the task can import further items while the cells
            // are read below.
            Guard guard(view->lock());
            list.setFolder(image.sourceRoot);
            tree.resetModel();
        }
        // Outside the lock: rows may grow between the calls; every cell
        // answers.
        for (int row = 0; row < list.rowCount(); ++row)
            for (int column = 0; column < list.columnCount(); ++column) list.data(list.index(row, column));
        ++passes;
        if (done) std::this_thread::yield();
    }
    task.join();
    EXPECT_GT(list.rowCount(), 0);
    EXPECT_TRUE(tree.indexOfFolder(image.sourceRoot).isValid());
}

INSTANTIATE_TEST_SUITE_P(RealImage, ModelsWhileFilling, ::testing::Values(kImages[0], kImages[3]),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in a parameter
                             // name, so each dash of the image name is replaced.
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST(ScanColors, GroupsAndFixedColours)
{
    // Group 0 has the same colour as 0x46540002.
    const std::pair<uint32_t, QColor> cases[] = {
        {0x4E540003, QColor(0, 255, 0)},   {0x4E540009, QColor(255, 0, 0)},   {0x4E54000A, QColor(0, 128, 0)},
        {0x46410001, QColor(0, 0, 255)},   {0x46410003, QColor(0, 128, 128)}, {0x46410006, QColor(255, 255, 0)},
        {0x45580004, QColor(0, 255, 255)}, {0x55460005, QColor(128, 0, 0)},   {0x55460006, QColor(0, 128, 255)},
        {0x48460001, QColor(128, 128, 0)}, {0x48460003, QColor(255, 0, 128)}, {0x46540002, QColor(128, 128, 196)},
        {0, QColor(128, 128, 196)},
    };
    for (const auto& [group, colour] : cases) {
        EXPECT_EQ(scanGroupColor(group), colour) << std::hex << group;
        EXPECT_EQ(scanGroupColor(group).alpha(), 255);
    }
    EXPECT_EQ(scanViewColor(), QColor(171, 195, 234));
    EXPECT_EQ(unusedColor(), QColor(195, 195, 195));
    EXPECT_EQ(unrecognizedColor(), QColor(113, 170, 174));
    EXPECT_EQ(progressBackgroundColor(), QColor(255, 255, 255));
    // The alpha of 40 is dropped: the colour comes back opaque.
    setProgressBackgroundColor(QColor(10, 20, 30, 40));
    EXPECT_EQ(progressBackgroundColor(), QColor(10, 20, 30));
    // The colour outlives the test, so white is put back for whatever reads it next, the check
    // above included when the tests are repeated.
    setProgressBackgroundColor(QColor(255, 255, 255));
}

}  // namespace
}  // namespace fsview_test
