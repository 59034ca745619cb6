/*
 * Drives real views through a scripted enumerator and checks what they report: table sizes,
 * statistics, item references, paths, and access from two threads at once. Apart from the sizing
 * test, which calls initLocked on its views directly, the tests build a view, load it with
 * importAll and then query it by item id or through CCommonFile references. A key pairs an id with
 * 1 for a folder or 0 for a file, so both numbers must fit the item. References count as holders
 * of the view, which the lifetime checks rely on.
 */
#include "gui/fsview/base_fs.h"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"

namespace fsview_test {
namespace {

TEST(BaseFs, NewViewAndInitSizing)
{
    ViewPtr view = makeRealView(8);
    EXPECT_EQ(view->sourceRootIdLocked(), -1);
    EXPECT_EQ(view->statistics(0), CItemStatistics());
    EXPECT_TRUE(view->isFilterEmptyLocked());
    EXPECT_EQ(view->rootIdLocked(), kRootId);
    EXPECT_TRUE(view->hasFolder(kRootId));
    EXPECT_EQ(view->itemKind(kRootId), 0);
    EXPECT_EQ(view->sourceFileId(77), 77);
    EXPECT_TRUE(view->isRealView());
    EXPECT_FALSE(view->isEnumerated());
    EXPECT_EQ(view->metafilesName(), QStringLiteral("Metafiles"));
    EXPECT_EQ(view->extraFoundName(), QStringLiteral("Extra Found Files"));
    int64_t cursor = kBeforeFirst;
    // With no folders to visit, both calls return false but treat the cursor differently: true
    // moves it to kNoItem, false leaves it at kBeforeFirst.
    EXPECT_FALSE(view->walkFoldersLocked(&cursor, true));
    EXPECT_EQ(cursor, kNoItem);
    EXPECT_FALSE(view->walkFoldersLocked(&cursor, false));
    EXPECT_EQ(cursor, kBeforeFirst);

    struct Case {
        int64_t expected, crossLinks;
        uint32_t files, folders, links;
    };
    // The folder table gets a twentieth of the file table: 9973 / 20 = 498 and 300 / 20 = 15. For
    // 19 files the quotient is 0 and 17 is used instead; 17 is no general minimum, since 15
    // stands. A zero count of files or cross links gives 9973.
    const Case cases[] = {{0, 0, 9973, 498, 9973}, {300, 5, 300, 15, 5}, {19, 1, 19, 17, 1}};
    for (const Case& c : cases) {
        ViewPtr v = makeRealView(0);
        ASSERT_TRUE(v->initLocked(c.expected, c.crossLinks, 9));
        auto& tree = *static_cast<CContainerFS*>(v.get());
        EXPECT_EQ(tree.fileTableSize(), c.files);
        EXPECT_EQ(tree.folderTableSize(), c.folders);
        EXPECT_EQ(v->crossLinkTableSize(), c.links);
        // A view takes its sizes and root id once. The second call is refused and root id 9 stays,
        // so each row needs a view of its own.
        EXPECT_FALSE(v->initLocked(1, 1, 11));
        EXPECT_EQ(v->sourceRootIdLocked(), 9);
    }
}

TEST(BaseFs, StatisticsKinds)
{
    ViewPtr view = makeRealView(8);
    FakeFsEnum source({folderItem(5, -1, u""), fileItem(6, 5, u"a.txt", 3), fileItem(7, 5, u"b.doc", 4)});
    importAll(*view, source);
    // This marks a.txt, which is the one file that statistics kind 2 counts below.
    view->markItemLocked(CItemKey(6, 0), false, 0);
    // Without a filter, kind 1 (files that pass) equals kind 0 (all files). Kind 7 gives the
    // totals as well.
    EXPECT_EQ(view->statistics(1), view->statistics(0));
    EXPECT_EQ(view->statistics(7), view->statistics(0));
    EXPECT_EQ(view->statistics(2).files, 1);
    CFileFilterCriteria txt;
    txt.flags = 0x7 | 0x200;
    txt.mask = QStringLiteral("*.txt");
    ASSERT_TRUE(view->applyFilterLocked(txt));
    // The mask lets a.txt through and drops b.doc, so kind 1 falls to 1 while the totals keep both
    // files.
    EXPECT_EQ(view->statistics(1).files, 1);
    EXPECT_EQ(view->statistics(0).files, 2);
    EXPECT_EQ(view->filterCriteriaLocked().mask, QStringLiteral("*.txt"));
}

TEST(ItemReference, BindingCopyingAndNavigation)
{
    CCommonFile unbound;
    EXPECT_EQ(unbound.itemId(), -1);
    EXPECT_EQ(unbound.parentItemId(), -1);
    EXPECT_FALSE(unbound.isFolder());
    EXPECT_FALSE(unbound.isFile());
    EXPECT_EQ(unbound.markState(), 0u);
    EXPECT_EQ(unbound.key(), CItemKey());
    EXPECT_FALSE(CItemKey().isValid());
    EXPECT_EQ(unbound.childCount(), 0);

    // Declared outside the block so that it outlives the view pointer, the enumerator and the
    // other references.
    CCommonFile copy;
    {
        ViewPtr view = makeRealView(8);
        FakeFsEnum source(
            {folderItem(5, -1, u""), folderItem(10, 5, u"sub"), fileItem(6, 5, u"ab"), fileItem(7, 10, u"c.txt")});
        importAll(*view, source);
        CCommonFile root;
        ASSERT_TRUE(view->rootRefLocked(&root));
        EXPECT_TRUE(root.isFolder());
        EXPECT_TRUE(root.isViewRoot());
        EXPECT_TRUE(root.isViewRootKind());
        EXPECT_EQ(root.parentItemId(), -1);
        CCommonFile fsRoot;
        ASSERT_TRUE(view->folderRefLocked(5, &fsRoot));
        EXPECT_TRUE(fsRoot.isFsRootFolder());
        // Only direct children count: folder 10 and file 6. File 7 lies one level deeper, in
        // folder 10.
        EXPECT_EQ(fsRoot.childCount(), 2);
        EXPECT_EQ(fsRoot.childKeyAt(0), CItemKey(10, 1));
        EXPECT_EQ(fsRoot.childKeyAt(1), CItemKey(6, 0));  // the first file follows the subfolders
        EXPECT_EQ(fsRoot.childKeyAt(2), CItemKey());
        EXPECT_EQ(fsRoot.positionOfKey(CItemKey(6, 0)), 1);
        EXPECT_EQ(fsRoot.visibleFolderIdAt(0), 10);
        CCommonFile file;
        ASSERT_TRUE(view->fileRefLocked(7, &file));
        QString where;
        ASSERT_TRUE(file.location(&where, true, true));
        EXPECT_EQ(where, QStringLiteral("Root/sub/"));
        ASSERT_TRUE(file.location(&where, false, true));
        EXPECT_EQ(where, QStringLiteral("sub/"));
        copy = file;
        // One holder is the local view pointer; the other four are the bound references root,
        // fsRoot, file and copy.
        EXPECT_EQ(view->smartRefCount(), 1 + 4);
        // An excluded record is not reachable through references.
        view->fileData(6)->state |= kStateExcluded;
        CCommonFile excluded;
        EXPECT_FALSE(view->fileRefLocked(6, &excluded));
        EXPECT_EQ(excluded.itemId(), -1);
    }
    // The copy keeps the view alive after every other holder is gone.
    ASSERT_NE(copy.viewPtr(), nullptr);
    EXPECT_EQ(copy.viewPtr()->smartRefCount(), 1);
    QString name;
    // The enumerator was destroyed with the block, so the name has to come from the view's own
    // record.
    ASSERT_TRUE(copy.name(&name, false));
    EXPECT_EQ(name, QStringLiteral("c.txt"));
    copy.clear();
    EXPECT_EQ(copy.viewPtr(), nullptr);
}

TEST(ItemReference, PathsAndNames)
{
    ViewPtr view = makeRealView(8);
    FakeFsEnum source(
        {folderItem(5, -1, u""), folderItem(10, 5, u"a:b"), fileItem(6, 10, u"x?.txt"), fileItem(7, 5, u"top.txt")});
    importAll(*view, source);
    QString path;
    ASSERT_TRUE(view->filePath(7, &path, false, false));
    EXPECT_EQ(path, QStringLiteral("top.txt"));
    ASSERT_TRUE(view->filePath(7, &path, true, false));
    EXPECT_EQ(path, QStringLiteral("Root/top.txt"));
    // The last argument replaces characters that file names can't hold: the colon in a:b and the
    // question mark in x?.txt each become a dollar sign.
    ASSERT_TRUE(view->filePath(6, &path, true, true));
    EXPECT_EQ(path, QStringLiteral("Root/a$b/x$.txt"));
    // The file system's root folder has an empty location even when the Root prefix is requested,
    // and the call still succeeds.
    ASSERT_TRUE(view->folderLocation(5, &path, true, false));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(view->filePath(99, &path, true, false));
    EXPECT_TRUE(view->isAncestor(kRootId, 6));
    // The relation is strict: an item is not its own ancestor.
    EXPECT_FALSE(view->isAncestor(6, 6));
    int64_t outer = 0;
    EXPECT_TRUE(view->outerItem(6, 10, &outer));
    EXPECT_EQ(outer, 10);
}

// The enumeration task imports on its thread while the user-interface
// thread reads and marks through references; both go through the lock.
TEST(BaseFsThreads, ImportWhileReadingAndMarking)
{
    std::vector<FakeItem> items{folderItem(5, -1, u"")};
    for (int f = 0; f < 200; ++f) {
        items.push_back(folderItem(1000 + f, 5, u"dir"));
        // Folder ids run from 1000 to 1199 and file ids from 100000 to 109999, so no two items
        // share an id.
        for (int i = 0; i < 50; ++i) items.push_back(fileItem(100000 + f * 50 + i, 1000 + f, u"file.bin", i));
    }
    ViewPtr view = makeRealView(8);
    FakeFsEnum source(items);
    std::atomic<bool> done{false};
    QThread* worker = QThread::create([&] {
        importAll(*view, source);
        done = true;
    });
    worker->start();
    int64_t reads = 0;
    while (!done.load()) {
        CCommonFile root;
        // Early passes can run before folder 5 has been imported. The result is not checked here;
        // the n > 0 test below decides whether there is a folder to work on.
        view->folderRefLocked(5, &root);
        const int64_t n = root.visibleFolderCount();
        if (n > 0) {
            const int64_t id = root.visibleFolderIdAt(n - 1);
            view->markItemLocked(CItemKey(id, 1), true, 0);
            CCommonFile folder;
            if (view->folderRefLocked(id, &folder)) reads += folder.childCount();
            // Undoes the mark made above while files may still be arriving in that folder.
            view->unmarkItemLocked(CItemKey(id, 1), true, 0);
        }
        int64_t cursor = kBeforeFirst;
        while (view->walkFoldersLocked(&cursor, true) && reads < 1000000000) ++reads;
    }
    // The flag is set inside the thread's function, so the thread can still be running when the
    // loop ends. Deleting a running QThread aborts the program, and the lambda uses locals of this
    // test by reference.
    worker->wait();
    delete worker;
    // Marking from the view root takes in every folder, so the marked count and the total must
    // both reach 200 * 50 = 10000. A file lost or counted twice during the import would show here.
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(view->statistics(2).files, 200 * 50);
    EXPECT_EQ(view->statistics(0).files, 200 * 50);
    // The count may be 0 if the import ends before the loop first tests the flag.
    EXPECT_GE(reads, 0);
}

}  // namespace
}  // namespace fsview_test
