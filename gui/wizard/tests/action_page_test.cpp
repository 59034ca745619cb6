// Select Action, offscreen, in the real wizard over fake drives of a real
// engine drive array (and, for a fast search that works, a real disk
// image made by real tools); the bad sectors dialog over the program
// parameters.
#include "gui/wizard/action_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "gui/app/formatter.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/drive_tree.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/settings/settings_pages.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/wizard/tests/local_computer_fixture.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/virtual_path.h"
#include "gui/app/ext_label.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/pattern_editor.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/wizard/bad_sectors_dlg.h"
#include "gui/wizard/drives_page.h"

using recovery_testing::whileModal;

namespace {

constexpr qint64 MiB = 1024 * 1024;
// The wording of the detailed scan's description. TheFastRowFollowsTheDrive expects it alone when
// the fast row is hidden, and after a sentence pointing back to the fast search when that row is
// shown.
const QString kShortScanText = QStringLiteral(
    "Detailed scan allows application to collect and analyze all the data structures through the entire media. It "
    "may result in finding missing data that otherwise would not be available in quicker recovery scenarios.");

// The values are drive indexes, so their order has to match the order of the add calls in SetUp,
// where each returned index is asserted. eComputer is row 0, which the base fixture puts there. A
// new drive goes at the end of both lists.
enum Drive { eComputer, eDisk, eFoundFs, eRawPartition, eCdVolume, eRemovableVolume, eTiny, eImage, eTera };

// What the fake opener hands back. SetUp leaves it null, which the page takes as a cancelled file
// dialog; a test that wants a file chosen sets a path first.
VirtualPathPtr g_opened;
int g_openerCalls = 0;
// Read at the moment fakeOpenTask makes a task, so a test has to set it before it presses Next;
// changing it later does not alter a task already made.
task_test::ScriptedTask::Ending g_openEnding = task_test::ScriptedTask::Succeed;
std::vector<std::pair<int, QString>> g_openTasks;

// Stands in for the file dialog. The page's hooks take plain functions, so the answer and the call
// count travel through the globals above rather than through the fixture.
VirtualPathPtr fakeOpener(QWidget*)
{
    ++g_openerCalls;
    return g_opened;
}

// Notes the drive and file the page asked for, then returns a scripted task in place of a real
// load. The raw task is handed to adoptSmart at once, so nobody here deletes it.
DriveTaskPtr fakeOpenTask(int drive, const VirtualPathPtr& file, QWidget*)
{
    g_openTasks.emplace_back(drive, virtualPathString(file));
    return adoptSmart<CDriveTask>(new task_test::ScriptedTask(g_openEnding, QStringLiteral("Open scan information")));
}

// Puts a wizard over a fixed set of drives, with both hooks of the page replaced by the fakes
// above. The hooks and the globals outlive a test, so SetUp resets the globals and TearDown takes
// the hooks out again.
class ActionPageTest : public wizard_test::LocalComputerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LocalComputerTest::SetUp());  // row eComputer: the local computer
        ASSERT_EQ(add({16, u"Whole disk", {}, {0}, -1, 1024 * MiB}), eDisk);
        ASSERT_EQ(add({32, u"Found NTFS", {1}, {0}, MiB, 256 * MiB}), eFoundFs);
        ASSERT_EQ(add({32, u"Raw partition", {1}, {0}, 300 * MiB, 256 * MiB}), eRawPartition);
        ASSERT_EQ(add({17, u"CD volume", {}, {0}, -1, 600 * MiB}), eCdVolume);
        ASSERT_EQ(add({17, u"Removable volume", {}, {0}, -1, 600 * MiB}), eRemovableVolume);
        // 100 bytes is less than one sector, which is what makes the detailed scan refuse this
        // drive in RefusalsSayWhy.
        ASSERT_EQ(add({32, u"Tiny partition", {1}, {0}, 600 * MiB, 100}), eTiny);
        ASSERT_EQ(add({1, u"Image file", {}, {0}, -1, 64 * MiB}), eImage);
        // A round 10^12 bytes, so that the estimated scan information size can be checked as an
        // exact number.
        ASSERT_EQ(add({16, u"Tera disk", {}, {0}, -1, 1000000000000LL}), eTera);
        // Only this partition gets a recognized file system. eRawPartition is left without one,
        // and the fast search refuses the two with different texts.
        putRecognized(eFoundFs, 1, 5, 256 * MiB);
        putDword(eCdVolume, DI_OS_DRIVE_TYPE, 5);
        putDword(eRemovableVolume, DI_OS_DRIVE_TYPE, 3);
        // Comes after the drives and their properties are in place and before the wizard is built,
        // so the wizard starts from a list that already holds them.
        CDriveListManager::instance().rebuild(true);
        g_opened = VirtualPathPtr();
        g_openerCalls = 0;
        g_openEnding = task_test::ScriptedTask::Succeed;
        g_openTasks.clear();
        CActionPage::setScanInfoOpener(&fakeOpener);
        CActionPage::setOpenTaskMaker(&fakeOpenTask);
        wizard = new CUndeleteWizard;
        page = wizard->actionPage();
    }
    // The wizard goes first, while the drives, the main actions and the drive tree it was built
    // over still exist; the shared state is reset after it.
    void TearDown() override
    {
        delete wizard;
        CActionPage::setScanInfoOpener(nullptr);
        CActionPage::setOpenTaskMaker(nullptr);
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        DriveArrayTest::TearDown();
    }
    // The page entered forward for the drive, as after Select Disk.
    void enterFor(int drive)
    {
        wizard->setCurrentDrive(drive);
        // false is the forward direction, which sets the choices back to the drive's defaults.
        // With true, as on Back, the page keeps them.
        page->enterPage(false);
    }
    static void settle()
    {
        // Several rounds, because handling one event may post another that a single pass could
        // leave waiting.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    CUndeleteWizard* wizard = nullptr;
    CActionPage* page = nullptr;
};

TEST_F(ActionPageTest, TheFastRowFollowsTheDrive)
{
    struct Case {
        Drive drive;
        bool fast;
    };
    // The same page is entered for each drive in turn, so a case also checks that nothing of the
    // previous drive remains. The change from eRemovableVolume to eFoundFs makes the hidden row
    // come back and the default choice move to it.
    const Case cases[] = {
        {eDisk, false}, {eCdVolume, false}, {eRemovableVolume, false}, {eFoundFs, true}, {eImage, true},
    };
    for (const Case& c : cases) {
        enterFor(c.drive);
        SCOPED_TRACE(c.drive);
        EXPECT_EQ(page->fastRow()->isVisibleTo(page), c.fast);
        EXPECT_EQ(page->fastChoice()->isChecked(), c.fast);
        EXPECT_EQ(page->detailedChoice()->isChecked(), !c.fast);
        EXPECT_EQ(page->optionsBox()->isEnabled(), !c.fast);
        // The next page follows the checked choice: the fast search leads straight to the file
        // list, the detailed one to the scan page.
        EXPECT_EQ(page->nextId(), c.fast ? CUndeleteWizard::eFilesPage : CUndeleteWizard::eScanPage);
        if (c.fast) {
            EXPECT_TRUE(page->detailedDescription()->text().startsWith(
                "Select this action if you cannot find the files you want to recover after \"Fast search for lost "
                "files\". "));
            EXPECT_TRUE(page->detailedDescription()->text().endsWith(kShortScanText));
        } else {
            EXPECT_EQ(page->detailedDescription()->text(), kShortScanText);
        }
        EXPECT_TRUE(page->fileTypesCheck()->isChecked());
        EXPECT_FALSE(page->saveCheck()->isChecked());
        // The save field has to know which drive is being scanned, and it already proposes a .scn
        // name although saving is still switched off.
        EXPECT_EQ(page->saveEdit()->sourceDrive(), int(c.drive));
        EXPECT_TRUE(virtualPathString(page->saveEdit()->currentPath()).endsWith(".scn"));
    }
    EXPECT_EQ(page->pageTitle(), QStringLiteral("Select Action"));
    EXPECT_EQ(page->fastChoice()->text(), QStringLiteral("Fast search for lost files"));
    EXPECT_EQ(page->optionsBox()->title(), QStringLiteral("Detailed scan options"));
    enterFor(eFoundFs);
    wizard->resize(900, 650);
    qm_testing::grabWidget(page, QStringLiteral("CActionPage"));
    enterFor(eDisk);
    qm_testing::grabWidget(page, QStringLiteral("CActionPage_disk"));
}

TEST_F(ActionPageTest, BackKeepsTheChoicesAndForwardResetsThem)
{
    // The image drive offers the fast search and has it checked by default, so choosing the
    // detailed scan is a change that Back can keep and a forward entry can undo.
    enterFor(eImage);
    page->detailedChoice()->click();
    EXPECT_TRUE(page->optionsBox()->isEnabled());
    EXPECT_FALSE(page->fastChoice()->isChecked());
    page->fileTypesCheck()->setChecked(false);
    EXPECT_FALSE(page->fileTypesButton()->isEnabled());
    EXPECT_FALSE(page->isFileTypeScanSelected());
    // Leaving forward and entering with true plays the way on to the next page and Back again
    // without moving the wizard itself.
    page->leavePage(false);
    page->enterPage(true);
    EXPECT_TRUE(page->detailedChoice()->isChecked());
    EXPECT_FALSE(page->fileTypesCheck()->isChecked());

    // The open choice disables the options; the file-type answer follows
    // the choice that leads to the scan page.
    page->openChoice()->click();
    EXPECT_FALSE(page->optionsBox()->isEnabled());
    EXPECT_FALSE(page->detailedChoice()->isChecked());
    // The options box is disabled at this point, so a click would do nothing; setChecked still
    // changes the box. The answer becomes true because the open choice also leads to the scan
    // page, and turns false below once the fast search is chosen.
    page->fileTypesCheck()->setChecked(true);
    EXPECT_TRUE(page->isFileTypeScanSelected());
    EXPECT_FALSE(page->scanInfoTargetPath()) << "saving belongs to the detailed choice";
    page->fastChoice()->click();
    EXPECT_FALSE(page->isFileTypeScanSelected());
    // Switching choices and boxes leaves the revision at 0.
    // AnOpenedScanInformationFileMovesOnByItself shows a successful load taking it to 1.
    EXPECT_EQ(wizard->scanFileTypesRevision(), 0);

    enterFor(eImage);
    EXPECT_TRUE(page->fastChoice()->isChecked());
    EXPECT_TRUE(page->fileTypesCheck()->isChecked());
}

TEST_F(ActionPageTest, RefusalsSayWhy)
{
    struct Case {
        Drive drive;
        // True when the detailed choice has to be clicked before Next. Otherwise the choice that
        // the forward entry made is the one refused.
        bool detailed;
        QString title;
        QString text;
    };
    const QString product = productNameWithVersion(2, true);
    // Titles and texts are compared whole, spacing and line breaks included, so any rewording in
    // the page has to be repeated here. The image drive is the one case whose title is not the
    // product name.
    const Case cases[] = {
        {eFoundFs, false, product,
         "The selected partition does not contain any supported file systems or the file system is corrupted."},
        {eRawPartition, false, product,
         "The selected disk does not contain any supported file systems or  the file system is corrupted. Select the "
         "Scan command from the Drive menu to find and rebuild missing and corrupted partitions\n\nHere: choose "
         "\"Detailed scan for lost files\" and click Next, or go Back and select a logical disk."},
        {eImage, false, "Selected physical disk",
         "Select the Scan command from the Drive menu to find all partitions that have ever been located on the "
         "selected disk or double-click a logical disk to enumerate its files.\n\nHere: choose \"Detailed scan "
         "for lost files\" and click Next, or go Back and select a logical disk."},
        {eTiny, true, product, "Cannot perform a scan operation on drive with size less then 1 sector!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        enterFor(c.drive);
        if (c.detailed) page->detailedChoice()->click();
        QString title, text;
        // validatePage blocks inside the message box, so the box has to be read and closed from
        // the callback; without the click on Ok the call would not return. Its result comes back
        // through whileModal as passed.
        const bool passed = whileModal(
            "QMessageBox",
            [&](QWidget* shown) {
                auto* box = static_cast<QMessageBox*>(shown);
                title = box->windowTitle();
                text = box->text();
                box->button(QMessageBox::Ok)->click();
            },
            [&] { return page->validatePage(); });
        EXPECT_FALSE(passed);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text);
        // A refused drive must not be left behind as the one whose files are to be listed; -1
        // means none.
        EXPECT_EQ(wizard->filesDrive(), -1);
    }
    // Without a drive nothing is asked.
    enterFor(-1);
    EXPECT_FALSE(page->validatePage());
    // A detailed scan of a drive of at least one sector passes.
    enterFor(eDisk);
    EXPECT_TRUE(page->validatePage());
}

TEST_F(ActionPageTest, TheEstimateBoxRemembersItsAnswer)
{
    // The expected value equals 10^12 / 4200 with the fraction dropped: 4200 * 238095238 is
    // 999999999600, and the remaining 400 bytes do not count.
    EXPECT_EQ(CActionPage::scanInfoEstimate(1000000000000LL), 238095238);
    enterFor(eTera);
    const QString estimate = formatNumber(238095238, false, 0, -1, 2);
    QString text;
    whileModal(
        "CShowAgainMessageBox",
        [&](QWidget* box) {
            // The box has more than one child widget, so the label is picked by its type and by a
            // word of its text. If the wording loses "approximate", text stays empty and the
            // comparison below fails.
            for (QWidget* child : box->findChildren<QWidget*>())
                if (auto* label = dynamic_cast<CExtLabel*>(child); label && label->text().contains("approximate"))
                    text = label->text();
            qm_testing::grabWidget(box, QStringLiteral("CSaveScanInfoMsgBox"));
            // Has to be checked before Continue is clicked, since the click closes the box and the
            // later steps rely on the answer having been remembered.
            box->findChild<QCheckBox*>()->setChecked(true);
            for (QAbstractButton* b : box->findChild<QDialogButtonBox*>()->buttons())
                if (b->text() == "Continue") b->click();
        },
        [&] {
            // The box opens from inside setChecked, so this call returns only after Continue was
            // clicked. The 0 is there just to give whileModal a result.
            page->saveCheck()->setChecked(true);
            return 0;
        });
    EXPECT_EQ(text, QStringLiteral("The approximate size of the Scan Information for the setup disk space is %1. To "
                                   "avoid re-scanning the same disk with the same parameters, it is recommended to "
                                   "save the scan information to a file on another HD or to any removable media "
                                   "device like USB flash card, memory sticks etc.")
                        .arg(estimate));
    // 238095238 / 1048576 is about 227.065, which two decimals round to 227.07.
    EXPECT_TRUE(estimate.contains("227.07")) << estimate.toStdString();
    EXPECT_TRUE(page->saveCheck()->isChecked());
    EXPECT_TRUE(page->saveEdit()->isEnabled());
    EXPECT_TRUE(page->scanInfoTargetPath());

    // Remembered Continue: no box (an unexpected one fails the test).
    page->saveCheck()->setChecked(false);
    EXPECT_FALSE(page->saveEdit()->isEnabled());
    EXPECT_FALSE(page->scanInfoTargetPath());
    page->saveCheck()->setChecked(true);
    EXPECT_TRUE(page->saveCheck()->isChecked());
    // Remembered Cancel: no box, the check goes off at once.
    page->saveCheck()->setChecked(false);
    // Parameter 19 holds the remembered answer. Writing Cancel into it directly has the effect of
    // a user who once cancelled with the box checked.
    CParamStore::instance().setInt(19, CShowAgainMessageBox::Cancel);
    page->saveCheck()->setChecked(true);
    EXPECT_FALSE(page->saveCheck()->isChecked());
    EXPECT_FALSE(page->saveEdit()->isEnabled());
}

// A scan file the open task refuses is said on screen as the log says it:
// "Error reading scan information for" the drive (the real task, over a
// drive that holds no scan to load into).
TEST_F(ActionPageTest, ARefusedScanFileIsSaidOnScreen)
{
    // Null takes out the fake from SetUp, so the page makes its own task. The file dialog stays
    // fake and still answers with g_opened.
    CActionPage::setOpenTaskMaker(nullptr);
    wizard->show();
    wizard->drivesPage()->treeModel()->setCheckedDrive(eDisk);
    wizard->next();
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
    page->openChoice()->click();
    g_opened = VirtualPath::make(QStringLiteral("/tmp/another-disk.scn"));
    QString shown;
    whileModal(
        "QMessageBox",
        [&](QWidget* box) {
            shown = static_cast<QMessageBox*>(box)->text();
            static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
        },
        [&] {
            wizard->next();
            // The load is still running when next returns, so events are pumped until the callback
            // has stored the text. The limit of 5000 rounds of at least 1 ms lets a box that does
            // not appear end in a failed comparison instead of a hang.
            for (int i = 0; i < 5000 && shown.isEmpty(); ++i) {
                QCoreApplication::processEvents();
                QThread::msleep(1);
            }
            return true;
        });
    QString name;
    driveDisplayName(CDriveHandle(eDisk), name);
    EXPECT_EQ(shown, QStringLiteral("Error reading scan information for %1").arg(name));
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
}

TEST_F(ActionPageTest, AnOpenedScanInformationFileMovesOnByItself)
{
    // The scan page's scan of the fake disk fails at once; its progress
    // dialog may come and go meanwhile.
    qm_testing::ModalDialogPassage progress("CWaitDialog");
    wizard->show();
    wizard->drivesPage()->treeModel()->setCheckedDrive(eDisk);
    wizard->next();
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
    page->openChoice()->click();

    // The dialog cancelled: nothing happens.
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(g_openerCalls, 1);
    EXPECT_TRUE(g_openTasks.empty());

    // A failed load: the page stays, Next enabled again.
    g_opened = VirtualPath::make(QStringLiteral("/tmp/saved.scn"));
    g_openEnding = task_test::ScriptedTask::ReturnFalse;
    wizard->next();
    while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
    // An idle launcher does not yet mean that the page has dealt with the result, so events still
    // waiting are delivered before the page is checked.
    settle();
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
    EXPECT_TRUE(page->isComplete());
    EXPECT_FALSE(page->isScanInfoLoaded());
    ASSERT_EQ(g_openTasks.size(), 1u);
    // The task gets the drive checked on the first page and the path the opener returned.
    EXPECT_EQ(g_openTasks[0], std::make_pair(int(eDisk), QStringLiteral("/tmp/saved.scn")));

    // A load that ends well moves on to the Detailed Scan page by itself
    // and records the file-types revision the scan information goes with.
    g_openEnding = task_test::ScriptedTask::Succeed;
    wizard->next();
    // Nobody presses Next a second time here: the page change has to come out of the event loop
    // once the load has ended. The count bounds the wait.
    for (int i = 0; i < 2000 && wizard->currentId() != CUndeleteWizard::eScanPage; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    EXPECT_EQ(g_openTasks.size(), 2u);
    EXPECT_EQ(wizard->scanFileTypesRevision(), 1);
    // The drive itself carries the revision too, as a 4-byte property, and it has to equal the one
    // the wizard reports. The variable's type and the size passed have to stay in step.
    int32_t revision = 0;
    EXPECT_TRUE(driveRawInfo(CDriveHandle(eDisk), MakeInfoId("CUST", 15), &revision, 4));
    EXPECT_EQ(revision, 1);
    while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
    // The scan started by the scan page must be over and its events delivered before the wizard
    // goes back.
    settle();
    // Leaving clears the loaded state.
    wizard->back();
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
    EXPECT_FALSE(page->isScanInfoLoaded());
    EXPECT_TRUE(page->openChoice()->isChecked()) << "back keeps the choice";
}

TEST_F(ActionPageTest, TheBadSectorsDialogSavesOnlyOnOk)
{
    CParamStore& params = CParamStore::instance();
    params.setInt(176, 4);
    params.setString(175, QStringLiteral("AB CD"));
    struct Case {
        bool ok;
        int attempts;
    };
    // The order matters. The cancelled round leaves parameter 176 at 4, so the second dialog loads
    // 4 as well; with the saving round first, the other would find 9 and the check of the loaded
    // value would fail.
    for (const Case& c : {Case{false, 4}, Case{true, 9}}) {
        CBadSectorsDlg dialog(nullptr);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Bad Sectors Options"));
        EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
        EXPECT_TRUE(dialog.okButton()->isDefault());
        EXPECT_EQ(dialog.pageTab()->readAttempts()->value(), 4) << "loaded from parameter 176";
        const QString pattern = params.getString(175);
        whileModal(
            "CBadSectorsDlg",
            [&](QWidget*) {
                dialog.pageTab()->readAttempts()->setValue(9);
                // The length is given explicitly, so the pattern is exactly these two bytes.
                dialog.pageTab()->patternEditor()->setPattern(QByteArray("\x11\x22", 2));
                if (c.ok) qm_testing::grabWidget(&dialog, QStringLiteral("CBadSectorsDlg"));
                (c.ok ? dialog.okButton() : dialog.cancelButton())->click();
            },
            [&] { return dialog.exec(); });
        EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(params.getInt(176), c.attempts);
        // Saving only has to change the stored text; its exact form is not fixed here. After
        // Cancel it has to be the very text read before the dialog ran.
        if (c.ok)
            EXPECT_NE(params.getString(175), pattern);
        else
            EXPECT_EQ(params.getString(175), pattern);
    }
}

}  // namespace

namespace {

// A fast search on the partition of the small FAT disk made by
// sfdisk and mkfs: its file system takes the wizard on to Mark Files.
class ActionPageDiskTest : public engine_disk::DiskArrayTest {
protected:
    void SetUp() override
    {
        DiskArrayTest::SetUp();
        // The drive tree and the parameters are single instances shared by the tests of the
        // process, so what an earlier test left in them is cleared before a wizard is built.
        CDriveTree::instance().resetForTest();
        CParamStore::instance().resetForTest();
    }
    void TearDown() override
    {
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        DiskArrayTest::TearDown();
    }
};

TEST_F(ActionPageDiskTest, AFastSearchOnAFileSystemGoesToMarkFiles)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/small.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, false));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    QList<int> children;
    ASSERT_TRUE(driveChildren(CDriveHandle(index), children));
    // Of the disk's children only a partition with a file enumerator will do, as the fast search
    // needs something to list. With several matches the last one is taken; with none the assertion
    // below ends the test.
    int partition = -1;
    for (int child : children)
        if (driveKind(CDriveHandle(child)) == kDriveKindPartition && driveHasFileEnumerator(CDriveHandle(child)))
            partition = child;
    ASSERT_NE(partition, -1) << "a partition of the table with its file system";
    CUndeleteWizard wizard;
    CActionPage* page = wizard.actionPage();
    wizard.setCurrentDrive(partition);
    page->enterPage(false);
    ASSERT_TRUE(page->fastChoice()->isChecked());
    EXPECT_TRUE(page->validatePage());
    // A fast search that passes leaves its drive in the wizard for the files page, the counterpart
    // of the -1 checked after each refusal in RefusalsSayWhy.
    EXPECT_EQ(wizard.filesDrive(), partition);
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eFilesPage);
    // Entering again clears the files drive.
    page->enterPage(true);
    EXPECT_EQ(wizard.filesDrive(), -1);
}

}  // namespace
