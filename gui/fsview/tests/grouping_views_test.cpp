// The grouping views: the extension and time views over the real views of
// real FAT and NTFS images and over small scripted trees, their ids, the
// view factory, and the shared template's marking, visibility and
// enumeration passes.
#include <gtest/gtest.h>

#include <QLocale>

#include <ctime>
#include <map>
#include <set>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/fsview/extension_fs.h"
#include "gui/fsview/file_time_fs.h"
#include "gui/fsview/tests/grouping_fixture.h"
#include "gui/fsview/tests/real_image_view.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "testsupport/scratch_dir.h"

namespace fsview_test {
namespace {

QString groupName(uint32_t group)
{
    char16_t buffer[128] = {};
    GetFileTypeGroupName(group, buffer, 128);
    return QString::fromUtf16(buffer);
}

QString typeName(uint32_t id)
{
    char16_t buffer[128] = {};
    FindFileType(id)->GetName(buffer, 128);
    return QString::fromUtf16(buffer);
}

// The folder path of every file of a grouping view, by its source id.
std::map<int64_t, QString> placements(CVirtualBaseFS& view)
{
    std::map<int64_t, QString> out;
    // Own ids are 0.. in order of making; walk every possible one.
    for (int64_t id = 0; id < view.nextItemId(); ++id)
        if (CFileContainerEx* file = view.findFile(id)) {
            QString location;
            EXPECT_TRUE(view.fileLocation(id, &location, false, false));
            out[file->item->info.id] = location;
        }
    return out;
}

// The names of the shown subfolders of a folder in the default order.
QStringList shownFolderNames(CGroupingFS& view, int64_t folderId)
{
    QStringList names;
    CFolderContainerEx* folder = view.findFolder(folderId);
    view.reindexFolder(folder);
    if (folder != nullptr && folder->index != nullptr)
        for (int64_t id : folder->index->shownFolders) names << view.findFolder(id)->item->name;
    return names;
}

class GroupingRealImage : public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("zcat", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3");
        installBuiltinTypes();
        ASSERT_TRUE(image.open(GetParam(), scratch.Path()));
        real = image.realView();
    }
    testsupport::ScratchDir scratch;
    RealImage image;
    ViewPtr real;
};

TEST_P(GroupingRealImage, ExtensionViewFilesEveryFileUnderItsTypeGroupAndExtension)
{
    bool fresh = true;
    ViewPtr view = makeFileSystemView(1, real->recordSize(), real.get(), &fresh);
    ASSERT_FALSE(view.isNull());
    EXPECT_FALSE(fresh);
    EXPECT_EQ(view->sourceView().get(), real.get());
    ASSERT_TRUE(buildFromSource(*view));
    auto& ext = *static_cast<CExtensionFS*>(view.get());
    ext.recountFiltered();

    // The registry decides: txt is 'TXTA' (weight 2 beats 'TXTU' 1) in
    // group 10, dat is '_DAT' (2 beats 'HIVE' 1) in group 8, bin is listed
    // by no type and falls to group 1 by its name alone.
    const std::map<QString, QString> expected = {
        {"txt", groupName(10) + "/" + QString("%1 (.txt)").arg(typeName(0x54585441)) + "/"},
        {"dat", groupName(8) + "/" + QString("%1 (.dat)").arg(typeName(0x5F444154)) + "/"},
        {"bin", groupName(1) + "/bin/"},
        {",", "W/O EXTENSION/"},
    };
    // Every file of the real view is filed once, where its extension says.
    intptr_t cursor = real->firstFileCursorLocked();
    std::map<int64_t, QString> realNames;
    while (CItemData* record = real->nextFileLocked(cursor)) realNames[record->info.id] = record->name;
    const std::map<int64_t, QString> placed = placements(ext);
    ASSERT_EQ(placed.size(), realNames.size());
    std::set<QString> keysSeen;
    for (const auto& [id, name] : realNames) {
        const QString key = CExtensionFS::extensionKey(name);
        keysSeen.insert(key);
        ASSERT_TRUE(expected.count(key)) << name.toStdString();
        EXPECT_EQ(placed.at(id), expected.at(key)) << name.toStdString();
    }
    EXPECT_TRUE(keysSeen.count("txt") && keysSeen.count("bin"));
    // The images this folder's script makes hold README, without an
    // extension; the committed NTFS fixtures have none.
    const bool noExtension = keysSeen.count(",") != 0;
    EXPECT_EQ(noExtension, std::string(GetParam().make).find("make_tree_images") != std::string::npos);
    // The group folders by name, "W/O EXTENSION" (-6) after them.
    const QStringList top = shownFolderNames(ext, kRootId);
    ASSERT_FALSE(top.isEmpty());
    if (noExtension) {
        EXPECT_EQ(top.last().toStdString(), "W/O EXTENSION");
    }
    QStringList groups = noExtension ? top.mid(0, top.size() - 1) : top;
    QStringList sorted = groups;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.localeAwareCompare(b) < 0; });
    EXPECT_EQ(groups, sorted);
    // Statistics: the real view's files and sizes, the view's own folders.
    const CItemStatistics whole = view->statistics(0);
    EXPECT_EQ(whole.files, real->statistics(0).files);
    EXPECT_EQ(whole.folders, view->folderCountLocked());
    // A group and an extension folder per extension (each of a group of
    // its own here), one folder for no extension.
    const int64_t withExtension = int64_t(keysSeen.size()) - (noExtension ? 1 : 0);
    EXPECT_EQ(view->folderCountLocked(), 2 * withExtension + (noExtension ? 1 : 0));
}

TEST_P(GroupingRealImage, ModificationTimeViewFilesByYearMonthAndDayInUtc)
{
    bool fresh = true;
    ViewPtr view = makeFileSystemView(3, real->recordSize(), real.get(), &fresh);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view->viewKind(), 3);
    ASSERT_TRUE(buildFromSource(*view));
    auto& times = *static_cast<CFileTimeFS*>(view.get());
    times.recountFiltered();
    const QStringList months = monthNames();
    intptr_t cursor = real->firstFileCursorLocked();
    std::map<int64_t, QString> expected;
    bool sawReadme = false;
    while (CItemData* record = real->nextFileLocked(cursor)) {
        if ((record->attributes() & kAttrModifiedValid) == 0) {
            expected[record->info.id] = "Invalid Time/";
            continue;
        }
        // The calendar split of the C library in UTC, for comparison.
        const time_t seconds = time_t(record->info.modified / 10000000 - 11644473600LL);
        struct tm parts {};
        gmtime_r(&seconds, &parts);
        char day[3];
        std::snprintf(day, sizeof day, "%02d", parts.tm_mday);
        expected[record->info.id] = QString("%1/%2/%3/").arg(parts.tm_year + 1900).arg(months[parts.tm_mon]).arg(day);
        if (record->name == "README" && !GetParam().ntfs) {
            EXPECT_EQ(expected[record->info.id], "2009/March/05/");
            sawReadme = true;
        }
    }
    EXPECT_EQ(placements(times), expected);
    EXPECT_EQ(sawReadme, !GetParam().ntfs);
    // Years by name; below each, months in calendar order.
    for (int64_t yearId : times.findFolder(kRootId)->index->shownFolders) {
        const QStringList names = shownFolderNames(times, yearId);
        std::vector<int> order;
        for (const QString& name : names) order.push_back(int(months.indexOf(name)));
        EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    }
}

INSTANTIATE_TEST_SUITE_P(RealImage, GroupingRealImage, ::testing::ValuesIn(kImages), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

// --- the extension view over scripted names ---

class ExtensionNames : public ::testing::Test {
protected:
    void SetUp() override { installBuiltinTypes(); }
    // The folder path of each name, in order.
    std::vector<QString> file(const std::vector<std::u16string>& names)
    {
        ViewPtr source = flatSource(names);
        view = adoptSmart<CBaseFS>(new CExtensionFS(nullptr, source));
        EXPECT_TRUE(buildFromSource(*view, true));
        std::vector<QString> out;
        auto& ext = *static_cast<CExtensionFS*>(view.get());
        std::map<int64_t, QString> placed = placements(ext);
        for (auto& [id, path] : placed) out.push_back(path);
        return out;
    }
    ViewPtr view;
};

TEST_F(ExtensionNames, KeysIdsAndTheCommaCases)
{
    const QString text = groupName(10) + "/" + QString("%1 (.txt)").arg(typeName(0x54585441)) + "/";
    const QString g1 = groupName(1) + "/";
    struct Case {
        std::vector<std::u16string> names;
        std::vector<QString> folders;
    } cases[] = {
        // Upper and lower case meet in one folder; the last dot decides.
        {{u"A.TXT", u"b.txt", u"c.tar.TxT"}, {text, text, text}},
        // No dot, a trailing dot: no extension; a comma extension seen
        // later joins them.
        {{u"README", u"notes.", u"odd.,"}, {"W/O EXTENSION/", "W/O EXTENSION/", "W/O EXTENSION/"}},
        // A comma extension first gets a folder of its own in group 1, and
        // the names without extension join it.
        {{u"odd.,", u"README"}, {g1 + ",/", g1 + ",/"}},
        // A dot and letters: keyed by the letters; unknown to the registry:
        // group 1, named by the extension alone.
        {{u".qmzz", u"x.QMZZ"}, {g1 + "qmzz/", g1 + "qmzz/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(file(c.names)), texts(c.folders)) << QString::fromStdU16String(c.names[0]).toStdString();
}

TEST_F(ExtensionNames, FilesAndGroupFoldersShareOneIdCounter)
{
    file({u"a.txt", u"b.txt", u"c.qmzz"});
    auto& ext = *static_cast<CExtensionFS*>(view.get());
    // a.txt 0, its group 1, its extension folder 2, b.txt 3, c.qmzz 4,
    // group 1's folder 5, the qmzz folder 6.
    EXPECT_EQ(ext.findFile(0)->ownParent, 2);
    EXPECT_EQ(ext.findFolder(2)->ownParent, 1);
    EXPECT_EQ(ext.findFolder(1)->ownParent, kRootId);
    EXPECT_EQ(ext.findFile(3)->ownParent, 2);
    EXPECT_EQ(ext.findFile(4)->ownParent, 6);
    EXPECT_EQ(ext.findFolder(6)->ownParent, 5);
    EXPECT_EQ(ext.nextItemId(), 7);
    EXPECT_EQ(ext.sourceFileId(0), 100);
    EXPECT_EQ(ext.sourceFileId(99), -1);
    EXPECT_EQ(ext.sourceFolderId(1), -1);
    QString path;
    EXPECT_TRUE(ext.sourceFilePath(3, &path, false, false));
    EXPECT_EQ(path, "b.txt");
    EXPECT_FALSE(ext.sourceFolderPath(1, &path, false, false));
}

TEST(ViewFactory, KindsSourcesAndFallbacks)
{
    ViewPtr real = flatSource({u"a.txt"});
    bool fresh = false;
    ViewPtr ext = makeFileSystemView(1, 8, real.get(), &fresh);
    EXPECT_FALSE(fresh);
    EXPECT_TRUE(ext->hasSourceView());
    // Kind 0 over a grouping view: its source, the same object.
    ViewPtr back = makeFileSystemView(0, 8, ext.get(), &fresh);
    EXPECT_EQ(back.get(), real.get());
    EXPECT_FALSE(fresh);
    ViewPtr none = makeFileSystemView(7, 8, real.get(), &fresh);
    EXPECT_TRUE(none.isNull());
    EXPECT_TRUE(fresh);
    for (int kind : {2, 3, 4}) {
        ViewPtr fromNothing = makeFileSystemView(kind, 8, nullptr, &fresh);
        EXPECT_TRUE(fresh);
        EXPECT_EQ(fromNothing->viewKind(), kind);
        EXPECT_FALSE(fromNothing->hasSourceView());
        EXPECT_FALSE(fromNothing->sourceView().isNull());
    }
    // A grouping view over an empty real tree cannot be rebuilt.
    ViewPtr empty = makeRealView(8);
    ViewPtr overEmpty = makeViewOverSource(1, empty.get());
    EXPECT_FALSE(overEmpty->rebuildFromSource());
    EXPECT_EQ(overEmpty->folderCountLocked(), 0);
}

TEST(FreshGroupingView, ImportsGoThroughItsOwnRealView)
{
    installBuiltinTypes();
    ViewPtr view = makeFreshView(1, 8);
    FakeFsEnum source(
        {folderItem(5, -1, u""), folderItem(10, 5, u"Docs"), fileItem(100, 10, u"a.txt"), fileItem(101, 5, u"b.txt")});
    CEnumInfo info;
    readEnumInfo(&source, &info);
    ASSERT_TRUE(view->initLocked(info.expectedItems, info.expectedVersions, info.rootId));
    EXPECT_TRUE(view->sourceView()->isInitialized());
    view->beginEnumeration(&source);
    source.Rewind();
    std::vector<int> answers;
    while (source.Next()) answers.push_back(view->importItemLocked(&source, false, nullptr, nullptr));
    // The folders are the source's alone; the files come through.
    EXPECT_EQ(answers, (std::vector<int>{0, 0, 2, 2}));
    EXPECT_EQ(view->fileCountLocked(), 2);
    EXPECT_EQ(view->sourceView()->fileCountLocked(), 2);
}

// --- the time view over scripted dates ---

inline int64_t fileTime(int year, int month, int day)
{
    return CDateTimeValue::fromParts(year, month, day, 12).ticks();
}

TEST(TimeView, DaysMonthsYearsAndInvalidTime)
{
    const std::vector<std::u16string> names = {u"a", u"b", u"c", u"d", u"e", u"f", u"g"};
    const std::vector<int64_t> times = {fileTime(2009, 3, 5),
                                        fileTime(2009, 3, 5),
                                        fileTime(2009, 3, 31),
                                        fileTime(2009, 12, 1),
                                        fileTime(2009, 1, 9),
                                        0,
                                        -1};
    ViewPtr source = flatSource(names, times);
    for (int kind : {2, 3}) {
        ViewPtr view = adoptSmart<CBaseFS>(new CFileTimeFS(nullptr, kind, source));
        ASSERT_TRUE(buildFromSource(*view, true));
        auto& tv = *static_cast<CFileTimeFS*>(view.get());
        tv.recountFiltered();
        const std::map<int64_t, QString> placed = placements(tv);
        if (kind == 2) {
            // No record has a creation time: all of them in "Invalid Time".
            for (const auto& [id, path] : placed) EXPECT_EQ(path, "Invalid Time/");
            EXPECT_EQ(tv.findFile(0)->ownParent, kNoGroupId);
            continue;
        }
        const QStringList m = monthNames();
        const std::map<int64_t, QString> expected = {{100, "2009/" + m[2] + "/05/"}, {101, "2009/" + m[2] + "/05/"},
                                                     {102, "2009/" + m[2] + "/31/"}, {103, "2009/" + m[11] + "/01/"},
                                                     {104, "2009/" + m[0] + "/09/"}, {105, "1601/" + m[0] + "/01/"},
                                                     {106, "Invalid Time/"}};
        EXPECT_EQ(placed, expected);
        // The month folder carries its number in the group bits; months in
        // calendar order, years by name, "Invalid Time" last.
        const int64_t fifth = tv.findFile(0)->ownParent;
        const int64_t march = tv.findFolder(fifth)->ownParent;
        EXPECT_EQ((tv.findFolder(march)->item->state >> 24) & 0xF, 3u);
        EXPECT_EQ(shownFolderNames(tv, kRootId), (QStringList{"1601", "2009", "Invalid Time"}));
        const int64_t year2009 = tv.findFolder(march)->ownParent;
        EXPECT_EQ(shownFolderNames(tv, year2009), (QStringList{m[0], m[2], m[11]}));
        // Ids: file 0, then its year 1, month 2, day 3; the next file (4)
        // joins day 3.
        EXPECT_EQ(tv.findFile(0)->ownParent, 3);
        EXPECT_EQ(tv.findFile(4)->ownParent, 3);
        EXPECT_EQ(march, 2);
        EXPECT_EQ(year2009, 1);
    }
}

TEST(TimeView, MonthNamesAreTheSystemLocalesLongNames)
{
    const QStringList names = monthNames();
    ASSERT_EQ(names.size(), 12);
    for (int m = 1; m <= 12; ++m) EXPECT_EQ(names[m - 1], QLocale::system().monthName(m, QLocale::LongFormat));
    EXPECT_EQ(names[0], "January");  // the tests run with LC_ALL=C.UTF-8
}

}  // namespace
}  // namespace fsview_test
