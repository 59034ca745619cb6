// The path edit with provider choice and the target-file choosers: the
// syntax rule over the local computer and a Windows-style provider, the
// messages of validate in their order, the replace questions, the
// remembered paths, the palettes, a language change and the provider
// selection dialog. System dialogs are fakes; boxes go to the answerer.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QSettings>

#include "gui/app/shell_folders.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/program_settings.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/vfs/target_file_choosers.h"
#include "gui/vfs/tests/memory_provider.h"
#include "testsupport/scratch_dir.h"

namespace {

using Edit = CSettingsFileNameEdit;

// Answers for the fake dialogs, taken from the front, one per call. An empty queue gives a null
// string, which is what Qt's own dialogs return on cancel. SetUp clears the queue, so answers left
// over from one test can't reach the next.
QStringList g_saveAnswers;
// Start path given to the last fake that returns a single path. SetUp doesn't reset it and
// fakeOpenMany doesn't set it, so read it only right after a call that goes through one of the
// other three.
QString g_lastStart;
QString fakeSave(QWidget*, const QString&, const QString& start, const QString&, QFileDialog::Options)
{
    g_lastStart = start;
    return g_saveAnswers.isEmpty() ? QString() : g_saveAnswers.takeFirst();
}
QString fakeOpen(QWidget*, const QString&, const QString& start, const QString&, QFileDialog::Options)
{
    g_lastStart = start;
    return g_saveAnswers.isEmpty() ? QString() : g_saveAnswers.takeFirst();
}
// Hands over the whole queue as one selection and leaves it empty, so a second call without new
// answers looks like a cancelled dialog.
QStringList fakeOpenMany(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options)
{
    QStringList all = g_saveAnswers;
    g_saveAnswers.clear();
    return all;
}
QString fakeFolder(QWidget*, const QString&, const QString& start, QFileDialog::Options)
{
    g_lastStart = start;
    return g_saveAnswers.isEmpty() ? QString() : g_saveAnswers.takeFirst();
}
// The initializer goes by position: open, save, open many, folder. The open and save fakes have
// the same signature, so swapping them would still compile. The object is static because only its
// address is handed over in SetUp.
const vfs::SystemFileDialogs kFakes{&fakeOpen, &fakeSave, &fakeOpenMany, &fakeFolder};

// A provider whose paths are rooted at '/' and that takes every path.
class PosixMemory : public vfs_test::CMemoryProvider {
public:
    // The flags are assigned, not added to, so kFlagLocal is the only one set whatever the base
    // constructor chose.
    PosixMemory() : CMemoryProvider(QStringLiteral("Posix")) { m_flags = kFlagLocal; }
};

// A list with the one provider in memory, so that paths such as "/missing.txt" are looked up there
// and not on the disk of the machine that runs the test.
ProvidersListPtr posixList()
{
    ProvidersListPtr list = vfs::makeProvidersList();
    list->add(adoptSmart<vfs::CFileDataProvider>(new PosixMemory));
    return list;
}

// The dialog table and the settings store are shared by the whole process. Each test therefore
// starts with the fakes and an empty store, and ends by putting the system dialogs back and
// emptying the store again.
class PathEdit : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_saveAnswers.clear();
        vfs::setSystemFileDialogsForTest(&kFakes);
        settings::ProgramSettings::shared()->store().clear();
        // A fatal failure here skips the test body, but gtest still runs TearDown, so the fakes
        // don't stay installed.
        ASSERT_TRUE(m_dir.IsValid());
    }
    void TearDown() override
    {
        vfs::setSystemFileDialogsForTest(nullptr);
        settings::ProgramSettings::shared()->store().clear();
    }

    QString scratch(const char* name) const { return QString::fromStdString(m_dir.File(name)); }
    // Creates an empty file, or cuts an existing one to nothing. The assertion returns from this
    // function only: the calling test is marked as failed but goes on.
    static void touch(const QString& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Builds a provider with a drive, a folder and one file; folder entries end in a slash. The
    // list takes over the provider, so the pointer given out through memory is borrowed: don't
    // delete it, and don't use it once the list is gone.
    static ProvidersListPtr windowsList(vfs_test::CMemoryProvider** memory = nullptr)
    {
        auto* provider = new vfs_test::CMemoryProvider(QStringLiteral("Windows"));
        provider->add(QStringLiteral("D:/"));
        provider->add(QStringLiteral("D:/dir/"));
        provider->add(QStringLiteral("D:/dir/old.txt"));
        if (memory != nullptr) *memory = provider;
        ProvidersListPtr list = vfs::makeProvidersList();
        list->add(adoptSmart<vfs::CFileDataProvider>(provider));
        return list;
    }

    testsupport::ScratchDir m_dir{"path-edit"};
};

// The syntax verdict and the color of the field have to agree in every row, so each one is checked
// by isValid and by the palette.
TEST_F(PathEdit, SyntaxRuleOfBothProviderKinds)
{
    struct Case {
        bool windows;
        Edit::Mode mode;
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {false, Edit::SelectFolder, "/dir/", true},
        {false, Edit::SaveFile, "/dir/", true},  // the rule holds; validate names the missing file name
        {false, Edit::SaveFile, "dir/file.txt", false},
        {false, Edit::OpenFile, "/dir/file.txt", true},
        {true, Edit::SelectFolder, "  D:\\dir\\  ", true},
        {true, Edit::SaveFile, "  D:\\dir\\  ", false},  // no file name
        {true, Edit::SaveFile, "D:\\dir\\file.txt", true},
        {true, Edit::SaveFile, "\\\\server\\share\\file.txt", false},  // no folder below the share
        {true, Edit::SaveFile, "\\\\server\\share\\dir\\file.txt", true},
        {true, Edit::SelectFolder, "D:", false},
        {true, Edit::SelectFolder, "D:\\", true},
        {true, Edit::SaveFile, "D:\\", false},
        {true, Edit::SaveFile, "dir\\file.txt", false},  // no drive
    };
    for (const Case& c : cases) {
        // The trace names the provider kind, the mode number and the text, because the
        // expectations alone don't tell which row failed.
        SCOPED_TRACE(std::string(c.windows ? "windows " : "local ") + std::to_string(c.mode) + " \"" + c.text + "\"");
        Edit edit(nullptr, 16, c.mode, -1, c.windows ? windowsList() : makeLocalDataProvidersList());
        edit.lineEdit()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.isValid(), c.valid);
        // One comparison covers both directions: an invalid path must have the light red base, and
        // a valid one must not. The color has to be computed the same way as in the edit, or the
        // rows with invalid paths fail.
        EXPECT_EQ(edit.lineEdit()->palette().color(QPalette::Base) == QColor(0xFF, 0, 0).lighter(170), !c.valid);
    }
}

// validate stops at the first problem it meets, so a row never expects more than one box. The same
// kind of text can stop at different steps: "D:\dir\" already breaks the Windows syntax rule,
// while "/dir/" passes the rule of the other provider and is refused only for its missing file
// name.
TEST_F(PathEdit, ValidateShowsItsMessagesInOrder)
{
    struct Case {
        bool windows;
        Edit::Mode mode;
        QString text;
        const char* message;  // null: passes without a box
    };
    // Typed backslashes come back as forward slashes in the message: "D:\dir\none.txt" is reported
    // as "D:/dir/none.txt". The row before it passes because windowsList holds old.txt.
    const Case cases[] = {
        {false, Edit::SaveFile, QString(), "Path can not be empty. Please enter a valid path."},
        {true, Edit::SaveFile, QStringLiteral("D:\\dir\\"), "Please enter a valid path."},
        {false, Edit::SaveFile, QStringLiteral("relative.txt"), "Please enter a valid path."},
        {false, Edit::OpenFile, QStringLiteral("/missing.txt"), "File not found \"/missing.txt\"."},
        {false, Edit::SaveFile, QStringLiteral("/dir/"), "File name is not specified."},
        {true, Edit::OpenFile, QStringLiteral("D:\\dir\\old.txt"), nullptr},
        {true, Edit::OpenFile, QStringLiteral("D:\\dir\\none.txt"), "File not found \"D:/dir/none.txt\"."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Edit edit(nullptr, 16, c.mode, -1, c.windows ? windowsList() : posixList());
        edit.lineEdit()->setText(c.text);
        // A new answerer for each row, so that answered counts from zero. The expectation has to
        // be registered before validate runs, because the box is modal and is answered while
        // validate waits for it.
        qm_testing::ModalBoxAnswerer answerer;
        if (c.message != nullptr) answerer.expect(QString::fromLatin1(c.message), QMessageBox::Ok);
        EXPECT_EQ(edit.validate(), c.message == nullptr);
        EXPECT_EQ(answerer.answered(), c.message != nullptr ? 1 : 0);
    }
    // An allowed empty path passes without a box, with the normal palette.
    Edit edit(nullptr, 16, Edit::SaveFile, -1, makeLocalDataProvidersList());
    // The text goes through the invalid "x" before it is cleared, so the empty path is judged
    // after a real change and not only in the state the edit was built with.
    edit.setEmptyPathAllowed(true);
    edit.lineEdit()->setText(QStringLiteral("x"));
    edit.lineEdit()->clear();
    EXPECT_TRUE(edit.isValid());
    EXPECT_TRUE(edit.validate());
}

TEST_F(PathEdit, AnExistingFileIsAskedAboutWhoeverSetThePath)
{
    const QString existing = scratch("scan.scn");
    touch(existing);
    ProvidersListPtr list = makeLocalDataProvidersList();
    // Set by the owner, then remembered and shown again by loadLastPaths:
    // never typed, yet replacing it is asked about.
    {
        Edit first(nullptr, 6, Edit::SaveFile, -1, list);
        first.setPath(VirtualPath::make(list->current(), existing));
        EXPECT_FALSE(first.isEditedByHand());
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("already exists.\n Do you want to replace it?"), QMessageBox::Cancel);
        EXPECT_FALSE(first.validate());
        // Saving works although validate has just returned false. It must happen before the second
        // edit is built, because that one reads the remembered path in its constructor.
        first.saveLastPaths();
    }
    // This edit gets a fresh providers list, so its text must come from the settings store that
    // saveLastPaths filled.
    Edit edit(nullptr, 6, Edit::SaveFile, -1, makeLocalDataProvidersList());
    ASSERT_EQ(edit.lineEdit()->text(), existing);
    EXPECT_FALSE(edit.isEditedByHand());
    // The same edit is validated twice, Cancel first, which also shows that a refusal is not kept
    // as the answer for the next time.
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("already exists.\n Do you want to replace it?"), answer);
        EXPECT_EQ(edit.validate(), answer == QMessageBox::Yes);
    }
    // A new file is not asked about; its missing folder is offered.
    edit.lineEdit()->setText(scratch("new/scan.scn"));
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("folder doesn't exist. Would you like to create it?"), QMessageBox::Yes);
    EXPECT_TRUE(edit.validate());
    // validate creates the folder itself as soon as the answer is Yes, before anything is written
    // to the file.
    EXPECT_TRUE(QDir(scratch("new")).exists());
}

TEST_F(PathEdit, ThePathTheSaveChooserReturnedIsNotAskedAgain)
{
    const QString existing = scratch("image.dsk");
    touch(existing);
    Edit edit(nullptr, 8, Edit::SaveFile, -1, makeLocalDataProvidersList());
    g_saveAnswers = {existing};  // the chooser asked about replacing it
    ASSERT_TRUE(edit.showDialog());
    EXPECT_EQ(edit.lineEdit()->text(), existing);
    // The exemption belongs to the path that showDialog has just put into the field. The test
    // below shows that it ends with the next change of the text.
    EXPECT_TRUE(edit.validate());  // no box
    // Typed again by hand, the question comes back.
    edit.lineEdit()->setText(existing + QStringLiteral(" "));
    // The blank added above is needed: QLineEdit signals only real changes, so setting the
    // identical text would go unnoticed. Blanks are dropped before the file is looked up, so the
    // question is still about the same file.
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("already exists"), QMessageBox::Cancel);
    EXPECT_FALSE(edit.validate());
}

// The system dialog returned "scan", a name that is free, and the extension is added afterwards.
// Only then does the name meet the existing "scan.scn", so the chooser has to ask by itself.
TEST_F(PathEdit, TheSaveChooserAsksWhenTheAddedExtensionNamesAnExistingFile)
{
    const QString scan = scratch("scan");
    touch(scan + QStringLiteral(".scn"));
    ProvidersListPtr list = makeLocalDataProvidersList();
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        // Queued again in each round, because the fake takes its answer out of the list.
        g_saveAnswers = {scan};
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("scan.scn already exists"), answer);
        const VirtualPathPtr got = selectTargetFileToSave(6, nullptr, list, VirtualPathPtr());
        if (answer == QMessageBox::Yes) {
            ASSERT_TRUE(got);
            EXPECT_EQ(QString(got->path()), scan + QStringLiteral(".scn"));
        } else {
            // A refused replacement looks to the caller just like a cancelled dialog: a null path.
            EXPECT_FALSE(got);
        }
    }
    // A new name gets its extension without a question and is remembered.
    g_saveAnswers = {scratch("other")};
    const VirtualPathPtr got = selectTargetFileToSave(6, nullptr, list, VirtualPathPtr());
    ASSERT_TRUE(got);
    EXPECT_EQ(QString(got->path()), scratch("other.scn"));
    // The key joins the settings name of kind 6 with the id of the provider, and the value already
    // carries the added extension.
    EXPECT_EQ(settings::ProgramSettings::shared()->value(QStringLiteral("last_path.scan_information.providerPath")),
              scratch("other.scn"));
    // A suggestion is made unique before the chooser starts there.
    touch(scratch("other.scn"));
    // A queued null string plays the user who cancels; only the start path that the fake recorded
    // matters here.
    g_saveAnswers = {QString()};
    EXPECT_FALSE(selectTargetFileToSave(6, nullptr, list, VirtualPath::make(list->current(), scratch("other.scn"))));
    EXPECT_EQ(g_lastStart, scratch("other_1.scn"));
}

TEST_F(PathEdit, OpeningSeveralFilesGivesThemAsTheChooserGaveThem)
{
    ProvidersListPtr list = makeLocalDataProvidersList();
    g_saveAnswers = {scratch("a.scn"), scratch("b")};
    VirtualPathPtrList out;
    ASSERT_TRUE(selectTargetFilesToOpen(6, out, nullptr, list));
    ASSERT_EQ(out.size(), 2);
    // Unlike saving, opening adds no extension: "b" stays "b".
    EXPECT_EQ(QString(out[1]->path()), scratch("b"));
    // Of several files, the last one is remembered, here "b" and not "a.scn".
    EXPECT_EQ(settings::ProgramSettings::shared()->value(QStringLiteral("last_path.scan_information.providerPath")),
              scratch("b"));

    // Through the edit: pathListChanged, text unchanged.
    Edit edit(nullptr, 6, Edit::OpenFiles, -1, list);
    edit.lineEdit()->setText(QStringLiteral("/kept"));
    VirtualPathPtrList reported;
    // The lambda runs directly inside showDialog, so reported is already filled when that call
    // returns.
    QObject::connect(&edit, &Edit::pathListChanged, [&](const VirtualPathPtrList& paths) { reported = paths; });
    g_saveAnswers = {scratch("c.scn")};
    EXPECT_TRUE(edit.showDialog());
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("/kept"));
}

// Two providers share one edit. Each has its own path, kept while the other is shown, and
// switching the combo box brings it back into the field.
TEST_F(PathEdit, PathsAreRememberedPerProviderInTheSettingsFile)
{
    vfs_test::CMemoryProvider* memory = nullptr;
    ProvidersListPtr list = windowsList(&memory);
    // Added second, so the local computer is index 1 in the list and in the combo box, which
    // follows the order of the list.
    list->add(makeLocalDataProvidersList()->current());
    {
        Edit edit(nullptr, 4, Edit::SaveFile, -1, list);
        // isHidden is asked and not isVisible, because the edit is never shown and isVisible would
        // be false for every child.
        EXPECT_FALSE(edit.providerCombo()->isHidden());
        ASSERT_EQ(edit.providerCombo()->count(), 2);
        EXPECT_EQ(edit.providerCombo()->itemText(0), QStringLiteral("Windows"));
        edit.lineEdit()->setText(QStringLiteral("D:/dir/w.log"));
        edit.providerCombo()->setCurrentIndex(1);
        // The choice is not private to the edit: switching the combo box also moves the current
        // index of the shared list.
        EXPECT_EQ(list->currentIndex(), 1);
        edit.lineEdit()->setText(QStringLiteral("/var/l.log"));
        edit.providerCombo()->setCurrentIndex(0);
        EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("D:/dir/w.log"));  // each keeps its own
        edit.providerCombo()->setCurrentIndex(1);
        // One call stores the paths of both providers, although only the local one is current at
        // this moment.
        edit.saveLastPaths();
    }
    // Writes pending values to the file, so that the separate QSettings object below can read
    // them.
    settings::ProgramSettings::shared()->store().sync();
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("last_path.user_log.Windows")).toString(), QStringLiteral("D:/dir/w.log"));
    EXPECT_EQ(file.value(QStringLiteral("path.user_log.providerPath")).toString(), QStringLiteral("/var/l.log"));

    // A new edit on new providers of the same ids shows them again.
    ProvidersListPtr again = windowsList();
    again->add(makeLocalDataProvidersList()->current());
    Edit edit(nullptr, 4, Edit::SaveFile, -1, again);
    // The first edit ended on index 1, but this one starts with the Windows path: the paths come
    // back here, the chosen provider does not.
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("D:/dir/w.log"));
    // The path of the provider that isn't shown is loaded as well, before the combo box is
    // touched.
    EXPECT_EQ(itemFullPath(again->at(1)->currentItem()), QStringLiteral("/var/l.log"));
    edit.providerCombo()->setCurrentIndex(1);
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("/var/l.log"));

    // One provider: no combo box.
    Edit single(nullptr, 4, Edit::SaveFile, -1, makeLocalDataProvidersList());
    EXPECT_TRUE(single.providerCombo()->isHidden());
    EXPECT_EQ(single.providerCombo()->count(), 0);
}

TEST_F(PathEdit, PalettesLanguageChangeAndScreenshots)
{
    Edit edit(nullptr, 16, Edit::SaveFile, -1, makeLocalDataProvidersList());
    edit.setCaption(QStringLiteral("File name:"));
    edit.resize(420, edit.sizeHint().height());
    edit.lineEdit()->setText(scratch("names.txt"));
    qm_testing::grabWidget(&edit, QStringLiteral("CSettingsFileNameEdit_normal"));
    edit.setComment(QStringLiteral("The destination should be on another drive."));
    edit.lineEdit()->setText(QStringLiteral("names.txt"));
    // The height is taken from the size hint again, since the comment set above can change what
    // the layout needs.
    edit.resize(420, edit.sizeHint().height());
    qm_testing::grabWidget(&edit, QStringLiteral("CSettingsFileNameEdit_error"));
    const QColor error = QColor(0xFF, 0, 0).lighter(170);
    EXPECT_EQ(edit.lineEdit()->palette().color(QPalette::Base), error);
    // A disabled field drops the error color although its text is still invalid. Enabling it must
    // bring the color back without any change of the text.
    edit.setEnabled(false);
    EXPECT_NE(edit.lineEdit()->palette().color(QPalette::Base), error);
    edit.setEnabled(true);
    EXPECT_EQ(edit.lineEdit()->palette().color(QPalette::Base), error);

    const QString standard = edit.sameDriveWarning();
    EXPECT_TRUE(standard.startsWith(QStringLiteral("Using the same drive")));
    QEvent change(QEvent::LanguageChange);
    // sendEvent delivers at once, so the next line already sees the result. The standard warning
    // may be replaced on a language change, but a text set by the owner has to survive it, as
    // checked below.
    QCoreApplication::sendEvent(&edit, &change);
    EXPECT_EQ(edit.sameDriveWarning(), standard);
    edit.setSameDriveWarning(QStringLiteral("Own warning"));
    QCoreApplication::sendEvent(&edit, &change);
    EXPECT_EQ(edit.sameDriveWarning(), QStringLiteral("Own warning"));
    edit.setSourceDrive(-1);
    EXPECT_EQ(edit.sourceDrive(), -1);
}

TEST_F(PathEdit, ProviderSelectionDialogModesAndChosenPaths)
{
    ProvidersListPtr list = windowsList();
    list->add(makeLocalDataProvidersList()->current());
    struct Case {
        int kind;
        bool forOpen;
        bool several;
        Edit::Mode mode;
    };
    // The mode follows from three inputs: a folder kind wins over the rest, then forOpen separates
    // opening from saving, and several matters for opening.
    const Case cases[] = {
        {1, false, false, Edit::SelectFolder},  // a folder kind, even for saving
        {6, true, false, Edit::OpenFile},
        {6, false, false, Edit::SaveFile},
        {6, true, true, Edit::OpenFiles},
    };
    for (const Case& c : cases) {
        TargetFileKind kind;
        ASSERT_TRUE(describeTargetFileKind(c.kind, c.forOpen, kind));
        CSelectProviderDlg dialog(list, kind, c.forOpen, VirtualPathPtr(), nullptr, c.several, -1);
        EXPECT_EQ(dialog.pathEdit()->mode(), c.mode);
        EXPECT_EQ(dialog.width(), 480);
    }
    TargetFileKind kind;
    ASSERT_TRUE(describeTargetFileKind(6, true, kind));
    // Built for several files and with a suggested path, whose provider and text the edit has to
    // take over.
    CSelectProviderDlg dialog(list, kind, true, VirtualPath::make(list->at(0), QStringLiteral("D:/dir/old.txt")),
                              nullptr, true, -1);
    EXPECT_EQ(dialog.pathEdit()->lineEdit()->text(), QStringLiteral("D:/dir/old.txt"));
    dialog.show();
    qm_testing::grabWidget(&dialog, QStringLiteral("CSelectProviderDlg"));
    // The dialog is never run here. No list of files was picked through the chooser, so the text
    // of the field becomes the single path, tied to the current provider.
    const VirtualPathPtrList paths = dialog.chosenPaths();  // confirmed with Ok: the typed path
    ASSERT_EQ(paths.size(), 1);
    EXPECT_EQ(QString(paths[0]->path()), QStringLiteral("D:/dir/old.txt"));
    EXPECT_EQ(paths[0]->provider()->id(), QStringLiteral("Windows"));
}

}  // namespace
