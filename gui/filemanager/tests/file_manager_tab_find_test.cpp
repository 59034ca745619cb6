// The file manager tab's Find/Mark commands over the FAT32 tree image:
// find all into the find results pane, find first with Find Next and
// Previous per scope, the four not-found messages, marking by criteria and
// from the find results with the view-kind question; the file mask and the
// show filters; saved name lists read back and loaded to mark; the preview
// kinds of file types; the hex viewer opened read-only.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include <set>

#include <QTest>

#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/app/file_filter_criteria.h"
#include "gui/filemanager/file_manager_services.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/filemanager/find_mark_dialog.h"
#include "gui/filemanager/find_view.h"
#include "gui/recovery/mask_dialog.h"
#include "gui/filemanager/tests/file_manager_tab_fixture.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/hex_view.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/recovery/save_file_names_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/virtual_path.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "preview/viewer_proc_stub.h"

namespace {

using namespace file_system;
using file_manager_testing::kTabImages;
using file_manager_testing::TabFixture;
using file_manager_testing::WaitForTasks;
using recovery_testing::whileModal;

// The names of the files the image holds (live and deleted) that end in
// the suffix, counted from the view's file table.
std::multiset<QString> filesEndingIn(CBaseFS& view, const QString& suffix)
{
    // A multiset, because files in different folders may share a name and the tests compare the
    // number of matches too.
    std::multiset<QString> names;
    // The cursor is moved on by nextFileLocked, and 0 means that nothing is left. Testing it
    // before the call lets an empty table end the loop at once.
    intptr_t cursor = view.firstFileCursorLocked();
    while (CItemData* record = cursor != 0 ? view.nextFileLocked(cursor) : nullptr)
        if (record->name.endsWith(suffix, Qt::CaseInsensitive)) names.insert(record->name);
    return names;
}

// The settings of one Find/Mark run, which find copies into the dialog. Left at their defaults,
// the last three search downwards for files and leave folders out.
struct FindRequest {
    QString mask;  // wildcards
    int lookIn;    // CFindMarkDialog look-in index
    int mode;      // CFindMarkDialog mode index
    bool down = true;
    bool files = true;
    bool folders = false;
};

// Opens the first tab image for each test and drives the commands through the dialog and the
// actions. find and step return after WaitForTasks, so a test can read the view, the list or the
// results pane right after them.
class FileManagerTabFind : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tools are asked for first, because the image is made with them when the fixture
        // opens it.
        REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel");
        ASSERT_TRUE(f.open(kTabImages[0]));
        f.info->resize(800, 200);
    }
    void TearDown() override { f.close(); }

    // Runs the Find/Mark dialog with the request and waits for its task.
    void find(const FindRequest& r)
    {
        // Declared before the dialog opens and destroyed after WaitForTasks, so it covers a wait
        // dialog shown at any moment of the command.
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        // The second function opens the dialog and blocks inside it; the first one gets the dialog
        // once it is shown, fills it in and closes it, which lets the second return.
        whileModal(
            "CFindMarkDialog",
            [&](QWidget* shown) {
                auto* dialog = static_cast<CFindMarkDialog*>(shown);
                dialog->nameMask()->setMaskType(CFileNameMask::kWildcards);
                dialog->nameMask()->setMaskText(r.mask);
                dialog->lookInCombo()->setCurrentIndex(r.lookIn);
                dialog->modeCombo()->setCurrentIndex(r.mode);
                dialog->filesCheck()->setChecked(r.files);
                dialog->foldersCheck()->setChecked(r.folders);
                (r.down ? dialog->downRadio() : dialog->upRadio())->setChecked(true);
                // Goes through the dialog's own validation, as its OK button would, instead of
                // closing it directly with accept.
                dialog->validateAndAccept();
            },
            [&] {
                // The tab is told beforehand whether the run is a find all, the mode whose matches
                // go into the results pane; the other modes pass false.
                f.tab->_onFindItems(r.mode == CFindMarkDialog::kFindAll);
                return 0;
            });
        WaitForTasks();
    }

    // Find Next and Find Previous go on from the search that find began, so they need no dialog
    // but do start a task.
    void step(bool forward)
    {
        (forward ? actFindNext() : actFindPrevious())->trigger();
        WaitForTasks();
    }

    // With no current item the index is invalid and the name is empty, which a test can tell from
    // a match.
    QString currentName() const { return f.tab->listView()->currentIndex().data().toString(); }

    TabFixture f;
};

TEST_F(FileManagerTabFind, FindAllFillsTheResultsPaneAndLeavesFindNextOff)
{
    CFileManagerTab& tab = *f.tab;
    // The expected names come from the view's own table, so deleted files count as well and the
    // test does not repeat the contents of the image.
    const auto txt = filesEndingIn(*tab.view().get(), QStringLiteral(".txt"));
    ASSERT_GE(txt.size(), 3u);
    find({QStringLiteral("*.txt"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kFindAll});
    CFindView* pane = f.info->findView();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->driveIndex(), u32(f.volume));
    EXPECT_EQ(pane->viewKind(), 0);
    pane->model()->publishRows();  // stands in for the pane's next tick
    std::multiset<QString> found;
    // The pane also has rows that are no matches, such as the footer, so rows are picked by
    // suffix. A match may be shown with its path: section keeps what follows the last slash, so
    // "a/b.txt" gives "b.txt".
    for (int row = 0; row < pane->model()->rowCount(); ++row) {
        const QString name = pane->model()->index(row, 0).data().toString();
        if (name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) found.insert(name.section('/', -1));
    }
    EXPECT_EQ(found, txt);
    // A find all leaves no single match to go on from, so both step commands must be off.
    EXPECT_FALSE(actFindNext()->isEnabled());
    EXPECT_FALSE(actFindPrevious()->isEnabled());
    // The footer names the matches and the files the task examined.
    const QString filesFooter = pane->model()->index(pane->model()->rowCount() - 1, 0).data().toString();
    EXPECT_TRUE(
        filesFooter.startsWith(QStringLiteral("=== Matching files: %1    Total files searched: ").arg(txt.size())))
        << filesFooter.toStdString();
    // Folders only: the file count is -1, which gives the folders' footer.
    find({QStringLiteral("Quill"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kFindAll, true, false, true});
    pane->model()->publishRows();
    // The last row is read again, as the new search has other results and so another number of
    // rows.
    const QString footer = pane->model()->index(pane->model()->rowCount() - 1, 0).data().toString();
    EXPECT_TRUE(footer.startsWith(QStringLiteral("=== Matching folders: 1    Total folders searched: ")))
        << footer.toStdString();
}

TEST_F(FileManagerTabFind, FindFirstThenNextAndPreviousPerScope)
{
    CFileManagerTab& tab = *f.tab;
    // Set up before the search, so that the signal sent with the first match is recorded.
    QSignalSpy active(&tab, &CFileManagerTab::activeFindChanged);
    // Entire disk: every .txt once going forward, then back again.
    find({QStringLiteral("*.txt"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kFindFirst});
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active.at(0).at(0).value<QWidget*>(), &tab);
    EXPECT_TRUE(actFindNext()->isEnabled());
    EXPECT_TRUE(actFindPrevious()->isEnabled());
    std::vector<QString> forward{currentName()};
    EXPECT_TRUE(forward.back().endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive)) << forward.back().toStdString();
    const size_t total = filesEndingIn(*tab.view().get(), QStringLiteral(".txt")).size();
    // find has already selected the first match, so the loop takes total - 1 steps. The comparison
    // of multisets after it shows that no match was skipped or visited twice.
    while (forward.size() < total) {
        step(true);
        forward.push_back(currentName());
    }
    EXPECT_EQ(std::multiset<QString>(forward.begin(), forward.end()),
              filesEndingIn(*tab.view().get(), QStringLiteral(".txt")));
    {
        // The answerer has to exist before the step: the message box is modal and would hold the
        // step until somebody answers it.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("The file specified has not been found on the entire disk."), QMessageBox::Ok);
        step(true);
    }
    EXPECT_EQ(currentName(), forward.back()) << "the position keeps its last value";
    step(false);
    // The failed step left the position on the last match, so one step back gives the element at
    // size - 2.
    EXPECT_EQ(currentName(), forward[forward.size() - 2]);

    // Current folder: Find Next goes on from the last match even when the
    // user selected another row meanwhile (the folder row before it, from
    // which the first match would be found again).
    ASSERT_TRUE(f.showFolder(QStringLiteral("Projects")));
    find({QStringLiteral("*"), CFindMarkDialog::kCurrentFolder, CFindMarkDialog::kFindFirst});
    // Kept to show later that the search moved on from this match and not from the row selected by
    // hand.
    const QString first = currentName();
    ASSERT_FALSE(first.isEmpty());
    tab.listView()->setCurrentIndex(tab.listModel()->index(f.listRow(QStringLiteral("Quill")), 0));
    step(true);
    EXPECT_NE(currentName(), first);
    EXPECT_EQ(tab.listView()->currentIndex().row(), f.listRow(first) + 1);
    {
        // The search and one step have used up the two matches of the folder, so the next step
        // finds none and the message names the folder.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("The file specified has not been found in \"Projects\"."), QMessageBox::Ok);
        step(true);
    }
}

TEST_F(FileManagerTabFind, NothingFoundGivesTheMessageOfTheScope)
{
    ASSERT_TRUE(f.showFolder(QStringLiteral("Deep")));
    struct Case {
        int lookIn;
        const char* message;
    };
    // Two of the messages contain the folder's name, so the table holds just the part before or
    // after it, and the answerer is given that part to look for.
    const Case cases[] = {
        {CFindMarkDialog::kEntireDisk, "The file specified has not been found on the entire disk."},
        {CFindMarkDialog::kCurrentFolder, "The file specified has not been found in \""},
        {CFindMarkDialog::kFolderAndSubfolders, "\" and subfolders."},
        {CFindMarkDialog::kFromCurrentFolder, "The file specified has not been found."},
    };
    for (const Case& c : cases) {
        // A new answerer for each scope, so that the count of 1 below belongs to this scope alone.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QString::fromUtf8(c.message), QMessageBox::Ok);
        find({QStringLiteral("no-such-name.zz"), c.lookIn, CFindMarkDialog::kFindFirst});
        EXPECT_EQ(answerer.answered(), 1) << c.lookIn;
    }
}

TEST_F(FileManagerTabFind, MarkByCriteriaAndFromTheResultsWithTheKindQuestion)
{
    CFileManagerTab& tab = *f.tab;
    const size_t txt = filesEndingIn(*tab.view().get(), QStringLiteral(".txt")).size();
    find({QStringLiteral("*.txt"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kMark});
    // Index 2 of the statistics counts the marked files. Unmarking with the same criteria has to
    // bring it back to 0, which also gives the rest of the test a clean start.
    EXPECT_EQ(tab.view()->statistics(2).files, int64_t(txt));
    find({QStringLiteral("*.txt"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kUnmark});
    EXPECT_EQ(tab.view()->statistics(2).files, 0);

    // Results made in the real view, the tab switched to Extensions.
    find({QStringLiteral("*.txt"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kFindAll});
    CFindView* pane = f.info->findView();
    pane->model()->publishRows();
    // The number of rows is taken before the two runs below, which use another mask, so that a
    // change made by them would show.
    const int resultRows = pane->model()->rowCount();
    // A mark run after it leaves the results alone.
    find({QStringLiteral("*.bin"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kMark});
    find({QStringLiteral("*.bin"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kUnmark});
    pane->model()->publishRows();
    EXPECT_EQ(pane->model()->rowCount(), resultRows);
    EXPECT_EQ(pane->model()->index(1, 0).data().toString().endsWith(QStringLiteral(".bin")), false);
    // The ids are collected while the tab still shows the real view, the one the results were made
    // in. The 0 in the key stands for a file.
    recovery::TFileList keys;
    intptr_t cursor = tab.view()->firstFileCursorLocked();
    while (CItemData* record = cursor != 0 ? tab.view()->nextFileLocked(cursor) : nullptr)
        if (record->name.endsWith(QStringLiteral(".txt"), Qt::CaseInsensitive))
            keys.push_back(CItemKey(record->info.id, 0));
    {
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        tab.sortViewAction(1)->trigger();
        WaitForTasks();
    }
    // The results belong to view kind 0 and the tab is now at kind 1. This mismatch is what brings
    // up the question below.
    ASSERT_EQ(tab.viewKind(), 1);
    const QString question = QStringLiteral("Current type of sorting of the file system don't conform results");
    {
        qm_testing::ModalBoxAnswerer answerer;
        // Just the beginning of the question is given here, and the same text serves for both
        // answers.
        answerer.expect(question, QMessageBox::Cancel);
        emit pane->findFileMark(u32(f.volume), keys, true);
        WaitForTasks();
    }
    EXPECT_EQ(tab.viewKind(), 1) << "Cancel leaves the tab as it was";
    EXPECT_FALSE(tab.hasMarkedItems());
    // Another drive's results do nothing, not even the question.
    emit pane->findFileMark(u32(f.volume + 100), keys, true);
    WaitForTasks();
    EXPECT_FALSE(tab.hasMarkedItems());
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(question, QMessageBox::Ok);
        // OK makes the tab switch back to the view of the results before it marks, which is work
        // that may show the wait dialog.
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        emit pane->findFileMark(u32(f.volume), keys, true);
        WaitForTasks();
    }
    EXPECT_EQ(tab.viewKind(), 0);
    // All the keys were marked although the view had been changed in between, so their ids are
    // still valid in the real view.
    EXPECT_EQ(tab.view()->statistics(2).files, int64_t(keys.size()));
}

TEST_F(FileManagerTabFind, AResultChosenInThePaneIsSelectedInTheTab)
{
    CFileManagerTab& tab = *f.tab;
    find({QStringLiteral("nested.dat"), CFindMarkDialog::kEntireDisk, CFindMarkDialog::kFindAll});
    CFindView* pane = f.info->findView();
    // -1 means not found; the asserts below stop the test before such an id could be sent as a
    // result.
    int64_t nested = -1, deep = -1;
    intptr_t cursor = tab.view()->firstFileCursorLocked();
    while (CItemData* record = cursor != 0 ? tab.view()->nextFileLocked(cursor) : nullptr)
        if (record->name == QStringLiteral("nested.dat")) nested = record->info.id;
    cursor = tab.view()->firstFolderCursorLocked();
    while (CItemData* record = cursor != 0 ? tab.view()->nextFolderLocked(cursor) : nullptr)
        if (record->name == QStringLiteral("Deep")) deep = record->info.id;
    ASSERT_NE(nested, -1);
    ASSERT_NE(deep, -1);
    // Starts in a folder that holds neither result, so that the first case can show an unchanged
    // tree and the second a real move.
    ASSERT_TRUE(f.showFolder(QStringLiteral("Fotos")));
    QSignalSpy activate(&tab, &CFileManagerTab::activateFileView);
    struct Case {
        u32 drive;
        int64_t id;
        bool folder;
        const char* treeFolder;  // expected current tree folder afterwards
        const char* listItem;    // expected current list item, null: unchanged
    };
    // The cases build on one another: the first must leave the tab at Fotos, the second moves it
    // to Deep and selects the file, and the third names the folder Deep itself.
    const Case cases[] = {
        {u32(f.volume + 7), nested, false, "Fotos", nullptr},  // another drive's result
        {u32(f.volume), nested, false, "Deep", "nested.dat"},
        {u32(f.volume), deep, true, "Deep", nullptr},
    };
    for (const Case& c : cases) {
        // The spy adds up over the cases, so the count before the signal is needed to see what
        // this one caused: one more for the tab's own drive, none for another.
        const int before = activate.size();
        emit pane->vlFindFileSelected(c.drive, u64(c.id), c.folder);
        EXPECT_EQ(tab.treeView()->currentIndex().data().toString(), QString::fromUtf8(c.treeFolder)) << c.id;
        if (c.listItem != nullptr) {
            EXPECT_EQ(tab.listView()->currentIndex().data().toString(), QString::fromUtf8(c.listItem));
        }
        EXPECT_EQ(activate.size(), before + (c.drive == u32(f.volume) ? 1 : 0));
    }
}

TEST_F(FileManagerTabFind, MasksAndShowFilters)
{
    CFileManagerTab& tab = *f.tab;
    QSignalSpy masks(&tab, &CFileManagerTab::maskChanged);
    QSignalSpy total(&tab, &CFileManagerTab::updateTotalSize);
    // The number of files shown before a filter is set, to be reached again at the end. Index 1 of
    // the statistics counts the files that the filter lets through.
    const int64_t all = tab.view()->statistics(1).files;
    // Sets a wildcard mask through the dialog. It returns when _onFileMask has returned, so the
    // statistics can be read directly after it.
    auto applyMask = [&](const QString& text) {
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        whileModal(
            "CMaskDialog",
            [&](QWidget* shown) {
                auto* dialog = static_cast<CMaskDialog*>(shown);
                dialog->nameMask()->setMaskType(CFileNameMask::kWildcards);
                dialog->nameMask()->setMaskText(text);
                dialog->validateAndAccept();
            },
            [&] {
                tab._onFileMask();
                return 0;
            });
    };
    applyMask(QStringLiteral("*.txt"));
    EXPECT_EQ(masks.size(), 1);
    EXPECT_EQ(tab.view()->statistics(1).files,
              int64_t(filesEndingIn(*tab.view().get(), QStringLiteral(".txt")).size()));
    // The second argument of the signal is the number of files shown, and the last emission must
    // agree with the view.
    EXPECT_EQ(total.last().at(1).toLongLong(), tab.view()->statistics(1).files);
    {
        // The box comes up inside applyMask, before it returns, so the answerer has to be there
        // around the call.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("No files match the selected mask."), QMessageBox::Ok);
        applyMask(QStringLiteral("nothing-like-this.*"));
    }
    EXPECT_EQ(masks.size(), 2) << "emitted for a failed mask too";
    EXPECT_EQ(tab.view()->filterCriteriaLocked().mask, QStringLiteral("*.txt")) << "the former mask back";

    // Deleted files only, then all files again.
    {
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        tab._onShowDeletedFiles();
    }
    EXPECT_EQ(tab.view()->statistics(1).files, 2) << "the two files mdel removed";
    {
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        tab._onShowAllFiles();
    }
    EXPECT_EQ(tab.view()->statistics(1).files, all);
    // Four changes of the filter gave four signals: the two masks, deleted files only, and all
    // files.
    EXPECT_EQ(masks.size(), 4);
}

// A mask unmarks the marked files it hides, and says how many; the marked
// files it shows keep their marks, also once all files are shown again.
TEST_F(FileManagerTabFind, AMaskSaysHowManyMarkedFilesItHid)
{
    CFileManagerTab& tab = *f.tab;
    // The key names the root as a folder, and marking a folder marks what lies below it, so this
    // marks the files of the whole tree.
    tab.view()->markItemLocked(CItemKey(kRootId, 1), true, 0);
    const int64_t all = tab.view()->statistics(2).files;
    const int64_t texts = int64_t(filesEndingIn(*tab.view().get(), QStringLiteral(".txt")).size());
    ASSERT_GT(texts, 0);
    // There must be marked files that the mask hides, or no message would come up and the test
    // would wait for nothing.
    ASSERT_GT(all, texts);
    {
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        qm_testing::ModalBoxAnswerer answerer;
        // The number in the message is the marked files minus those the mask still shows, all -
        // texts.
        answerer.expect(QStringLiteral("The file mask hides %1 marked files: they are no longer marked and will not be "
                                       "recovered.")
                            .arg(all - texts),
                        QMessageBox::Ok);
        whileModal(
            "CMaskDialog",
            [&](QWidget* shown) {
                auto* dialog = static_cast<CMaskDialog*>(shown);
                dialog->nameMask()->setMaskType(CFileNameMask::kWildcards);
                dialog->nameMask()->setMaskText(QStringLiteral("*.txt"));
                dialog->validateAndAccept();
            },
            [&] {
                tab._onFileMask();
                return 0;
            });
        EXPECT_EQ(answerer.answered(), 1);
    }
    EXPECT_EQ(tab.view()->statistics(2).files, texts);
    {
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        // No box is expected from this answerer: showing all files hides none, so there is nothing
        // to report.
        qm_testing::ModalBoxAnswerer answerer;
        tab._onShowAllFiles();
    }
    EXPECT_EQ(tab.view()->statistics(2).files, texts) << "the files the mask showed are still marked";
}

TEST_F(FileManagerTabFind, SavedNameListsReadBackAndMarkWhenLoaded)
{
    CFileManagerTab& tab = *f.tab;
    // One way to save a list: its encoding, whether it begins with a byte order mark, whether it
    // holds marked items alone, and whether it goes into subfolders.
    struct Case {
        bool utf16;
        bool bom;
        bool markedOnly;
        bool subFolders;
    };
    // The first case must stay a complete list: it is written to names-0.txt, which the end of the
    // test loads again and expects to mark every file.
    const Case cases[] = {{false, false, false, true},
                          {true, true, false, true},
                          {false, true, true, true},
                          {false, false, false, false}};
    // Two files marked for the marked-only case.
    ASSERT_TRUE(f.showFolder(QStringLiteral("Fotos")));
    tab.listModel()->setChecked(tab.listModel()->index(0, 0), true);
    // The marked-only list is compared with this one name and the folder it lies in.
    const QString markedName = tab.listModel()->index(0, 0).data().toString();
    // The view's items as a list names them: folders with a closing "\",
    // the volume's root left out.
    std::set<QString> viewLines;
    {
        CBaseFS& view = *tab.view().get();
        // Locked once for both walks, which therefore use the calls without the Locked suffix. The
        // suffixed calls are made elsewhere in these tests with no lock held.
        CriticalSection& lock = view.lock();
        lock.lock();
        intptr_t cursor = view.firstFolderCursor();
        while (CItemData* record = cursor != 0 ? view.nextFolder(cursor) : nullptr) {
            QString path;
            CCommonFile folder;
            // The loop condition has already moved the cursor on, so continue goes to the next
            // folder and does not repeat this one.
            if (!view.folderRef(record->info.id, &folder) || folder.isFsRootFolder()) continue;
            // Folders with a negative id or an empty path are left out, since the saved list is
            // not expected to name them.
            if (record->info.id >= 0 && view.folderPath(record->info.id, &path, false, false) && !path.isEmpty())
                viewLines.insert(QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('\\'));
        }
        cursor = view.firstFileCursor();
        while (CItemData* record = cursor != 0 ? view.nextFile(cursor) : nullptr) {
            QString path;
            if (view.filePath(record->info.id, &path, false, false))
                viewLines.insert(path.replace(QLatin1Char('/'), QLatin1Char('\\')));
        }
        lock.unlock();
    }
    int n = 0;
    for (const Case& c : cases) {
        // n goes up here, so from this line on it is one more than the number in the file name:
        // the first case writes names-0.txt with n at 1.
        const QString path = QDir(f.scratch()).filePath(QStringLiteral("names-%1.txt").arg(n++));
        // A list left by an earlier run would otherwise be read below if the save wrote nothing.
        QFile::remove(path);
        {
            qm_testing::ModalDialogPassage wait("CWaitDialog");
            whileModal(
                "CSaveFileNamesDialog",
                [&](QWidget* shown) {
                    auto* dialog = static_cast<CSaveFileNamesDialog*>(shown);
                    dialog->fileEdit()->setPath(VirtualPath::make(path));
                    // The encoding buttons are found by their text. Checking one is enough, as
                    // radio buttons of a group exclude each other.
                    for (QRadioButton* radio : dialog->findChildren<QRadioButton*>())
                        if (radio->text() == (c.utf16 ? QStringLiteral("UTF-16LE") : QStringLiteral("UTF-8")))
                            radio->setChecked(true);
                    // Two boxes are known by their accessors; what remains is taken as the byte
                    // order mark box. A further check box in the dialog would get the value of bom
                    // too.
                    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
                        if (box == dialog->markedOnlyBox())
                            box->setChecked(c.markedOnly);
                        else if (box == dialog->subFoldersBox())
                            box->setChecked(c.subFolders);
                        else
                            box->setChecked(c.bom);
                    }
                    // True in the second case, as n has been raised already. One look at the drawn
                    // dialog is enough.
                    if (n == 2) {
                        EXPECT_FALSE(qm_testing::grabWidget(dialog).isEmpty());
                    }
                    dialog->accept();
                },
                [&] {
                    tab._onSaveAllFileNames();
                    return 0;
                });
            // The command returns when the dialog is closed, while the list is written by a task;
            // reading the file must wait for that.
            WaitForTasks();
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << n;
        const QByteArray bytes = file.readAll();
        // The byte order marks are FF FE for UTF-16LE and EF BB BF for UTF-8. The comparison below
        // works both ways: the mark must be there when asked for and absent when not.
        const QByteArray bom = c.utf16 ? QByteArray("\xFF\xFE", 2) : QByteArray("\xEF\xBB\xBF", 3);
        EXPECT_EQ(bytes.startsWith(bom), c.bom) << n;
        // The mark is cut off before decoding, so that both encodings are compared as plain text.
        const QByteArray body = c.bom ? bytes.mid(bom.size()) : bytes;
        // fromUtf16 counts code units of two bytes, hence half the size in bytes.
        const QString text =
            c.utf16 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(body.constData()), body.size() / 2)
                    : QString::fromUtf8(body);
        std::set<QString> lines;
        // Both line endings are accepted. Lines beginning with ":#" are remarks of the list, such
        // as the path delimiter checked below, and name no item.
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
            if (!line.startsWith(QStringLiteral(":#"))) lines.insert(line);
        EXPECT_TRUE(text.startsWith(QStringLiteral(":# PathDelim = \\"))) << n;
        std::set<QString> expected;
        // A marked file brings its folder's line with it, so that list has two lines. Without
        // subfolders just the names with no backslash remain, the files directly in the root;
        // folder lines end in a backslash and so drop out as well.
        if (c.markedOnly)
            expected = {QStringLiteral("Fotos\\"), QStringLiteral("Fotos\\") + markedName};
        else if (c.subFolders)
            expected = viewLines;
        else
            for (const QString& line : viewLines)
                if (!line.contains(QLatin1Char('\\'))) expected.insert(line);
        EXPECT_EQ(lines, expected) << n << " " << text.toStdString();
    }
    // The first list loaded again marks every listed item.
    tab.listModel()->setChecked(tab.listModel()->index(0, 0), false);
    // The marks counted at the end must come from the loaded list alone.
    ASSERT_FALSE(tab.hasMarkedItems());
    const QString first = QDir(f.scratch()).filePath(QStringLiteral("names-0.txt"));
    SLoadFileNamesRequest request;
    request.view = tab.view();
    request.listFile = VirtualPath::make(first);
    ASSERT_TRUE(request.listFile);
    {
        qm_testing::ModalDialogPassage wait("CWaitDialog");
        CFileManagerTab::TaskPtr task;
        // The task is made directly from the request, which names the list without a file dialog.
        file_manager::makeLoadFileNamesAndMarkTask(task, nullptr, request, &tab);
        // Connected before the launch, so that the tab's handler cannot miss the end of a short
        // task.
        QObject::connect(task.get(), &CDriveTask::taskDone, &tab, &CFileManagerTab::_onLoadFileNamesAndMarkTaskDone);
        ASSERT_TRUE(CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterMainWindow));
        WaitForTasks();
    }
    // The list was saved with no filter and with subfolders, so the marked files must equal the
    // files in total.
    EXPECT_EQ(tab.view()->statistics(2).files, tab.view()->statistics(0).files);
}

TEST(FileManagerTabPreviewKinds, KindsOfFileTypesAsATable)
{
    // Types of our own for the flags and the groups, ids no real type uses.
    struct Own {
        uint32_t id, group, flags;
        PreviewKind kind;
    };
    // A flag goes before the group: 0x71A2 and 0x71A3 are both in group 4, but the first has the
    // flag 0x2000 and gets its kind from that, while the second becomes a picture. Groups 6 and 8
    // give video, 7 audio, and 5 no known kind.
    const Own own[] = {
        {0x71A1, 3, 0x1000, kPreviewFlag1000}, {0x71A2, 4, 0x2000, kPreviewFlag2000}, {0x71A3, 4, 0, kPreviewPicture},
        {0x71A4, 6, 0, kPreviewVideo},         {0x71A5, 8, 0, kPreviewVideo},         {0x71A6, 7, 0, kPreviewAudio},
        {0x71A7, 5, 0, kPreviewUnknown},
    };
    for (const Own& o : own) {
        // The registry belongs to the process and outlives the test, so a repeated run finds the
        // types already there and must not begin them again.
        if (FindFileType(o.id) == nullptr) {
            ASSERT_TRUE(BeginFileType(o.id, o.group, o.flags));
            // The last two bytes are those of the id, 71 A1 for 0x71A1, so the signatures differ
            // from one another.
            const uint8_t signature[4] = {'Q', 'k', uint8_t(o.id >> 8), uint8_t(o.id)};
            ASSERT_TRUE(AddFileTypeSignature(o.id, 0, 4, signature, kHeadTopSet));
            ASSERT_TRUE(CommitFileType(o.id));
        }
        EXPECT_EQ(previewKindForFileType(o.id), o.kind) << std::hex << o.id;
    }
    EXPECT_EQ(previewKindForFileType(0x71AF), kPreviewUnknown) << "no such type";
    // The four-character codes, whatever their group.
    struct Code {
        uint32_t id;
        PreviewKind kind;
    };
    const Code codes[] = {{0x415346, 1},      {0x574D41, 1},      {0x465F7631, 1},    {0x504446, 4105},
                          {0x4D505054, 4103}, {0x4D584C53, 4101}, {0x574F5244, 4099}, {0x5F584D4D, 4102},
                          {0x5F584D4E, 4100}, {0x5F584D4F, 4104}};
    for (const Code& c : codes) {
        // The type may be registered already, with a group and flags of its own; then it is used
        // as it is.
        const CRFileType* type = FindFileType(c.id);
        if (type == nullptr) {
            // Group 4 alone would make it a picture, as the table above shows, so the expected
            // kinds prove that the code goes before the group.
            ASSERT_TRUE(BeginFileType(c.id, 4, 0));
            // The bytes of the id from the highest down: 0x504446 gives 00 50 44 46.
            const uint8_t signature[4] = {uint8_t(c.id >> 24), uint8_t(c.id >> 16), uint8_t(c.id >> 8), uint8_t(c.id)};
            ASSERT_TRUE(AddFileTypeSignature(c.id, 0, 4, signature, kHeadTopSet));
            ASSERT_TRUE(CommitFileType(c.id));
            // The pointer was null until now, and the flags are read through it next.
            type = FindFileType(c.id);
        }
        if ((type->GetFlags() & 0x3000) != 0) continue;  // the flags come first
        EXPECT_EQ(previewKindForFileType(c.id), c.kind) << std::hex << c.id;
    }
}

TEST_F(FileManagerTabFind, HexViewOpensReadOnlyAndTheImageStaysUnchanged)
{
    CFileManagerTab& tab = *f.tab;
    // The hash covers the whole image file, so a change anywhere in it would show at the end.
    const QByteArray before = engine_disk::Sha256OfFile(f.imagePath);
    // Writing allowed: the drive is opened again for writing; the found
    // file's window stays read-only all the same.
    CParamStore::instance().setBool(181, true);
    {
        QSignalSpy done(&tab, &CFileManagerTab::updateDone);
        qm_testing::ModalDialogPassage progress("CWaitDialog");
        actReopenDriveFiles()->trigger();
        // QSignalSpy::wait runs an event loop and accepts a signal that arrives during it, here
        // within 60 seconds; the tasks still left are waited for next.
        ASSERT_TRUE(done.wait(60000));
        WaitForTasks();
    }
    ASSERT_TRUE(f.showFolder(QStringLiteral("Projects")));
    const int row = f.listRow(QStringLiteral("README"));
    ASSERT_GE(row, 0);
    // Selection and current index are two things in Qt, so both are put on the row before the
    // command runs.
    f.selectRows({row});
    tab.listView()->setCurrentIndex(tab.listModel()->index(row, 0));
    // The action returns no pointer to the viewer. It is found as the top-level hex window that
    // was not in this list.
    const auto before_windows = QApplication::topLevelWidgets();
    actHexView()->trigger();
    HEXView::CHexView* hex = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* view = qobject_cast<HEXView::CHexView*>(w); view != nullptr && !before_windows.contains(w))
            hex = view;
    ASSERT_NE(hex, nullptr);
    EXPECT_TRUE(hex->windowTitle().contains(QStringLiteral("README"))) << hex->windowTitle().toStdString();
    // The window and its data source are checked separately, since either could allow writing
    // without the other.
    EXPECT_FALSE(hex->isEditable());
    ASSERT_NE(hex->currentDataSource(), nullptr);
    EXPECT_TRUE(hex->currentDataSource()->isReadOnly());
    // The viewer is closed and its events are handled before the hash is taken, so closing is
    // covered by the comparison too.
    hex->close();
    QApplication::processEvents();
    EXPECT_EQ(engine_disk::Sha256OfFile(f.imagePath), before);
}

}  // namespace

namespace {

// A FAT image holding a PNG (ImageMagick) whose header chunk is damaged, so
// that it is recognised as a picture but the viewer cannot show it.
const file_manager_testing::TabImage kBrokenPicture = {
    "pictures",
    "cd \"$OUT\" && convert -size 24x16 xc:red broken.png && "
    "printf 'ZZZZ' | dd of=broken.png bs=1 seek=20 conv=notrunc status=none && "
    "mkfs.fat -F 12 -C pictures.img 1024 >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -i pictures.img broken.png ::/",
    false};

// Opens the image with the damaged picture and sets up what a preview needs: the file types and
// the folder of the viewer program. Part of this belongs to the process, so TearDown takes it
// back.
class FileManagerTabPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("convert", "mkfs.fat", "mcopy");
        // The picture is previewed as a PNG by the built-in file types:
        // another test of the process may have emptied the registry.
        ASSERT_TRUE(RegisterFileTypeGroups());
        // The groups are registered first, as the types refer to them.
        ASSERT_TRUE(RegisterBuiltinFileTypes());
        // Points the preview at the viewer given by QM_QUILLVIEW: the setting wants its folder,
        // not the program itself.
        CViewerProcStub::SetViewerFolderForTest(QFileInfo(QM_QUILLVIEW).absolutePath().toStdString());
        ASSERT_TRUE(f.open(kBrokenPicture));
    }
    void TearDown() override
    {
        // The question set by the test captures local variables by reference and must not be
        // called once they are gone. It and the viewer folder would otherwise reach later tests;
        // the hex windows are closed before the drive they show.
        CPreviewHelper::instance()->SetQuestion({});
        CViewerProcStub::SetViewerFolderForTest(std::string());
        HEXView::closeAllHexViews();
        f.close();
    }
    // Counts visible windows, because a closed one can remain among the top-level widgets until it
    // is deleted.
    std::vector<HEXView::CHexView*> hexViews() const
    {
        std::vector<HEXView::CHexView*> views;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* view = qobject_cast<HEXView::CHexView*>(w); view != nullptr && view->isVisible())
                views.push_back(view);
        return views;
    }
    TabFixture f;
};

TEST_F(FileManagerTabPreview, AFailedPreviewAsksAndOpensTheHexViewerOnOk)
{
    CFileManagerTab& tab = *f.tab;
    ASSERT_TRUE(f.showFolder(QStringLiteral("Root")));
    // The name may be listed in upper or lower case, so both are tried; listRow gives a negative
    // number for a name it does not find.
    const int row = f.listRow(QStringLiteral("BROKEN.PNG")) >= 0 ? f.listRow(QStringLiteral("BROKEN.PNG"))
                                                                 : f.listRow(QStringLiteral("broken.png"));
    ASSERT_GE(row, 0);
    f.selectRows({row});
    tab.listView()->setCurrentIndex(tab.listModel()->index(row, 0));
    EXPECT_TRUE(actPreview()->isEnabled());
    struct Case {
        bool ok;
        size_t hexWindows;
    };
    // The refusal comes first: a hex window opened by the other case stays open and would spoil
    // the count of 0.
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        std::vector<QString> asked;
        // Takes the place of the message box: it records the text and gives the answer of the
        // case, so nothing blocks the loop below.
        CPreviewHelper::instance()->SetQuestion([&](const QString& message) {
            asked.push_back(message);
            return c.ok;
        });
        actPreview()->trigger();
        // The bound only ends a hang: beside a load of 40 the sanitizer
        // build of the viewer took more than 30 seconds to fail.
        QElapsedTimer clock;
        clock.start();
        // The preview reports its end through events, so they have to be handled while waiting, in
        // turns of at most 20 milliseconds.
        while (CPreviewHelper::instance()->isBusy() && clock.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QApplication::processEvents();
        EXPECT_FALSE(CPreviewHelper::instance()->isBusy());
        // One failed preview asks exactly once, whatever the answer is.
        ASSERT_EQ(asked.size(), 1u) << c.ok;
        EXPECT_TRUE(asked[0].contains(QStringLiteral("broken.png"), Qt::CaseInsensitive)) << asked[0].toStdString();
        EXPECT_EQ(hexViews().size(), c.hexWindows) << c.ok;
        tab._onCloseAllPreviews();
        EXPECT_FALSE(actCloseAllPreviews()->isEnabled());
    }
    // The hex window is still there after _onCloseAllPreviews, so that command does not count it
    // among the previews.
    ASSERT_EQ(hexViews().size(), 1u);
    EXPECT_FALSE(hexViews()[0]->isEditable());
}

}  // namespace
