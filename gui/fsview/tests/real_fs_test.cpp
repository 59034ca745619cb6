#include "gui/fsview/real_fs.h"

#include <gtest/gtest.h>

#include "engine/objects/engine_config.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/fsview/tests/tree_dump.h"
#include "testsupport/small_stack.h"

namespace fsview_test {
namespace {

using Lines = std::vector<std::string>;

struct RealView {
    RealView() : view(makeRealView(8)) {}
    CRealFS& real() { return *static_cast<CRealFS*>(view.get()); }
    void import(std::vector<FakeItem> items, int64_t root = 5, uint32_t flags = 0, bool finish = true)
    {
        FakeFsEnum source(std::move(items), root, flags);
        importAll(*view, source, finish);
    }
    Lines tree() { return dumpTree(real()); }
    CItemStatistics whole() { return view->statistics(0); }
    ViewPtr view;
};

class ShowDeletedEmptyFolders {
public:
    explicit ShowDeletedEmptyFolders(bool on) : m_old(GetEngineConfig()->fsDisableFeatures.load())
    {
        GetEngineConfig()->fsDisableFeatures = on ? (m_old | 0x100000u) : (m_old & ~0x100000u);
    }
    ~ShowDeletedEmptyFolders() { GetEngineConfig()->fsDisableFeatures = m_old; }

private:
    uint32_t m_old;
};

TEST(RealFsTables, MergeAndLinkRules)
{
    // mergeTable[new][existing] and linkTable[parent][child] by merge kind.
    const char* merge[5] = {"RMRRM", "XRRMR", "XXRXX", "XXXXX", "XXXXX"};
    const char* link[5] = {"yyyyy", "nynny", "nnnnn", "ynyyn", "nynny"};
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b < 5; ++b) {
            const auto action = CRealFS::mergeAction(a, b);
            const char expected = merge[a][b];
            EXPECT_EQ(action == CRealFS::Replace     ? 'R'
                      : action == CRealFS::MoveAside ? 'M'
                                                     : 'X',
                      expected)
                << a << "," << b;
            EXPECT_EQ(CRealFS::linkAllowed(a, b), link[a][b] == 'y') << a << "," << b;
        }
    EXPECT_FALSE(CRealFS::linkAllowed(5, 0));
}

TEST(RealFsImport, PlaceholdersMetafilesAndExtraFound)
{
    RealView v;
    v.import(
        {
            folderItem(5, -1, u"", 0),                     // the source root
            fileItem(6, 5, u"$MFT", 100, kAttrMetafile),   // metafile under the root
            fileItem(7, 1234, u"lost.txt"),                // parent never delivered
            fileItem(8, 1234, u"lost2.txt"),               // joins the same placeholder
            folderItem(9, 5, u"carved", kAttrExtraFound),  // signature-found folder
            fileItem(10, 5, u"plain.txt"),
            folderItem(11, 5, u"docs"),
            fileItem(12, 11, u"a.doc"),
        },
        5, 0, false);
    EXPECT_EQ(v.tree(), (Lines{"Extra Found Files/", "Extra Found Files/$$$Folder01234/",
                               "Extra Found Files/$$$Folder01234/lost.txt",
                               "Extra Found Files/$$$Folder01234/lost2.txt", "Extra Found Files/carved/", "Metafiles/",
                               "Metafiles/$MFT", "Root/", "Root/docs/", "Root/docs/a.doc", "Root/plain.txt"}));
    CItemData* metafiles = v.view->folderData(kMetafilesId);
    ASSERT_NE(metafiles, nullptr);
    EXPECT_EQ(metafiles->info.attributes, 0x7u);
    EXPECT_EQ(metafiles->state & 0xFF, 0x14u);
    CItemData* extra = v.view->folderData(kExtraFoundId);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->info.attributes, 0x2002u);
    CItemData* placeholder = v.view->folderData(1234);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->state & 0xFF, 0x50u);
    EXPECT_EQ(placeholder->info.parentId, kExtraFoundId);
    CItemData* root = v.view->folderData(5);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->state & kStateFsRoot, kStateFsRoot);

    // Finishing drops "Metafiles" with its content, and the whole block
    // counts only what the view still holds.
    FakeFsEnum none({});
    v.view->finishEnumerationLocked(&none);
    v.view->recountStatisticsLocked();
    EXPECT_EQ(v.view->folderData(kMetafilesId), nullptr);
    EXPECT_EQ(v.view->fileData(6), nullptr);
    const CItemStatistics whole = v.whole();
    EXPECT_EQ(whole.files, v.view->fileCount());
    EXPECT_EQ(whole.folders, v.view->folderCount());
    EXPECT_EQ(whole.metafiles, 0);
    EXPECT_EQ(whole.totalSize, 10 * 4);
}

TEST(RealFsImport, NamesAreCutAndNamelessItemsShowQuestionMarks)
{
    std::u16string longName(5990, u'n');
    longName += u"   . .  ";  // 6000 units
    longName[5119] = u' ';    // the cut lands on a blank that goes too
    longName[5118] = u'.';
    RealView v;
    // A name of dots and blanks only is named as the recovery names it
    // (one "$" each), a folder's as a file's; the root keeps "Root" though
    // its entry says ".".
    v.import({folderItem(5, -1, u"."), fileItem(6, 5, longName), fileItem(7, 5, u" . ."), fileItem(8, 5, u""),
              folderItem(9, 5, u".."), fileItem(10, 9, u"a.txt")});
    QString name;
    ASSERT_TRUE(v.view->fileName(6, &name, false));
    EXPECT_EQ(name.size(), 5118);
    ASSERT_TRUE(v.view->fileName(7, &name, false));
    EXPECT_EQ(name, QStringLiteral("$$$$"));
    EXPECT_EQ(v.view->fileData(7)->info.attributes & kAttrNameless, 0u);
    ASSERT_TRUE(v.view->folderName(9, &name, false));
    EXPECT_EQ(name, QStringLiteral("$$"));
    ASSERT_TRUE(v.view->filePath(10, &name, false, false));
    EXPECT_TRUE(name.endsWith(QStringLiteral("$$/a.txt"))) << name.toStdString();
    ASSERT_TRUE(v.view->fileName(8, &name, false));
    EXPECT_EQ(name, QStringLiteral("?"));
    EXPECT_EQ(v.view->namelessFileCount(), 1);
    ASSERT_TRUE(v.view->folderName(5, &name, false));
    EXPECT_EQ(name, QStringLiteral("Root"));
}

TEST(RealFsImport, FolderMergesReplaceAndMoveAside)
{
    RealView v;
    v.import(
        {
            folderItem(5, -1, u""), fileItem(20, 300, u"early.txt"),  // placeholder 300 made
            folderItem(300, 5, u"late"),                              // replaces the placeholder (kinds 0 over 3)
            folderItem(400, 5, u"found", kAttrExtraFound),            // extra-found folder, kind 1
            fileItem(21, 400, u"inside.bin", 5, kAttrExtraFound),     // kind 1 file goes in
            folderItem(400, 5, u"real"),                              // kind 0 over kind 1: moves the old one aside
            folderItem(401, 5, u"found2", kAttrExtraFound), folderItem(401, 5, u"real2"),  // the next one takes -101
        },
        5, 0, false);
    CItemData* late = v.view->folderData(300);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->state & (kStatePlaceholder | kStateMadeByView), 0u);
    EXPECT_EQ(late->name, QStringLiteral("late"));
    EXPECT_EQ(v.view->parentOfFile(20), 300);
    CItemData* aside = v.view->folderData(-100);
    ASSERT_NE(aside, nullptr);
    EXPECT_EQ(aside->name, QStringLiteral("found"));
    EXPECT_EQ(v.view->folderData(400)->name, QStringLiteral("real"));
    EXPECT_EQ(v.view->parentOfFile(21), -100);
    ASSERT_NE(v.view->folderData(-101), nullptr);
    EXPECT_EQ(v.view->folderData(-101)->name, QStringLiteral("found2"));
}

TEST(RealFsImport, SecondRecordsOfFilesMerge)
{
    struct Case {
        const char* what;
        uint32_t firstExisting, secondExisting;
        int64_t firstSize, secondSize;
        int64_t survivingSize;
    };
    const Case cases[] = {
        {"larger existing wins", kAttrExisting, kAttrExisting, 10, 20, 20},
        {"equal existing wins", kAttrExisting, kAttrExisting, 10, 10, 10},
        {"smaller existing stays out", kAttrExisting, kAttrExisting, 20, 10, 20},
        {"deleted never replaces existing", kAttrExisting, 0, 10, 99, 10},
        {"existing replaces deleted", 0, kAttrExisting, 10, 5, 5},
    };
    for (const Case& c : cases) {
        RealView v;
        FakeItem first{c.firstExisting | kAttrParentKnown, 30, 5, u"report.doc", c.firstSize};
        FakeItem second{c.secondExisting | kAttrParentKnown | kAttrSecondRecord, 31, 5, u"report.doc", c.secondSize};
        second.matchKey = 30;
        v.import({folderItem(5, -1, u""), first, second}, 5, 0x800);
        EXPECT_EQ(v.view->fileCount(), 1) << c.what;
        const CItemData* kept = v.view->fileData(30) != nullptr ? v.view->fileData(30) : v.view->fileData(31);
        ASSERT_NE(kept, nullptr) << c.what;
        EXPECT_EQ(kept->info.size, c.survivingSize) << c.what;
        EXPECT_EQ(v.whole().files, 1) << c.what;
    }
    // Without the merge flag both records stay.
    RealView v;
    FakeItem second{kAttrExisting | kAttrParentKnown | kAttrSecondRecord, 31, 5, u"report.doc", 20};
    second.matchKey = 30;
    v.import({folderItem(5, -1, u""), fileItem(30, 5, u"report.doc"), second});
    EXPECT_EQ(v.view->fileCount(), 2);
}

TEST(RealFsImport, RefusedItemsAreNotCounted)
{
    RealView v;
    // A placeholder (kind 3) meeting a second record of a folder (kind 2):
    // refused; a negative engine id: refused.
    FakeItem second = folderItem(300, 5, u"dup", kAttrSecondRecord);
    second.matchKey = 77;
    v.import({folderItem(5, -1, u""), fileItem(20, 300, u"x"), second, fileItem(-7, 5, u"bad")}, 5, 0, false);
    EXPECT_EQ(v.view->fileData(-7), nullptr);
    EXPECT_NE(v.view->folderData(300)->state & kStatePlaceholder, 0u);
    const CItemStatistics whole = v.whole();
    EXPECT_EQ(whole.files, v.view->fileCount());
    EXPECT_EQ(whole.folders, v.view->folderCount());
}

TEST(RealFsImport, HostileEnumerationsEndCleanly)
{
    {
        // Two folders naming each other, a self-parent, a duplicate id.
        RealView v;
        // Parents naming the view's own special folders before they exist.
        v.import({folderItem(5, -1, u""), folderItem(10, 11, u"a"), folderItem(11, 10, u"b"),
                  folderItem(12, 12, u"self"), fileItem(13, 12, u"f"), folderItem(10, 11, u"a again"),
                  fileItem(13, 10, u"moved"), fileItem(14, kExtraFoundId, u"odd"),
                  folderItem(15, kMetafilesId, u"meta-parent"), folderItem(16, -100, u"synthetic-parent")});
        EXPECT_FALSE(v.view->isAncestor(10, 10));
        EXPECT_FALSE(v.view->isAncestor(12, 12));
        QString path;
        EXPECT_TRUE(v.view->folderPath(10, &path, true, false));
        EXPECT_TRUE(v.view->filePath(13, &path, true, false));
        int64_t cursor = kBeforeFirst;
        int visited = 0;
        while (v.view->walkFoldersLocked(&cursor, true) && visited < 100) ++visited;
        EXPECT_LE(visited, v.view->folderCount());
        EXPECT_EQ(v.view->folderData(kExtraFoundId)->name, QStringLiteral("Extra Found Files"));
        EXPECT_EQ(cursor, kNoItem);
        v.view->markItemLocked(CItemKey(kRootId, 1), true, 0);
        EXPECT_EQ(v.view->statistics(2).files, v.view->fileCount());
        v.view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
        EXPECT_EQ(v.view->statistics(2), CItemStatistics());
    }
    // A chain 10,000 folders deep, delivered top-down and bottom-up, on a
    // stack of 256 KiB: a walk that recursed once per level (26 bytes a
    // level at most) would overflow it.
    const bool ran = testsupport::RunOnSmallStack(
        [] {
            for (bool bottomUp : {false, true}) {
                std::vector<FakeItem> items{folderItem(5, -1, u"")};
                const int depth = 10000;
                for (int i = 0; i < depth; ++i) items.push_back(folderItem(100 + i, i == 0 ? 5 : 100 + i - 1, u"d"));
                items.push_back(fileItem(7, 100 + depth - 1, u"bottom.txt"));
                if (bottomUp) std::reverse(items.begin() + 1, items.end());
                RealView v;
                v.import(items);
                QString path;
                ASSERT_TRUE(v.view->filePath(7, &path, true, false));
                EXPECT_EQ(path.size(), 5 + depth * 2 + 10);
                EXPECT_TRUE(v.view->isAncestor(5, 7));
                v.view->markItemLocked(CItemKey(kRootId, 1), true, 0);
                EXPECT_EQ(v.view->statistics(2).folders, v.view->folderCount());
                EXPECT_EQ(v.view->statistics(2).files, 1);
                CFileFilterCriteria mask;
                mask.flags = 7 | 0x200;
                mask.mask = QStringLiteral("*.txt");
                EXPECT_TRUE(v.view->applyFilterLocked(mask));
                EXPECT_EQ(v.view->statistics(1).files, 1);
                int64_t cursor = kNoItem;
                EXPECT_TRUE(v.view->walkFoldersLocked(&cursor, false));
                EXPECT_EQ(cursor, 100 + depth - 1);
                v.view->resetFilter();
                v.view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
                EXPECT_EQ(v.view->statistics(2), CItemStatistics());
            }
        },
        256 * 1024);
    EXPECT_TRUE(ran);
}

TEST(RealFsImport, SignatureFoundFilesOfAMissingRootStayConsistent)
{
    // The source root never arrives; a signature-found file of it goes into
    // "Extra Found Files", arrives again after the root's stand-in exists,
    // and marks still add up.
    RealView v;
    v.import({fileItem(13, 5, u"", 4, kAttrExtraFound), folderItem(20, 5, u"dir"),
              fileItem(13, 5, u"", 4, kAttrExtraFound)});
    ASSERT_NE(v.view->fileData(13), nullptr);
    const int64_t parent = v.view->parentOfFile(13);
    CFolderContainer* holder = v.real().findFolder(parent);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->index, nullptr);
    EXPECT_EQ(std::count(holder->index->allFiles.begin(), holder->index->allFiles.end(), 13), 1);
    v.view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(v.view->statistics(2).files, 1);
    v.view->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
    EXPECT_EQ(v.view->statistics(2), CItemStatistics());
}

TEST(RealFsCleanup, EmptyFoldersFollowTheSetting)
{
    const std::vector<FakeItem> items{
        folderItem(5, -1, u""),
        FakeItem{kAttrFolder | kAttrParentKnown, 10, 5, u"gone"},  // deleted, only deleted empty children
        FakeItem{kAttrFolder | kAttrParentKnown, 11, 10, u"gone-too"},
        folderItem(12, 5, u"empty-but-live"),
        FakeItem{kAttrFolder | kAttrParentKnown, 13, 5, u"deleted-with-file"},
        fileItem(14, 13, u"kept.txt"),
        FakeItem{kAttrFolder | kAttrParentKnown, 15, 999, u"lost-child"},  // placeholder 999 stays: not empty
        FakeItem{kAttrFolder | kAttrParentKnown, 16, 15, u"x"},
    };
    struct Case {
        bool show;
        Lines expected;
    };
    const Case cases[] = {
        {false, {"Root/", "Root/deleted-with-file/", "Root/deleted-with-file/kept.txt", "Root/empty-but-live/"}},
        {true,
         {"Extra Found Files/", "Extra Found Files/$$$Folder00999/", "Extra Found Files/$$$Folder00999/lost-child/",
          "Extra Found Files/$$$Folder00999/lost-child/x/", "Root/", "Root/deleted-with-file/",
          "Root/deleted-with-file/kept.txt", "Root/empty-but-live/", "Root/gone/", "Root/gone/gone-too/"}},
    };
    for (const Case& c : cases) {
        ShowDeletedEmptyFolders setting(c.show);
        RealView v;
        v.import(items);
        EXPECT_EQ(v.tree(), c.expected) << c.show;
        EXPECT_EQ(v.whole().folders, v.view->folderCount());
        // Everything below a deleted folder is deleted.
        ASSERT_NE(v.view->fileData(14), nullptr);
        EXPECT_EQ(v.view->fileData(14)->info.attributes & kAttrExisting, 0u);
    }
}

TEST(RealFsCleanup, SecondRecordsOfFoldersKeepTheirFiles)
{
    // The duplicated folder exists: the named second record survives, and
    // the nameless one's files move to it before it goes.
    {
        RealView v;
        FakeItem named = folderItem(40, 5, u"docs", kAttrSecondRecord);
        named.matchKey = 30;
        FakeItem nameless = folderItem(41, 5, u"", kAttrSecondRecord);
        nameless.matchKey = 30;
        v.import({folderItem(5, -1, u""), folderItem(30, 5, u"docs"), named, nameless, fileItem(50, 41, u"a.txt")});
        ASSERT_NE(v.view->fileData(50), nullptr);
        EXPECT_EQ(v.view->folderData(41), nullptr);
        QString path;
        v.view->filePath(50, &path, true, false);
        EXPECT_FALSE(path.isEmpty());
    }
    // The duplicated folder is missing: the best record stays as the folder
    // and the other's files move into it (they used to vanish).
    {
        RealView v;
        FakeItem named = folderItem(40, 5, u"docs", kAttrSecondRecord | kAttrModifiedValid);
        named.matchKey = 30;
        FakeItem nameless = folderItem(41, 5, u"", kAttrSecondRecord);
        nameless.matchKey = 30;
        v.import({folderItem(5, -1, u""), named, nameless, fileItem(50, 41, u"a.txt"), fileItem(51, 40, u"b.txt")});
        EXPECT_EQ(v.view->folderData(41), nullptr);
        ASSERT_NE(v.view->folderData(40), nullptr);
        EXPECT_EQ(v.view->parentOfFile(50), 40);
        EXPECT_EQ(v.view->parentOfFile(51), 40);
        EXPECT_EQ(v.whole().files, 2);
    }
}

TEST(RealFsVersions, PrimaryChoiceCollapseAndActivation)
{
    // Folder 30 has versions 31 and 32 (same name, same parent); only the
    // older 31 has children.
    auto version = [](int64_t id, uint32_t existing) {
        FakeItem item{kAttrFolder | kAttrParentKnown | kAttrVersion | existing, id, 5, u"photos"};
        item.linkId = 30;
        return item;
    };
    RealView v;
    v.import({folderItem(5, -1, u""), folderItem(30, 5, u"photos"), version(31, 0), version(32, 0),
              fileItem(60, 31, u"old.jpg")});
    const CVersionGroup* group = v.real().versionGroupOf(30);
    ASSERT_NE(group, nullptr);
    // The live one (30) is chosen; the children of 31 move into it and the
    // same-named versions collapse to one entry.
    EXPECT_EQ(group->primary, 30);
    EXPECT_EQ(v.view->parentOfFile(60), 30);
    EXPECT_EQ(v.tree(), (Lines{"Root/", "Root/photos/", "Root/photos/old.jpg"}));
    EXPECT_EQ(v.whole().folders, v.view->folderCount());
}

TEST(RealFsVersions, CollapsedVersionsHandTheirChildrenToTheSurvivor)
{
    // Three same-named versions: 31 and 32 both hold files. The children of
    // the last one with children move to the shown folder first; the other
    // dropped entry's files must follow it rather than vanish with it.
    auto version = [](int64_t id) {
        FakeItem item{kAttrFolder | kAttrParentKnown | kAttrVersion, id, 5, u"photos"};
        item.linkId = 30;
        return item;
    };
    RealView v;
    v.import({folderItem(5, -1, u""), folderItem(30, 5, u"photos"), version(31), version(32),
              fileItem(60, 31, u"from31.jpg"), fileItem(61, 32, u"from32.jpg")});
    EXPECT_EQ(v.tree(), (Lines{"Root/", "Root/photos/", "Root/photos/from31.jpg", "Root/photos/from32.jpg"}));
    EXPECT_EQ(v.view->parentOfFile(60), 30);
    EXPECT_EQ(v.view->parentOfFile(61), 30);
    EXPECT_EQ(v.whole().files, 2);
    EXPECT_EQ(v.whole().folders, v.view->folderCount());
}

TEST(RealFsVersions, AGroupWhoseFoldersAreGoneDoesNotStopTheOthers)
{
    // Groups 100..107 lose every folder before versions are resolved: their
    // bases never arrive and their one version is a second record of an
    // existing folder, which the duplicate merge removes. Groups 200..207
    // are ordinary and must each collapse to one folder holding both files,
    // whatever order the groups are visited in.
    std::vector<FakeItem> items{folderItem(5, -1, u"")};
    for (int g = 0; g < 8; ++g) {
        const int64_t gone = 100 + g, twin = 150 + g, base = 200 + g;
        items.push_back(folderItem(twin, 5, u"twin" + std::u16string(1, char16_t(u'a' + g))));
        FakeItem second{kAttrFolder | kAttrParentKnown | kAttrVersion | kAttrSecondRecord | kAttrExisting, gone + 10, 5,
                        u"second"};
        second.linkId = gone;
        second.matchKey = twin;
        items.push_back(second);
        const std::u16string name = u"dir" + std::u16string(1, char16_t(u'a' + g));
        items.push_back(folderItem(base, 5, name));
        FakeItem version{kAttrFolder | kAttrParentKnown | kAttrVersion, base + 50, 5, name};
        version.linkId = base;
        items.push_back(version);
        items.push_back(fileItem(1000 + g, base, u"live"));
        items.push_back(fileItem(2000 + g, base + 50, u"old"));
    }
    RealView v;
    v.import(items);
    for (int g = 0; g < 8; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(v.real().findFolder(110 + g), nullptr);
        EXPECT_EQ(v.view->parentOfFile(1000 + g), 200 + g);
        EXPECT_EQ(v.view->parentOfFile(2000 + g), 200 + g);
        EXPECT_EQ(v.real().findFolder(250 + g), nullptr) << "the same-named version stays beside its base";
    }
    EXPECT_EQ(v.whole().files, 16);
    EXPECT_EQ(v.whole().folders, v.view->folderCount());
}

TEST(RealFsVersions, ActivateMovesChildrenAndMarks)
{
    auto version = [](int64_t id, std::u16string name) {
        FakeItem item{kAttrFolder | kAttrParentKnown | kAttrVersion | kAttrExisting, id, 5, std::move(name)};
        item.linkId = 30;
        return item;
    };
    RealView v;
    v.import({folderItem(5, -1, u""), folderItem(30, 5, u"v1"), version(31, u"v2"), fileItem(60, 30, u"a"),
              fileItem(61, 30, u"b")});
    // The last live version is shown and takes the children.
    const CVersionGroup* group = v.real().versionGroupOf(31);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->primary, 31);
    EXPECT_EQ(v.view->parentOfFile(60), 31);
    v.view->markItemLocked(CItemKey(31, 1), true, 0);
    EXPECT_EQ(v.view->statistics(2).files, 2);
    EXPECT_TRUE(v.view->selectCrossLinkedFolderLocked(30));
    EXPECT_EQ(v.view->parentOfFile(60), 30);
    EXPECT_EQ(v.view->folderData(30)->markState(), kStateMarked);
    EXPECT_NE(v.view->folderData(30)->state & kStatePrimary, 0u);
    EXPECT_EQ(v.view->folderData(31)->markState(), 0u);
    EXPECT_EQ(v.view->folderData(31)->state & kStatePrimary, 0u);
    const CItemStatistics marked = v.view->statistics(2);
    EXPECT_EQ(marked.files, 2);
    EXPECT_EQ(marked.folders, 2);  // 30 fully, the source root 5 partly (31 is shown and unmarked)
    std::vector<int64_t> linked;
    EXPECT_TRUE(v.view->crossLinkedFolders(31, &linked));
    EXPECT_EQ(linked, (std::vector<int64_t>{30, 31}));
    EXPECT_FALSE(v.view->crossLinkedFolders(60, &linked));
    // Already the primary: true, nothing moves.
    EXPECT_TRUE(v.view->selectCrossLinkedFolderLocked(30));
}

TEST(RealFsRescan, TheEnumeratorIsAskedBeforeTheFolderEmpties)
{
    RealView v;
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(30, 5, u"dir", kAttrOverlay), fileItem(60, 30, u"a")});
    importAll(*v.view, source);
    source.acceptScan = false;
    EXPECT_FALSE(v.view->rescanFolderLocked(&source, 30));
    EXPECT_EQ(v.view->parentOfFile(60), 30);  // nothing lost
    EXPECT_EQ(source.lastScanSize, 8u);
    EXPECT_NE(source.lastScanAttributes & kAttrFolder, 0u);

    source.acceptScan = true;
    source.rescanItems = {fileItem(61, 30, u"b")};
    EXPECT_TRUE(v.view->rescanFolderLocked(&source, 30));
    EXPECT_EQ(v.view->fileData(60), nullptr);
    EXPECT_EQ(v.view->folderData(30)->info.attributes & kAttrOverlay, 0u);
    while (source.Next()) v.view->importItemLocked(&source, false, nullptr, nullptr);
    v.view->finishEnumerationLocked(&source);
    v.view->recountStatisticsLocked();
    EXPECT_EQ(v.view->parentOfFile(61), 30);
    EXPECT_EQ(v.whole().files, 1);
    EXPECT_FALSE(v.view->rescanFolderLocked(&source, kRootId));
}

TEST(RealFsImport, NoFolderListsItselfAsItsChild)
{
    // Engine id 0 is an ordinary id: a folder 0 that names itself as its
    // parent, delivered once as a second-record version and once as a
    // metafile, with the source root (4) never arriving.
    const uint32_t version = kAttrFolder | kAttrExisting | kAttrVersion | kAttrSecondRecord | kAttrParentKnown;
    const std::vector<std::vector<FakeItem>> cases = {
        {FakeItem{version, 0, 0, u"", 9, -1, 0}, FakeItem{kAttrFolder | kAttrMetafile, 0, 0, u""}},
        {FakeItem{version, 0, 0, u"", 9, -1, 0}},
        {folderItem(0, 0, u"self"), fileItem(1, 0, u"f")},
        {folderItem(0, 4, u"zero"), folderItem(0, 0, u"again")},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        RealView v;
        v.import(cases[c], 4);
        intptr_t position = v.view->firstFolderCursorLocked();
        while (CItemData* record = v.view->nextFolderLocked(position)) {
            const CFolderContainer* folder = v.real().findFolder(record->info.id);
            ASSERT_NE(folder, nullptr);
            EXPECT_NE(record->info.parentId, record->info.id) << "folder " << record->info.id;
            if (folder->index != nullptr) {
                const auto& children = folder->index->allFolders;
                EXPECT_EQ(std::count(children.begin(), children.end(), record->info.id), 0)
                    << "folder " << record->info.id << " lists itself";
            }
        }
        int64_t cursor = kBeforeFirst;
        int steps = 0;
        while (v.view->walkFoldersLocked(&cursor, true) && steps < 100) ++steps;
        EXPECT_LE(steps, v.view->folderCount());
    }
}

}  // namespace
}  // namespace fsview_test
