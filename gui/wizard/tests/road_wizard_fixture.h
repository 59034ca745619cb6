// The fixture of the tests that walk the wizard's real windows as a user
// does: the engine as quillmend starts it with an array that holds only the
// images a test opens, the wizard at 900 x 650, and the steps of its pages
// (open an image through the file dialog, pick a found file system, mark
// the root, recover into a folder) with screenshots of what they show.
#pragma once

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
#include <vector>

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
#include "gui/vfs/program_settings.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/device_tree_view.h"
#include "gui/filetree/drive_tree.h"
#include "gui/filetree/tests/found_drives.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/recovery/forensic_log_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"
#include "gui/widgets/main_actions.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/wizard/action_page.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/files_page.h"
#include "gui/recovery/forensic_log.h"
#include "gui/wizard/recognized_page.h"
#include "gui/wizard/recover_page.h"
#include "gui/wizard/recover_progress_page.h"
#include "gui/wizard/scan_page.h"
#include "gui/wizard/tests/road_fixture.h"
#include "testsupport/scratch_dir.h"

namespace road {

constexpr int kEnableForensicMode = 182;

class WizardRoad : public ::testing::Test {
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
    // The found file systems of that type range among the rows of Select
    // Found Disk, in the order of a walk from the first row.
    std::vector<int> foundDrives(uint32_t fsLow, uint32_t fsHigh)
    {
        CRecognizedPage* page = current<CRecognizedPage>();
        if (page == nullptr) return {};
        return filetree_test::FoundDrives(*page->treeModel(), fsLow, fsHigh);
    }
    // The first found file system of that type range (-1 for none).
    int foundDrive(uint32_t fsLow, uint32_t fsHigh)
    {
        const std::vector<int> found = foundDrives(fsLow, fsHigh);
        return found.empty() ? -1 : found.front();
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

    if_ptr<IRDriveArray> array;
    QString folder;
    CUndeleteWizard* wizard = nullptr;
    bool waitDialogShot = false;
    QString shotPrefix;
};

}  // namespace road
