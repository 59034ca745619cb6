/*
 * Exercises the helpers behind the file manager's commands on a small tree held in memory. SetUp
 * imports the tree of a FakeFsEnum into a real view; the tests then ask that view for link
 * targets, references and paths, or hand it to the factories that put a task into the caller's
 * pointer. One test also fills a grouping view from the same source, which takes a finished task
 * before the view can be read. The search cursor and the load portion are records that the caller
 * holds and the helpers reuse.
 */
#include "gui/filemanager/file_manager_services.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "gui/fsview/file_list_model.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/fsview/virtual_base_fs.h"
#include "gui/tasks/drive_files_task.h"

namespace {

using namespace file_system;
using namespace file_manager;
using fsview_test::FakeFsEnum;
using fsview_test::FakeItem;
using fsview_test::fileItem;
using fsview_test::folderItem;

// root 5: v1 (30, a, b) and its cross-linked version v2 (31); plain (40, c).
std::vector<FakeItem> LinkedTree()
{
    // linkId ties 31 to 30, which makes the two a link group under root 5. Folder 40 stays outside
    // it and serves as the counterexample in the tests.
    FakeItem version{kAttrFolder | kAttrParentKnown | kAttrVersion | kAttrExisting, 31, 5, u"v2"};
    version.linkId = 30;
    return {folderItem(5, -1, u""),    folderItem(30, 5, u"v1"), version,
            fileItem(60, 30, u"a"),    fileItem(61, 30, u"b"),   folderItem(40, 5, u"plain"),
            fileItem(62, 40, u"c.txt")};
}

class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = std::make_unique<FakeFsEnum>(LinkedTree());
        view = makeRealView(8);
        fsview_test::importAll(*view, *source);
    }
    // Tasks and models are Qt objects that may wait for a deferred delete; it is delivered here so
    // that nothing is carried into the next test.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    CCommonFile Folder(int64_t id)
    {
        CCommonFile ref;
        view->folderRefLocked(id, &ref);
        return ref;
    }
    std::unique_ptr<FakeFsEnum> source;
    ViewPtr view;
};

TEST_F(ServicesTest, DefaultTargetsOfLinkGroups)
{
    EXPECT_EQ(view->defaultTargetLocked(40), -1) << "not cross-linked";
    EXPECT_EQ(view->defaultTargetLocked(62), -1) << "a file";
    // Both members of the group give the same answer, whichever of them is asked; -1 stands for no
    // default target.
    EXPECT_EQ(view->defaultTargetLocked(30), 31) << "the last live version is the default";
    EXPECT_EQ(view->defaultTargetLocked(31), 31);
    EXPECT_TRUE(isDefaultTarget(Folder(31)));
    EXPECT_FALSE(isDefaultTarget(Folder(30)));
    EXPECT_FALSE(isDefaultTarget(Folder(40)));

    EXPECT_TRUE(view->setDefaultTargetLocked(30));
    // The choice belongs to the group: it was set through 30 and is read back through 31.
    EXPECT_EQ(view->defaultTargetLocked(31), 30);
    EXPECT_TRUE(isDefaultTarget(Folder(30)));
    EXPECT_FALSE(isDefaultTarget(Folder(31)));
    EXPECT_FALSE(view->setDefaultTargetLocked(40)) << "a folder outside any group";
}

TEST_F(ServicesTest, KeysAndReferenceTests)
{
    struct Case {
        int64_t id;
        bool reserved;
    };
    // The reserved ids run from -1 down to -14, with 0 and -15 just outside. The two extremes of
    // int64_t would expose a range test that overflows.
    for (const Case c : {Case{-1, true}, Case{-3, true}, Case{-14, true}, Case{-15, false}, Case{0, false},
                         Case{INT64_MAX, false}, Case{INT64_MIN, false}})
        EXPECT_EQ(CItemKey(c.id, 1).isReserved(), c.reserved) << c.id;
    EXPECT_TRUE(CItemKey(5, 1) == CItemKey(5, 1));
    // The second part tells a folder (1) from a file (0), so equal ids alone do not make equal
    // keys.
    EXPECT_FALSE(CItemKey(5, 1) == CItemKey(5, 0));

    // A reference bound to no view answers false to the three questions instead of failing.
    const CCommonFile unbound;
    EXPECT_FALSE(isPlainReference(unbound));
    EXPECT_FALSE(isSourceEntry(unbound));
    EXPECT_FALSE(isDefaultTarget(unbound));
    EXPECT_TRUE(isPlainReference(Folder(40)));
    EXPECT_TRUE(isSourceEntry(Folder(40)));

    // In a grouping view the group folders are the view's own.
    bool fresh = true;
    // The new view is built over the real one but has no groups to look at until the task below
    // has filled it.
    ViewPtr grouping = makeFileSystemView(1, 8, view.get(), &fresh);
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    TaskPtr task;
    makeDriveFilesTask(task, nullptr, grouping, source.get(), QStringLiteral("Disk"), -1, portion, nullptr);
    ASSERT_TRUE(task->isValid());
    task->start();
    // The groups are read after this wait, when the task no longer changes the view.
    ASSERT_TRUE(task->wait(30000));
    bool sawGroup = false;
    CCommonFile top;
    ASSERT_TRUE(grouping->folderRefLocked(grouping->rootIdLocked(), &top));
    // The loop below goes by the visible children, so their index is brought up to date first.
    top.reindexChildren();
    for (int64_t i = 0; i < top.visibleFolderCount(); ++i) {
        CCommonFile ref;
        ASSERT_TRUE(grouping->folderRefLocked(top.visibleFolderIdAt(i), &ref));
        EXPECT_FALSE(isSourceEntry(ref)) << ref.rawName().toStdString();
        sawGroup = true;
    }
    // Without this flag a view with no group folders would pass, as the loop would then check
    // nothing.
    EXPECT_TRUE(sawGroup);
}

TEST_F(ServicesTest, SourcePathsAndSortingMode)
{
    QString path;
    EXPECT_TRUE(view->sourcePathLocked(CItemKey(62, 0), &path, false, false));
    // A file's source path is the location of its folder.
    EXPECT_TRUE(path.endsWith(QStringLiteral("plain/"))) << path.toStdString();
    QString folder;
    EXPECT_TRUE(view->sourcePathLocked(CItemKey(40, 1), &folder, false, false));
    EXPECT_FALSE(folder.contains(QStringLiteral("plain")))
        << "a folder's location is its parent's: " << folder.toStdString();
    QString none;
    // An id the view does not hold is reported by the return value.
    EXPECT_FALSE(view->sourcePathLocked(CItemKey(4242, 0), &none, false, false));

    EXPECT_EQ(sortingModeFor(true), 3u);
    EXPECT_EQ(sortingModeFor(false), 0u);
    view->setSortingModeLocked(sortingModeFor(true));
    EXPECT_EQ(view->sortOptionsLocked(), 3u);
    view->setSortingModeLocked(0);
    EXPECT_EQ(view->sortOptionsLocked(), 0u);
}

TEST_F(ServicesTest, CursorsPortionsAndRescanFolder)
{
    DriveFilesBreakContextPtr portion;
    // An empty pointer gets a new portion with nothing loaded; the second call finds it held and
    // returns the same object, so progress kept in it survives.
    const DriveFilesBreakContextPtr made = ensurePortion(portion);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->loadedCount.load(), 0u);
    EXPECT_EQ(ensurePortion(portion), made) << "kept while held";

    FindFileContextPtr cursor;
    const FindFileContextPtr first = startSearch(cursor, 5, -1);
    EXPECT_EQ(first->folderId.load(), 5);
    EXPECT_EQ(first->itemIndex.load(), -1);
    EXPECT_EQ(first->startFolderId.load(), 5);
    // Moves the cursor as a search under way would, so that the next startSearch has old values to
    // overwrite.
    first->folderId = 40;
    first->itemIndex = 2;
    // A new search reuses the record; Find Next does not call startSearch.
    EXPECT_EQ(startSearch(cursor, 30, 0), first);
    EXPECT_EQ(first->folderId.load(), 30);
    EXPECT_EQ(first->startFolderId.load(), 30);

    EXPECT_EQ(rescanFolderId(CItemKey(30, 1), CItemKey(62, 0)), 30) << "a file selected rescans the tree folder";
    EXPECT_EQ(rescanFolderId(CItemKey(30, 1), CItemKey(40, 1)), 40);
    // With no item selected the tree folder is taken as well.
    EXPECT_EQ(rescanFolderId(CItemKey(30, 1), CItemKey()), 30);
}

TEST_F(ServicesTest, FactoriesReplaceTheHeldTask)
{
    TaskPtr task;
    // The tasks of this test are made but not started, so a request without a list file is enough
    // to read a title.
    SLoadFileNamesRequest load{view, VirtualPathPtr()};
    makeLoadFileNamesAndMarkTask(task, nullptr, load, nullptr);
    ASSERT_FALSE(task.isNull());
    EXPECT_EQ(task->title(), QStringLiteral("Load file names and mark"));
    SSaveFileNamesRequest save;
    save.view = view;
    // The same pointer is passed again: the new title shows that the factory put its own task in
    // place of the held one.
    makeSaveFileNamesTask(task, nullptr, save, nullptr);
    EXPECT_EQ(task->title(), QStringLiteral("Save file names"));
    SFileMarkRequest mark;
    mark.view = view;
    makeFileMarkTask(task, nullptr, mark, true, nullptr);
    EXPECT_EQ(task->title(), QStringLiteral("File Mark"));
    makeFileListMarkTask(task, nullptr, view, {CItemKey(62, 0)}, true, nullptr);
    EXPECT_EQ(task->title(), QStringLiteral("File Mark"));
    SFindFileRequest find;
    find.view = view;
    makeFindFileTask(task, nullptr, find, 1, false, nullptr);
    EXPECT_EQ(task->title(), QStringLiteral("File Find"));
    auto portion = std::make_shared<SDriveFilesBreakContext>();
    // Folder 40 in place of the -1 used for filling the grouping view turns the task into a rescan
    // of that folder.
    makeDriveFilesTask(task, nullptr, view, source.get(), QStringLiteral("Disk 1"), 40, portion, nullptr);
    EXPECT_TRUE(task->title().startsWith(QStringLiteral("Rescan folder "))) << task->title().toStdString();
}

TEST_F(ServicesTest, UpdatingModelsShowNoRows)
{
    CFileTreeModel tree;
    tree.setView(view.get());
    tree.setRoot(0, QStringLiteral("Disk"));
    CFileListModel list(nullptr, 0x30000);
    list.setView(view.get());
    ASSERT_TRUE(list.setFolder(40));
    // Folder 40 holds the single file c.txt.
    ASSERT_EQ(list.rowCount(), 1);
    ASSERT_EQ(tree.rowCount(), 1);
    // Taken before the update begins and used during it: data must return an invalid value for
    // such an old index.
    const QModelIndex top = tree.index(0, 0);
    ASSERT_GT(tree.rowCount(top), 0);
    tree.setUpdating(true);
    list.setUpdating(true);
    EXPECT_TRUE(tree.isUpdating() && list.isUpdating());
    EXPECT_EQ(tree.rowCount(), 0);
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_FALSE(tree.data(top, Qt::DisplayRole).isValid());
    tree.setUpdating(false);
    list.setUpdating(false);
    // The rows are back without a new setRoot or setFolder, so updating hides them and does not
    // discard them.
    EXPECT_EQ(tree.rowCount(), 1);
    EXPECT_EQ(list.rowCount(), 1);
}

}  // namespace
