// The Detailed Scan page, offscreen, in the real wizard over disk images
// made by real tools: a disk of two FAT file systems with its partition
// table zeroed, a bare FAT volume, and a zeroed disk with one empty
// partition.
#include "gui/wizard/scan_page.h"

#include <gtest/gtest.h>

#include <QImage>

#include <QBuffer>

#include "engine/scan/plugin_contracts.h"
#include "gui/app/ext_label.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/testing/picture_bytes.h"
#include "gui/wizard/files_page.h"

#include <QFileInfo>
#include <QSignalBlocker>

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "gui/app/param_store.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/drive_tree.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/drives/drive_handle.h"
#include "gui/tasks/drive_operations.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/wizard/tests/local_computer_fixture.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/main_actions.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/wizard/action_page.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/scan_progress_model.h"
#include "gui/wizard/scan_view.h"
#include "gui/wizard/stop_scan_dialog.h"
#include "testsupport/scratch_dir.h"

using recovery_testing::whileModal;

namespace {

std::vector<VirtualPathPtr> g_targets;  // handed out in order; null: cancelled
int g_chooserCalls = 0;

VirtualPathPtr fakeChooser(QWidget*, const VirtualPathPtr&)
{
    const size_t at = size_t(g_chooserCalls++);
    return at < g_targets.size() ? g_targets[at] : VirtualPathPtr();
}

bool sameRegions(const QList<ScanRegion>& a, const QList<ScanRegion>& b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].start != b[i].start || a[i].length != b[i].length || a[i].scanned != b[i].scanned ||
            a[i].selected != b[i].selected)
            return false;
    return true;
}

class ScanPageTest : public engine_disk::DiskArrayTest {
protected:
    void SetUp() override
    {
        DiskArrayTest::SetUp();
        CDriveTree::instance().resetForTest();
        CParamStore::instance().resetForTest();
        g_targets.clear();
        g_chooserCalls = 0;
        CUndeleteWizard::setScanInfoChooser(&fakeChooser);
        wizard = new CUndeleteWizard;
        page = wizard->scanPage();
    }
    void TearDown() override
    {
        waitIdle();
        delete wizard;
        CUndeleteWizard::setScanInfoChooser(nullptr);
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        DiskArrayTest::TearDown();
    }
    // The two-FAT disk with its partition table zeroed (a scan finds both
    // file systems), made `size` bytes long when given (zeros after the
    // picture files), opened as a drive: its index, -1 on failure.
    int WipedDisk(qint64 size = 0)
    {
        const std::string disk = folder + "/wiped.img";
        if (!engine_disk::MakeTwoFatDisk(disk, true)) return -1;
        if (size > 0 && !QFile::resize(QString::fromStdString(disk), size)) return -1;
        return OpenDrive(disk);
    }
    // A file of 550 bytes that holds no disk, opened as a drive.
    int SmallFile()
    {
        const std::string image = folder + "/note.bin";
        QFile file(QString::fromStdString(image));
        if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(550, 'q')) != 550) return -1;
        file.close();
        return OpenDrive(image);
    }
    // A bare 2 MiB FAT volume made by mkfs.fat, opened as a drive: its
    // index, -1 on failure. The smallest disk whose scan finds something.
    int SmallFat()
    {
        const std::string image = folder + "/small-fat.img";
        if (!testsupport::RunCommand("mkfs.fat -C '" + image + "' 2048 >/dev/null")) return -1;
        return OpenDrive(image);
    }
    // Select Disk with the drive, Select Action with a detailed scan, Next.
    void enterScanPage(int drive)
    {
        wizard->show();
        wizard->drivesPage()->treeModel()->setCheckedDrive(drive);
        wizard->next();
        ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
        wizard->actionPage()->detailedChoice()->click();
        wizard->next();
        ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    }
    static void waitIdle()
    {
        while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    QString nextText() const { return page->buttonText(QWizard::NextButton); }
    QAbstractButton* more() const { return wizard->button(QWizard::CustomButton3); }
    QAbstractButton* viewSwitch() const { return wizard->button(QWizard::CustomButton2); }
    bool hasResults(int drive) const
    {
        return driveScanUnsaved(CDriveHandle(drive)) && !driveHasNoContent(CDriveHandle(drive));
    }
    // A scripted task holding the launcher busy until it is cancelled.
    void holdLauncher()
    {
        auto* task = new task_test::ScriptedTask(task_test::ScriptedTask::WaitForCancel);
        ASSERT_TRUE(CDriveTaskLauncher::instance().launch(adoptSmart<CDriveTask>(task),
                                                          CDriveTaskLauncher::eStarterMainWindow));
        task->entered.acquire();
    }
    // Next pressed while a task runs: the stop dialog answered with the
    // option (0: Cancel).
    bool stopWith(int choice)
    {
        return whileModal(
            "CStopScanDlg",
            [choice](QWidget* shown) {
                auto* dialog = static_cast<CStopScanDlg*>(shown);
                if (choice == 0) {
                    dialog->cancelButton()->click();
                    return;
                }
                dialog->option(choice)->setChecked(true);
                dialog->okButton()->click();
            },
            [&] { return page->validatePage(); });
    }

    qm_testing::ModalDialogPassage progress{"CWaitDialog"};
    CUndeleteWizard* wizard = nullptr;
    CScanPage* page = nullptr;
};

TEST(ScanPageRegions, TheLayoutOfTheScanAboutToStart)
{
    struct Case {
        qint64 total, remaining;
        bool rescan;
        QList<ScanRegion> regions;
    };
    const Case cases[] = {
        {1000, 1000, false, {{0, 1000, false, true}}},
        {1000, 400, false, {{0, 600, true, true}, {600, 400, false, true}}},
        {1000, 0, false, {{0, 1000, true, true}}},
        {1000, -5, false, {{0, 1000, true, true}}},
        {1000, 400, true, {{0, 1000, false, true}}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameRegions(CScanPage::scanRegions(c.total, c.remaining, c.rescan), c.regions))
            << c.total << " " << c.remaining << " " << c.rescan;
}

TEST_F(ScanPageTest, AFreshDriveScansAtOnceAndItsFileSystemsLeadToSelectFoundDisk)
{
    QM_REQUIRE_DISK_TOOLS();
    const int index = WipedDisk();
    ASSERT_GE(index, 0);
    const qint64 total = driveTotalSize(CDriveHandle(index));
    EXPECT_EQ(CScanPage::remainingBytes(index, total), total) << "never scanned";
    enterScanPage(index);
    EXPECT_EQ(page->description()->text(),
              QStringLiteral("Scan process can be cancelled at any time. If cancelled, the user will be presented "
                             "with the scan results available  up until cancellation."));
    EXPECT_TRUE(wizard->windowTitle().startsWith(QStringLiteral("Step 3. Detailed Scan for Lost Files")));
    EXPECT_EQ(page->scanView()->driveIndex(), index);
    EXPECT_TRUE(viewSwitch()->isVisibleTo(wizard));
    EXPECT_TRUE(more()->isVisibleTo(wizard));
    waitIdle();
    EXPECT_FALSE(page->progressBar()->isVisibleTo(page));
    EXPECT_EQ(nextText(), QStringLiteral("&Next >"));
    // The end shows: the header is the log's line, no longer the hint
    // that the scan can be cancelled.
    EXPECT_TRUE(page->description()->text().startsWith(QStringLiteral("Scan has been completed for ")))
        << page->description()->text().toStdString();
    qm_testing::grabWidget(wizard, QStringLiteral("CScanPage_completed"));
    EXPECT_TRUE(more()->isEnabled());
    EXPECT_TRUE(actScan()->isEnabled());
    EXPECT_TRUE(actScan()->isVisible()) << "the scan entries show on the scan page";
    EXPECT_TRUE(actSaveScanInfo()->isEnabled());
    EXPECT_LE(CScanPage::remainingBytes(index, total), 0) << "the scan reached the end";
    EXPECT_EQ(CScanPage::storedFileTypesRevision(index), wizard->scanFileTypesRevision());
    EXPECT_EQ(wizard->scanFileTypesRevision(), 1);

    // Several file systems: on to Select Found Disk.
    wizard->next();
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eRecognizedPage);
    EXPECT_FALSE(viewSwitch()->isVisibleTo(wizard));
    // More stays for the settings; its scan entries are the scan page's.
    EXPECT_TRUE(more()->isVisibleTo(wizard));
    EXPECT_FALSE(actScan()->isVisible());
    EXPECT_FALSE(actSaveScanInfo()->isVisible());
    // Back: no question (an unexpected box fails the test), no scan.
    wizard->back();
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());

    // Forward again over the finished scan with the same file types:
    // nothing asked, nothing started.
    page->leavePage(true);
    page->enterPage(false);
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    // The known file types changed since: Rescan or Continue; Continue
    // shows the old map.
    wizard->bumpFileTypesRevision();
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Detailed scan was already completed. Click Rescan to restart the detailed "
                                       "scan or Continue to advance to the next step."),
                        QMessageBox::Cancel);
        page->leavePage(true);
        page->enterPage(false);
    }
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(page->scanTarget().driveIndex, -1);
}

TEST_F(ScanPageTest, StopEndsTheScanAsChosen)
{
    QM_REQUIRE_DISK_TOOLS();
    const int index = WipedDisk();
    ASSERT_GE(index, 0);
    enterScanPage(index);
    waitIdle();

    // A task holds the launcher: Cancel in the dialog lets it run on.
    holdLauncher();
    EXPECT_FALSE(stopWith(0));
    EXPECT_TRUE(CDriveTaskLauncher::instance().isBusy());
    // Choice 1: the task is cancelled and the found file systems lead on.
    EXPECT_TRUE(stopWith(1));
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eRecognizedPage);
    // Choice 3: the page stays with its map.
    holdLauncher();
    EXPECT_FALSE(stopWith(3));
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    // Choice 2: back to Select Disk.
    holdLauncher();
    EXPECT_FALSE(stopWith(2));
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eDrivesPage);
}

// The task does not wait for the answer: when it ends while the question
// is open, the question closes by itself and the page shows the map.
TEST_F(ScanPageTest, TheStopQuestionClosesWhenTheScanEndsMeanwhile)
{
    const int index = SmallFile();
    ASSERT_GE(index, 0);
    enterScanPage(index);
    waitIdle();
    auto* task = new task_test::ScriptedTask(task_test::ScriptedTask::WaitForGate);
    ASSERT_TRUE(
        CDriveTaskLauncher::instance().launch(adoptSmart<CDriveTask>(task), CDriveTaskLauncher::eStarterMainWindow));
    task->entered.acquire();
    bool leftOpen = false;
    const bool moved = whileModal(
        "CStopScanDlg",
        [task, &leftOpen](QWidget* shown) {
            // The step lets the scan end and waits, inside the question's
            // own loop, until the question has closed: a question still
            // open when the step returns is rejected by whileModal, and
            // that, not the scan's end, would close it; the scan would
            // then still run when the test looks. Only a question that
            // stays open is left to that reject, so that the test ends.
            QEventLoop closed;
            QObject::connect(static_cast<QDialog*>(shown), &QDialog::finished, &closed, &QEventLoop::quit);
            QTimer::singleShot(20000, &closed, [&closed, &leftOpen] {
                leftOpen = true;
                closed.quit();
            });
            task->gate.release();
            closed.exec();
        },
        [&] { return page->validatePage(); });
    EXPECT_FALSE(leftOpen) << "the question stayed open after the scan had ended";
    EXPECT_FALSE(moved);
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    EXPECT_EQ(nextText(), QStringLiteral("&Next >"));
}

TEST_F(ScanPageTest, ARescanKeepsResultsThatWereNotSaved)
{
    QM_REQUIRE_TOOL("mkfs.fat");
    const int index = SmallFat();
    ASSERT_GE(index, 0);
    enterScanPage(index);
    waitIdle();
    ASSERT_TRUE(hasResults(index));

    const QString kQuestion = QStringLiteral("The result of the disk scanning procedure will be removed.");
    const QString saved = QString::fromStdString(folder) + "/kept";
    struct Case {
        const char* what;
        QMessageBox::StandardButton answer;
        VirtualPathPtr target;  // what the save dialog answers
        bool rescans;
    };
    const Case cases[] = {
        {"Cancel", QMessageBox::Cancel, nullptr, false},
        {"Save, the file dialog cancelled", QMessageBox::Save, nullptr, false},
        // /proc takes no new file, not even from root.
        {"Save to a read-only place", QMessageBox::Save, VirtualPath::make(QStringLiteral("/proc/quillmend-h43")),
         false},
        {"Save", QMessageBox::Save, VirtualPath::make(saved), true},
        {"Discard", QMessageBox::Reset, nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(hasResults(index));
        g_targets = {c.target};
        g_chooserCalls = 0;
        bool ok = false;
        {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(kQuestion, c.answer);
            ok = page->_onRescan();
        }
        EXPECT_EQ(ok, c.rescans);
        EXPECT_EQ(g_chooserCalls, c.answer == QMessageBox::Save ? 1 : 0);
        if (!c.rescans) {
            EXPECT_TRUE(hasResults(index)) << "the results stay";
            EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
            continue;
        }
        EXPECT_TRUE(CDriveTaskLauncher::instance().isBusy()) << "the rescan runs";
        EXPECT_TRUE(sameRegions(page->scanTarget().regions, {{0, driveTotalSize(CDriveHandle(index)), false, true}}));
        waitIdle();
    }
    EXPECT_TRUE(QFile::exists(saved + ".scn")) << "the extension was added";
    EXPECT_FALSE(QFile::exists("/proc/quillmend-h43.scn"));
}

TEST_F(ScanPageTest, OneFoundFileSystemGoesStraightToMarkFiles)
{
    QM_REQUIRE_TOOL("mkfs.fat");
    const std::string image = folder + "/fat.img";
    ASSERT_TRUE(testsupport::RunCommand("mkfs.fat -C '" + image + "' 8192 >/dev/null"));
    const int index = OpenDrive(image);
    ASSERT_GE(index, 0);
    enterScanPage(index);
    waitIdle();
    EXPECT_TRUE(page->validatePage());
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eFilesPage);
    // The volume is the disk itself: what the scan adds is the one pseudo
    // file system of the extra found files.
    const int files = wizard->filesDrive();
    ASSERT_NE(files, -1);
    QList<int> children;
    driveChildren(CDriveHandle(index), children);
    EXPECT_EQ(children, QList<int>{files});
    EXPECT_NE(uint32_t(driveFsType(CDriveHandle(files))) & kFsTypeExtraFiles, 0u);
}

// A disk on which the scan finds no partition and no file system, only a
// picture by its signature: Mark Files shows the extra found files and says
// that no partition was found; a bare volume's extra found files do not.
TEST_F(ScanPageTest, FilesFoundOnlyBySignatureSayThatNoPartitionWasFound)
{
    QM_REQUIRE_TOOL("mkfs.fat");
    const QByteArray png = qm_testing::FilledPictureBytes(48, 32, Qt::darkCyan, "PNG");
    ASSERT_FALSE(png.isEmpty());
    const std::string zeros = folder + "/zeros.img";
    {
        QFile file(QString::fromStdString(zeros));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(4 << 20) && file.seek(1 << 20));
        ASSERT_EQ(file.write(png), png.size());
    }
    const std::string fat = folder + "/bare-fat.img";
    ASSERT_TRUE(testsupport::RunCommand("mkfs.fat -C '" + fat + "' 8192 >/dev/null"));
    for (const auto& [image, signatureOnly] : {std::pair{zeros, true}, std::pair{fat, false}}) {
        SCOPED_TRACE(image);
        const int index = OpenDrive(image);
        ASSERT_GE(index, 0);
        enterScanPage(index);
        waitIdle();
        wizard->next();
        ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eFilesPage);
        EXPECT_NE(uint32_t(driveFsType(CDriveHandle(wizard->filesDrive()))) & kFsTypeExtraFiles, 0u);
        const QList<QLabel*> lines = wizard->filesPage()->hintLine()->labels();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines[0]->text().contains(QStringLiteral("No partition or file system was found on this disk.")),
                  signatureOnly)
            << lines[0]->text().toStdString();
        // The line fits the page as the wizard opens: not cut.
        EXPECT_FALSE(lines[0]->text().contains(QChar(0x2026))) << lines[0]->text().toStdString();
        waitIdle();
        if (signatureOnly) qm_testing::grabWidget(wizard, QStringLiteral("CFilesPage-signature-finds"));
        // The finds' root folder is named, and recovered, as the README
        // names it.
        CFileTreeModel* tree = wizard->filesPage()->fileManagerTab()->treeModel();
        const QModelIndex top = tree->index(0, 0);
        ASSERT_TRUE(top.isValid());
        ASSERT_GE(tree->rowCount(top), 1);
        EXPECT_EQ(tree->index(0, 0, top).data().toString(), QStringLiteral("Extra Found Files"));
        wizard->restart();
        waitIdle();
    }
}

TEST_F(ScanPageTest, NoFileSystemReturnsToSelectDiskOrScansOn)
{
    for (const char* tool : {"sfdisk", "truncate"}) QM_REQUIRE_TOOL(tool);
    const std::string image = folder + "/empty.img";
    ASSERT_TRUE(testsupport::RunCommand("truncate -s 16M '" + image +
                                        "' && echo 'start=2048, size=16384, type=83' | "
                                        "sfdisk -q '" +
                                        image + "' >/dev/null"));
    const int index = OpenDrive(image);
    ASSERT_GE(index, 0);
    QList<int> children;
    ASSERT_TRUE(driveChildren(CDriveHandle(index), children));
    ASSERT_FALSE(children.isEmpty()) << "the empty partition of the table";

    // Nothing scanned yet: the Ok box, back to Select Disk.
    wizard->show();
    wizard->setCurrentDrive(index);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("could not find any valid partitions. Click Ok to return to the Select Disk "
                                       "panel."),
                        QMessageBox::Ok);
        EXPECT_FALSE(page->validatePage());
    }

    // Scanned: Continue stays, asks nothing more and, with nothing left to
    // read, analyses again; Cancel returns.
    enterScanPage(index);
    waitIdle();
    // The analysis adds the extra found files even when it found none;
    // removed, the disk holds only its empty partition.
    const auto removeExtraFound = [&] {
        driveChildren(CDriveHandle(index), children);
        for (int child : children)
            if ((uint32_t(driveFsType(CDriveHandle(child))) & kFsTypeExtraFiles) != 0) {
                ASSERT_TRUE(removeDriveFromList(child, true));
            }
    };
    removeExtraFound();
    const QString kQuestion = QStringLiteral(
        "could not find any valid partitions. Click Continue to continue scanning "
        "or Cancel to return to the Select Disk panel.");
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(kQuestion, QMessageBox::Ok);
        EXPECT_FALSE(page->validatePage());
    }
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    waitIdle();
    EXPECT_TRUE(page->description()->text().startsWith(QStringLiteral("Scan has been completed for ")))
        << page->description()->text().toStdString();
    removeExtraFound();
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(kQuestion, QMessageBox::Cancel);
        EXPECT_FALSE(page->validatePage());
    }
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eDrivesPage);
}

// A file that holds no disk: its scan ends with the log's line in the
// header, and Next says why it does not go on.
TEST_F(ScanPageTest, AFileWithoutADiskSaysWhyNextStays)
{
    const int index = SmallFile();
    ASSERT_GE(index, 0);
    enterScanPage(index);
    waitIdle();
    const QString header = page->description()->text();
    EXPECT_TRUE(header.startsWith(QStringLiteral("Scan has been completed for ")) ||
                header.startsWith(QStringLiteral("Cannot reconstruct file system on ")))
        << header.toStdString();
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("could not find any valid partitions."), QMessageBox::Ok, true,
                    QStringLiteral("CScanPage_no_disk"));
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(answerer.answered(), 1);
}

// A disk scanned to its end earlier in the session, entered again with
// "save the scan information" ticked: no new scan is needed, and the scan
// made is written to the file chosen.
TEST_F(ScanPageTest, SaveScanInfoOnADiskScannedBeforeIsWritten)
{
    QM_REQUIRE_DISK_TOOLS();
    const int drive = SmallFat();
    ASSERT_GE(drive, 0);
    enterScanPage(drive);
    waitIdle();
    ASSERT_LE(CScanPage::remainingBytes(drive, driveTotalSize(CDriveHandle(drive))), 0);
    wizard->back();
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
    const QString target = QString::fromStdString(folder) + QStringLiteral("/again.scn");
    {
        // The size estimate's question is not what this test is about.
        const QSignalBlocker quiet(wizard->actionPage()->saveCheck());
        wizard->actionPage()->saveCheck()->setChecked(true);
    }
    wizard->actionPage()->saveEdit()->setEnabled(true);
    wizard->actionPage()->saveEdit()->setPath(VirtualPath::make(target));
    ASSERT_EQ(virtualPathString(wizard->scanInfoTargetPath()), target);
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    waitIdle();
    EXPECT_GT(QFileInfo(target).size(), 0) << "the scan information was written";
}

// A drive whose scan is already there (scanned before, or loaded from a
// scan file): the page starts no scan and says so, not that a scan can be
// cancelled; a finished scan's outcome stays through a retranslation.
TEST_F(ScanPageTest, AScanAlreadyThereIsSaidAsSuch)
{
    QM_REQUIRE_DISK_TOOLS();
    const int drive = SmallFat();
    ASSERT_GE(drive, 0);
    enterScanPage(drive);
    waitIdle();
    const QString outcome = page->description()->text();
    EXPECT_TRUE(outcome.startsWith(QStringLiteral("Scan has been completed for "))) << outcome.toStdString();
    page->retranslate();
    EXPECT_EQ(page->description()->text(), outcome);
    wizard->back();
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eActionPage);
    {
        qm_testing::ModalBoxAnswerer answerer;
        wizard->next();
    }
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(page->description()->text(),
              QStringLiteral("Detailed scan was already completed. Click Next to advance to the next step."));
}

TEST_F(ScanPageTest, AnIncompleteScanAsksAndContinuesAfterItsLastRegion)
{
    QM_REQUIRE_DISK_TOOLS();
    const int index = WipedDisk();
    ASSERT_GE(index, 0);
    const qint64 total = driveTotalSize(CDriveHandle(index));
    const qint64 half = (total / 2) & ~qint64(511);
    smart_ptr<CScanTask> first;
    first.adopt(new CScanTask(index, nullptr));
    first->addRegion(0, half);
    ASSERT_EQ(engine_disk::RunTask(first.get()), 0);
    ASSERT_EQ(CScanPage::remainingBytes(index, total), total - half);

    const QString kQuestion = QStringLiteral("Detailed scan is not completed and some files may not be found.");
    {
        // Cancel: the map of what was scanned, no scan.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(kQuestion, QMessageBox::Cancel);
        enterScanPage(index);
    }
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(nextText(), QStringLiteral("&Next >"));
    {
        // Continue: only the rest is scanned, the map starts with the
        // scanned part drawn as scanned.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(kQuestion, QMessageBox::Ok);
        page->leavePage(true);
        page->enterPage(false);
    }
    EXPECT_TRUE(sameRegions(page->scanTarget().regions, {{0, half, true, true}, {half, total - half, false, true}}));
    waitIdle();
    EXPECT_LE(CScanPage::remainingBytes(index, total), 0);
}

// A disk large enough to watch its scan: the page in both view modes
// while it runs, then Stop with the choice to stay on the map.
TEST_F(ScanPageTest, TheMapFollowsARunningScanInBothModes)
{
    QM_REQUIRE_DISK_TOOLS();
    // Sparse, and large enough that a Release build's scan of its zeros
    // still runs when the page has been watched in both modes (the test
    // stops it there, so its size costs no time).
    const int index = WipedDisk(32LL * 1024 * 1024 * 1024);
    ASSERT_GE(index, 0);
    wizard->resize(900, 650);
    enterScanPage(index);
    for (int i = 0; i < 5000 && !page->progressBar()->isVisibleTo(page); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    ASSERT_TRUE(CDriveTaskLauncher::instance().isBusy()) << "the scan ended before it could be watched";
    EXPECT_TRUE(page->progressBar()->isVisibleTo(page));
    EXPECT_EQ(nextText(), QStringLiteral("&Stop"));
    EXPECT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
    EXPECT_FALSE(more()->isEnabled());
    EXPECT_FALSE(actScan()->isEnabled());
    EXPECT_FALSE(actSaveScanInfo()->isEnabled());

    const bool detailed = page->scanView()->isDetailedView();
    EXPECT_EQ(viewSwitch()->text(), detailed ? QStringLiteral("Simple View") : QStringLiteral("Detailed View"));
    for (int mode = 0; mode < 2; ++mode) {
        // Past the model's one-second look at the groups.
        for (int i = 0; i < 600; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(2);
        }
        qm_testing::grabWidget(wizard, page->scanView()->isDetailedView() ? QStringLiteral("CScanPage_detailed")
                                                                          : QStringLiteral("CScanPage_simple"));
        viewSwitch()->click();
        EXPECT_EQ(page->scanView()->isDetailedView(), mode == 0 ? !detailed : detailed);
        EXPECT_EQ(viewSwitch()->text(),
                  page->scanView()->isDetailedView() ? QStringLiteral("Simple View") : QStringLiteral("Detailed View"));
    }
    EXPECT_GT(page->scanView()->map()->model()->itemsRead(), 0) << "the map read the items of the running scan";
    ASSERT_TRUE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_FALSE(stopWith(3));
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eScanPage);
    EXPECT_EQ(nextText(), QStringLiteral("&Next >"));
    EXPECT_FALSE(page->progressBar()->isVisibleTo(page));
    // The stopped scan says so in the log's words.
    EXPECT_TRUE(page->description()->text().startsWith(QStringLiteral("Scan has been stopped for ")))
        << page->description()->text().toStdString();
    qm_testing::grabWidget(wizard, QStringLiteral("CScanPage_stopped"));
    // The part read (both file systems lie at the disk's start) was
    // analysed: Next goes on to them with no question.
    {
        qm_testing::ModalBoxAnswerer answerer;
        EXPECT_TRUE(page->validatePage());
    }
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eRecognizedPage);
}

}  // namespace

namespace {

std::vector<QString> g_saveTasks;
task_test::ScriptedTask::Ending g_saveEnding = task_test::ScriptedTask::Succeed;

DriveTaskPtr fakeSaveTask(int, const VirtualPathPtr& target, QWidget*)
{
    g_saveTasks.push_back(virtualPathString(target));
    return adoptSmart<CDriveTask>(new task_test::ScriptedTask(g_saveEnding, QStringLiteral("Save scan information")));
}

// Fake drives: a disk whose partition's volume is mounted at a scratch
// folder, so that a target there lies on the disk being scanned.
class ScanPageSaveTest : public wizard_test::LocalComputerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(LocalComputerTest::SetUp());
        ASSERT_EQ(add({16, u"Scanned disk", {}, {0}, -1, 1LL << 30}), 1);
        ASSERT_EQ(add({32, u"Partition", {1}, {0}, 1 << 20, 512 << 20}), 2);
        ASSERT_EQ(add({17, u"Volume", {}, {0}, -1, 512 << 20}), 3);
        putList(2, DI_EQUALS, {2, 3});
        putList(3, DI_EQUALS, {3, 2});
        // The process's own folder: the binary's test processes share TEST_TMPDIR.
        mount =
            QDir(QString::fromStdString(testsupport::ProcessScratchFolder())).filePath(QStringLiteral("scan-page-mnt"));
        ASSERT_TRUE(QDir().mkpath(mount));
        setMounts({{mount, 3}});
        CDriveListManager::instance().rebuild(true);
        g_targets.clear();
        g_chooserCalls = 0;
        g_saveTasks.clear();
        CUndeleteWizard::setScanInfoChooser(&fakeChooser);
        CUndeleteWizard::setSaveScanTaskMaker(&fakeSaveTask);
    }
    void TearDown() override
    {
        CUndeleteWizard::setScanInfoChooser(nullptr);
        CUndeleteWizard::setSaveScanTaskMaker(nullptr);
        resetMainActionsForTest();
        CDriveTree::instance().resetForTest();
        DriveArrayTest::TearDown();
    }
    QString mount;
};

// "Save Scan Information...": a target on the scanned disk asks with the
// page's own words, Cancel offers the file dialog again; the answer is the
// save task's outcome, not merely that it ran.
TEST_F(ScanPageSaveTest, TheAnswerIsTheSaveTasksOutcome)
{
    struct Case {
        task_test::ScriptedTask::Ending ending;
        bool saved;
    };
    // One wizard: its destruction releases the drive array.
    CUndeleteWizard wizard;
    wizard.setCurrentDrive(1);
    for (const Case& c :
         {Case{task_test::ScriptedTask::Succeed, true}, Case{task_test::ScriptedTask::ReturnFalse, false},
          Case{task_test::ScriptedTask::FailThenTrue, false}}) {
        g_targets = {VirtualPath::make(mount + "/on-disk"), VirtualPath::make(mount + "/on-disk-again")};
        g_chooserCalls = 0;
        g_saveTasks.clear();
        g_saveEnding = c.ending;
        qm_testing::ModalBoxAnswerer answerer;
        const QString warning = QStringLiteral(
            "Writing the scan information to the disk being scanned may overwrite or damage lost files. Click Cancel "
            "to abort or Save at your own risk");
        answerer.expect(warning, QMessageBox::Cancel);
        answerer.expect(warning, QMessageBox::Save);
        EXPECT_EQ(wizard.scanPage()->_onSaveScanInformation(), c.saved) << c.ending;
        EXPECT_EQ(g_chooserCalls, 2);
        EXPECT_EQ(g_saveTasks, std::vector<QString>{mount + "/on-disk-again.scn"});
    }
    // The file dialog cancelled: no task, false.
    g_targets.clear();
    g_chooserCalls = 0;
    g_saveTasks.clear();
    EXPECT_FALSE(wizard.scanPage()->_onSaveScanInformation());
    EXPECT_TRUE(g_saveTasks.empty());
}

}  // namespace
