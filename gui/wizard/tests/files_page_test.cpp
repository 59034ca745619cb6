// The Mark Files page over the found files of a real FAT32 image (mkfs.fat
// + mtools): the tab with its tool bar and hint line, Next offered by the
// first mark and withdrawn with the last, the counters shown again on every
// entry, the marks handed to the recovery options, kept across a return
// from Recover Options, and the options reset when the user goes back. The
// page is reached as the wizard reaches it after a fast search.
#include "gui/wizard/files_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QToolBar>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/app/param_store.h"
#include "gui/vfs/program_settings.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/filemanager/info_view_manager.h"
#include "gui/fsview/file_tree_model.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/image_files.h"
#include "gui/testing/grab.h"
#include "gui/app/ext_label.h"
#include "gui/widgets/file_manager_statistic.h"
#include "gui/widgets/main_actions.h"
#include "gui/widgets/main_window_status_bar.h"
#include "gui/wizard/action_page.h"
#include <QRadioButton>
#include "testsupport/scratch_dir.h"

namespace {

class FilesPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Once per process, whichever test starts the engine first.
        engine_disk::StartEngine();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        scratch = QString::fromStdString(testsupport::MakeScratchFolder("files-page"));
        ASSERT_FALSE(scratch.isEmpty());
        wizard = new CUndeleteWizard;
        page = wizard->filesPage();
        // Mark Files is reached by a fast search from Select Action.
        wizard->setStartId(CUndeleteWizard::eActionPage);
        wizard->resize(900, 650);
        wizard->show();
    }
    void TearDown() override
    {
        delete wizard;
        resetMainActionsForTest();
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        // Safe for a folder that was never made (an empty path).
        testsupport::RemoveScratchTree(scratch.toStdString());
    }
    // The image's volume as the files drive.
    bool openVolume()
    {
        if (scan_tests::RunTool("\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" '" + scratch.toStdString() +
                                "' fat32 >/dev/null && echo ok") != "ok\n")
            return false;
        return openImage(scratch + "/fat32.img");
    }
    bool openImage(const QString& image)
    {
        bool open = false;
        uint32_t status = 0;
        // The image's objects come after those of an image opened before.
        const uint32_t before = array->GetCount();
        if (openImageFileAsDrive(image, nullptr, QByteArray(), &open, &status, true) < 0) return false;
        for (uint32_t i = before; i < array->GetCount(); ++i) {
            if (driveHasFileEnumerator(CDriveHandle(int(i)))) {
                volume = int(i);
                wizard->setCurrentDrive(volume);
                return true;
            }
        }
        return false;
    }
    // Into Mark Files by a fast search, the enumeration to its end.
    void enterForward()
    {
        wizard->restart();
        ASSERT_EQ(wizard->currentPage(), wizard->actionPage());
        wizard->actionPage()->fastChoice()->click();
        wizard->next();
        ASSERT_EQ(wizard->currentPage(), page);
        wizard->waitForCurrentTask();
        QApplication::processEvents();
    }
    void checkRoot(bool on)
    {
        CFileTreeModel* tree = page->fileManagerTab()->treeModel();
        ASSERT_TRUE(tree->setData(tree->index(0, 0), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
        QApplication::processEvents();
    }
    QAbstractButton* next() const { return wizard->button(QWizard::NextButton); }

    if_ptr<IRDriveArray> array;
    QString scratch;
    int volume = -1;
    CUndeleteWizard* wizard = nullptr;
    CFilesPage* page = nullptr;
};

TEST_F(FilesPageTest, TheTabWithItsToolBarHintAndStatusBar)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "python3");
    ASSERT_TRUE(openVolume());
    enterForward();
    EXPECT_EQ(page->pageTitle(), "Mark Files For Recovery");
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eRecoverPage);
    EXPECT_TRUE(wizard->windowTitle().contains("Mark Files For Recovery"));
    QStringList items;
    for (QAction* action : page->toolBar()->actions())
        items << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(items.mid(0, 8), (QStringList{"&Reopen Drive Files", "|", "&Find/Mark...", "Find &Previous", "Find &Next",
                                            "File &Mask...", "|", "&Up"}));
    EXPECT_EQ(page->toolBar()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_FALSE(page->toolBar()->isMovable());
    EXPECT_FALSE(page->toolBar()->isFloatable());
    const QList<QLabel*> hints = page->hintLine()->labels();
    ASSERT_EQ(hints.size(), 2);
    EXPECT_TRUE(hints[0]->text().contains("Mark files/folders you want to recover and click Next."));
    EXPECT_TRUE(hints[1]->text().contains("You may also search for particular files and apply file masks."));
    EXPECT_TRUE(hints[0]->font().bold());
    EXPECT_TRUE(page->infoArea()->isHidden());
    EXPECT_EQ(page->statistic()->markedLabel()->minimumWidth(), 230);
    EXPECT_EQ(page->statistic()->totalLabel()->minimumWidth(), 230);
    EXPECT_FALSE(page->statusBar()->isSizeGripEnabled());
    EXPECT_EQ(page->fileManagerTab()->driveIndex(), volume);
    EXPECT_TRUE(page->statistic()->totalLabel()->text().startsWith("Total ")) << "the view's counters shown";
    EXPECT_GT(page->toolBar()->width(), page->hintLine()->x() + page->hintLine()->minimumWidth())
        << "the hint line leaves the tool bar its buttons";
    qm_testing::grabWidget(wizard, QStringLiteral("CFilesPage"));

    // A wider window gives the hint line more room, a narrower one less, so
    // that the tool bar keeps its buttons.
    const int at900 = page->hintLine()->minimumWidth();
    wizard->resize(1200, 650);
    QApplication::processEvents();
    const int at1200 = page->hintLine()->minimumWidth();
    EXPECT_GT(at1200, at900);
    wizard->resize(900, 650);
    QApplication::processEvents();
    EXPECT_LT(page->hintLine()->minimumWidth(), at1200);
    EXPECT_LE(page->hintLine()->x() + page->hintLine()->minimumWidth(), page->toolBar()->width());
}

// A FAT volume just made by mkfs.fat is recognised and lists nothing: the
// hint says so and points to the detailed scan; a volume with files has
// the marking hint again.
TEST_F(FilesPageTest, AVolumeThatListsNothingSaysSoAndPointsToTheDetailedScan)
{
    REQUIRE_TOOLS("mkfs.fat");
    const std::string empty = scratch.toStdString() + "/empty.img";
    ASSERT_EQ(scan_tests::RunTool("mkfs.fat --invariant -F 16 -s 1 -C '" + empty + "' 8192 >/dev/null && echo ok"),
              "ok\n");
    ASSERT_TRUE(openImage(QString::fromStdString(empty)));
    enterForward();
    QList<QLabel*> hints = page->hintLine()->labels();
    ASSERT_EQ(hints.size(), 2);
    EXPECT_TRUE(hints[0]->text().contains("Nothing could be read from this file system."))
        << hints[0]->text().toStdString();
    EXPECT_TRUE(hints[1]->text().contains(
        "A detailed scan may find its files: go Back and choose \"Detailed scan for lost files\"."))
        << hints[1]->text().toStdString();
    page->retranslate();
    EXPECT_TRUE(hints[0]->text().contains("Nothing could be read")) << "kept on a new language";
    qm_testing::grabWidget(wizard, QStringLiteral("CFilesPage-empty"));

    REQUIRE_TOOLS("mcopy", "mmd", "mdel", "python3");
    ASSERT_TRUE(openVolume());
    enterForward();
    hints = page->hintLine()->labels();
    ASSERT_EQ(hints.size(), 2);
    EXPECT_TRUE(hints[0]->text().contains("Mark files/folders you want to recover and click Next."));
}

TEST_F(FilesPageTest, MarksOfferNextAndGoToTheRecoveryOptions)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "python3");
    ASSERT_TRUE(openVolume());
    enterForward();
    EXPECT_FALSE(page->isComplete());
    EXPECT_FALSE(next()->isEnabled());
    EXPECT_FALSE(page->validatePage()) << "nothing marked";
    QSignalSpy complete(page, &QWizardPage::completeChanged);
    checkRoot(true);
    EXPECT_GE(complete.count(), 1);
    EXPECT_TRUE(page->isComplete());
    EXPECT_TRUE(next()->isEnabled()) << "the first mark";
    EXPECT_TRUE(page->statistic()->markedLabel()->text().startsWith("Marked ")) << "counters follow the marks";
    checkRoot(false);
    EXPECT_FALSE(next()->isEnabled()) << "the last unmark";
    checkRoot(true);

    // Next: the view, its root and the drive go to the options record.
    wizard->next();
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eRecoverPage);
    const recovery::CRecoverOptions& options = wizard->recoverOptions();
    EXPECT_EQ(options.view, page->fileManagerTab()->view());
    ASSERT_EQ(options.items.size(), 1);
    EXPECT_EQ(options.items[0].id, options.view->rootId());
    EXPECT_EQ(options.sourceDrive, volume);
    EXPECT_FALSE(options.driveObject.isNull());
    EXPECT_EQ(options.mode, 1u);

    // Back from Recover Options: the marks and the view stay, the counters
    // are shown again.
    const file_system::ViewPtr view = page->fileManagerTab()->view();
    page->statistic()->markedLabel()->setText("stale");
    wizard->back();
    ASSERT_EQ(wizard->currentPage(), page);
    EXPECT_EQ(page->fileManagerTab()->view(), view);
    EXPECT_TRUE(page->isComplete());
    EXPECT_TRUE(page->statistic()->markedLabel()->text().startsWith("Marked ")) << "re-emitted on entry";
    EXPECT_TRUE(wizard->recoverOptions().view) << "a forward leave keeps the record";

    // Back to Select Action: the record is reset.
    wizard->recoverOptions().recoverFlags = 0x31;
    wizard->back();
    EXPECT_FALSE(wizard->recoverOptions().view);
    EXPECT_TRUE(wizard->recoverOptions().items.isEmpty());
    EXPECT_EQ(wizard->recoverOptions().recoverFlags, 0x1u);
    // And forward again: the drive's files are read afresh, nothing marked.
    ASSERT_EQ(wizard->currentPage(), wizard->actionPage());
    wizard->next();
    wizard->waitForCurrentTask();
    QApplication::processEvents();
    EXPECT_NE(page->fileManagerTab()->view(), view);
    EXPECT_FALSE(page->isComplete());
}

}  // namespace
