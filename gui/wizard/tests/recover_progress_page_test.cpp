// The Recovery Status page: the progress-message table, the summary's texts
// and colours, and real recoveries of a FAT32 image (mkfs.fat + mtools),
// reached through a fast search and Mark Files and started by entering the
// page: the summary counts the files written,
// Finish leads back to Mark Files, and Stop cancels a running recovery
// without the generic question of drive tasks (the recovery asks its own).
#include "gui/wizard/recover_progress_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextEdit>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/app/param_store.h"
#include "gui/vfs/program_settings.h"
#include "gui/recovery/recover_ui_manager.h"
#include "gui/recovery/tests/recoverer_fixture.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/app/ext_label.h"
#include "gui/widgets/main_actions.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/wizard/action_page.h"
#include "gui/wizard/files_page.h"
#include "gui/wizard/recover_page.h"
#include "gui/filemanager/file_manager_tab.h"
#include "gui/fsview/file_tree_model.h"
#include <QRadioButton>
#include "testsupport/scratch_dir.h"

namespace {

using recovery::CRecoverOptions;

void message(CRecoverProgressPage* page, const QString& text)
{
    QMetaObject::invokeMethod(page, "_onTaskProgressMessage", Qt::DirectConnection, Q_ARG(QString, text));
}

class RecoverProgressPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
        wizard = new CUndeleteWizard;
        recoverPage = wizard->recoverPage();
        page = wizard->recoverProgressPage();
        // The recovery is reached by a fast search from Select Action.
        wizard->setStartId(CUndeleteWizard::eActionPage);
        wizard->resize(900, 650);
        wizard->show();
    }
    void TearDown() override
    {
        CRecoverProgressPage::setPromptManagerMaker(nullptr);
        delete wizard;
        resetMainActionsForTest();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
    }
    CUndeleteWizard* wizard = nullptr;
    CRecoverPage* recoverPage = nullptr;
    CRecoverProgressPage* page = nullptr;
};

TEST_F(RecoverProgressPageTest, ProgressMessagesSetTheFileAndTheCount)
{
    page->currentFileLabel()->setFixedWidth(600);
    struct Case {
        const char* message;
        const char* label;  // "" leaves the previous
        const char* bar;
    };
    const Case cases[] = {
        {"[12/345] name", "Recovering: name", "Recovered 12 files of 345 files"},
        {"Recovering report.doc...", "Recovering: name", "Recovered 12 files of 345 files"},
        {"] at the start", "Recovering: name", "Recovered 12 files of 345 files"},
        {"[1/2]no blank", "Recovering: name", "Recovered 12 files of 345 files"},
        {"[3/4] Docs/a] b.txt", "Recovering: Docs/a] b.txt", "Recovered 3 files of 4 files"},
        {"[7/7] ", "Recovering: ", "Recovered 7 files of 7 files"},
        {"x] y", "Recovering: y", "Recovered  files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        message(page, QString::fromUtf8(c.message));
        EXPECT_EQ(page->currentFileLabel()->text(), QString::fromUtf8(c.label));
        EXPECT_EQ(page->overallProgressBar()->textLabel()->text(), QString::fromUtf8(c.bar));
    }
    // A name wider than the label: cut in the middle.
    const QString longName = QStringLiteral("Folder/") + QString(300, QLatin1Char('n')) + QStringLiteral("/end.txt");
    message(page, QStringLiteral("[1/1] ") + longName);
    const QString shown = page->currentFileLabel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Recovering: Folder/")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("/end.txt")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(page->currentFileLabel()->fontMetrics().horizontalAdvance(shown), 600);
}

// The colour of the text of each line of the summary box.
std::vector<QColor> lineColours(QTextEdit* box)
{
    std::vector<QColor> colours;
    for (QTextBlock block = box->document()->begin(); block.isValid(); block = block.next()) {
        for (const QString& line : block.text().split(QChar::LineSeparator)) {
            const int at = block.text().indexOf(line);
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + at + 1);
            colours.push_back(cursor.charFormat().foreground().color());
        }
    }
    return colours;
}

TEST(RecoverProgressSummary, TextsAndColours)
{
    struct Case {
        int64_t total, processed, failed, skipped;
        const char* text;
    };
    const Case cases[] = {
        {5, 5, 0, 0, "<B><FONT COLOR=\"#008000\">5 files of 5 files were recovered.</FONT><BR>Failed 0 files.</B>"},
        {3, 3, 3, 0, "<B>0 files of 3 files were recovered.<BR><FONT COLOR=\"#FF0000\">Failed 3 files.</FONT></B>"},
        {4, 3, 1, 0,
         "<B><FONT COLOR=\"#008000\">2 files of 4 files were recovered.</FONT><BR>"
         "<FONT COLOR=\"#FF0000\">Failed 1 files.</FONT></B>"},
        {0, 0, 0, 0,
         "<B>0 files of 0 files were recovered.<BR>Failed 0 files.<BR>No file is marked. Files are unmarked once "
         "they are recovered; mark the files to recover them again.</B>"},
        {2, 1, 2, 0, "<B>0 files of 2 files were recovered.<BR><FONT COLOR=\"#FF0000\">Failed 2 files.</FONT></B>"},
        // Skips are neither recovered nor failed, and said in no colour.
        {8, 8, 0, 8, "<B>0 files of 8 files were recovered.<BR>Failed 0 files.<BR>Skipped 8 files.</B>"},
        {5, 5, 1, 2,
         "<B><FONT COLOR=\"#008000\">2 files of 5 files were recovered.</FONT><BR>"
         "<FONT COLOR=\"#FF0000\">Failed 1 files.</FONT><BR>Skipped 2 files.</B>"},
    };
    QTextEdit box;
    const QColor plain = box.palette().color(QPalette::Text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString html = CRecoverProgressPage::summaryText(c.total, c.processed, c.failed, c.skipped);
        EXPECT_EQ(html, QString::fromUtf8(c.text));
        box.setHtml(html);
        const std::vector<QColor> colours = lineColours(&box);
        ASSERT_GE(colours.size(), 2u);
        for (size_t line = 2; line < colours.size(); ++line) {
            EXPECT_NE(colours[line], QColor("#FF0000"));
            EXPECT_NE(colours[line], QColor("#008000"));
        }
        const int64_t recovered = std::max<int64_t>(0, c.processed - c.failed - c.skipped);
        EXPECT_EQ(colours[0] == QColor("#008000"), recovered > 0);
        EXPECT_EQ(colours[1] == QColor("#FF0000"), c.failed > 0);
        if (c.failed == 0) {
            EXPECT_NE(colours[1], QColor("#FF0000"));
        }
        (void)plain;
    }
}

TEST_F(RecoverProgressPageTest, PageBasics)
{
    EXPECT_EQ(page->pageTitle(), "Recovery Status");
    EXPECT_EQ(page->nextId(), -1);
    EXPECT_TRUE(page->isComplete());
    EXPECT_TRUE(page->summaryPanel()->isHidden());
    EXPECT_FALSE(page->progressPanel()->isHidden());
    EXPECT_EQ(page->summaryPanel()->height(), page->progressPanel()->minimumSizeHint().height());
    EXPECT_EQ(page->summaryBox()->frameStyle(), QFrame::Box | QFrame::Plain);
    EXPECT_TRUE(page->summaryBox()->isReadOnly());
    EXPECT_EQ(page->summaryBox()->palette().brush(QPalette::Active, QPalette::WindowText),
              QApplication::palette().brush(QPalette::Inactive, QPalette::Highlight));
}

// Real recoveries through the three pages.
class RecoverProgressRunTest : public RecoverProgressPageTest {
protected:
    void SetUp() override
    {
        // Once per process, whichever test starts the engine first.
        engine_disk::StartEngine();
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        scratch = QString::fromStdString(testsupport::MakeScratchFolder("recover-progress"));
        ASSERT_FALSE(scratch.isEmpty());
        RecoverProgressPageTest::SetUp();
    }
    void TearDown() override
    {
        RecoverProgressPageTest::TearDown();
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
        // Safe for a folder that was never made (an empty path).
        testsupport::RemoveScratchTree(scratch.toStdString());
    }
    // The image's volume as the drive of Select Disk.
    bool openVolume()
    {
        if (scan_tests::RunTool("\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" '" + scratch.toStdString() +
                                "' fat32 >/dev/null && echo ok") != "ok\n")
            return false;
        bool open = false;
        uint32_t status = 0;
        if (openImageFileAsDrive(scratch + "/fat32.img", nullptr, QByteArray(), &open, &status, true) < 0) return false;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if (driveHasFileEnumerator(CDriveHandle(int(i)))) {
                wizard->setCurrentDrive(int(i));
                return true;
            }
        }
        return false;
    }
    // From Select Action by a fast search, or from Mark Files: everything
    // marked, the output folder, Recover >.
    void startRecovery(const QString& target)
    {
        if (wizard->currentPage() == wizard->actionPage()) {
            wizard->actionPage()->fastChoice()->click();
            wizard->next();
            wizard->waitForCurrentTask();
            QApplication::processEvents();
        }
        ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eFilesPage);
        CFileTreeModel* tree = wizard->filesPage()->fileManagerTab()->treeModel();
        ASSERT_TRUE(tree->setData(tree->index(0, 0), Qt::Checked, Qt::CheckStateRole));
        wizard->next();
        ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eRecoverPage);
        recoverPage->outputEditor()->lineEdit()->setText(target);
        recoverPage->outputEditor()->_onTextEdited(target);
        wizard->next();
        ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eRecoverProgressPage);
    }
    if_ptr<IRDriveArray> array;
    QString scratch;
};

TEST_F(RecoverProgressRunTest, TheSummaryCountsTheFilesWrittenAndFinishLeadsBack)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "python3");
    ASSERT_TRUE(openVolume());
    wizard->restart();
    const QString target = scratch + "/out";
    ASSERT_TRUE(QDir().mkpath(target));
    startRecovery(target);
    ASSERT_NE(page->task(), nullptr);
    EXPECT_NE(qobject_cast<recovery::CRecoverUIManager*>(page->promptManager()), nullptr)
        << "the task's questions go to the prompt manager";
    wizard->waitForCurrentTask();

    const size_t written = recoverer_test::filesUnder(target).size();
    ASSERT_GT(written, 5u);
    const QString line = QStringLiteral("%1 files of %1 files were recovered.").arg(written);
    EXPECT_EQ(page->summaryBox()->toPlainText(), line + "\nFailed 0 files.");
    EXPECT_FALSE(page->summaryPanel()->isHidden());
    EXPECT_TRUE(page->progressPanel()->isHidden());
    EXPECT_EQ(page->buttonText(QWizard::FinishButton), "&Finish");
    qm_testing::grabWidget(wizard, QStringLiteral("CRecoverProgressPage"));

    // Finish: back to Mark Files, the options kept.
    EXPECT_FALSE(page->validatePage());
    EXPECT_EQ(wizard->currentId(), CUndeleteWizard::eFilesPage);
    EXPECT_EQ(page->task(), nullptr) << "leaving drops the task";
    EXPECT_TRUE(wizard->recoverOptions().view);
}

TEST_F(RecoverProgressRunTest, StopCancelsWithoutTheGenericQuestion)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "python3");
    ASSERT_TRUE(openVolume());
    wizard->restart();
    const QString target = scratch + "/out";
    ASSERT_TRUE(QDir().mkpath(target));
    startRecovery(target);
    wizard->waitForCurrentTask();
    const size_t first = recoverer_test::filesUnder(target).size();
    ASSERT_FALSE(page->validatePage());
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eFilesPage);

    // Marked again (a recovery unmarks what it wrote) and again into the
    // same folder: the first existing file asks; Stop is pressed while the
    // question is open, then the question answered.
    static CRecoverProgressPage* s_page = nullptr;
    static int s_asked = 0;
    static int s_abortAsked = 0;
    static QString s_finishWhileAsked;
    s_page = page;
    s_asked = 0;
    s_abortAsked = 0;
    CRecoverProgressPage::setPromptManagerMaker([](recovery::CFileRecoverer* task, QWidget*) -> QObject* {
        auto* manager = new QObject;
        connectBlocking(task, &recovery::CFileRecoverer::fileAlreadyExists, manager,
                        [](recovery::IRecovererCallback* callback) {
                            ++s_asked;
                            s_finishWhileAsked = s_page->buttonText(QWizard::FinishButton);
                            EXPECT_FALSE(s_page->validatePage()) << "Stop keeps the page";
                            callback->setExistsAnswer(recovery::AnswerSkip);
                        });
        // The recovery's own question after Stop, answered "abort".
        connectBlocking(task, &recovery::CFileRecoverer::userAbort, manager,
                        [](recovery::IRecovererCallback* callback) {
                            ++s_abortAsked;
                            callback->setNotifyAnswer(recovery::AnswerAbort);
                        });
        return manager;
    });
    startRecovery(target);
    ASSERT_NE(page->promptManager(), nullptr);
    wizard->waitForCurrentTask();
    EXPECT_EQ(s_asked, 1) << "cancelled at the first question";
    EXPECT_EQ(s_abortAsked, 1) << "the recovery's own question, no box of the launcher";
    EXPECT_EQ(s_finishWhileAsked, "&Stop");
    EXPECT_TRUE(page->task()->isCanceled());
    EXPECT_EQ(page->buttonText(QWizard::FinishButton), "&Finish");
    EXPECT_FALSE(page->summaryPanel()->isHidden());
    EXPECT_TRUE(page->summaryBox()->toPlainText().contains(QStringLiteral("files were recovered.")));
    EXPECT_EQ(recoverer_test::filesUnder(target).size(), first) << "nothing more written";
}

// A second recovery into a new folder shows only itself: the file and the
// counts the last run left on the page are gone as the run starts, and once
// the run reports, the page names its file and its own total. One file of
// the run is in the new folder already, so the run asks about it: the page
// is looked at (and grabbed) while the question is open.
TEST_F(RecoverProgressRunTest, ASecondRecoveryShowsOnlyItself)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "python3");
    ASSERT_TRUE(openVolume());
    wizard->restart();
    const QString first = scratch + "/r1";
    ASSERT_TRUE(QDir().mkpath(first));
    startRecovery(first);
    wizard->waitForCurrentTask();
    QApplication::processEvents();
    const std::map<QString, QByteArray> firstFiles = recoverer_test::filesUnder(first);
    ASSERT_GT(firstFiles.size(), 5u);
    // What a longer first run leaves on the page: its last file and count.
    message(page, QStringLiteral("[0/54] ") + first + QStringLiteral("/Root/Docs/notes.txt"));
    ASSERT_FALSE(page->validatePage());
    ASSERT_EQ(wizard->currentId(), CUndeleteWizard::eFilesPage);

    const QString second = scratch + "/r2";
    const QString held = firstFiles.begin()->first;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(second + "/" + held).path()));
    ASSERT_TRUE(QFile::copy(first + "/" + held, second + "/" + held));
    static CRecoverProgressPage* s_page = nullptr;
    static QString s_label, s_bar;
    static int s_asked = 0;
    s_page = page;
    s_asked = 0;
    CRecoverProgressPage::setPromptManagerMaker([](recovery::CFileRecoverer* task, QWidget*) -> QObject* {
        auto* manager = new QObject;
        connectBlocking(task, &recovery::CFileRecoverer::fileAlreadyExists, manager,
                        [task](recovery::IRecovererCallback* callback) {
                            ++s_asked;
                            // The poll of the running task, as its timer makes it.
                            task->updateProgress();
                            QApplication::processEvents();
                            s_label = s_page->currentFileLabel()->text();
                            s_bar = s_page->overallProgressBar()->textLabel()->text();
                            qm_testing::grabWidget(s_page->window(), QStringLiteral("CRecoverProgressPage-second-run"));
                            callback->setExistsAnswer(recovery::AnswerSkip);
                        });
        return manager;
    });
    startRecovery(second);
    // Started, before any report of the run.
    EXPECT_EQ(page->currentFileLabel()->text(), QString());
    EXPECT_EQ(page->overallProgressBar()->textLabel()->text(), QString());
    wizard->waitForCurrentTask();
    QApplication::processEvents();
    const int64_t total = page->task()->statistics().totalFiles.load();
    EXPECT_EQ(total, int64_t(firstFiles.size()));
    ASSERT_EQ(s_asked, 1);
    EXPECT_TRUE(s_label.startsWith(QStringLiteral("Recovering: "))) << s_label.toStdString();
    EXPECT_FALSE(s_label.contains(first + "/")) << s_label.toStdString();
    EXPECT_TRUE(s_bar.endsWith(QStringLiteral(" files of %1 files").arg(total))) << s_bar.toStdString();
    // The file the user skipped is said as skipped, not as failed.
    EXPECT_EQ(page->summaryBox()->toPlainText(),
              QStringLiteral("%1 files of %2 files were recovered.\nFailed 0 files.\nSkipped 1 files.")
                  .arg(total - 1)
                  .arg(total));
    qm_testing::grabWidget(page->window(), QStringLiteral("CRecoverProgressPage-skipped"));
}

}  // namespace
