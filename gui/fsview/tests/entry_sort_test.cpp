/*
 * Checks the order that sorting gives to a folder's shown files and subfolders, and when a sort is
 * skipped. The fixture imports a small tree; tests then either sort a folder in place with
 * sortFolder, which also records the mode in the folder's state, or sort a loose list of ids with
 * sortIdList. Many tests first put a list into a known wrong order, because only then can they
 * tell a sort that ran from one that did not.
 */
#include "gui/fsview/entry_sort.h"

#include <gtest/gtest.h>

#include "gui/fsview/name_order.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"

namespace fsview_test {
namespace {

// Holds one view at a time and gives access to its internals. The files and folders helpers return
// the live lists by reference, so a test can reorder them behind the view's back. Each build
// replaces the view, so pointers and references taken before it must not be used afterwards.
class SortTree : public ::testing::Test {
protected:
    void build(std::vector<FakeItem> items)
    {
        view = makeRealView(8);
        FakeFsEnum source(std::move(items));
        importAll(*view, source);
    }
    CContainerFS& tree() { return *static_cast<CContainerFS*>(view.get()); }
    CFolderContainer* folder(int64_t id) { return tree().findFolder(id); }
    std::vector<int64_t>& files(int64_t id) { return folder(id)->index->shownFiles; }
    std::vector<int64_t>& folders(int64_t id) { return folder(id)->index->shownFolders; }
    QStringList names(const std::vector<int64_t>& ids, bool ofFolders)
    {
        QStringList out;
        for (int64_t id : ids) out << (ofFolders ? view->folderData(id) : view->fileData(id))->name;
        return out;
    }
    uint32_t state(int64_t id) { return view->folderData(id)->state; }
    ViewPtr view;
};

// Makes folder 10 with two subfolders, given in reverse name order, and count files with ids from
// 100. Sizes follow (i * 7) % 5, which gives 0, 2, 4, 1, 3, 0 for six files, so the first and last
// tie. Names repeat after 26 files.
std::vector<FakeItem> sizedFiles(int count)
{
    std::vector<FakeItem> items{folderItem(5, -1, u""), folderItem(10, 5, u"dir"), folderItem(11, 10, u"zeta"),
                                folderItem(12, 10, u"Alpha")};
    for (int i = 0; i < count; ++i)
        items.push_back(fileItem(100 + i, 10, u"f" + std::u16string(1, char16_t(u'a' + i % 26)), (i * 7) % 5));
    return items;
}

TEST_F(SortTree, SameModeCostsNothingAndDirectionReverses)
{
    build(sizedFiles(6));
    tree().sortFolder(folder(10), kSortSize, false);
    // A copy, since the live list is overwritten below.
    std::vector<int64_t> sorted = files(10);
    for (size_t i = 1; i < sorted.size(); ++i)
        EXPECT_LE(view->fileData(sorted[i - 1])->info.size, view->fileData(sorted[i])->info.size);
    // Asking again does not sort: a shuffled list stays shuffled.
    std::vector<int64_t> shuffled(sorted.rbegin(), sorted.rend());
    files(10) = shuffled;
    tree().sortFolder(folder(10), kSortSize, false);
    EXPECT_EQ(files(10), shuffled);
    // force sorts again.
    tree().sortFolder(folder(10), kSortSize, true);
    EXPECT_NE(files(10), shuffled);
    for (size_t i = 1; i < files(10).size(); ++i)
        EXPECT_LE(view->fileData(files(10)[i - 1])->info.size, view->fileData(files(10)[i])->info.size);
    const std::vector<int64_t> ascending = files(10);
    // Descending reverses, equal sizes in reverse relative order.
    tree().sortFolder(folder(10), kSortSize | kSortDescending, false);
    // The exact reverse is expected, ties included: the two files of size 0 swap places as well.
    EXPECT_EQ(files(10), std::vector<int64_t>(ascending.rbegin(), ascending.rend()));
    // The mask 0x3F0000 selects the sort kind and direction from the folder's state bits.
    EXPECT_EQ(state(10) & 0x3F0000, kSortSize | kSortDescending);
}

TEST_F(SortTree, DefaultOrderAfterAFileSort)
{
    build(sizedFiles(4));
    tree().sortFolder(folder(10), kSortSize, false);
    EXPECT_EQ(state(10) & kStateDefaultOrder, 0u);
    // Reindexing returns the folder to its default order: subfolders by name, no recorded sort
    // kind, and positions counted from 0, which puts zeta at 1.
    tree().reindexFolder(folder(10));
    EXPECT_EQ(names(folders(10), true), (QStringList{"Alpha", "zeta"}));
    EXPECT_EQ(state(10) & kStateSortKind, 0u);
    // Passes when at least one of the two bits is set.
    EXPECT_NE(state(10) & (kStateDefaultOrder | kStatePositionsValid), 0u);
    EXPECT_EQ(folder(11)->position, 1);
    // A later Size request sorts again.
    files(10) = std::vector<int64_t>(files(10).rbegin(), files(10).rend());
    // No force is needed: reindexFolder cleared the recorded kind, so this request is not taken
    // for a repeat of the first one.
    tree().sortFolder(folder(10), kSortSize, false);
    for (size_t i = 1; i < files(10).size(); ++i)
        EXPECT_LE(view->fileData(files(10)[i - 1])->info.size, view->fileData(files(10)[i])->info.size);
}

TEST_F(SortTree, PolicyAndLimit)
{
    struct Case {
        uint32_t policy;
        int32_t limit;
        int files;
        bool sorted;
    };
    // Policy 3 leaves the files as they are and policy 0 sorts them. Policy 4 sorts up to the
    // limit, end included: 100 files are sorted, 101 are not, and a limit of -1 does not let even
    // 10 through.
    const Case cases[] = {
        {3, -1, 10, false}, {4, -1, 10, false}, {4, 100, 100, true}, {4, 100, 101, false}, {0, -1, 10, true}};
    for (const Case& c : cases) {
        build(sizedFiles(c.files));
        // The policy belongs to the view, so it has to be set after build has made a new one.
        view->setSortPolicy(c.policy, c.limit);
        // Put the list out of order: by id descending.
        std::sort(files(10).begin(), files(10).end(), std::greater<int64_t>());
        const std::vector<int64_t> before = files(10);
        tree().sortFolder(folder(10), kSortFileId, false);
        // The sort is ascending by id and the list is descending, so a sort that runs must change
        // it.
        EXPECT_EQ(files(10) != before, c.sorted) << c.policy << "/" << c.limit << "/" << c.files;
        // The requested mode is recorded and the two order bits are cleared even when the policy
        // kept the files unsorted.
        EXPECT_EQ(state(10) & 0x3F0000, kSortFileId);
        EXPECT_EQ(state(10) & (kStateDefaultOrder | kStatePositionsValid), 0u);
    }
}

TEST_F(SortTree, NamesIgnoreCaseAndFoldersKeepTheirPlaces)
{
    build({folderItem(5, -1, u""), folderItem(10, 5, u"d"), fileItem(100, 10, u"b.txt"), fileItem(101, 10, u"A.TXT"),
           fileItem(102, 10, u"a.txt"), fileItem(103, 10, u"C.txt")});
    tree().sortFolder(folder(10), kSortName, false);
    QStringList sorted = names(files(10), false);
    // Comparing by character code would put the capital C.txt ahead of b.txt.
    EXPECT_EQ(sorted.mid(2), (QStringList{"b.txt", "C.txt"}));
    // A.TXT and a.txt compare equal, so either may come first; lowering the case makes the check
    // accept both orders.
    EXPECT_EQ(sorted.mid(0, 2).join(u',').toLower(), QStringLiteral("a.txt,a.txt"));

    // The source root first, the no-group folder last, groups before all.
    std::vector<int64_t> ids{20, 21, 22, 23};
    build({folderItem(5, -1, u""), folderItem(20, 5, u"b"), folderItem(21, 5, u"a"), folderItem(22, 5, u"c"),
           folderItem(23, 5, u"z")});
    view->folderData(22)->state |= kStateFsRoot;
    // Only the id inside the record changes; the list still finds the record under 23. The real id
    // is put back after the sort.
    view->folderData(23)->info.id = kNoGroupId;
    sortIdList(*view, ids, kSortName, false, true);
    view->folderData(23)->info.id = 23;
    EXPECT_EQ(ids, (std::vector<int64_t>{22, 21, 20, 23}));
    // Folder 22 still carries the root bit here, so the group outranks it: the folder moves from
    // first to last.
    view->folderData(22)->state |= 0x2000000;  // a later group
    sortIdList(*view, ids, kSortName, false, true);
    EXPECT_EQ(ids.back(), 22);
    // Descending order reverses the groups too, not just the names within them.
    sortIdList(*view, ids, kSortName, true, true);
    EXPECT_EQ(ids.front(), 22);
}

// Runs of digits sort as the numbers they write: the finds by signature,
// named 0.jpg, 1.jpg, ..., come in their order, not 0, 1, 10, 11, 2.
TEST_F(SortTree, NumbersInNamesSortAsNumbers)
{
    std::vector<FakeItem> items{folderItem(5, -1, u""), folderItem(10, 5, u"JPEG Image")};
    const std::vector<std::u16string> shuffled = {u"10.jpg", u"2.jpg",  u"0.jpg",   u"19.png", u"1.jpg",
                                                  u"11.jpg", u"a2.txt", u"a10.txt", u"A1.txt"};
    // Character order would give 0, 1, 10, 11, 19, 2. The a1, a2, a10 names check the same for
    // digits inside a name.
    for (size_t i = 0; i < shuffled.size(); ++i) items.push_back(fileItem(100 + int64_t(i), 10, shuffled[i]));
    build(items);
    tree().sortFolder(folder(10), kSortName, false);
    EXPECT_EQ(names(files(10), false),
              (QStringList{"0.jpg", "1.jpg", "2.jpg", "10.jpg", "11.jpg", "19.png", "A1.txt", "a2.txt", "a10.txt"}));
    EXPECT_LT(compareItemNames(QStringLiteral("9.jpg"), QStringLiteral("10.jpg")), 0);
    // The sort key has to agree with compareItemNames when compared as it is, or the two would
    // order the same names differently.
    EXPECT_LT(itemNameSortKey(QStringLiteral("9.jpg")).compare(itemNameSortKey(QStringLiteral("10.jpg"))), 0);
    EXPECT_EQ(compareItemNames(QStringLiteral("Readme.TXT"), QStringLiteral("readme.txt")), 0);
}

TEST_F(SortTree, PathOrder)
{
    // a(10)/f1, a/b(11)/f2, a/x(12)/f3, b(13)/f4; two "docs" under p(14):
    // docs(15)/m(17)/f5 and docs(16)/n(18)/f6.
    build({folderItem(5, -1, u""), folderItem(10, 5, u"a"), folderItem(11, 10, u"b"), folderItem(12, 10, u"x"),
           folderItem(13, 5, u"b"), folderItem(14, 5, u"p"), folderItem(15, 14, u"docs"), folderItem(16, 14, u"docs"),
           folderItem(17, 15, u"n"), folderItem(18, 16, u"m"), fileItem(100, 10, u"f1"), fileItem(101, 11, u"f2"),
           fileItem(102, 12, u"f3"), fileItem(103, 13, u"f4"), fileItem(104, 17, u"f5"), fileItem(105, 18, u"f6"),
           fileItem(106, 10, u"f1b")});
    std::vector<int64_t> ids{103, 102, 101, 106, 100};
    sortIdList(*view, ids, kSortPath, false, false);
    // Files 100 and 106 both lie directly in folder a, so they come before its subfolders; which
    // of the two leads is left open.
    EXPECT_EQ(ids.front() == 106 || ids.front() == 100, true);
    EXPECT_EQ(std::vector<int64_t>(ids.begin() + 2, ids.end()), (std::vector<int64_t>{101, 102, 103}));
    // Equal names on the way: the next folders down decide.
    std::vector<int64_t> deep{104, 105};
    sortIdList(*view, deep, kSortPath, false, false);
    // Both paths run through a folder named docs, so the level below decides: file 105 is under m
    // and file 104 under n.
    EXPECT_EQ(deep, (std::vector<int64_t>{105, 104}));
    EXPECT_TRUE(folderPathBefore(*view, 10, 11, false));
    EXPECT_FALSE(folderPathBefore(*view, 11, 10, false));
    EXPECT_TRUE(folderPathBefore(*view, kRootId, 10, false));
    // A folder is not before itself. A comparison used for sorting must be strict in this way.
    EXPECT_FALSE(folderPathBefore(*view, 10, 10, false));
    // Missing records go last.
    std::vector<int64_t> withMissing{999, 103, 100};
    sortIdList(*view, withMissing, kSortSize, false, false);
    EXPECT_EQ(withMissing.back(), 999);
}

}  // namespace
}  // namespace fsview_test
