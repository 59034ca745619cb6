/*
 * Checks the table that describes the target file kinds, the filter strings made from it, and the
 * helpers that turn a kind, a drive and a folder into a path to write to. The table tests work on
 * plain data, while the path tests use scratch folders behind a local engine provider, a fake
 * remote computer or a fake drive array. Remembered paths live in the shared settings store and
 * change the default path, so the fixture for default paths clears the store before and after each
 * test. Creating a folder asks the user first, so that test queues its answers before each call.
 */
#include "gui/vfs/target_file_kinds.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "gui/app/shell_folders.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/program_settings.h"
#include "gui/vfs/tests/vfs_test_support.h"
#include "testsupport/scratch_dir.h"

namespace {

using vfs::ComputerRef;

// A new provider over the file system of this machine; it needs no computer container and no
// index, hence the null pointer and -1.
ProviderPtr Local() { return vfs::makeEngineProvider(ComputerRef{ComputerRef::OsFileSystem, nullptr, -1}); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

// Opening and saving the same kind can differ: kind 13 reads "bin" but writes "txt". Kinds 8 and 9
// differ in their extension, "dsk" and "ksm", yet share the settings name "image_file".
TEST(TargetFileKinds, DescriptorTable)
{
    // The two folder kinds, 1 and 14, have neither title nor extension; their settings name is
    // still needed to remember the path.
    const struct {
        int kind;
        bool forOpen;
        const char* title;
        const char* extension;
        const char* settingsName;
        bool localOnly;
        bool isFolder;
    } cases[] = {
        {1, false, "", "", "recover", false, true},
        {2, true, "Open System Snap Shot File", "fss", "snapshot", false, false},
        {3, false, "Save Log File", "log", "program_log", true, false},
        {4, true, "Open Log File", "log", "user_log", false, false},
        {5, false, "Save Forensic Data Collection Audit Log File", "log", "forensic_log", false, false},
        {6, true, "Open Scan Information File", "scn", "scan_information", false, false},
        {7, false, "Save System Information File", "scn", "system_information", false, false},
        {8, false, "Save Image File", "dsk", "image_file", false, false},
        {9, true, "Open Image File", "ksm", "image_file", false, false},
        {10, false, "Save File Type Definition File", "xml", "file_signature_defs", false, false},
        {11, true, "Open Block RAID Layout Preset File", "xml", "raid_layouts_file", true, false},
        {12, false, "Save as Binary File", "bin", "hexview_binary_file", false, false},
        {13, true, "Open as Binary File", "bin", "hexview_binary_file", false, false},
        {13, false, "Save as Hexadecimal File", "txt", "hexview_hex_file", false, false},
        {14, true, "", "", "hexview_templates_dir", true, true},
        {15, false, "Save Bad Sector File", "txt", "bad_sectors_file", false, false},
        {16, true, "Open File Names", "txt", "filenames_list_file", false, false},
    };
    for (const auto& c : cases) {
        // A fresh descriptor for each row, so that no field can pass with a value left over from
        // the row before.
        TargetFileKind d;
        // A fatal check, because the fields compared below mean nothing when the lookup fails.
        ASSERT_TRUE(describeTargetFileKind(c.kind, c.forOpen, d)) << c.kind;
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.title, QString::fromUtf8(c.title)) << c.kind;
        EXPECT_EQ(d.extension, QString::fromUtf8(c.extension)) << c.kind;
        EXPECT_EQ(d.settingsName, QString::fromUtf8(c.settingsName)) << c.kind;
        EXPECT_EQ(d.localOnly, c.localOnly) << c.kind;
        EXPECT_EQ(d.isFolder, c.isFolder) << c.kind;
    }
    TargetFileKind held;
    // A marker value: a failed lookup must leave the descriptor as it was. The numbers 0 and 17
    // lie just outside the known range of 1 to 16.
    held.kind = 42;
    EXPECT_FALSE(describeTargetFileKind(0, true, held));
    EXPECT_FALSE(describeTargetFileKindForSave(17, held));
    EXPECT_EQ(held.kind, 42);
}

// The strings have the form that Qt's file dialogs take: a description, its patterns in brackets,
// and ";;" between entries.
TEST(TargetFileKinds, FilterTable)
{
    const char* all = "All files (*.*)";
    // Opening is more generous than saving. Kinds 8 and 9 share one long list of image patterns
    // for opening, but each saves under its own extension only; kind 12 opens "*.bin" and "*.dsk"
    // and saves "*.bin".
    const struct {
        int kind;
        bool forOpen;
        std::string filter;
    } cases[] = {
        {1, false, all},
        {14, true, all},
        {2, true, std::string("System snap shot files (*.fss);;") + all},
        {3, false, std::string("Log files (*.log);;") + all},
        {5, true, std::string("Forensic Data Collection Audit Log (*.log);;") + all},
        {6, false, std::string("Scan information files (*.scn);;") + all},
        {7, true, std::string("System information files (*.scn);;") + all},
        {8, true, std::string("Image files (*.dsk *.ksm *.arc *.bin *.fss *.dat *.dfs *.hex *.img);;") + all},
        {9, true, std::string("Image files (*.dsk *.ksm *.arc *.bin *.fss *.dat *.dfs *.hex *.img);;") + all},
        {8, false, std::string("Byte to byte image files (*.dsk);;") + all},
        {9, false, std::string("Compressed image files (*.ksm);;") + all},
        {10, false, std::string("File Type Definition File (*.xml);;") + all},
        {11, false, std::string("Block RAID layout preset files (*.xml);;") + all},
        {12, true, std::string("Binary Files (*.bin *.dsk);;") + all},
        {13, true, std::string("Binary Files (*.bin *.dsk);;") + all},
        {12, false, std::string("Binary Files (*.bin);;") + all},
        {13, false, std::string("Hexadecimal files (*.txt);;") + all},
        {15, false, std::string("Bad sector files (*.txt);;") + all},
        {16, true, std::string("Files list files (*.txt);;") + all},
    };
    for (const auto& c : cases) {
        TargetFileKind d;
        ASSERT_TRUE(describeTargetFileKind(c.kind, c.forOpen, d));
        EXPECT_EQ(d.filter.toStdString(), c.filter) << c.kind << (c.forOpen ? " open" : " save");
    }
}

TEST(TargetFileKinds, BuilderEntriesWithoutPatternsMatchEverything)
{
    // The first argument asks for the closing "All files" entry. It isn't added here, because an
    // entry without a pattern already matches everything and the list would offer the same choice
    // twice.
    TargetFileFilterBuilder plain(1, "Everything", nullptr);
    EXPECT_EQ(plain.filter(), QStringLiteral("Everything (*.*)"));
    TargetFileFilterBuilder mixed(1);
    mixed.addEntry(QStringLiteral("Texts"), QStringLiteral("txt"));
    mixed.addExtension(QString());  // nothing
    // Without a description the pattern stands alone, giving "*.raw" with no brackets.
    mixed.addEntry(QString(), QStringLiteral("raw"));
    EXPECT_EQ(mixed.filter(), QStringLiteral("Texts (*.txt);;*.raw;;All files (*.*)"));
    TargetFileFilterBuilder noAll(0, QStringLiteral("Logs"), QStringLiteral("log"));
    EXPECT_EQ(noAll.filter(), QStringLiteral("Logs (*.log)"));
    // No entries and no "All files" give an empty filter.
    EXPECT_EQ(TargetFileFilterBuilder(0).filter(), QString());
    // An empty folder or an empty name leaves the other part unchanged, and a folder that already
    // ends in a slash gets no second one.
    EXPECT_EQ(joinTargetPath(QString(), QStringLiteral("n")), QStringLiteral("n"));
    EXPECT_EQ(joinTargetPath(QStringLiteral("D:/x/"), QStringLiteral("n")), QStringLiteral("D:/x/n"));
    EXPECT_EQ(joinTargetPath(QStringLiteral("D:/x"), QString()), QStringLiteral("D:/x"));
}

// Works on real files, because makeUniqueTargetFileName asks the provider which names are taken.
class UniqueNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::MakeScratchFolder("qm-unique");
        // With an empty root every path built here would start at the root of the file system, so
        // the test must not go on.
        ASSERT_FALSE(root.empty());
        provider = Local();
    }
    void TearDown() override { testsupport::RemoveScratchTree(root); }
    void Touch(const QString& name)
    {
        QFile file(Q(root) + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The path is relative to the scratch folder. It may be empty or end in a slash; it then names
    // a folder, and the function has to supply the file name.
    QString Unique(const QString& path, const char* extension)
    {
        return makeUniqueTargetFileName(provider, Q(root) + QLatin1Char('/') + path, QString::fromLatin1(extension));
    }
    QString In(const QString& name) { return Q(root) + QLatin1Char('/') + name; }

    std::string root;
    ProviderPtr provider;
};

TEST_F(UniqueNameTest, NamesAreNumberedBeforeTheirExtension)
{
    // The missing extension is added before the name is looked up, which is why "report.scn" and
    // not "report" decides about the number.
    EXPECT_EQ(Unique(QStringLiteral("report"), "scn"), In(QStringLiteral("report.scn")));
    Touch(QStringLiteral("report.scn"));
    EXPECT_EQ(Unique(QStringLiteral("report"), "scn"), In(QStringLiteral("report_1.scn")));
    Touch(QStringLiteral("a.b.scn"));
    // Only the wanted extension at the end is split off, so the number goes behind "a.b" and not
    // behind "a".
    EXPECT_EQ(Unique(QStringLiteral("a.b.scn"), "scn"), In(QStringLiteral("a.b_1.scn")));
    // The dot in the folder's name must not be taken for the start of an extension. "old.data/"
    // has no file name, so "Noname.scn" is tried; it exists, and the result is "Noname_1.scn".
    ASSERT_TRUE(QDir().mkpath(In(QStringLiteral("old.data"))));
    Touch(QStringLiteral("old.data/Noname.scn"));
    EXPECT_EQ(Unique(QStringLiteral("old.data/"), "scn"), In(QStringLiteral("old.data/Noname_1.scn")));
    Touch(QStringLiteral("plain"));
    // Without an extension the number goes to the very end.
    EXPECT_EQ(Unique(QStringLiteral("plain"), ""), In(QStringLiteral("plain_1")));
    // Without a provider nothing can be looked up, so the text comes back unchanged, blanks
    // included.
    EXPECT_EQ(makeUniqueTargetFileName(ProviderPtr(), QStringLiteral(" x "), QStringLiteral("scn")),
              QStringLiteral(" x "));
    // An empty path on the local computer falls back to the settings folder. The expectation holds
    // only while that folder has no "Noname.scn" of its own.
    EXPECT_EQ(makeUniqueTargetFileName(provider, QString(), QStringLiteral("scn")),
              settingsFolderPath() + QStringLiteral("/Noname.scn"));
}

TEST_F(UniqueNameTest, AThousandTakenNamesGiveTheThousandthUnchecked)
{
    Touch(QStringLiteral("Noname.scn"));
    // Together with the plain name this takes a thousand names, so every candidate that is looked
    // up exists.
    for (int n = 1; n <= 999; ++n) Touch(QStringLiteral("Noname_%1.scn").arg(n));
    EXPECT_EQ(Unique(QString(), "scn"), In(QStringLiteral("Noname_1000.scn")));
    Touch(QStringLiteral("Noname_1000.scn"));
    // The numbering ends at 1000 and that name is returned even when it exists. A caller can't
    // take the result as proof that the name is free.
    EXPECT_EQ(Unique(QString(), "scn"), In(QStringLiteral("Noname_1000.scn")));
}

// The settings folder belongs to this machine and would mean nothing on another one, so no folder
// is put in front of the name.
TEST(UniqueNameRemote, AnEmptyPathOnARemoteComputerIsABareName)
{
    // Declared before the provider, which gets only a plain pointer to the container, so the
    // container is destroyed after it.
    vfs_test::ComputerContainer computers;
    const int index = computers.add(2, u"host", {}, new vfs_test::CFakeVfs());
    ProviderPtr remote =
        vfs::makeEngineProvider(ComputerRef{ComputerRef::ContainerComputer, computers.container.get(), index});
    EXPECT_EQ(makeUniqueTargetFileName(remote, QString(), QStringLiteral("scn")), QStringLiteral("Noname.scn"));
}

// The base fixture is set up first and torn down last, so the drive array exists while the
// settings are cleared.
class DefaultTargetPathTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        settings::ProgramSettings::shared()->store().clear();
    }
    void TearDown() override
    {
        settings::ProgramSettings::shared()->store().clear();
        DriveArrayTest::TearDown();
    }
};

TEST_F(DefaultTargetPathTest, NamesComeFromTheDriveAndTheKind)
{
    // add returns the index of the new drive, which is what defaultTargetPath takes as its second
    // argument. The checks pin these numbers for the lines below.
    ASSERT_EQ(add({17, u"D:", {}, {}, -1, -1}), 0);
    ASSERT_EQ(add({17, u"", {}, {}, -1, -1}), 1);
    ASSERT_EQ(add({17, u"Data. ", {}, {}, -1, -1}), 2);
    ASSERT_EQ(add({17, u"a*b", {}, {}, -1, -1}), 3);
    const QString folder = settingsFolderPath() + QLatin1Char('/');
    // The drive's name is cleaned to make a file name: "D:" loses its colon, an empty name becomes
    // "Noname", "Data. " loses the dot and the blank at its end, and the star in "a*b" turns into
    // a dollar sign.
    EXPECT_EQ(virtualPathString(defaultTargetPath(6, 0)), folder + QStringLiteral("D.scn"));
    EXPECT_EQ(virtualPathString(defaultTargetPath(6, 1)), folder + QStringLiteral("Noname.scn"));
    EXPECT_EQ(virtualPathString(defaultTargetPath(6, 2)), folder + QStringLiteral("Data.scn"));
    EXPECT_EQ(virtualPathString(defaultTargetPath(9, 3)), folder + QStringLiteral("a$b.ksm"));
    // Drives published under a path: an image file, a device node, a path
    // that ends in a separator.
    struct PathCase {
        const char16_t* name;
        const char* expected;
    };
    // Only the part behind the last slash is used. An extension in it is kept as part of the name,
    // so "disk.img" gives "disk.img.scn"; nothing behind the slash gives "Noname".
    const PathCase paths[] = {
        {u"/srv/images/disk.img", "disk.img.scn"},
        {u"/dev/sdb", "sdb.scn"},
        {u"/srv/images/", "Noname.scn"},
    };
    // Continues after the four drives added above.
    int index = 4;
    for (const PathCase& c : paths) {
        ASSERT_EQ(add({17, c.name, {}, {}, -1, -1}), index);
        EXPECT_EQ(virtualPathString(defaultTargetPath(6, index)), folder + QLatin1String(c.expected))
            << QString::fromUtf16(c.name).toStdString();
        ++index;
    }
    EXPECT_EQ(virtualPathString(defaultTargetPath(0, 0)), folder + QStringLiteral("D"));  // no kind: no extension
    // With no drive at all there is still a usable path on the local computer.
    VirtualPathPtr made = defaultTargetPath(6, -1);
    ASSERT_TRUE(made->provider().isValid());
    EXPECT_TRUE(made->provider()->isLocal());

    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), index);
    ProviderPtr local = Local();
    setLastTargetPath(6, VirtualPath::make(local, QStringLiteral("/srv/scans/old.scn")));
    EXPECT_EQ(virtualPathString(lastTargetPath(6)), QStringLiteral("/srv/scans/old.scn"));
    // Once a path is remembered, its folder replaces the settings folder, while the name still
    // comes from the drive: "/srv/scans/old.scn" and drive "D:" give "/srv/scans/D.scn".
    EXPECT_EQ(virtualPathString(defaultTargetPath(6, 0)), QStringLiteral("/srv/scans/D.scn"));
    // A number outside the table has no remembered path, so the result is null.
    EXPECT_FALSE(lastTargetPath(17));
}

class EnsureFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::MakeScratchFolder("qm-ensure");
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override { testsupport::RemoveScratchTree(root); }
    std::string root;
};

// The flag answered works in both directions. On entry, true lets the box offer No; on return, it
// separates the two refusals: after No it is true, after Cancel false, while the function returns
// false for both.
TEST_F(EnsureFolderTest, TheUsersAnswerDecides)
{
    ProviderPtr local = Local();
    bool answered = false;
    // The folder exists, so no box comes up and the flag is set although nobody was asked.
    EXPECT_TRUE(ensureTargetFolderExists(nullptr, VirtualPath::make(local, Q(root)), QStringLiteral("T"), answered, 0));
    EXPECT_TRUE(answered);

    const QString missing = Q(root + "/new/deep");
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(missing + QStringLiteral(" folder doesn't exist"), QMessageBox::No, true);
        answered = true;  // No is offered only then
        EXPECT_FALSE(
            ensureTargetFolderExists(nullptr, VirtualPath::make(local, missing), QStringLiteral("T"), answered, 0));
        EXPECT_TRUE(answered);
    }
    {
        qm_testing::ModalBoxAnswerer answerer;
        // The flag is still true from the block before, so the false checked below must come from
        // the Cancel.
        answerer.expect(QStringLiteral("Would you like to create it?"), QMessageBox::Cancel);
        EXPECT_FALSE(
            ensureTargetFolderExists(nullptr, VirtualPath::make(local, missing), QStringLiteral("T"), answered, 0));
        EXPECT_FALSE(answered);
    }
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Would you like to create it?"), QMessageBox::Yes);
        EXPECT_TRUE(
            ensureTargetFolderExists(nullptr, VirtualPath::make(local, missing), QStringLiteral("T"), answered, 0));
        EXPECT_TRUE(answered);
        // One Yes creates both missing levels, "new" and "deep".
        EXPECT_TRUE(QDir(missing).exists());
    }
    {
        // A plain file stands where a folder would be needed, so creating "file/sub" has to fail
        // whatever rights the user has.
        QFile blocker(Q(root + "/file"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        const QString impossible = Q(root + "/file/sub");
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Would you like to create it?"), QMessageBox::Yes);
        // The second box comes only after the Yes to the first. A failed creation then ends like a
        // Cancel: the function returns false and the flag is false.
        answerer.expect(QStringLiteral("Failed to create folder\n") + impossible, QMessageBox::Ok);
        EXPECT_FALSE(
            ensureTargetFolderExists(nullptr, VirtualPath::make(local, impossible), QStringLiteral("T"), answered, 0));
        EXPECT_FALSE(answered);
    }
    // Set to true so that an untouched flag can be told from one reset to false: without a
    // provider the function gives up before it asks.
    answered = true;
    EXPECT_FALSE(
        ensureTargetFolderExists(nullptr, VirtualPath::make(ProviderPtr(), missing), QStringLiteral("T"), answered, 0));
    EXPECT_TRUE(answered);
    EXPECT_FALSE(ensureTargetFolderExists(nullptr, VirtualPathPtr(), QStringLiteral("T"), answered, 0));
}

}  // namespace
