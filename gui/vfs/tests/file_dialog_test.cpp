/*
 * Drives a CVirtualFileDialog over in-memory providers and checks what the user would see: shown
 * folder, current item, history, button states, message boxes and result. The fixture fills one
 * provider, stores a remembered path in it and then builds the dialog, because the dialog takes
 * its starting place from the provider when it is constructed. From there the tests call the
 * dialog's own entry points, such as acceptItem, okClicked, goBack and setProvider, and read the
 * outcome from its widgets, its model or the provider list they share. Where a message box is
 * expected, its answer is queued before the call that opens it, since that call is modal and would
 * otherwise wait for a user.
 */
#include "gui/vfs/virtual_file_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>

#include <memory>

#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/tests/dialog_test_support.h"

namespace {

using vfs::CFileDataModel;
using vfs::CVirtualFileDialog;
using vfs_test::ChildNamed;
using vfs_test::MemoryList;
using vfs_test::PathOf;

// Collects the combo's texts in order. Entry 0 is the shown folder, each later entry is one level
// up, and the last is the empty text of the top level: inside C:/Docs/ the result is "C:/Docs/",
// "C:/", "". The combo pointer is used unchecked, so this can't be called on a dialog built
// without providers, where lookInCombo() is null.
QStringList LookIn(const CVirtualFileDialog& dialog)
{
    QStringList texts;
    for (int i = 0; i < dialog.lookInCombo()->count(); ++i) texts << dialog.lookInCombo()->itemText(i);
    return texts;
}

// GoogleTest builds a new fixture object for each test, so files added to or erased from the
// provider in one test are not seen by the next.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        a = memory.add(QStringLiteral("A"));
        vfs_test::FillTree(a);
    }
    // Remembers current in provider A, then builds the dialog; the other order would leave the
    // dialog at the earlier position. A trailing '/' marks the path as a folder. A remembered
    // folder is the current item, not the shown one: "C:/Docs/" starts in C:/ with Docs current,
    // and "C:/" starts at the top level. That is why many tests enter the folder with acceptItem
    // right after this call. An empty path leaves the provider's position untouched.
    std::unique_ptr<CVirtualFileDialog> make(bool open, int options, const QString& current = QString())
    {
        if (!current.isEmpty()) a->setCurrentPath(current, current.endsWith(QLatin1Char('/')));
        return std::make_unique<CVirtualFileDialog>(open, options, QStringLiteral("Choose"), memory.list, nullptr);
    }
    // Reads the choice from the shared provider list rather than from the dialog, so it shows what
    // the dialog stored there on being accepted.
    QString chosen() const { return vfs::itemFullPath(memory.list->currentItem()); }
    MemoryList memory;
    // Raw pointer to the provider that SetUp adds to memory, kept so that tests can change the
    // tree directly, without the dialog taking part.
    vfs_test::CMemoryProvider* a = nullptr;
};

TEST_F(FileDialogTest, StartsAtTheRememberedFileWithTheLookInChain)
{
    auto dialog = make(true, 0, QStringLiteral("C:/Docs/Reports/q1.txt"));
    EXPECT_EQ(LookIn(*dialog), (QStringList{QStringLiteral("C:/Docs/Reports/"), QStringLiteral("C:/Docs/"),
                                            QStringLiteral("C:/"), QString()}));
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/Reports/"));
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("C:/Docs/Reports/q1.txt"));
    EXPECT_EQ(dialog->fileNameEdit()->text(), QStringLiteral("q1.txt"));
    EXPECT_EQ(dialog->listView()->rootIndex(), dialog->shownFolder());
    EXPECT_EQ(dialog->treeView()->rootIndex(), dialog->shownFolder());
    // The history starts with the whole chain down to the shown folder: top level, C:/, C:/Docs/
    // and C:/Docs/Reports/. Position 3 is the last of these four, so there is something to go back
    // to and nothing ahead.
    EXPECT_EQ(dialog->history().size(), 4);
    EXPECT_EQ(dialog->history().position(), 3);
    EXPECT_TRUE(dialog->backButton()->isEnabled());
    EXPECT_FALSE(dialog->forwardButton()->isEnabled());
    EXPECT_TRUE(dialog->parentButton()->isEnabled());
    EXPECT_TRUE(dialog->newFolderButton()->isEnabled());
    EXPECT_TRUE(dialog->openButton()->isEnabled());
    EXPECT_EQ(dialog->openButton()->text(), QStringLiteral("Open"));
    EXPECT_EQ(dialog->label()->text(), QStringLiteral("Look in:"));
    // The types the choosers set next list the folder again and keep the
    // remembered file current.
    dialog->setNameFilters({QStringLiteral("Text (*.txt)"), QStringLiteral("All files (*.*)")});
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("C:/Docs/Reports/q1.txt"));
    EXPECT_TRUE(dialog->openButton()->isEnabled());
    dialog->setNameFilters({QStringLiteral("All files (*.*)")});
    EXPECT_EQ(dialog->fileTypesCombo()->count(), 1);
    EXPECT_EQ(dialog->fileTypesCombo()->itemText(0), QStringLiteral("All files (*.*)"));
    // The "*.*" of the filter text becomes the pattern "*". Taken literally as a wildcard, "*.*"
    // would leave out names without a dot.
    EXPECT_EQ(dialog->namePatterns(), QStringList{QStringLiteral("*")});
    EXPECT_EQ(dialog->viewMode(), vfs::List);
    EXPECT_EQ(a->filter(), 3);
    // Tool tips of the row.
    EXPECT_EQ(dialog->backButton()->toolTip(), QStringLiteral("Back"));
    EXPECT_EQ(dialog->forwardButton()->toolTip(), QStringLiteral("Forward"));
    EXPECT_EQ(dialog->newFolderButton()->toolTip(), QStringLiteral("Create New Folder"));
    EXPECT_EQ(dialog->listModeButton()->toolTip(), QStringLiteral("List View"));
    EXPECT_EQ(dialog->detailsModeButton()->toolTip(), QStringLiteral("Detail View"));

    // A fresh provider: the top level alone.
    MemoryList fresh;
    vfs_test::FillTree(fresh.add(QStringLiteral("F")));
    CVirtualFileDialog top(true, 0, QStringLiteral("Choose"), fresh.list, nullptr);
    EXPECT_EQ(LookIn(top), QStringList{QString()});
    EXPECT_FALSE(top.parentButton()->isEnabled());
    EXPECT_FALSE(top.newFolderButton()->isEnabled());
    EXPECT_FALSE(top.openButton()->isEnabled());
    // The list view asks for 15 rows of at least 10 pixels.
    EXPECT_EQ(top.listView()->sizeHint().width(), 512);
    EXPECT_GE(top.listView()->sizeHint().height(), 150);

    // No providers: only the base's controls.
    MemoryList none;
    CVirtualFileDialog empty(true, 0, QStringLiteral("Choose"), none.list, nullptr);
    EXPECT_EQ(empty.lookInCombo(), nullptr);
    EXPECT_EQ(empty.fileNameEdit(), nullptr);
}

// Walks one dialog through each way of changing folders. The checks build on each other: every
// step starts from the folder and history that the step before it left behind.
TEST_F(FileDialogTest, LookInEntriesParentAndHistory)
{
    auto dialog = make(true, 0, QStringLiteral("C:/Docs/Reports/q1.txt"));
    // Entry 2 (C:/) drops the two deeper entries and the forward history.
    dialog->setPath(2);
    EXPECT_EQ(LookIn(*dialog), (QStringList{QStringLiteral("C:/"), QString()}));
    // What remains is the top level and C:/, the same two places as the combo, now with C:/ as the
    // last history entry.
    EXPECT_EQ(dialog->history().size(), 2);
    EXPECT_FALSE(dialog->forwardButton()->isEnabled());
    // Entering folders by activating them.
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Reports")));
    EXPECT_EQ(LookIn(*dialog).front(), QStringLiteral("C:/Docs/Reports/"));
    EXPECT_EQ(dialog->result(), 0);  // a folder never ends the dialog
    // Up one level: the folder just left is current.
    dialog->goToParent();
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/"));
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("C:/Docs/Reports/"));
    // Entering Docs and Reports had grown the history from two entries to four. Going up cuts it
    // to three (top level, C:/, C:/Docs/) instead of appending C:/Docs/ a second time.
    EXPECT_EQ(dialog->history().size(), 3);
    // Back and forward.
    dialog->goBack();
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/"));
    EXPECT_TRUE(dialog->forwardButton()->isEnabled());
    dialog->goForward();
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/"));
    EXPECT_EQ(LookIn(*dialog), (QStringList{QStringLiteral("C:/Docs/"), QStringLiteral("C:/"), QString()}));
    // Choosing entry 0 keeps the folder and drops the forward part.
    dialog->goBack();
    dialog->setPath(0);
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/"));
    EXPECT_FALSE(dialog->forwardButton()->isEnabled());
    // Up to the top level: the parent button goes off.
    dialog->goToParent();
    EXPECT_EQ(LookIn(*dialog), QStringList{QString()});
    EXPECT_FALSE(dialog->parentButton()->isEnabled());
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("C:/"));
    dialog->goToParent();  // nothing above the top
    EXPECT_EQ(LookIn(*dialog), QStringList{QString()});
}

TEST_F(FileDialogTest, ForwardToADeletedFolderSaysItIsNotAvailable)
{
    // The separator affects the text shown in message boxes, where the path appears with
    // backslashes and without a trailing one. The paths compared through PathOf keep '/' all the
    // same.
    a->setSeparator(QLatin1Char('\\'));
    auto dialog = make(true, 0, QStringLiteral("C:/Docs/Reports/"));
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Reports")));
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/Reports/"));
    // Leaves C:/Docs/ shown at position 2, with C:/Docs/Reports/ still ahead at position 3. That
    // entry is what goForward tries below.
    dialog->goBack();
    a->erase(QStringLiteral("C:/Docs/Reports/"));  // gone behind the dialog's back
    {
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("C:\\Docs\\Reports refers to location that is unavailable."), QMessageBox::Ok);
        dialog->goForward();
    }
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/"));
    // A failed step forward changes neither the position nor the history: the entry stays, so the
    // button remains enabled and the step can be tried again.
    EXPECT_EQ(dialog->history().position(), 2);
    EXPECT_TRUE(dialog->forwardButton()->isEnabled());

    // A folder deleted through the dialog changes the shown folder's rows:
    // the history is cut after it and there is nothing to go forward to.
    auto second = make(true, 0, QStringLiteral("C:/Docs/Old/"));
    second->acceptItem(ChildNamed(second->model(), second->shownFolder(), QStringLiteral("Old")));
    second->goBack();
    ASSERT_TRUE(second->forwardButton()->isEnabled());
    // deleteObject takes no argument and works on the current item, so Old has to be made current
    // first.
    second->setCurrentIndex(ChildNamed(second->model(), second->shownFolder(), QStringLiteral("Old")));
    {
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(QStringLiteral("delete 'Old'?"), QMessageBox::Ok);
        second->deleteObject();
    }
    EXPECT_FALSE(second->forwardButton()->isEnabled());
    // With nothing ahead, goForward returns without a message box and leaves the shown folder as
    // it is, unlike the first half of this test, where the entry was still in the history.
    second->goForward();
    EXPECT_EQ(PathOf(second->shownFolder()), QStringLiteral("C:/Docs/"));
}

// Checks how OK treats a typed name in an Open dialog. The name is looked up in the shown folder
// without regard to letter case: a matching file is accepted under its stored spelling, a matching
// folder is entered, and an unmatched name is accepted unless FileMustExist is set or it holds
// invalid characters.
TEST_F(FileDialogTest, TypedNamesInAnOpenDialog)
{
    struct Case {
        const char* what;
        int options;
        QString typed;
        QString box;  // expected box, empty for none
        bool accepted;
        QString chosen;  // when accepted
    };
    const std::vector<Case> cases = {
        {"an existing file in other letter case takes its own name", 0, QStringLiteral("NOTES.TXT"), QString(), true,
         QStringLiteral("C:/Docs/notes.txt")},
        {"a new name without FileMustExist", 0, QStringLiteral("new.txt"), QString(), true,
         QStringLiteral("C:/Docs/new.txt")},
        {"a new name with FileMustExist", CVirtualFileDialog::FileMustExist, QStringLiteral("new.txt"),
         QStringLiteral("new.txt\nFile not found"), false, QString()},
        {"bad characters", 0, QStringLiteral("a?b"),
         QStringLiteral("a?b\nThe name contains invalid file name characters."), false, QString()},
    };
    for (const Case& c : cases) {
        // Each case gets its own dialog, because an accepted result would otherwise carry over.
        // The provider is shared by all of them: accepting new.txt in the second case records the
        // name without creating a file, so the third case still gets "File not found" for it.
        auto dialog = make(true, c.options, QStringLiteral("C:/Docs/"));
        dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
        dialog->fileNameEdit()->setText(c.typed);
        qm_testing::ModalBoxAnswerer boxes;
        if (!c.box.isEmpty()) boxes.expect(c.box, QMessageBox::Ok);
        dialog->okClicked();
        EXPECT_EQ(dialog->result() == QDialog::Accepted, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(chosen(), c.chosen) << c.what;
        }
    }

    // A folder's name enters the folder and keeps the dialog open.
    auto dialog = make(true, 0, QStringLiteral("C:/Docs/"));
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
    dialog->fileNameEdit()->setText(QStringLiteral("reports"));
    dialog->okClicked();
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/Reports/"));
    EXPECT_NE(dialog->result(), QDialog::Accepted);

    // At the top level a name that matches no drive does nothing.
    auto top = make(true, 0, QStringLiteral("C:/"));
    EXPECT_EQ(LookIn(*top), QStringList{QString()});
    top->setCurrentIndex(QModelIndex());  // no drive current: the typed name counts
    top->fileNameEdit()->setText(QStringLiteral("nothing"));
    top->okClicked();
    EXPECT_NE(top->result(), QDialog::Accepted);
    EXPECT_EQ(LookIn(*top), QStringList{QString()});
}

// A Save dialog completes the typed name before it checks whether the file exists. The extension
// is added when the chosen type has exactly one pattern with an extension and neither the typed
// name nor the folder contains a dot. With "*.txt", "Notes" becomes "Notes.txt", which matches the
// stored notes.txt, so the overwrite question names that file. Were the lookup done first, "Notes"
// would match nothing and the file would be replaced without a question.
TEST_F(FileDialogTest, SaveDialogAddsTheDefaultExtensionBeforeLookingTheNameUp)
{
    // scan.scn is the target of the overwrite cases, and the folder with a dot in its name serves
    // the case where no extension is added.
    a->add(QStringLiteral("C:/Docs/scan.scn"));
    a->add(QStringLiteral("C:/Dotted.dir/"));
    struct Case {
        const char* what;
        QStringList filters;
        QString folder;
        QString typed;
        int options;
        QString box;  // the overwrite question, answered Cancel; empty for none
        QString chosen;
    };
    const QString scans = QStringLiteral("Scan information (*.scn)");
    const std::vector<Case> cases = {
        {"one pattern appends its extension",
         {scans},
         QStringLiteral("Docs"),
         QStringLiteral("report"),
         0,
         QString(),
         QStringLiteral("C:/Docs/report.scn")},
        {"all files append nothing",
         {QStringLiteral("All files (*.*)")},
         QStringLiteral("Docs"),
         QStringLiteral("report"),
         0,
         QString(),
         QStringLiteral("C:/Docs/report")},
        {"two patterns append nothing",
         {QStringLiteral("Logs (*.log *.txt)")},
         QStringLiteral("Docs"),
         QStringLiteral("report"),
         0,
         QString(),
         QStringLiteral("C:/Docs/report")},
        {"a dot in the folder appends nothing",
         {scans},
         QStringLiteral("Dotted.dir"),
         QStringLiteral("report"),
         0,
         QString(),
         QStringLiteral("C:/Dotted.dir/report")},
        {"a name with a dot keeps it",
         {scans},
         QStringLiteral("Docs"),
         QStringLiteral("report.v2"),
         0,
         QString(),
         QStringLiteral("C:/Docs/report.v2")},
        // "scan" names the existing scan.scn: the question comes first.
        {"the extended name exists",
         {scans},
         QStringLiteral("Docs"),
         QStringLiteral("scan"),
         CVirtualFileDialog::ConfirmOverwrite,
         QStringLiteral("File \"C:/Docs/scan.scn\" already exists."),
         QString()},
        {"an existing file in other letter case",
         {QStringLiteral("Text (*.txt)")},
         QStringLiteral("Docs"),
         QStringLiteral("Notes"),
         CVirtualFileDialog::ConfirmOverwrite,
         QStringLiteral("File \"C:/Docs/notes.txt\" already exists.\nDo you want to replace it?"),
         QString()},
        {"without ConfirmOverwrite no question",
         {scans},
         QStringLiteral("Docs"),
         QStringLiteral("scan"),
         0,
         QString(),
         QStringLiteral("C:/Docs/scan.scn")},
    };
    for (const Case& c : cases) {
        auto dialog = make(false, c.options, QStringLiteral("C:/") + c.folder + QLatin1Char('/'));
        // The filter is set while C:/ is still shown. Folders are listed whatever the patterns
        // are, so c.folder can still be found and entered on the next line even under "*.scn".
        dialog->setNameFilters(c.filters);
        dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), c.folder));
        // Stops the test if the folder was not entered, since the typed name would then be
        // resolved against C:/ and the later checks would say nothing about the case.
        ASSERT_EQ(dialog->shownFolder().data(CFileDataModel::NameRole).toString(), c.folder) << c.what;
        dialog->fileNameEdit()->setText(c.typed);
        qm_testing::ModalBoxAnswerer boxes;
        if (!c.box.isEmpty()) boxes.expect(c.box, QMessageBox::Cancel);
        dialog->okClicked();
        if (c.box.isEmpty()) {
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.what;
            EXPECT_EQ(chosen(), c.chosen) << c.what;
        } else {
            EXPECT_NE(dialog->result(), QDialog::Accepted) << c.what;  // Cancel keeps the dialog open
        }
    }
    // Answered Ok, the existing file is taken.
    auto dialog = make(false, CVirtualFileDialog::ConfirmOverwrite, QStringLiteral("C:/Docs/"));
    dialog->setNameFilters({scans});
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
    dialog->fileNameEdit()->setText(QStringLiteral("scan"));
    qm_testing::ModalBoxAnswerer boxes;
    // The expected text is a part of the message, not all of it; the table above likewise leaves
    // out the closing question in one case and includes it in another.
    boxes.expect(QStringLiteral("scan.scn\" already exists"), QMessageBox::Ok);
    dialog->okClicked();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(chosen(), QStringLiteral("C:/Docs/scan.scn"));
}

// Covers the route where the name comes from the listing instead of the edit. The clicked file
// exists as "scan", and adding the default extension gives "scan.scn", which exists too, so each
// name gets its own overwrite question.
TEST_F(FileDialogTest, ChoosingAFileWithoutADotAsksAboutTheExtendedName)
{
    a->add(QStringLiteral("C:/Docs/scan"));
    a->add(QStringLiteral("C:/Docs/scan.scn"));
    auto dialog = make(false, CVirtualFileDialog::ConfirmOverwrite, QStringLiteral("C:/Docs/"));
    dialog->setNameFilters({QStringLiteral("Scans (*.scn)"), QStringLiteral("All files (*.*)")});
    dialog->fileTypesCombo()->setCurrentIndex(1);  // all files: "scan" is listed
    EXPECT_EQ(dialog->namePatterns(), QStringList{QStringLiteral("*")});
    dialog->fileTypesCombo()->setCurrentIndex(0);
    EXPECT_EQ(dialog->namePatterns(), QStringList{QStringLiteral("*.scn")});
    EXPECT_EQ(a->nameFilters(), QStringList{QStringLiteral("*.scn")});
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
    // A file of the listing without a dot, taken by a click: both names are asked about.
    a->setNameFilters({QStringLiteral("*")});
    dialog->model()->refresh(dialog->shownFolder());
    // Looked up after the refresh, because a plain QModelIndex must not be relied on once the
    // model has listed its rows again.
    const QModelIndex plain = ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("scan"));
    ASSERT_TRUE(plain.isValid());
    qm_testing::ModalBoxAnswerer boxes;
    boxes.expect(QStringLiteral("File \"C:/Docs/scan\" already exists."), QMessageBox::Ok);
    // The questions come in this order: first the name as clicked, then the extended one. Ok to
    // the first is not enough; Cancel on the second keeps the dialog open.
    boxes.expect(QStringLiteral("File \"C:/Docs/scan.scn\" already exists."), QMessageBox::Cancel);
    dialog->acceptItem(plain);
    EXPECT_NE(dialog->result(), QDialog::Accepted);
}

// In a Save dialog the button text tells what OK will do. It reads "Open" when a view has the
// focus and a folder is current, because OK then enters that folder, and "Save" when a file is
// current or the name edit has the focus.
TEST_F(FileDialogTest, ButtonTextsFollowTheFocusAndTheCurrentItem)
{
    auto dialog = make(false, 0, QStringLiteral("C:/Docs/"));
    dialog->resize(600, 400);
    // Keyboard focus is given to widgets of a visible, active window, so this test has to show and
    // activate the dialog, and lets events run after each setFocus before it checks.
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
    const QModelIndex reports = ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Reports"));
    const QModelIndex notes = ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("notes.txt"));

    // A folder current and a view with the focus: "Open".
    dialog->listView()->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(dialog->listView()->hasFocus());
    dialog->setCurrentIndex(reports);
    EXPECT_FALSE(dialog->nameInput());
    EXPECT_EQ(dialog->openButton()->text(), QStringLiteral("Open"));
    EXPECT_TRUE(dialog->openButton()->isEnabled());
    // Open then enters it.
    dialog->okClicked();
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("C:/Docs/Reports/"));
    dialog->goBack();
    // A file current: "Save", with its name in the edit.
    dialog->setCurrentIndex(notes);
    EXPECT_EQ(dialog->fileNameEdit()->text(), QStringLiteral("notes.txt"));
    EXPECT_EQ(dialog->openButton()->text(), QStringLiteral("Save"));
    // The edit with the focus: "Save" even with a folder current.
    dialog->setCurrentIndex(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Reports")));
    dialog->fileNameEdit()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->nameInput());
    EXPECT_EQ(dialog->openButton()->text(), QStringLiteral("Save"));
    dialog->fileNameEdit()->clear();
    // With the edit in focus its text decides: an empty name disables the button even though a
    // folder is still current.
    EXPECT_FALSE(dialog->openButton()->isEnabled());
    dialog->hide();

    // The Open dialog never renames its button.
    auto open = make(true, 0, QStringLiteral("C:/Docs/notes.txt"));
    EXPECT_EQ(open->openButton()->text(), QStringLiteral("Open"));
    EXPECT_TRUE(open->openButton()->isEnabled());
    open->fileNameEdit()->clear();
    EXPECT_FALSE(open->openButton()->isEnabled());
}

TEST_F(FileDialogTest, ViewModesAndTypeFilters)
{
    auto dialog = make(true, 0, QStringLiteral("C:/a.txt"));
    EXPECT_EQ(dialog->currentView(), dialog->listView());
    EXPECT_TRUE(dialog->listModeButton()->isChecked());
    dialog->detailsModeButton()->click();
    EXPECT_EQ(dialog->viewMode(), vfs::Details);
    EXPECT_EQ(dialog->currentView(), dialog->treeView());
    EXPECT_EQ(dialog->itemView(), dialog->treeView());
    EXPECT_FALSE(dialog->listModeButton()->isChecked());
    EXPECT_TRUE(dialog->detailsModeButton()->isChecked());
    EXPECT_EQ(dialog->treeView()->header()->sortIndicatorSection(), 0);
    // A value outside the two modes is ignored, so Details stays in force.
    dialog->setViewMode(static_cast<vfs::FileDialogViewMode>(2));  // nothing
    EXPECT_EQ(dialog->viewMode(), vfs::Details);
    dialog->listModeButton()->click();
    EXPECT_EQ(dialog->viewMode(), vfs::List);
    EXPECT_EQ(dialog->itemView(), dialog->listView());
    // Both views share one selection.
    EXPECT_EQ(dialog->listView()->selectionModel(), dialog->treeView()->selectionModel());

    // A type lists the shown folder again with its patterns.
    dialog->setNameFilters({QStringLiteral("Logs (*.log)"), QStringLiteral("Text (*.txt)")});
    EXPECT_EQ(dialog->fileTypesCombo()->count(), 2);
    QStringList names;
    for (int row = 0; row < dialog->model()->rowCount(dialog->shownFolder()); ++row)
        names << dialog->model()->index(row, 0, dialog->shownFolder()).data(CFileDataModel::NameRole).toString();
    // The first type takes effect without being picked: "*.log" keeps B.log and drops a.txt, which
    // was current at the start. The folders Data and Docs stay, as patterns apply to files, and
    // they come before the files.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Data"), QStringLiteral("Docs"), QStringLiteral("B.log")}));
    // An empty list leaves the combo empty and the patterns as they were.
    dialog->setNameFilters({});
    EXPECT_EQ(dialog->fileTypesCombo()->count(), 0);
    EXPECT_EQ(dialog->namePatterns(), QStringList{QStringLiteral("*.log")});
}

// Each provider keeps its own remembered item in the shared list. A switch first stores the
// current item of the provider being left and then opens the new provider at the item stored for
// it, so switching there and back returns to the same place.
TEST_F(FileDialogTest, AProviderSwitchRemembersTheSelection)
{
    vfs_test::CMemoryProvider* b = memory.add(QStringLiteral("B"));
    b->add(QStringLiteral("Q:/"));
    b->add(QStringLiteral("Q:/photo.jpg"));
    // make() sets a path in provider A alone, so B's starting place is set here.
    b->setCurrentPath(QStringLiteral("Q:/photo.jpg"), false);
    auto dialog = make(true, 0, QStringLiteral("C:/Docs/notes.txt"));
    ASSERT_NE(dialog->providerSelector(), nullptr);
    // Moves away from the notes.txt set by make(), so the path found after the switch must come
    // from the dialog's selection and not from the starting path.
    dialog->setCurrentIndex(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Reports")));

    dialog->setProvider(0);  // the one shown: nothing
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("C:/Docs/Reports/"));
    dialog->setProvider(1);
    EXPECT_EQ(dialog->model()->provider().get(), b);
    EXPECT_EQ(memory.list->currentIndex(), 1);
    EXPECT_EQ(vfs::itemFullPath(memory.list->currentItemAt(0)), QStringLiteral("C:/Docs/Reports/"));
    EXPECT_EQ(LookIn(*dialog), (QStringList{QStringLiteral("Q:/"), QString()}));
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("Q:/photo.jpg"));
    dialog->setProvider(-1);  // the first provider
    EXPECT_EQ(dialog->model()->provider().get(), a);
    EXPECT_EQ(PathOf(dialog->currentIndex()), QStringLiteral("C:/Docs/Reports/"));
    // The way back stores B's item in slot 1, just as the first switch stored A's in slot 0.
    EXPECT_EQ(vfs::itemFullPath(memory.list->currentItemAt(1)), QStringLiteral("Q:/photo.jpg"));
    dialog->setProvider(7);  // beyond the list: refused
    EXPECT_EQ(dialog->model()->provider().get(), a);

    // The choice is stored in the provider shown.
    dialog->setCurrentIndex(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("notes.txt")));
    dialog->okClicked();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(chosen(), QStringLiteral("C:/Docs/notes.txt"));
}

// The item menu depends on what lies under the given point, taken in the coordinates of the list's
// viewport. The dialog is shown and events are processed first, so that the item rectangles and
// the viewport size come from a finished layout.
TEST_F(FileDialogTest, ContextMenuOfTheListAndNewFolderInTheShownFolder)
{
    auto dialog = make(true, 0, QStringLiteral("C:/Docs/"));
    dialog->resize(600, 400);
    dialog->show();
    dialog->acceptItem(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("Docs")));
    QApplication::processEvents();
    const QModelIndex notes = ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("notes.txt"));
    // The caller owns the returned menu, hence the unique_ptr. The result may also be null, as the
    // last part of this test shows.
    std::unique_ptr<QMenu> onItem(dialog->buildItemContextMenu(dialog->listView()->visualRect(notes).center()));
    EXPECT_EQ(vfs_test::ActionTexts(onItem.get()), (QStringList{QStringLiteral("Rename"), QStringLiteral("Delete"),
                                                                QStringLiteral("|"), QStringLiteral("New Folder")}));
    // Empty space of a list rooted at a folder: only New Folder.
    const QPoint empty(dialog->listView()->viewport()->width() - 3, dialog->listView()->viewport()->height() - 3);
    ASSERT_FALSE(dialog->listView()->indexAt(empty).isValid());
    std::unique_ptr<QMenu> onSpace(dialog->buildItemContextMenu(empty));
    EXPECT_EQ(vfs_test::ActionTexts(onSpace.get()), (QStringList{QStringLiteral("|"), QStringLiteral("New Folder")}));
    // At the top level there is no folder to create one in.
    dialog->goToParent();
    dialog->goToParent();
    QApplication::processEvents();
    std::unique_ptr<QMenu> top(dialog->buildItemContextMenu(empty));
    EXPECT_EQ(top.get(), nullptr);
    // Even with a drive given as the item there is no parent for a new folder, since the shown
    // place is the top level.
    EXPECT_FALSE(dialog->newFolderParent(ChildNamed(dialog->model(), QModelIndex(), QStringLiteral("C:"))).isValid());
}

// enterFolder has to mount a drive that needs it before anything in the dialog changes. When
// mounting fails it shows a message, returns false and leaves the chain as it was.
TEST_F(FileDialogTest, ADriveThatCannotBeMountedIsNotEntered)
{
    const int mountable = vfs::CFileDataItem::Drive | vfs::CFileDataItem::Volume | vfs::CFileDataItem::DriveVolume |
                          vfs::CFileDataItem::Folder | vfs::CFileDataItem::Mountable;
    // Both drives share the flags in mountable. E: is also a removable CD drive with the CD icon,
    // and gets the request to insert a disk; M: has none of these and gets the plain "not mounted"
    // text.
    a->add(QStringLiteral("E:/"), mountable | vfs::CFileDataItem::Cd | vfs::CFileDataItem::Removable).iconKind =
        vfs::kIconCd;
    a->add(QStringLiteral("M:/"), mountable);
    a->add(QStringLiteral("M:/inside.txt"));
    auto dialog = make(true, 0, QStringLiteral("C:/"));
    a->mountAnswer = false;
    struct Case {
        const char* drive;
        QString box;
    };
    for (const Case& c : {Case{"E:", QStringLiteral("Please insert disk into drive E:.")},
                          Case{"M:", QStringLiteral("M: not mounted.")}}) {
        const QModelIndex drive = ChildNamed(dialog->model(), QModelIndex(), QString::fromLatin1(c.drive));
        // Without this role the drive would be entered with no attempt to mount it, and the
        // message under test would not appear.
        ASSERT_TRUE(drive.data(CFileDataModel::NeedsMountRole).toBool()) << c.drive;
        qm_testing::ModalBoxAnswerer boxes;
        boxes.expect(c.box, QMessageBox::Ok);
        EXPECT_FALSE(dialog->enterFolder(drive)) << c.drive;
        EXPECT_EQ(LookIn(*dialog), QStringList{QString()}) << c.drive;  // nothing else changed
    }
    // Once the drive mounts it is entered and listed.
    a->mountAnswer = true;
    // The same drive that was refused above can be entered now, so a failed mount is not
    // remembered against it.
    const QModelIndex m = ChildNamed(dialog->model(), QModelIndex(), QStringLiteral("M:"));
    EXPECT_TRUE(dialog->enterFolder(m));
    EXPECT_EQ(PathOf(dialog->shownFolder()), QStringLiteral("M:/"));
    EXPECT_TRUE(ChildNamed(dialog->model(), dialog->shownFolder(), QStringLiteral("inside.txt")).isValid());
}

}  // namespace
