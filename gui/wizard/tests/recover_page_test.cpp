// The Recover Options page: the options record its boxes write, the real
// folders box shown only for a grouping view, the same-drive question for a
// target on the drive being recovered, and the forensic case dialog with the
// log opened before the recovery may start.
#include "gui/wizard/recover_page.h"

#include <gtest/gtest.h>

#include <memory>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "gui/app/param_store.h"
#include "gui/vfs/program_settings.h"
#include "gui/fsview/virtual_base_fs.h"
#include "gui/recovery/forensic_log_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/tasks/image_texts.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/main_actions.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/recovery/forensic_log.h"
#include "testsupport/scratch_dir.h"

namespace {

using recovery::CRecoverOptions;

constexpr int64_t MiB = 1 << 20;
constexpr int kEnableForensicMode = 182;

class RecoverPageTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        forensicLog().resetForTest();
        folder = QString::fromStdString(testsupport::MakeScratchFolder("recover-page"));
        ASSERT_FALSE(folder.isEmpty());
        ASSERT_TRUE(QDir().mkpath(folder + "/source/out"));
        ASSERT_TRUE(QDir().mkpath(folder + "/elsewhere"));
        // A disk whose partition is mounted on the scratch folder's
        // "source", and the volume of that mount.
        ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1024 * MiB}), 1);
        ASSERT_EQ(add({32, u"Partition", {1}, {0}, 1 * MiB, 100 * MiB}), 2);
        ASSERT_EQ(add({17, u"source", {}, {0}, -1, -1}), 3);
        putList(2, DI_EQUALS, {2, 3});
        setMounts({{folder + "/source", 3}});
        wizard = new CUndeleteWizard;
        page = wizard->recoverPage();
        wizard->show();
    }
    void TearDown() override
    {
        delete wizard;
        resetMainActionsForTest();
        forensicLog().resetForTest();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        // Safe for a folder that was never made (an empty path).
        testsupport::RemoveScratchTree(folder.toStdString());
        DriveArrayTest::TearDown();
    }

    // What Mark Files hands over: a view and the file system's drive.
    void markFilesDone(const file_system::ViewPtr& view)
    {
        CRecoverOptions& options = wizard->recoverOptions();
        options.view = view;
        options.driveObject = CDriveHandle(2);
        options.sourceDrive = 2;
        options.items = {file_system::CItemKey(file_system::kRootId, 1)};
        wizard->setFilesDrive(2);
    }
    // The four boxes ticked as given, the output folder named, then Recover
    // > pressed: whether the page lets the wizard on.
    bool recoverWith(bool all, bool streams, bool security, bool hidden)
    {
        page->allContentBox()->setChecked(all);
        page->streamsBox()->setChecked(streams);
        page->securityBox()->setChecked(security);
        page->hiddenBox()->setChecked(hidden);
        target(folder + "/elsewhere");
        return page->validatePage();
    }
    void target(const QString& path)
    {
        page->outputEditor()->lineEdit()->setText(path);
        page->outputEditor()->_onTextEdited(path);
    }

    QString folder;
    CUndeleteWizard* wizard = nullptr;
    CRecoverPage* page = nullptr;
};

TEST_F(RecoverPageTest, TheBoxesGiveTheRecordFields)
{
    struct Case {
        const char* what;
        bool grouping;  // an enumerated view: the real folders box is shown
        bool real, all, streams, security, hidden;
        uint32_t flags;
        uint32_t hiddenPolicy;
        bool restoreReal;
    };
    const Case cases[] = {
        {"all off", false, false, false, false, false, false, 0x1, 0, true},
        {"all off, grouping", true, false, false, false, false, false, 0x1, 0, false},
        {"streams", false, false, false, true, false, false, 0x11, 0, true},
        {"security", false, false, false, false, true, false, 0x21, 0, true},
        {"streams and security", false, false, false, true, true, false, 0x31, 0, true},
        {"hidden", false, false, false, false, false, true, 0x1, 2, true},
        {"all content", false, false, true, false, false, false, 0x1, 0, true},
        {"real folders, grouping", true, true, false, false, false, false, 0x1, 0, true},
        {"real folders checked but hidden", false, true, false, false, false, false, 0x1, 0, true},
        {"everything", true, true, true, true, true, true, 0x31, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const file_system::ViewPtr view = c.grouping ? file_system::makeFreshView(1, 8) : file_system::makeRealView(8);
        ASSERT_EQ(view->isEnumerated(), c.grouping);
        markFilesDone(view);
        // What the earlier pages set, and fields the page must overwrite.
        CRecoverOptions& options = wizard->recoverOptions();
        options.recoverFlags = 0x8 | 0x40 | 0x800;
        options.existsPolicy = CRecoverOptions::PolicyRename;
        options.brokenNamePolicy = CRecoverOptions::PolicySkip;
        options.hiddenPolicy = CRecoverOptions::PolicySkip;
        options.recoverMetafiles = true;
        options.restoreFolders = false;
        options.restoreFromRoot = false;
        options.replacementChar = u'_';
        options.recoverExtraFound = false;
        options.mode = 3;
        page->enterPage(false);
        EXPECT_EQ(!page->realFoldersBox()->isHidden(), c.grouping);
        page->realFoldersBox()->setChecked(c.real);
        ASSERT_TRUE(recoverWith(c.all, c.streams, c.security, c.hidden));
        EXPECT_EQ(options.recoverFlags, c.flags);
        EXPECT_EQ(options.hiddenPolicy, c.hiddenPolicy);
        EXPECT_EQ(options.ignoreFileMask, c.all);
        EXPECT_EQ(options.restoreRealFolders, c.restoreReal);
        EXPECT_EQ(options.existsPolicy, CRecoverOptions::PolicyAsk);
        EXPECT_EQ(options.brokenNamePolicy, CRecoverOptions::PolicyAsk);
        EXPECT_FALSE(options.recoverMetafiles);
        EXPECT_TRUE(options.restoreFolders);
        EXPECT_TRUE(options.restoreFromRoot);
        // Left as the earlier pages set them.
        EXPECT_EQ(options.replacementChar, u'_');
        EXPECT_FALSE(options.recoverExtraFound);
        EXPECT_EQ(options.mode, 3u);
        EXPECT_EQ(options.sourceDrive, 2);
        EXPECT_EQ(options.view, view);
        ASSERT_TRUE(options.providers && options.providers->current());
        EXPECT_EQ(options.providers, page->outputEditor()->providersList());
        EXPECT_EQ(QDir::cleanPath(page->outputEditor()->currentPath()->path()), folder + "/elsewhere");
        page->leavePage(false);
    }
}

// The boxes start from the program's recovery settings, Recover > writes
// them back, and the settings saved and read again after a restart give a
// new page the same boxes.
TEST_F(RecoverPageTest, TheChoicesHoldAfterARestart)
{
    struct Case {
        const char* what;
        bool all, streams, security, hidden;
    };
    const Case cases[] = {
        {"streams alone", false, true, false, false},
        {"all content, security and hidden", true, false, true, true},
        {"none", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        markFilesDone(file_system::makeRealView(8));
        page->enterPage(false);
        ASSERT_TRUE(recoverWith(c.all, c.streams, c.security, c.hidden));
        page->leavePage(false);
        ASSERT_TRUE(CParamStore::instance().save());
        // The restart: the settings back to their defaults, read from the
        // file, and a new page.
        CParamStore::instance().resetForTest();
        ASSERT_TRUE(CParamStore::instance().load());
        auto fresh = std::make_unique<CRecoverPage>(nullptr);
        EXPECT_EQ(fresh->allContentBox()->isChecked(), c.all);
        EXPECT_EQ(fresh->streamsBox()->isChecked(), c.streams);
        EXPECT_EQ(fresh->securityBox()->isChecked(), c.security);
        EXPECT_EQ(fresh->hiddenBox()->isChecked(), c.hidden);
    }
    // The settings file holds the defaults again for the tests after this.
    CParamStore::instance().resetForTest();
    EXPECT_TRUE(CParamStore::instance().save());
}

TEST_F(RecoverPageTest, TextsAndTheNextButton)
{
    markFilesDone(file_system::makeFreshView(1, 8));
    // Shown by the wizard as its current page, which enters it.
    wizard->setStartId(CUndeleteWizard::eRecoverPage);
    wizard->restart();
    ASSERT_EQ(wizard->currentPage(), page);
    EXPECT_TRUE(wizard->windowTitle().contains("Specify Recover Options"));
    EXPECT_TRUE(page->realFoldersBox()->isVisible());
    EXPECT_EQ(page->pageTitle(), "Specify Recover Options");
    EXPECT_EQ(page->nextId(), CUndeleteWizard::eRecoverProgressPage);
    EXPECT_TRUE(page->isComplete());
    EXPECT_EQ(page->buttonText(QWizard::NextButton), "Recover >");
    EXPECT_EQ(page->outputEditor()->caption(), "Output folder:");
    EXPECT_TRUE(page->outputEditor()->comment().startsWith("To prevent additional data loss"));
    EXPECT_GT(page->outputEditor()->lineEdit()->width(), 400) << "room for a path";
    EXPECT_EQ(page->badSectorsButton()->text(), "Bad Sectors Options...");
    wizard->resize(900, 650);
    qm_testing::grabWidget(wizard, QStringLiteral("CRecoverPage"));
    page->leavePage(true);
    EXPECT_EQ(page->buttonText(QWizard::NextButton), "Next >");
}

TEST_F(RecoverPageTest, BadSectorsOptionsOpensItsDialog)
{
    page->enterPage(false);
    bool shown = false;
    recovery_testing::whileModal(
        "CBadSectorsDlg",
        [&shown](QWidget* dialog) {
            shown = true;
            static_cast<QDialog*>(dialog)->reject();
        },
        [this] {
            page->badSectorsButton()->click();
            return true;
        });
    EXPECT_TRUE(shown);
}

TEST_F(RecoverPageTest, WithoutAViewOrFileSystemThePageStaysSilently)
{
    page->enterPage(false);
    target(folder + "/elsewhere");
    page->streamsBox()->setChecked(true);
    EXPECT_FALSE(page->validatePage()) << "no view";
    EXPECT_EQ(wizard->recoverOptions().recoverFlags, 0x11u) << "the record is written before the check";
    wizard->recoverOptions().view = file_system::makeRealView(8);
    EXPECT_FALSE(page->validatePage()) << "no file system";
    wizard->recoverOptions().driveObject = CDriveHandle(2);
    EXPECT_TRUE(page->validatePage());
}

TEST_F(RecoverPageTest, ATargetOnTheSourceDriveAsksFirst)
{
    markFilesDone(file_system::makeRealView(8));
    page->enterPage(false);
    target(folder + "/source/out");
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("Using the same drive as file destination is not recommended", QMessageBox::Cancel);
        EXPECT_FALSE(page->validatePage()) << "Cancel keeps the page";
    }
    wizard->recoverOptions().providers = ProvidersListPtr();
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("Using the same drive as file destination is not recommended", QMessageBox::Save);
        EXPECT_TRUE(page->validatePage()) << "Save goes on";
    }
    EXPECT_TRUE(wizard->recoverOptions().providers);
    target(folder + "/elsewhere");
    EXPECT_TRUE(page->validatePage()) << "another drive: no question";
}

TEST_F(RecoverPageTest, ForensicModeAsksForTheCaseAndOpensItsLogFirst)
{
    CParamStore::instance().setBool(kEnableForensicMode, true);
    markFilesDone(file_system::makeRealView(8));
    page->enterPage(false);
    target(folder + "/elsewhere");
    const auto accept = [](QWidget* dialog) { static_cast<QDialog*>(dialog)->accept(); };
    const auto reject = [](QWidget* dialog) { static_cast<QDialog*>(dialog)->reject(); };

    // Cancelled case dialog: the page stays, nothing is written.
    wizard->recoverOptions().recoverFlags = 0x800;
    EXPECT_FALSE(recovery_testing::whileModal("CForensicLogDialog", reject, [&] { return page->validatePage(); }));
    EXPECT_EQ(wizard->recoverOptions().recoverFlags, 0x800u);

    // A log that cannot be created: refused, with the path and the error.
    const ForensicCaseSettings theCase{"Theft", "C-17", "J. Doe"};
    forensicLog().applySettings(theCase, VirtualPath::make(QStringLiteral("/proc/quillmend-audit.log")));
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("The forensic log \"/proc/quillmend-audit.00001.log\" can not be opened for "
                                       "writing: %1")
                            .arg(image_texts::osErrorText(2)),
                        QMessageBox::Ok, true, QStringLiteral("CRecoverPage-forensic-refusal"));
        EXPECT_FALSE(recovery_testing::whileModal("CForensicLogDialog", accept, [&] { return page->validatePage(); }));
    }
    EXPECT_EQ(wizard->recoverOptions().recoverFlags, 0x800u) << "nothing written";
    EXPECT_FALSE(forensicLog().isActive());

    // A writable log: opened before the recovery, empty until its session.
    const QString log = folder + "/case/audit.log";
    ASSERT_TRUE(QDir().mkpath(folder + "/case"));
    forensicLog().applySettings(theCase, VirtualPath::make(log));
    EXPECT_TRUE(recovery_testing::whileModal("CForensicLogDialog", accept, [&] { return page->validatePage(); }));
    // The streams box starts from its setting, which is on at first.
    EXPECT_EQ(wizard->recoverOptions().recoverFlags, 0x11u);
    EXPECT_TRUE(forensicLog().isActive());
    EXPECT_EQ(forensicLog().openFilePath()->path(), folder + "/case/audit.00001.log");
    EXPECT_TRUE(QFile::exists(folder + "/case/audit.00001.log"));
}

}  // namespace
