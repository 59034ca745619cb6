// The whole road through the wizard's real windows, on the road disk of the
// fixture script (a FAT32 and an NTFS partition, the partition table
// zeroed): open the image on Select Disk through the program's file dialog,
// a detailed scan, the NTFS file system picked on Select Found Disk, the
// root checked on Mark Files, a fresh output folder, and the summary. Then
// the FAT file system with forensic mode on, whose deleted file comes back
// too and whose audit rows carry the MD5 of each file written; a fast
// search of the FAT partition of the same disk with its table intact; and
// the ".scn" the wizard saves at exit, which quillrecover loads. Each run's
// files equal what quillrecover recovers from the same image, by path below
// the file system's root and SHA-256; the image never changes.
//
// RoadWizard runs on the offscreen platform with the normal tests;
// RoadWizardXvfb runs the same road on a real X server and also takes whole
// screens (ImageMagick's import).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextEdit>
#include <QTimer>

#include <iostream>
#include <set>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/filetypes/filetypes_library.h"
#include "engine/images/images_library.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/info_id.h"
#include "engine/scan/scan_library.h"
#include "gui/app/param_store.h"
#include "gui/app/program_settings.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/recovery/forensic_log_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/tasks/drive_handle.h"
#include "gui/tasks/drive_list_manager.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/settings_file_name_edit.h"
#include "gui/wizard/action_page.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/files_page.h"
#include "gui/wizard/forensic_log.h"
#include "gui/wizard/recognized_page.h"
#include "gui/wizard/recover_page.h"
#include "gui/wizard/recover_progress_page.h"
#include "gui/wizard/scan_page.h"
#include "gui/wizard/tests/road_fixture.h"
#include "testsupport/scratch_dir.h"

namespace {

constexpr int kEnableForensicMode = 182;

class RoadWizard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The engine as quillmend starts it, with the scan handlers; the
        // array holds only the images the road opens.
        engine_disk::StartEngine();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        SetComputerObjectMaker(ComputerMakerKind::Local9x, nullptr);
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        forensicLog().resetForTest();
        CDriveTree::instance().resetForTest();
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        folder = QString::fromStdString(testsupport::MakeScratchFolder(xvfb() ? "road-xvfb" : "road"));
        ASSERT_FALSE(folder.isEmpty());
    }
    void TearDown() override
    {
        delete wizard;
        wizard = nullptr;
        resetMainActionsForTest();
        forensicLog().resetForTest();
        CDriveTree::instance().resetForTest();
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        testsupport::RemoveScratchTree(folder.toStdString());
    }
    virtual bool xvfb() const { return false; }

    // A screenshot of the window (900 x 650) and on a real X server of the
    // whole screen, named in the log.
    void shoot(const QString& shotName, QWidget* widget = nullptr)
    {
        QApplication::processEvents();
        const QString name = shotPrefix + shotName;
        const QString path = qm_testing::grabWidget(widget != nullptr ? widget : wizard, name);
        std::cout << "screenshot " << path.toStdString() << std::endl;
        if (xvfb()) {
            const QString screen = qm_testing::screenshotFolder() + "/screen-" + name + ".png";
            scan_tests::RunTool("import -window root " + road::quoted(screen) + " 2>/dev/null");
            std::cout << "screenshot " << screen.toStdString() << std::endl;
        }
    }
    void makeWizard()
    {
        wizard = new CUndeleteWizard;
        wizard->resize(900, 650);
        wizard->show();
        if (xvfb()) QApplication::setActiveWindow(wizard);
        QApplication::processEvents();
    }
    template <typename Page>
    Page* current()
    {
        return qobject_cast<Page*>(wizard->currentPage());
    }
    // Runs the wizard's events until the launcher is idle; the task's wait
    // dialog is let through, and grabbed once.
    void waitForTask()
    {
        qm_testing::ModalDialogPassage passage("CWaitDialog");
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!waitDialogShot && modal != nullptr && QString(modal->metaObject()->className()) == "CWaitDialog") {
                waitDialogShot = true;
                shoot("CWaitDialog", modal);
            }
        });
        poll.start(20);
        wizard->waitForCurrentTask();
        for (int i = 0; i < 20; ++i) QApplication::processEvents();
    }
    // Select Disk: "&Open Image..." through the file dialog, the image's
    // disk checked.
    void openImage(const QString& image)
    {
        ASSERT_NE(current<CDrivesPage>(), nullptr);
        const auto fill = [image](QWidget* shown) {
            auto* dialog = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(image);
            static_cast<QDialog*>(dialog)->accept();
        };
        recovery_testing::whileModal("QFileDialog", fill, [] {
            actOpenImage()->trigger();
            return true;
        });
        QApplication::processEvents();
        ASSERT_TRUE(wizard->button(QWizard::NextButton)->isEnabled()) << "the image's disk is checked";
    }
    // The found file system of that type among the rows of Select Found
    // Disk.
    int foundDrive(uint32_t fsLow, uint32_t fsHigh)
    {
        CRecognizedPage* page = current<CRecognizedPage>();
        if (page == nullptr) return -1;
        CDeviceTreeModel* model = page->treeModel();
        std::vector<QModelIndex> pending{QModelIndex()};
        while (!pending.empty()) {
            const QModelIndex parent = pending.back();
            pending.pop_back();
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                const int drive = model->driveIndexAt(index);
                const uint32_t type = drive >= 0 ? driveDword(CDriveHandle(drive), DI_FS_TYPE, 0) : 0;
                if (type >= fsLow && type <= fsHigh) return drive;
                pending.push_back(index);
            }
        }
        return -1;
    }
    void pickFound(int drive)
    {
        CRecognizedPage* page = current<CRecognizedPage>();
        ASSERT_NE(page, nullptr);
        page->treeView()->setCurrentIndex(page->treeModel()->indexFor(drive));
        ASSERT_TRUE(page->isComplete());
    }
    // Mark Files: the enumeration to its end, the root checked.
    void markRoot()
    {
        CFilesPage* page = current<CFilesPage>();
        ASSERT_NE(page, nullptr);
        waitForTask();
        ASSERT_FALSE(page->isComplete()) << "nothing marked yet";
        CFileTreeModel* tree = page->fileManagerTab()->treeModel();
        ASSERT_TRUE(tree->setData(tree->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        QApplication::processEvents();
        ASSERT_TRUE(page->isComplete());
        ASSERT_TRUE(wizard->button(QWizard::NextButton)->isEnabled());
    }
    // Recover Options with a fresh folder, then Recover >; in forensic mode
    // the case dialog is answered.
    void recoverInto(const QString& target, const QString& auditLog = QString())
    {
        CRecoverPage* page = current<CRecoverPage>();
        ASSERT_NE(page, nullptr);
        page->outputEditor()->lineEdit()->setText(target);
        page->outputEditor()->_onTextEdited(target);
        const auto fillCase = [this, auditLog](QWidget* dialog) {
            const QList<QLineEdit*> edits = dialog->findChildren<QLineEdit*>();
            ASSERT_GE(edits.size(), 4);
            edits[0]->setText("Road case");
            edits[1]->setText("R-51");
            edits[2]->setText("Test operator");
            auto* logEdit = static_cast<CForensicLogDialog*>(dialog)->logFileEdit();
            logEdit->lineEdit()->setText(auditLog);
            logEdit->_onTextEdited(auditLog);
            shoot("CForensicLogDialog", dialog);
            static_cast<QDialog*>(dialog)->accept();
        };
        qm_testing::ModalBoxAnswerer answerer;
        // A folder that is not there is made after asking.
        answerer.expect("folder doesn't exist. Would you like to create it?", QMessageBox::Yes);
        shoot("CRecoverPage");
        if (auditLog.isEmpty()) {
            wizard->next();
        } else {
            recovery_testing::whileModal("CForensicLogDialog", fillCase, [this] {
                wizard->next();
                return true;
            });
        }
        ASSERT_NE(current<CRecoverProgressPage>(), nullptr);
        waitForTask();
    }
    // The summary's count: both numbers are the files written.
    void expectSummary(size_t written)
    {
        CRecoverProgressPage* page = current<CRecoverProgressPage>();
        ASSERT_NE(page, nullptr);
        const QString first = QStringLiteral("%1 files of %1 files were recovered.").arg(written);
        EXPECT_EQ(page->summaryBox()->toPlainText(), first + "\nFailed 0 files.");
    }
    // The files written, by path below the file system's root folder.
    static road::HashedSet belowRoot(const QString& target)
    {
        road::HashedSet files;
        for (const auto& [path, sha] : road::hashedFilesUnder(target)) {
            // "Extra Found Files" is written beside the root folder.
            if (path.startsWith("Extra Found Files/")) {
                files[path] = sha;
                continue;
            }
            const qsizetype slash = path.indexOf('/');
            EXPECT_GT(slash, 0) << path.toStdString();
            files[path.mid(slash + 1)] = sha;
        }
        return files;
    }

    void road();
    void fastSearch();

    if_ptr<IRDriveArray> array;
    QString folder;
    CUndeleteWizard* wizard = nullptr;
    bool waitDialogShot = false;
    QString shotPrefix;
};

// The audit rows of files: file name (below the root) -> MD5.
std::map<QString, QString> auditRows(const QString& path)
{
    QFile file(path);
    std::map<QString, QString> rows;
    if (!file.open(QIODevice::ReadOnly)) return rows;
    bool inRows = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split("\r\n")) {
        if (line.startsWith("Source drive:Sector")) {
            inRows = true;
            continue;
        }
        if (!inRows) continue;
        if (line.isEmpty()) {
            inRows = false;
            continue;
        }
        const QStringList cells = line.split('\t');
        if (cells.size() != 4) continue;
        // Folders have rows too, without a digest.
        const QString md5 = cells[2].trimmed();
        if (md5.isEmpty()) continue;
        QString name = cells[3];
        name.replace('\\', '/');
        rows[name] = md5;
    }
    return rows;
}

QString md5sumOf(const QString& path)
{
    const std::string out = scan_tests::RunTool("md5sum " + road::quoted(path));
    return QString::fromStdString(out.substr(0, 32));
}

void RoadWizard::road()
{
    REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3", "sha256sum", "md5sum");
    if (xvfb()) REQUIRE_TOOLS("import");
    road::RoadDisk disk;
    ASSERT_TRUE(disk.make());
    const QByteArray imageSha = road::sha256Of(disk.image);
    const QByteArray intactSha = road::sha256Of(disk.intact);
    const road::ManifestFile* gone = nullptr;
    for (const road::ManifestFile& file : disk.files)
        if (file.deleted) gone = &file;
    ASSERT_NE(gone, nullptr);

    makeWizard();
    // Select Disk.
    openImage(disk.image);
    shoot("CDrivesPage");
    wizard->next();
    // Select Action: a detailed scan.
    auto* action = current<CActionPage>();
    ASSERT_NE(action, nullptr);
    action->detailedChoice()->click();
    shoot("CActionPage");
    wizard->next();
    // Detailed Scan, to its end.
    ASSERT_NE(current<CScanPage>(), nullptr);
    waitForTask();
    shoot("CScanPage");
    wizard->next();
    // Select Found Disk: both file systems.
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    const int ntfsDrive = foundDrive(0x10, 0x10);
    const int fatDrive = foundDrive(0x20, 0x23);
    ASSERT_GE(ntfsDrive, 0);
    ASSERT_GE(fatDrive, 0);
    pickFound(ntfsDrive);
    shoot("CRecognizedPage");
    wizard->next();

    // NTFS: everything, into a fresh folder.
    markRoot();
    shoot("CFilesPage");
    wizard->next();
    const QString ntfsOut = folder + "/out-ntfs";
    recoverInto(ntfsOut);
    const road::HashedSet ntfs = belowRoot(ntfsOut);
    expectSummary(ntfs.size());
    shoot("CRecoverProgressPage");
    // The driver's detailed scan, once for both file systems.
    const road::DriverSets driver = road::quillrecoverEachFs("--scan", disk.image, folder + "/driver");
    EXPECT_EQ(road::differencesBeyondDriverFinds(ntfs, driver.ntfs), "") << "the wizard (+) against quillrecover (-)";
    for (const auto& [path, sha] : disk.set("ntfs", false)) {
        const auto found = ntfs.find(path);
        EXPECT_TRUE(found != ntfs.end() && found->second == sha) << "manifest file " << path.toStdString();
    }

    // FAT with forensic mode: Finish to Mark Files, Back to Select Found
    // Disk, the FAT file system.
    CParamStore::instance().setBool(kEnableForensicMode, true);
    ASSERT_NE(current<CRecoverProgressPage>(), nullptr);
    ASSERT_FALSE(current<CRecoverProgressPage>()->validatePage());
    ASSERT_NE(current<CFilesPage>(), nullptr);
    wizard->back();
    ASSERT_NE(current<CRecognizedPage>(), nullptr);
    pickFound(fatDrive);
    wizard->next();
    markRoot();
    wizard->next();
    const QString fatOut = folder + "/out-fat";
    const QString audit = folder + "/audit/road.log";
    ASSERT_TRUE(QDir().mkpath(folder + "/audit"));
    recoverInto(fatOut, audit);
    const road::HashedSet fat = belowRoot(fatOut);
    expectSummary(fat.size());
    shoot("summary");
    EXPECT_EQ(road::differencesBeyondDriverFinds(fat, driver.fat), "") << "the wizard (+) against quillrecover (-)";
    for (const auto& [path, sha] : disk.set("fat", false)) {
        const auto found = fat.find(path);
        EXPECT_TRUE(found != fat.end() && found->second == sha) << "manifest file " << path.toStdString();
    }
    const QString deletedAs = road::findBySha(fat, gone->sha);
    EXPECT_TRUE(deletedAs.startsWith("Archive/")) << "the deleted file comes back: " << deletedAs.toStdString();
    // The audit rows: one per file written, with its md5sum.
    forensicLog().flush();
    const std::map<QString, QString> rows = auditRows(folder + "/audit/road.00001.log");
    EXPECT_EQ(rows.size(), fat.size());
    for (const auto& [path, sha] : fat) {
        const auto row = rows.find(path);
        ASSERT_TRUE(row != rows.end()) << "no audit row for " << path.toStdString();
        QString written;
        for (const auto& [full, bytes] : road::hashedFilesUnder(fatOut))
            if (full == path || full.section('/', 1) == path) written = fatOut + "/" + full;
        EXPECT_EQ(row->second.toStdString(), md5sumOf(written).toStdString()) << path.toStdString();
    }

    // Exit: the scan information is saved through the save dialog.
    CParamStore::instance().setBool(kEnableForensicMode, false);
    const QString scn = folder + "/road.scn";
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("Do you want to save the scan information", QMessageBox::Yes);
        const auto save = [scn](QWidget* shown) {
            auto* dialog = qobject_cast<QFileDialog*>(shown);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(scn);
            static_cast<QDialog*>(dialog)->accept();
        };
        recovery_testing::whileModal("QFileDialog", save, [this] { return wizard->close(); });
    }
    ASSERT_TRUE(QFile::exists(scn));
    const road::DriverSets loaded =
        road::quillrecoverEachFs("--load-scn " + road::quoted(scn), disk.image, folder + "/driver-scn");
    EXPECT_EQ(road::differencesBeyondDriverFinds(ntfs, loaded.ntfs), "") << "the saved scan recovers the same NTFS set";
    EXPECT_EQ(road::differencesBeyondDriverFinds(fat, loaded.fat), "") << "and the same FAT set";

    EXPECT_EQ(road::sha256Of(disk.image), imageSha) << "the source is never written";
    EXPECT_EQ(road::sha256Of(disk.intact), intactSha);
}

// A fast search of the FAT partition on the disk whose table is intact.
void RoadWizard::fastSearch()
{
    REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3", "sha256sum");
    road::RoadDisk disk;
    ASSERT_TRUE(disk.make());
    const QByteArray intactSha = road::sha256Of(disk.intact);
    shotPrefix = "fast-search-";
    makeWizard();
    openImage(disk.intact);
    auto* drives = current<CDrivesPage>();
    ASSERT_NE(drives, nullptr);
    int partition = -1;
    for (uint32_t i = 0; i < array->GetCount() && partition < 0; ++i) {
        const uint32_t type = driveDword(CDriveHandle(int(i)), DI_FS_TYPE, 0);
        if (type >= 0x20 && type <= 0x23 && drives->treeModel()->indexFor(int(i)).isValid()) partition = int(i);
    }
    ASSERT_GE(partition, 0) << "the FAT partition is listed";
    drives->treeView()->setCurrentIndex(drives->treeModel()->indexFor(partition));
    ASSERT_TRUE(drives->isComplete());
    wizard->next();
    auto* action = current<CActionPage>();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->fastChoice()->isEnabled());
    action->fastChoice()->click();
    wizard->next();
    markRoot();
    wizard->next();
    const QString out = folder + "/out-fast";
    recoverInto(out);
    const road::HashedSet fast = belowRoot(out);
    expectSummary(fast.size());
    const road::HashedSet driver = road::quillrecover("--fs fat", disk.intact, folder + "/driver-fast");
    EXPECT_EQ(road::differencesBeyondDriverFinds(fast, driver), "") << "the wizard (+) against quillrecover (-)";
    for (const auto& [path, sha] : disk.set("fat", false)) {
        const auto found = fast.find(path);
        EXPECT_TRUE(found != fast.end() && found->second == sha) << "manifest file " << path.toStdString();
    }
    EXPECT_EQ(road::sha256Of(disk.intact), intactSha);
}

TEST_F(RoadWizard, FromADiskImageToRecoveredFiles) { road(); }
TEST_F(RoadWizard, FastSearchOfTheIntactDisk) { fastSearch(); }

class RoadWizardXvfb : public RoadWizard {
protected:
    bool xvfb() const override { return true; }
};

TEST_F(RoadWizardXvfb, FromADiskImageToRecoveredFiles)
{
    QM_REQUIRE_X_SERVER();
    road();
}

TEST_F(RoadWizardXvfb, FastSearchOfTheIntactDisk)
{
    QM_REQUIRE_X_SERVER();
    fastSearch();
}

}  // namespace
