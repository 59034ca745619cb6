/*
 * Marks and filters small trees built from a fake enumeration and checks two records of the result
 * against each other: the state bits of files and folders, and the running statistics. A mark set
 * on a file or folder climbs to the parents, which become partly or fully marked, and a filter
 * hides items and takes the marks of those it hides. The statistics are asked by number: 0 for
 * everything, 1 for what the filter shows, 2 for what is marked.
 */
#include <gtest/gtest.h>

#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/fsview/tests/tree_dump.h"

namespace fsview_test {
namespace {

// Root(5)/A(10): a1 a2; Root/B(11): b1.txt, $meta (metafile), C(12): c1.txt
class MarkTree : public ::testing::Test {
protected:
    // Builds a new view each time, which lets a test call it again to start over. The files have
    // the sizes 1 to 5, so a total tells which of them were counted.
    void SetUp() override
    {
        view = makeRealView(8);
        FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"A"), fileItem(100, 10, u"a1.doc", 1),
                           fileItem(101, 10, u"a2.doc", 2), folderItem(11, 5, u"B"), fileItem(102, 11, u"b1.txt", 3),
                           fileItem(104, 11, u"meta.txt", 4, kAttrMetafile), folderItem(12, 11, u"C"),
                           fileItem(103, 12, u"c1.txt", 5)});
        importAll(*view, source);
    }
    // Cuts the state down to the mark bits, so that filter and other bits do not disturb the
    // comparison.
    uint32_t mark(int64_t folder) { return view->folderData(folder)->state & (kStateMarkMask | kStateManyMarked); }
    uint32_t fileMark(int64_t file) { return view->fileData(file)->markState(); }
    CContainerFS& tree() { return *static_cast<CContainerFS*>(view.get()); }
    ViewPtr view;
};

TEST_F(MarkTree, MarkingAFolderAndItsFiles)
{
    view->markItemLocked(CItemKey(10, 1), true, 0);
    EXPECT_EQ(mark(10), kStateMarked | kStateManyMarked);
    // B holds unmarked files, so the root can be no more than partly marked. Partly marked folders
    // count in the marked statistics.
    EXPECT_EQ(mark(5), kStatePartlyMarked);
    CItemStatistics marked = view->statistics(2);
    EXPECT_EQ(marked.files, 2);
    EXPECT_EQ(marked.folders, 2);  // A, and Root partly
    EXPECT_EQ(marked.totalSize, 3);
    view->unmarkItemLocked(CItemKey(10, 1), true, 0);
    EXPECT_EQ(view->statistics(2), CItemStatistics());
    EXPECT_EQ(mark(5), 0u);
}

TEST_F(MarkTree, FileMarksClimbUntilAFolderDoesNotChange)
{
    view->markItemLocked(CItemKey(100, 0), false, 0);
    // One of the two files in A is marked. Marking the second turns A from partly to fully marked,
    // while the root stays partly marked and the climb can end there.
    EXPECT_EQ(mark(10), kStatePartlyMarked);
    EXPECT_EQ(view->statistics(2).folders, 2);
    view->markItemLocked(CItemKey(101, 0), false, 0);
    EXPECT_EQ(mark(10), kStateMarked | kStateManyMarked);
    EXPECT_EQ(view->statistics(2).folders, 2);  // not counted again
    view->unmarkItemLocked(CItemKey(100, 0), false, 0);
    view->unmarkItemLocked(CItemKey(101, 0), false, 0);
    EXPECT_EQ(mark(10), 0u);
    EXPECT_EQ(view->statistics(2), CItemStatistics());
    // Unmarking what is not marked changes nothing and goes below zero nowhere.
    view->unmarkItemLocked(CItemKey(101, 0), false, 0);
    view->unmarkItemLocked(CItemKey(10, 1), true, 0);
    EXPECT_EQ(view->statistics(2), CItemStatistics());
    CItemStatistics s;
    CItemData record{QString(), CItemInfo{}, 0};
    record.info.size = 7;
    // The counters start at zero and the record has 7 bytes, so uncounting it must stop at zero
    // instead of giving negative files or sizes.
    s.uncount(record);
    s.uncount(record);
    EXPECT_EQ(s, CItemStatistics());
}

TEST_F(MarkTree, MarkAllAndRecountAgree)
{
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    const CItemStatistics marked = view->statistics(2);
    // Marking by key includes the metafile meta.txt, unlike marking by a filter. The four folders
    // are the root, A, B and C.
    EXPECT_EQ(marked.files, 5);
    EXPECT_EQ(marked.folders, 4);
    // The recount works from the records alone, so it proves that the counts kept during marking
    // are right.
    view->recountStatisticsLocked();
    EXPECT_EQ(view->statistics(2), marked);
    // Non-recursive marking leaves subfolders as they are.
    view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
    view->markItemLocked(CItemKey(11, 1), false, 0);
    EXPECT_EQ(fileMark(102), kStateMarked);
    EXPECT_EQ(fileMark(103), 0u);
}

TEST_F(MarkTree, MarkingByFilterScopes)
{
    // The scope goes into the bits of the flags from 24 up: scope 3 gives 0x207 | 0x3000000 =
    // 0x3000207. Scope 1 takes the whole tree whatever the key is, which is why the key of A, a
    // folder without .txt files, still finds 102 and 103.
    struct Case {
        const char* what;
        CItemKey key;
        u32 scope;
        bool reverse;
        std::vector<int64_t> marked;
    };
    const Case cases[] = {
        {"whole tree", CItemKey(10, 1), 1, false, {102, 103}},
        {"whole tree, reverse", CItemKey(10, 1), 1, true, {102, 103}},
        // "Current folder" reaches only the folder's own files, in both
        // orders (forward used to enter subfolders too).
        {"current folder", CItemKey(102, 1), 2, false, {102}},
        {"current folder, reverse", CItemKey(102, 1), 2, true, {102}},
        {"folder and subfolders", CItemKey(11, 1), 3, false, {102, 103}},
    };
    for (const Case& c : cases) {
        // Replaces the view, as marks of the case before would otherwise add to this one.
        SetUp();
        CFileFilterCriteria criteria;
        criteria.flags = 0x7 | 0x200 | (c.scope << 24);
        criteria.mask = QStringLiteral("*.txt");
        // Scope 2 starts at the folder that holds the key's item.
        const bool done = view->markByFilterLocked(c.key, false, c.reverse, criteria, nullptr);
        EXPECT_TRUE(done) << c.what;
        std::vector<int64_t> marked;
        // The ids are asked in rising order, so the result does not depend on the direction of the
        // walk.
        for (int64_t id : {100, 101, 102, 103, 104})
            if (fileMark(id) != 0) marked.push_back(id);
        EXPECT_EQ(marked, c.marked) << c.what;
        EXPECT_EQ(fileMark(104), 0u) << "metafiles are never marked by a filter";
        EXPECT_EQ(view->statistics(2).files, int64_t(c.marked.size())) << c.what;
    }
}

TEST_F(MarkTree, UnmarkingByFilterTakesMetafilesToo)
{
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(fileMark(104), kStateMarked);
    CFileFilterCriteria criteria;
    criteria.flags = 0x7 | 0x200 | (1u << 24);
    criteria.mask = QStringLiteral("*.txt");
    // Unmarks b1.txt, meta.txt and c1.txt. Nothing marked is left below B, so its own mark goes
    // too, and the two .doc files in A remain.
    EXPECT_TRUE(view->unmarkByFilterLocked(CItemKey(kRootId, 1), false, false, criteria, nullptr));
    EXPECT_EQ(fileMark(104), 0u);
    EXPECT_EQ(fileMark(102), 0u);
    EXPECT_EQ(fileMark(100), kStateMarked);
    EXPECT_EQ(mark(11), 0u);
    EXPECT_EQ(view->statistics(2).files, 2);
    // A cancelled walk stops at once.
    struct Cancel : COperationCallback {
        bool isCanceled() override { return true; }
    } cancel;
    criteria.mask = QStringLiteral("*.doc");
    // A cancelled walk still answers true, so the return value does not tell whether it reached
    // the end. The .doc files would have matched, and their marks show that it did not get to
    // them.
    EXPECT_TRUE(view->unmarkByFilterLocked(CItemKey(kRootId, 1), false, false, criteria, &cancel));
    EXPECT_EQ(fileMark(100), kStateMarked);
    // Invalid or empty criteria do nothing.
    CFileFilterCriteria empty;
    EXPECT_FALSE(view->markByFilterLocked(CItemKey(kRootId, 1), true, false, empty, nullptr));
}

TEST_F(MarkTree, FilteringShowsHidesAndRestores)
{
    const CItemStatistics whole = view->statistics(0);
    EXPECT_EQ(view->statistics(1), whole);
    view->markItemLocked(CItemKey(100, 0), false, 0);
    CFileFilterCriteria txt;
    txt.flags = 0x3 | 0x200;  // empty folders hidden
    txt.mask = QStringLiteral("*.txt");
    ASSERT_TRUE(view->applyFilterLocked(txt));
    // A has no .txt file and disappears as an empty folder. The metafile is filtered by its name
    // like any other file, which makes three files shown.
    EXPECT_EQ(dumpTree(tree(), true), (std::vector<std::string>{"Root/", "Root/B/", "Root/B/C/", "Root/B/C/c1.txt",
                                                                "Root/B/b1.txt", "Root/B/meta.txt"}));
    const CItemStatistics shown = view->statistics(1);
    EXPECT_EQ(shown.files, 3);
    EXPECT_EQ(shown.folders, 3);
    // The hidden marked file lost its mark.
    EXPECT_EQ(fileMark(100), 0u);
    EXPECT_EQ(view->statistics(2), CItemStatistics());
    // The same criteria again re-evaluate nothing.
    view->fileData(102)->state = (view->fileData(102)->state & ~kStateFilterMask) | kStateHidden;
    ASSERT_TRUE(view->applyFilterLocked(txt));
    EXPECT_EQ(view->fileData(102)->state & kStateFilterMask, kStateHidden);
    // The default criteria show everything again.
    view->resetFilter();
    EXPECT_TRUE(view->isFilterEmptyLocked());
    EXPECT_EQ(view->statistics(1), whole);
    EXPECT_EQ(dumpTree(tree(), true), dumpTree(tree(), false));
    // A rejected filter changes nothing.
    CFileFilterCriteria bad;
    bad.flags = 0x7 | 0x100;
    bad.mask = QStringLiteral("[");
    EXPECT_FALSE(view->applyFilterLocked(bad));
    EXPECT_TRUE(view->isFilterEmptyLocked());
}

TEST(MarkVersions, FilterWithPendingVersionGroups)
{
    // Folder 30 has a deleted version 31 that holds the only .txt file; the
    // other version is chosen as primary (live) and takes the children.
    auto version = [](int64_t id, uint32_t existing, std::u16string name) {
        FakeItem item{kAttrFolder | kAttrParentKnown | kAttrVersion | existing, id, 5, std::move(name)};
        item.linkId = 30;
        return item;
    };
    ViewPtr view = makeRealView(8);
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(30, 5, u"v1"), version(31, 0, u"v2"),
                       fileItem(60, 31, u"note.txt"), folderItem(40, 5, u"other"), fileItem(61, 40, u"x.bin")});
    importAll(*view, source);
    auto& tree = *static_cast<CContainerFS*>(view.get());
    CFileFilterCriteria txt;
    txt.flags = 0x3 | 0x200;
    txt.mask = QStringLiteral("*.txt");
    // Version groups may still be waiting when the filter is applied. They have to be settled by
    // then, or note.txt would be judged below folder 31 and not below v1, where it ends up.
    ASSERT_TRUE(view->applyFilterLocked(txt));
    EXPECT_EQ(tree.pendingCount(), 0);
    const auto shown = dumpTree(tree, true);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Root/v1/note.txt"), shown.end());
    // x.bin does not match, which leaves the folder without a shown file, and empty folders are
    // hidden by these flags.
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "Root/other/"), shown.end());
    EXPECT_EQ(view->statistics(1).files, 1);
    // Marking everything reaches only what the filter shows: note.txt is counted and the hidden
    // x.bin is not.
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(view->statistics(2).files, 1);
}

}  // namespace
}  // namespace fsview_test
