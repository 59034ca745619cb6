// The grouping template over a scripted tree: marking with partial marks
// and counters, marking by filter in both orders and every scope, the
// filter and the visibility of cross-linked folders, and the passes after
// an enumeration.
#include <gtest/gtest.h>

#include "engine/objects/engine_config.h"
#include "gui/fsview/tests/grouping_fixture.h"

namespace fsview_test {
namespace {

constexpr int64_t F1 = 1001, S = 1002, S2 = 1003, G = 1004, H = 1005;

// root: F1 { a.txt b.doc meta.txt(metafile) S { c.txt } S2 { d.txt e.txt } }
//       G { g.txt H { h1.txt h2.txt } }  Metafiles(-4) { m.txt }  r.txt
// Own file ids are the source ids less 100.
class GroupingMarks : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = flatSource({u"a.txt", u"b.doc", u"c.txt", u"d.txt", u"e.txt", u"m.txt", u"r.txt", u"meta.txt",
                             u"h1.txt", u"h2.txt", u"g.txt"});
        view = adoptSmart<CBaseFS>(new CScriptedGroupingFS(source));
        auto& v = grouping();
        ASSERT_TRUE(v.initLocked(20, 0, 5));
        v.folder(F1, kRootId, "F1");
        v.folder(S, F1, "S");
        v.folder(S2, F1, "S2");
        v.folder(G, kRootId, "G");
        v.folder(H, G, "H");
        v.folder(kMetafilesId, kRootId, "Metafiles");
        v.placement = {{100, F1},      {101, F1}, {102, S}, {103, S2}, {104, S2}, {105, kMetafilesId},
                       {106, kRootId}, {107, F1}, {108, H}, {109, H},  {110, G}};
        ASSERT_TRUE(buildFromSource(v, true));
        v.findFile(7)->item->info.attributes |= kAttrMetafile;
        v.recountFiltered();
    }
    CScriptedGroupingFS& grouping() { return *static_cast<CScriptedGroupingFS*>(view.get()); }
    uint32_t mark(int64_t folder)
    {
        return grouping().findFolder(folder)->item->state & (kStateMarkMask | kStateManyMarked);
    }
    uint32_t fileMark(int64_t own) { return grouping().findFile(own)->item->markState(); }
    std::vector<int64_t> markedFiles()
    {
        std::vector<int64_t> out;
        for (int64_t id = 0; id <= 10; ++id)
            if (fileMark(id) != 0) out.push_back(id + 100);
        return out;
    }
    CItemStatistics marked() { return view->statistics(2); }
    ViewPtr source;
    ViewPtr view;
};

TEST_F(GroupingMarks, PartialMarksTravelUpWithTheirCounters)
{
    auto& v = grouping();
    // H has two files: one marked makes it partly marked, and G too.
    v.markItemLocked(CItemKey(8, 0), false, 0);
    EXPECT_EQ(mark(H), kStatePartlyMarked);
    EXPECT_EQ(mark(G), kStatePartlyMarked);
    // G's other child, g.txt: G stays partly marked, with two marked or
    // partly marked children.
    v.markItemLocked(CItemKey(10, 0), false, 0);
    EXPECT_EQ(mark(G), kStatePartlyMarked | kStateManyMarked);
    EXPECT_EQ(v.findFolder(G)->index->fullyMarked, 1);
    EXPECT_EQ(v.findFolder(G)->index->partlyMarked, 1);
    // H marked whole: G's two children are marked, so G is.
    v.markItemLocked(CItemKey(H, 1), true, 0);
    EXPECT_EQ(mark(H), kStateMarked | kStateManyMarked);
    EXPECT_EQ(mark(G), kStateMarked | kStateManyMarked);
    EXPECT_EQ(mark(kRootId) & kStateMarkMask, kStatePartlyMarked);
    // The marked block: three files (30 bytes), H and G, the root uncounted.
    EXPECT_EQ(marked().files, 3);
    EXPECT_EQ(marked().folders, 2);
    EXPECT_EQ(marked().totalSize, 30);
    // The recount agrees with what the passes kept.
    const CItemStatistics kept = marked();
    v.recountMarked();
    EXPECT_EQ(marked(), kept);
}

TEST_F(GroupingMarks, UnmarkingTheOnlyMarkedFileClearsTheChain)
{
    view->markItemLocked(CItemKey(2, 0), false, 0);  // c.txt, alone in S
    EXPECT_EQ(mark(S), kStateMarked);
    EXPECT_EQ(mark(F1), kStatePartlyMarked);
    EXPECT_EQ(marked().folders, 2);
    view->unmarkItemLocked(CItemKey(2, 0), false, 0);
    EXPECT_EQ(mark(S), 0u);
    EXPECT_EQ(mark(F1), 0u);
    EXPECT_EQ(mark(kRootId), 0u);
    EXPECT_EQ(marked(), CItemStatistics());
    // A file at the root: unmarking it leaves the other marks in the block.
    view->markItemLocked(CItemKey(6, 0), false, 0);
    view->markItemLocked(CItemKey(0, 0), false, 0);
    view->unmarkItemLocked(CItemKey(6, 0), false, 0);
    EXPECT_EQ(markedFiles(), (std::vector<int64_t>{100}));
    EXPECT_EQ(marked().files, 1);
    EXPECT_EQ(marked().folders, 1);  // F1
}

TEST_F(GroupingMarks, MarkingTheRootMarksEverythingButCountsNoRoot)
{
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(markedFiles().size(), 11u);
    EXPECT_EQ(marked().files, 11);
    EXPECT_EQ(marked().metafiles, 1);
    EXPECT_EQ(marked().folders, 6);
    view->unmarkItemLocked(CItemKey(F1, 1), false, 0);
    // Not recursive: S and S2 keep their marks, so F1 stays partly marked.
    EXPECT_EQ(fileMark(0), 0u);
    EXPECT_EQ(fileMark(2), kStateMarked);
    EXPECT_EQ(mark(F1) & kStateMarkMask, kStatePartlyMarked);
    view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(marked(), CItemStatistics());
}

class StopAfter final : public COperationCallback {
public:
    explicit StopAfter(int n) : m_left(n) {}
    bool isCanceled() override { return m_left-- <= 0; }

private:
    int m_left;
};

TEST_F(GroupingMarks, MarkingByFilterHonoursTheScopeInBothOrders)
{
    struct Case {
        const char* what;
        CItemKey key;
        u32 scope;
        bool lastFirst;
        std::vector<int64_t> marked;
    };
    const Case cases[] = {
        // From the root, recursive; never into Metafiles, never metafiles.
        {"root", CItemKey(S, 1), 1, false, {100, 102, 103, 104, 106, 108, 109, 110}},
        {"root, last first", CItemKey(S, 1), 1, true, {100, 102, 103, 104, 106, 108, 109, 110}},
        // "Current folder": its own files only, in both orders (first to
        // last used to walk the subfolders too).
        {"current folder", CItemKey(F1, 1), 2, false, {100}},
        {"current folder, last first", CItemKey(F1, 1), 2, true, {100}},
        {"folder and below", CItemKey(F1, 1), 3, false, {100, 102, 103, 104}},
        {"folder and below, last first", CItemKey(G, 1), 3, true, {108, 109, 110}},
        {"other scope", CItemKey(G, 1), 0, false, {108, 109, 110}},
    };
    for (const Case& c : cases) {
        SetUp();
        CFileFilterCriteria criteria;
        criteria.flags = 0x7 | 0x200 | (c.scope << 24);
        criteria.mask = QStringLiteral("*.txt");
        EXPECT_TRUE(view->markByFilterLocked(c.key, false, c.lastFirst, criteria, nullptr)) << c.what;
        EXPECT_EQ(markedFiles(), c.marked) << c.what;
        EXPECT_EQ(marked().files, int64_t(c.marked.size())) << c.what;
        // What the walk set agrees with a recount.
        const CItemStatistics kept = marked();
        grouping().recountMarked();
        EXPECT_EQ(marked(), kept) << c.what;
    }
    // No criteria: nothing done.
    EXPECT_FALSE(view->markByFilterLocked(CItemKey(F1, 1), false, false, CFileFilterCriteria(), nullptr));
}

TEST_F(GroupingMarks, ACancelStopsTheWalkAndKeepsWhatWasDone)
{
    CFileFilterCriteria criteria;
    criteria.flags = 0x7 | 0x200 | (1u << 24);
    criteria.mask = QStringLiteral("*");
    StopAfter stop(3);
    EXPECT_TRUE(view->markByFilterLocked(CItemKey(kRootId, 1), false, false, criteria, &stop));
    // First to last from the root: F1's subfolders first: c.txt, then d.txt
    // (three questions answered before each child: F1, S, c.txt... ).
    const std::vector<int64_t> done = markedFiles();
    EXPECT_FALSE(done.empty());
    EXPECT_LT(done.size(), 8u);
    const CItemStatistics kept = marked();
    grouping().recountMarked();
    EXPECT_EQ(marked(), kept);
}

TEST_F(GroupingMarks, UnmarkingByFilterFromTheRootStopsAtTheKeyedItem)
{
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    CFileFilterCriteria criteria;
    criteria.flags = 0x7 | 0x200;  // scope 0
    criteria.mask = QStringLiteral("*.txt");
    // First to last, the walk ends before G: F1's files and nothing of G's;
    // unmarking takes metafiles too (meta.txt).
    EXPECT_TRUE(view->unmarkByFilterLocked(CItemKey(G, 1), false, false, criteria, nullptr));
    EXPECT_EQ(markedFiles(), (std::vector<int64_t>{101, 105, 106, 108, 109, 110}));
    // From the root, whole: m.txt in Metafiles is never walked.
    criteria.flags = 0x7 | 0x200 | (1u << 24);
    EXPECT_TRUE(view->unmarkByFilterLocked(CItemKey(kRootId, 1), false, false, criteria, nullptr));
    EXPECT_EQ(markedFiles(), (std::vector<int64_t>{101, 105}));
}

TEST_F(GroupingMarks, ARescanAsksTheEnumeratorBeforeTheFolderEmpties)
{
    FakeFsEnum enumerator({folderItem(5, -1, u"")});
    enumerator.acceptScan = false;
    EXPECT_FALSE(view->rescanFolderLocked(&enumerator, F1));
    EXPECT_EQ(enumerator.scanCalls, 1);
    EXPECT_EQ(grouping().findFolder(F1)->index->allFiles.size(), 3u);
    enumerator.acceptScan = true;
    EXPECT_TRUE(view->rescanFolderLocked(&enumerator, F1));
    // The folder stays, emptied of its files and subfolders.
    ASSERT_NE(grouping().findFolder(F1), nullptr);
    EXPECT_FALSE(grouping().findFolder(F1)->hasChildren());
    EXPECT_EQ(grouping().findFolder(S), nullptr);
    EXPECT_EQ(grouping().findFile(0), nullptr);
    EXPECT_EQ(view->statistics(0).files, 5);
}

// --- visibility ---

TEST_F(GroupingMarks, AFilterHidesAndShowsWithTheFilteredBlock)
{
    auto& v = grouping();
    view->markItemLocked(CItemKey(1, 0), false, 0);  // b.doc
    view->markItemLocked(CItemKey(0, 0), false, 0);  // a.txt
    CFileFilterCriteria criteria;
    criteria.flags = 0x7 | 0x200;
    criteria.mask = QStringLiteral("*.txt");
    ASSERT_TRUE(view->applyFilterLocked(criteria));
    // b.doc is hidden and loses its mark; a.txt stays.
    EXPECT_EQ(v.findFile(1)->item->filterState(), kStateHidden);
    EXPECT_EQ(fileMark(1), 0u);
    EXPECT_EQ(fileMark(0), kStateMarked);
    EXPECT_EQ(marked().files, 1);
    const CItemStatistics filtered = view->statistics(1);
    EXPECT_EQ(filtered.files, 10);                              // every .txt
    EXPECT_EQ(v.findFolder(F1)->index->shownFiles.size(), 2u);  // a.txt, meta.txt
    // The same criteria again change nothing.
    EXPECT_TRUE(view->applyFilterLocked(criteria));
    EXPECT_EQ(view->statistics(1), filtered);
    // An empty filter shows everything again: the filtered block is whole.
    ASSERT_TRUE(view->applyFilterLocked(CFileFilterCriteria()));
    EXPECT_EQ(v.findFile(1)->item->filterState(), kStateShown);
    EXPECT_EQ(view->statistics(1), view->statistics(0));
    EXPECT_EQ(v.findFolder(F1)->index->shownFiles.size(), 3u);
}

// Cross-linked folders and pending visibility, with the passes counted.
TEST(GroupingVisibility, PendingCrossLinksSettleWithinTheirPasses)
{
    struct Case {
        const char* what;
        bool activeHasFiles;  // the active member carries the matching file
        int64_t active;
        uint32_t expectA, expectB, expectC;  // visibility of the three members
        int64_t maxPasses;
    };
    const Case cases[] = {
        {"the active member shows its file", true, 2001, kStateShown, kStateShown, kStateShown, 1000},
        {"an inactive carrier hides the group", false, 2002, kStateHidden, kStateHidden, kStateHidden, 1000},
    };
    for (const Case& c : cases) {
        ViewPtr source = flatSource({u"x.txt", u"y.doc"});
        ViewPtr view = adoptSmart<CBaseFS>(new CScriptedGroupingFS(source));
        auto& v = *static_cast<CScriptedGroupingFS*>(view.get());
        ASSERT_TRUE(v.initLocked(10, 3, 5));
        v.folder(2000, kRootId, "P");
        v.folder(2001, 2000, "A");
        v.folder(2002, 2000, "B");
        v.folder(2003, kRootId, "C");
        v.placement = {{100, c.activeHasFiles ? 2001 : 2003}, {101, 2002}};
        ASSERT_TRUE(buildFromSource(v, true));
        v.crossLink(2001, {2001, 2002, 2003}, c.active);
        CFileFilterCriteria criteria;
        criteria.flags = 0x7 | 0x200;
        criteria.mask = QStringLiteral("x.*");
        ASSERT_TRUE(view->applyFilterLocked(criteria)) << c.what;
        EXPECT_EQ(v.pendingCount(), 0) << c.what;
        EXPECT_LE(v.lastRefinementPasses(), c.maxPasses) << c.what;
        const uint32_t got[] = {v.findFolder(2001)->item->filterState(), v.findFolder(2002)->item->filterState(),
                                v.findFolder(2003)->item->filterState()};
        EXPECT_EQ(got[0], c.expectA) << c.what;
        EXPECT_EQ(got[1], c.expectB) << c.what;
        EXPECT_EQ(got[2], c.expectC) << c.what;
        // Whatever the group decided, no folder stays pending.
        intptr_t cursor = v.firstFolderCursor();
        while (CItemData* record = v.nextFolder(cursor)) EXPECT_EQ(record->state & kStatePending, 0u) << c.what;
    }
}

// --- after an enumeration ---

TEST(GroupingFinish, CrossLinkedAndEmptyFoldersAfterAnEnumeration)
{
    struct Case {
        const char* what;
        bool strict;
        std::vector<int64_t> folders;  // what is left, in id order
        int64_t activeOfGroup;
    };
    const Case cases[] = {
        // Not strict: empty deleted folders go (E, and D below it); the
        // cross-linked duplicates of one name merge into the existing one,
        // which keeps the dropped one's file; Metafiles goes.
        {"default", false, {1001, 1002, 1010}, 1002},
        // Strict: only placeholders may go; the empty deleted ones stay.
        {"strict", true, {1001, 1002, 1005, 1006, 1010}, 1002},
    };
    for (const Case& c : cases) {
        CRConfig* config = GetEngineConfig();
        const uint32_t saved = config->fsDisableFeatures.load();
        config->fsDisableFeatures.store(c.strict ? (saved | 0x100000u) : (saved & ~0x100000u));
        ViewPtr source = flatSource({u"kept.txt", u"moved.txt", u"meta.txt"});
        ViewPtr view = adoptSmart<CBaseFS>(new CScriptedGroupingFS(source));
        auto& v = *static_cast<CScriptedGroupingFS*>(view.get());
        ASSERT_TRUE(v.initLocked(10, 2, 5));
        v.folder(1001, kRootId, "Top");
        v.folder(1002, 1001, "Same");               // existing, active
        v.folder(1003, 1001, "Same", kAttrFolder);  // deleted duplicate with a file
        v.folder(1005, kRootId, "E", kAttrFolder);  // empty, deleted
        v.folder(1006, 1005, "D", kAttrFolder);     // empty, deleted, below E
        v.folder(kMetafilesId, kRootId, "Metafiles");
        v.folder(1010, kRootId, "Live");  // empty but existing: stays
        v.placement = {{100, 1002}, {101, 1003}, {102, kMetafilesId}};
        ASSERT_TRUE(buildFromSource(v, true));
        v.crossLink(1002, {1002, 1003}, 1002);
        FakeFsEnum enumerator({folderItem(5, -1, u"")});
        view->finishEnumerationLocked(&enumerator);
        std::vector<int64_t> left;
        for (int64_t id = 1000; id < 1020; ++id)
            if (v.findFolder(id) != nullptr) left.push_back(id);
        EXPECT_EQ(left, c.folders) << c.what;
        EXPECT_EQ(v.findFolder(kMetafilesId), nullptr) << c.what;
        // The dropped duplicate's file moved to the kept folder.
        ASSERT_NE(v.findFile(1), nullptr) << c.what;
        EXPECT_EQ(v.findFile(1)->ownParent, 1002) << c.what;
        EXPECT_EQ(v.findFolder(1002)->index->shownFiles.size(), 2u) << c.what;
        ASSERT_NE(v.crossLinkGroupOf(1002), nullptr) << c.what;
        EXPECT_EQ(v.crossLinkGroupOf(1002)->primary, c.activeOfGroup) << c.what;
        EXPECT_EQ(v.crossLinkGroupOf(1002)->members, (std::vector<int64_t>{1002})) << c.what;
        // The metafile went with its folder, from the counts too.
        EXPECT_EQ(view->statistics(0).files, 2) << c.what;
        EXPECT_EQ(view->statistics(0).metafiles, 0) << c.what;
        config->fsDisableFeatures.store(saved);
    }
}

TEST(GroupingFinish, AGroupWhoseActiveFolderIsGoneIsDropped)
{
    ViewPtr source = flatSource({u"a.txt"});
    ViewPtr view = adoptSmart<CBaseFS>(new CScriptedGroupingFS(source));
    auto& v = *static_cast<CScriptedGroupingFS*>(view.get());
    ASSERT_TRUE(v.initLocked(10, 2, 5));
    v.folder(1001, kRootId, "One");
    v.folder(1002, kRootId, "Two");
    v.placement = {{100, 1002}};
    ASSERT_TRUE(buildFromSource(v, true));
    v.crossLink(1001, {1001, 1002}, 1009);  // the active id names nothing
    v.dropCrossLinkGroups(false);
    EXPECT_EQ(v.findFolder(1001), nullptr);
    EXPECT_EQ(v.findFolder(1002), nullptr);
    EXPECT_EQ(v.findFile(0), nullptr);
    EXPECT_EQ(v.crossLinkGroupOf(1001), nullptr);
    EXPECT_EQ(v.findFolder(kRootId)->shownCount(), 0);
}

TEST(GroupingTemplate, InitSizesAndTheWalk)
{
    ViewPtr source = flatSource({u"a.txt"});
    for (const auto& [expected, files, folders] :
         std::vector<std::tuple<int64_t, uint32_t, uint32_t>>{{0, 9973, 498}, {40000, 40000, 2000}, {19, 19, 17}}) {
        CScriptedGroupingFS v(source);
        ASSERT_TRUE(v.init(expected, 0, 5));
        EXPECT_EQ(v.fileTableSize(), files);
        EXPECT_EQ(v.folderTableSize(), folders);
        EXPECT_FALSE(v.init(expected, 0, 5)) << "initialised once";
    }
    // The walk visits shown folders in name order, never the root.
    ViewPtr view = adoptSmart<CBaseFS>(new CScriptedGroupingFS(source));
    auto& v = *static_cast<CScriptedGroupingFS*>(view.get());
    v.initLocked(10, 0, 5);
    v.folder(7, kRootId, "b");
    v.folder(8, kRootId, "a");
    v.folder(9, 8, "a1");
    v.placement = {{100, 9}};
    ASSERT_TRUE(buildFromSource(v, true));
    // b has no shown file: it stays hidden, out of the walk.
    std::vector<int64_t> order;
    int64_t cursor = kBeforeFirst;
    while (view->walkFoldersLocked(&cursor, true)) order.push_back(cursor);
    EXPECT_EQ(order, (std::vector<int64_t>{8, 9}));
    EXPECT_EQ(cursor, kNoItem);
    order.clear();
    while (view->walkFoldersLocked(&cursor, false)) order.push_back(cursor);
    EXPECT_EQ(order, (std::vector<int64_t>{9, 8}));
    EXPECT_EQ(cursor, kBeforeFirst);
    QString path;
    EXPECT_TRUE(v.filePath(v.nextItemId() - 1, &path, false, false));
    EXPECT_EQ(path, "a/a1/a.txt");
    EXPECT_TRUE(v.fileLocation(v.nextItemId() - 1, &path, false, false));
    EXPECT_EQ(path, "a/a1/");
}

TEST(GroupingTemplate, NameKeyHash)
{
    // FNV-1 of the UTF-16 units, low 31 bits, one Park-Miller step.
    auto reference = [](const std::u16string& s) {
        uint32_t h = 2166136261u;
        for (char16_t c : s) {
            h *= 16777619u;
            h ^= c;
        }
        const uint64_t x = h & 0x7FFFFFFF;
        return uint32_t((x * 16807) % 0x7FFFFFFF);
    };
    for (const std::u16string& s :
         {std::u16string(u""), std::u16string(u"a"), std::u16string(u"Folder"), std::u16string(u"\u65E5\u672C")})
        EXPECT_EQ(nameKeyHash(QString::fromStdU16String(s)), reference(s));
}

}  // namespace
}  // namespace fsview_test
