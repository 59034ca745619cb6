// File-name lists: the bytes written, round trips through every encoding
// between two enumerations of one real image, the tags of the special
// folders, the prefixes, the directive, the path forms, failed writes.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>

#include <set>

#include "gui/fsview/extension_fs.h"
#include "gui/fsview/files_list.h"
#include "gui/fsview/tests/grouping_fixture.h"
#include "gui/fsview/tests/real_image_view.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "testsupport/scratch_dir.h"

namespace fsview_test {
namespace {

// Lists are saved and loaded through the provider, as the views do it, while bytes() and write()
// reach the same files directly with QFile. A test therefore compares what really lies on disk,
// not what the list code would read back. A fatal failure in SetUp keeps the test body from
// running.
class ListFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = QString::fromStdString(scratch.Path());
        provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
        ASSERT_TRUE(provider->vfs() != nullptr);
    }
    VirtualPathPtr at(const QString& name) const { return VirtualPath::make(provider, root + "/" + name); }
    // A file that cannot be opened gives the text "<missing>", so that it differs from an empty
    // file and shows up as such in a failed comparison.
    QByteArray bytes(const QString& name) const
    {
        QFile file(root + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return. It ends
    // this helper and not the test that called it. The file is closed by its destructor, so the
    // content is on disk once the call returns.
    void write(const QString& name, const QByteArray& content) const
    {
        QFile file(root + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Loads a list written as UTF-8 lines (CR LF added) into the view.
    bool load(CBaseFS& view, const QStringList& lines)
    {
        QByteArray text;
        // No mark is put in front, so the loader has to recognise plain UTF-8. The header is not
        // added either: a case that wants the backslash as delimiter passes the directive as its
        // first line.
        for (const QString& line : lines) text += line.toUtf8() + "\r\n";
        write("in.lst", text);
        return view.loadFileNamesLocked(at("in.lst"), nullptr);
    }
    // Members are destroyed in reverse order, so the provider is released before the scratch
    // directory goes. Keep this one first.
    testsupport::ScratchDir scratch;
    QString root;
    ProviderPtr provider;
};

// Root 5: Docs(10) { a.txt b.txt Old(11) { c.txt } } top.txt
//         Same(20) { x.txt }  Same(21) { x.txt }  odd/name.txt
// Metafiles(-4) { $MFT }  Extra Found Files(-5) { jpg(30) }
ViewPtr taggedView()
{
    // $MFT and jpg name the root 5 as their parent, but their attributes move them below the
    // Metafiles and Extra Found Files folders. The two folders named Same give two files one path,
    // and "odd/name.txt" holds a character that a list cannot carry as it is.
    FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Docs"), fileItem(100, 10, u"a.txt"),
                       fileItem(101, 10, u"b.txt"), folderItem(11, 10, u"Old"), fileItem(102, 11, u"c.txt"),
                       fileItem(103, 5, u"top.txt"), folderItem(20, 5, u"Same"), fileItem(104, 20, u"x.txt"),
                       folderItem(21, 5, u"Same"), fileItem(105, 21, u"x.txt"), fileItem(106, 5, u"odd/name.txt"),
                       fileItem(107, 5, u"$MFT", 10, kAttrMetafile), folderItem(30, 5, u"jpg", kAttrExtraFound)});
    ViewPtr view = makeRealView(8);
    // Not finished: the Metafiles folder stays.
    importAll(*view, source, false);
    view->recountStatisticsLocked();
    return view;
}

// Reads the mark of each file record, not the statistics, so a wrong count cannot hide a wrong
// mark. Folder marks do not show in the result; a test that needs them must ask the folder itself.
std::set<int64_t> markedFileIds(CBaseFS& view)
{
    std::set<int64_t> out;
    // The cursor is advanced by each nextFileLocked call, and a null record ends the walk.
    intptr_t cursor = view.firstFileCursorLocked();
    while (CItemData* record = view.nextFileLocked(cursor))
        if (record->markState() != 0) out.insert(record->info.id);
    return out;
}

// A text that ends in CR LF splits into one empty piece too many, which is dropped: "a\r\nb\r\n"
// gives "a", "b", "" and then "a", "b". A list without its final line end looks the same here, so
// the line ends are checked by the tests that compare bytes.
QStringList lines(const QByteArray& utf8)
{
    QStringList out = QString::fromUtf8(utf8).split("\r\n");
    if (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
    return out;
}

TEST_F(ListFiles, BytesOfTheHeaderInUtf16WithAMarkAndUtf8WithoutOne)
{
    ViewPtr view = taggedView();
    FileNamesOptions options;
    // The encodings are numbered 0 for UTF-16LE, 1 for UTF-16BE and 2 for UTF-8, as the three
    // saves of this test show.
    options.encoding = 0;
    options.writeBom = true;
    ASSERT_TRUE(view->saveFileNamesLocked(at("le.lst"), CItemKey(103, 0), nullptr, options));
    const QByteArray le = bytes("le.lst");
    // The lengths are given because the literals contain zero bytes, at which a plain C string
    // would end. The header line has 16 characters plus CR LF, so 18 units or 36 bytes, after the
    // 2 bytes of the mark.
    const QByteArray header16 =
        QByteArray("\xFF\xFE", 2) + QByteArray(":\0#\0 \0P\0a\0t\0h\0D\0e\0l\0i\0m\0 \0=\0 \0\\\0\r\0\n\0", 36);
    EXPECT_EQ(le.left(38).toHex(' '), header16.toHex(' '));
    // The rest after those 38 bytes is the one chosen file: "top.txt" and CR LF are 9 units, 18
    // bytes. A file directly under the source root is written without any folder in front.
    EXPECT_EQ(le.mid(38), QByteArray("t\0o\0p\0.\0t\0x\0t\0\r\0\n\0", 18));
    options.encoding = 2;
    options.writeBom = false;
    ASSERT_TRUE(view->saveFileNamesLocked(at("u8.lst"), CItemKey(103, 0), nullptr, options));
    EXPECT_EQ(bytes("u8.lst").toHex(' '),
              QByteArray::fromHex("3A 23 20 50 61 74 68 44 65 6C 69 6D 20 3D 20 5C 0D 0A 74 6F 70 2E 74 78 74 0D 0A")
                  .toHex(' '));
    options.encoding = 1;
    options.writeBom = true;
    ASSERT_TRUE(view->saveFileNamesLocked(at("be.lst"), CItemKey(103, 0), nullptr, options));
    // In big-endian order the zero byte comes before the colon, so the length 4 covers the mark
    // and the first unit.
    EXPECT_TRUE(bytes("be.lst").startsWith(QByteArray("\xFE\xFF\0:", 4)));
}

TEST_F(ListFiles, TheRootListsTheTopFoldersWithTheirTags)
{
    ViewPtr view = taggedView();
    FileNamesOptions options;
    options.writeBom = false;
    // The key of the view's root selects everything. The encoding is left at its default, which
    // has to be UTF-8 for lines() to read the result.
    ASSERT_TRUE(view->saveFileNamesLocked(at("all.lst"), CItemKey(kRootId, 1), nullptr, options));
    // The source root's content first, untagged and in name order, then
    // the Metafiles and Extra Found Files folders, each from its own line;
    // "/" of a name becomes "$".
    EXPECT_EQ(texts(lines(bytes("all.lst"))), texts(QStringList{
                                                  ":# PathDelim = \\",
                                                  "Docs\\",
                                                  "Docs\\Old\\",
                                                  "Docs\\Old\\c.txt",
                                                  "Docs\\a.txt",
                                                  "Docs\\b.txt",
                                                  "Same\\",
                                                  "Same\\x.txt",
                                                  "Same\\",
                                                  "Same\\x.txt",
                                                  "odd$name.txt",
                                                  "top.txt",
                                                  "///m/Metafiles\\",
                                                  "///m/Metafiles\\$MFT",
                                                  "///e/Extra Found Files\\",
                                                  "///e/Extra Found Files\\jpg\\",
                                              }));
    // Read into a second view of the same items: the files are marked,
    // the folder lines do nothing.
    ViewPtr other = taggedView();
    // The list holds "Same\x.txt" twice, and such a line matches the file in both folders. Files
    // 104 and 105 are therefore marked by either line, and marking them a second time does no
    // harm.
    ASSERT_TRUE(other->loadFileNamesLocked(at("all.lst"), nullptr));
    // odd/name.txt is written and found as odd$name.txt.
    EXPECT_EQ(markedFileIds(*other), (std::set<int64_t>{100, 101, 102, 103, 104, 105, 106, 107}));
}

TEST_F(ListFiles, OnlyMarkedAndWithoutSubfolders)
{
    ViewPtr view = taggedView();
    // One marked file is enough to bring its parents into the list: Old is fully marked through
    // c.txt, its only file, and Docs partly through Old.
    view->markItemLocked(CItemKey(102, 0), false, 0);
    FileNamesOptions options;
    options.markedOnly = true;
    options.writeBom = false;
    // The chosen folder is listed with its own line, and paths start at the source root, not at
    // the chosen folder.
    ASSERT_TRUE(view->saveFileNamesLocked(at("m.lst"), CItemKey(10, 1), nullptr, options));
    // Docs and Old are partly and fully marked; a.txt and b.txt are not.
    EXPECT_EQ(texts(lines(bytes("m.lst"))),
              texts(QStringList{":# PathDelim = \\", "Docs\\", "Docs\\Old\\", "Docs\\Old\\c.txt"}));
    // With nothing marked the save still succeeds and replaces the earlier list by one that holds
    // the header alone.
    view->unmarkItemLocked(CItemKey(102, 0), false, 0);
    ASSERT_TRUE(view->saveFileNamesLocked(at("m.lst"), CItemKey(10, 1), nullptr, options));
    EXPECT_EQ(texts(lines(bytes("m.lst"))), texts(QStringList{":# PathDelim = \\"}));
    options.markedOnly = false;
    // Old is left out altogether, without even a folder line, although it lies directly in Docs.
    options.withSubfolders = false;
    ASSERT_TRUE(view->saveFileNamesLocked(at("m.lst"), CItemKey(10, 1), nullptr, options));
    EXPECT_EQ(texts(lines(bytes("m.lst"))),
              texts(QStringList{":# PathDelim = \\", "Docs\\", "Docs\\a.txt", "Docs\\b.txt"}));
}

TEST_F(ListFiles, LinesPrefixesDirectivesAndPathForms)
{
    const QString header = ":# PathDelim = \\";
    struct Case {
        const char* what;
        QStringList lines;
        std::set<int64_t> marked;
    };
    // A tagged path is three separators, a letter, a separator as the fifth character and then the
    // path with the top folder's name as its first part: "///m/" followed by "Metafiles\$MFT". An
    // unprefixed line marks a file only; folders need ":+" or ":*". The expected sets use the ids
    // of taggedView().
    const Case cases[] = {
        {"a file by its path", {header, "Docs\\a.txt"}, {100}},
        {"a folder line marks nothing", {header, "Docs\\"}, {}},
        {":+ a folder with everything below", {header, ":+Docs\\"}, {100, 101, 102}},
        {":* a folder with its own files", {header, ":*Docs\\"}, {100, 101}},
        {"without the header a backslash still separates", {"Docs\\a.txt"}, {100}},
        {"without the header a trailing backslash is no folder", {":+Docs\\"}, {}},
        {"the directive switches the delimiter", {header, ":# pathdelim=/", ":+Docs/"}, {100, 101, 102}},
        {"another directive is a comment", {header, ":# tabs = 4", ":+Docs\\"}, {100, 101, 102}},
        {"a colon and a letter is skipped", {header, ":xDocs\\a.txt"}, {}},
        {"a drive and a leading separator are taken off", {header, "D:\\Docs\\a.txt", "\\Docs\\b.txt"}, {100, 101}},
        {"two separators in a row name nothing", {header, "Docs\\\\a.txt"}, {}},
        {"adjacent equal names are all found", {header, "Same\\x.txt"}, {104, 105}},
        {"a tagged file", {header, "///m/Metafiles\\$MFT"}, {107}},
        {"a tagged top folder", {header, ":+///m/"}, {107}},
        {"three backslashes stand for the slashes", {header, "\\\\\\m\\Metafiles\\$MFT"}, {107}},
        {"an unknown tag letter", {header, "///x/Metafiles\\$MFT"}, {}},
        {"a fifth character that is no separator", {header, "///mxMetafiles\\$MFT"}, {}},
        {"a lone colon is a file name", {header, ":"}, {}},
    };
    for (const Case& c : cases) {
        // Loading adds to the marks that are already there, so each case needs a view of its own.
        ViewPtr view = taggedView();
        // A line that names nothing is no error: the load succeeds for the cases with an empty set
        // too.
        ASSERT_TRUE(load(*view, c.lines)) << c.what;
        EXPECT_EQ(markedFileIds(*view), c.marked) << c.what;
    }
    // Unmarking prefixes.
    ViewPtr view = taggedView();
    view->markItemLocked(CItemKey(kRootId, 1), true, 0);
    // ":=" is the counterpart of ":*": it unmarks a.txt and b.txt (100, 101) in Docs itself and
    // leaves c.txt (102) in Old marked.
    ASSERT_TRUE(load(*view, {header, ":=Docs\\"}));
    EXPECT_EQ(markedFileIds(*view), (std::set<int64_t>{102, 103, 104, 105, 106, 107}));
    // ":-" is the counterpart of ":+" and goes through the subfolders. The view still has the
    // marks left by the load before, so the one further change is that 102 drops out.
    ASSERT_TRUE(load(*view, {header, ":-Docs\\"}));
    EXPECT_EQ(markedFileIds(*view), (std::set<int64_t>{103, 104, 105, 106, 107}));
    // A tag alone names its top folder.
    ASSERT_TRUE(load(*view, {header, ":+///e/"}));
    // The jpg folder holds no files, so markedFileIds() could not show this mark.
    EXPECT_EQ(view->folderDataLocked(kExtraFoundId)->markState(), kStateMarked);
    EXPECT_TRUE(view->loadFileNamesLocked(at("missing.lst"), nullptr) == false);
    // A null path is answered with false, like a file that does not exist.
    EXPECT_FALSE(view->loadFileNamesLocked(VirtualPathPtr(), nullptr));
}

TEST_F(ListFiles, AFolderWhoseNameIsNoValidFileNameIsFoundAgain)
{
    // Builds the same items with the same ids each time, so that ids from the view that saved can
    // be compared with those from the view that loads.
    auto make = [] {
        // "?" is not valid in a file name and is written as "$", which makes the first folder's
        // written name equal to the second folder's real name.
        FakeFsEnum source({folderItem(5, -1, u""), folderItem(10, 5, u"Why?"), fileItem(100, 10, u"q.txt"),
                           folderItem(11, 5, u"Why$"), fileItem(101, 11, u"q.txt")});
        ViewPtr view = makeRealView(8);
        importAll(*view, source);
        return view;
    };
    ViewPtr view = make();
    view->markItemLocked(CItemKey(100, 0), false, 0);
    FileNamesOptions options;
    options.markedOnly = true;
    ASSERT_TRUE(view->saveFileNamesLocked(at("q.lst"), CItemKey(kRootId, 1), nullptr, options));
    // The options keep their default encoding and mark here, so the three bytes of the UTF-8 mark
    // are skipped first. Only file 100 was marked, hence one folder line and one file line.
    EXPECT_EQ(texts(lines(bytes("q.lst").mid(3))), texts(QStringList{":# PathDelim = \\", "Why$\\", "Why$\\q.txt"}));
    // Read back: the folder named "Why?" is found by its valid form, and so
    // is the folder really named "Why$" (both are what the line names).
    ViewPtr other = make();
    ASSERT_TRUE(other->loadFileNamesLocked(at("q.lst"), nullptr));
    EXPECT_EQ(markedFileIds(*other), (std::set<int64_t>{100, 101}));
}

TEST_F(ListFiles, TheNoExtensionFolderOfAnExtensionViewIsTaggedV)
{
    // The types, groups and extension table are shared by the whole process and not owned by a
    // view. They are put in place before the extension view is built, as its grouping rests on
    // them.
    installBuiltinTypes();
    ViewPtr source = flatSource({u"README", u"a.txt"});
    ViewPtr view = makeViewOverSource(1, source.get());
    // Files are added in the order of their source ids, README (100) before a.txt (101), so the
    // result does not depend on the source's table order.
    ASSERT_TRUE(buildFromSource(*view, true));
    static_cast<CGroupingFS*>(view.get())->recountFiltered();
    FileNamesOptions options;
    options.writeBom = false;
    ASSERT_TRUE(view->saveFileNamesLocked(at("v.lst"), CItemKey(kRootId, 1), nullptr, options));
    // Only -6 lies under one of the four top folders.
    EXPECT_EQ(lines(bytes("v.lst")),
              (QStringList{":# PathDelim = \\", "///v/W$O EXTENSION\\", "///v/W$O EXTENSION\\README"}));
    // The pointer to the source is a temporary that ends with this statement, so the view has to
    // hold its own reference. buildFromSource() asks the view for that source in the next line.
    ViewPtr again = makeViewOverSource(1, flatSource({u"README", u"a.txt"}).get());
    ASSERT_TRUE(buildFromSource(*again, true));
    static_cast<CGroupingFS*>(again.get())->recountFiltered();
    ASSERT_TRUE(again->loadFileNamesLocked(at("v.lst"), nullptr));
    EXPECT_EQ(markedFileIds(*again), (std::set<int64_t>{100}));
}

TEST_F(ListFiles, ALongerOldListIsCutAndAFullDeviceFailsTheSave)
{
    ViewPtr view = taggedView();
    // The new list takes 27 bytes. Had the file not been cut, the remaining 99973 bytes of "x"
    // would follow it and be read as one more line.
    write("old.lst", QByteArray(100000, 'x'));
    FileNamesOptions options;
    options.writeBom = false;
    ASSERT_TRUE(view->saveFileNamesLocked(at("old.lst"), CItemKey(103, 0), nullptr, options));
    EXPECT_EQ(bytes("old.lst"), QByteArray(":# PathDelim = \\\r\ntop.txt\r\n"));
    // Writes to /dev/full fail with ENOSPC: the save answers false.
    EXPECT_FALSE(
        view->saveFileNamesLocked(VirtualPath::make(provider, "/dev/full"), CItemKey(kRootId, 1), nullptr, options));
    EXPECT_FALSE(view->saveFileNamesLocked(VirtualPathPtr(), CItemKey(kRootId, 1), nullptr, options));
    // A key that matches no item fails the save as well, unlike an existing folder with nothing
    // marked, which gives a list with the header alone.
    EXPECT_FALSE(view->saveFileNamesLocked(at("none.lst"), CItemKey(999, 0), nullptr, options));
}

// Answers false to the first n questions and true from then on. With n = 2 the counter is 2, 1 and
// 0 at the first three calls, and the third is the first to find it used up.
class CancelAfter final : public COperationCallback {
public:
    explicit CancelAfter(int n) : m_left(n) {}
    bool isCanceled() override { return m_left-- <= 0; }

private:
    int m_left;
};

TEST_F(ListFiles, ACancelKeepsWhatWasWritten)
{
    ViewPtr view = taggedView();
    CancelAfter cancel(2);
    FileNamesOptions options;
    options.writeBom = false;
    // A cancelled save still answers true, and the file stays as far as it was written.
    ASSERT_TRUE(view->saveFileNamesLocked(at("c.lst"), CItemKey(5, 1), &cancel, options));
    const QStringList written = lines(bytes("c.lst"));
    EXPECT_GE(written.size(), 2);
    // The source root's part of a full list has 12 lines with the header, so fewer than ten proves
    // that the save stopped early. The bounds are loose on purpose of not fixing how often the
    // save asks for a cancel.
    EXPECT_LT(written.size(), 10);
    EXPECT_EQ(written.first(), ":# PathDelim = \\");
}

// Text that is not valid UTF-8 does not switch the whole list to the code page. In the mixed
// sample the bytes FC DF of the first line become "üß" through 1252, while C3 A9 on the second
// line is still read as one "é".
TEST(ListText, DecodingMarksAndBomLessUtf16)
{
    // The characters all lie below U+0100, so each UTF-16 unit has one zero byte: the second in
    // little-endian order, the first in big-endian order. The umlauts take two bytes each in
    // UTF-8.
    const QString text = QStringLiteral("Grüße\\a.txt\r\n");
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to
    // be tested first. QStringEncoder writes no mark by default, which is why the test puts it in
    // front.
    const Case cases[] = {
        {"UTF-8 with a mark", encodeFileNamesText(text, 2, true)},
        {"UTF-8", encodeFileNamesText(text, 2, false)},
        {"UTF-16LE with a mark", encodeFileNamesText(text, 0, true)},
        {"UTF-16LE", encodeFileNamesText(text, 0, false)},
        {"UTF-16BE with a mark", encodeFileNamesText(text, 1, true)},
        {"UTF-16BE", encodeFileNamesText(text, 1, false)},
        {"UTF-32LE with a mark", QByteArray("\xFF\xFE\0\0", 4) + QStringEncoder(QStringEncoder::Utf32LE).encode(text)},
        {"UTF-32BE with a mark", QByteArray("\0\0\xFE\xFF", 4) + QStringEncoder(QStringEncoder::Utf32BE).encode(text)},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeFileNamesText(c.bytes).toStdString(), text.toStdString()) << c.what;
    // Bytes that are not UTF-8 are read through the ANSI code page (1252).
    EXPECT_EQ(decodeFileNamesText(QByteArray("Gr\xFC\xDF"
                                             "e\r\nok\xC3\xA9\r\n"))
                  .toStdString(),
              QString::fromUtf8("Grüße\r\noké\r\n").toStdString());
    // The argument is the text after ":#". Case and spaces around the words and the delimiter do
    // not matter. A delimiter other than a slash or backslash, or none, gives a null character.
    EXPECT_EQ(fileNamesDirectiveDelimiter(" PathDelim = / ").unicode(), u'/');
    EXPECT_EQ(fileNamesDirectiveDelimiter("pathdelim=\\").unicode(), u'\\');
    EXPECT_TRUE(fileNamesDirectiveDelimiter("pathdelim = |").isNull());
    EXPECT_TRUE(fileNamesDirectiveDelimiter("pathdelim").isNull());
}

// Every encoding, with and without a mark: a list of one enumeration marks
// the same files in a fresh enumeration of the same image.
class ListRoundTrip : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ListRoundTrip, EveryEncodingMarksTheSameFilesInAFreshEnumeration)
{
    REQUIRE_TOOLS("zcat", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3");
    testsupport::ScratchDir scratch;
    RealImage image;
    ASSERT_TRUE(image.open(GetParam(), scratch.Path()));
    ViewPtr first = image.realView();
    ProviderPtr provider = vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1});
    // Every third file marked by hand, and a whole folder.
    int n = 0;
    intptr_t cursor = first->firstFileCursorLocked();
    // The ids are gathered in a complete walk before the first mark is set, so marking cannot
    // disturb the cursor.
    std::vector<int64_t> ids;
    while (CItemData* record = first->nextFileLocked(cursor)) ids.push_back(record->info.id);
    for (int64_t id : ids)
        if (n++ % 3 == 0) first->markItemLocked(CItemKey(id, 0), false, 0);
    const std::set<int64_t> chosen = markedFileIds(*first);
    // Without a marked file the marked lists would hold just the header, and comparing them would
    // prove nothing.
    ASSERT_FALSE(chosen.empty());
    std::set<int64_t> all(ids.begin(), ids.end());
    // One fresh enumeration, cleared of its marks before each list.
    ViewPtr second = image.realView();
    // Three encodings, with and without a mark, marked files or all: twelve lists. They share one
    // path, so each save must also replace the list before it.
    for (int encoding : {0, 1, 2})
        for (bool bom : {true, false})
            for (bool markedOnly : {true, false}) {
                const std::string what =
                    "encoding " + std::to_string(encoding) + (bom ? " bom" : "") + (markedOnly ? " marked" : " all");
                FileNamesOptions options;
                options.encoding = encoding;
                options.writeBom = bom;
                options.markedOnly = markedOnly;
                const VirtualPathPtr path =
                    VirtualPath::make(provider, QString::fromStdString(scratch.Path()) + "/list.lst");
                ASSERT_TRUE(first->saveFileNamesLocked(path, CItemKey(kRootId, 1), nullptr, options)) << what;
                second->unmarkItemLocked(CItemKey(kRootId, 1), true, 0);
                // Guards the comparison below: marks left from the previous list would let a load
                // that does nothing pass.
                ASSERT_TRUE(markedFileIds(*second).empty()) << what;
                ASSERT_TRUE(second->loadFileNamesLocked(path, nullptr)) << what;
                // The full list marks files that were not marked in the first view too. The marked
                // list gives exactly the chosen set only while no unmarked file has the same
                // written path as a marked one, since a line marks each match.
                EXPECT_EQ(markedFileIds(*second), markedOnly ? chosen : all) << what;
            }
}

INSTANTIATE_TEST_SUITE_P(RealImage, ListRoundTrip, ::testing::ValuesIn(kImages), [](const auto& info) {
    // Test names may hold only letters, digits and underscores, so "a-b" becomes "a_b". The names
    // must still differ after that.
    std::string name = info.param.name;
    for (char& ch : name)
        if (ch == '-') ch = '_';
    return name;
});

}  // namespace
}  // namespace fsview_test
