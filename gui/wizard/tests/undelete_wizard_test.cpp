// The recovery wizard, offscreen, over fake drives of a real engine drive
// array; later pages stand in as small test pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPushButton>
#include <QResource>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <vector>

#include "engine/objects/engine_config.h"
#include "gui/app/language_manager.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/shell_folders.h"
#include "gui/filetree/device_tree_model.h"
#include "gui/filetree/drive_tree.h"
#include "gui/hexview/hex_view.h"
#include "gui/hexview/hex_view_registrar.h"
#include "gui/hexview/tests/hex_view_fixture.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/wizard/tests/local_computer_fixture.h"
#include "gui/tasks/tests/running_tasks.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"
#include "gui/widgets/main_actions.h"
#include "gui/wizard/about_dialog.h"
#include "gui/wizard/drives_page.h"
#include "gui/wizard/undelete_wizard.h"

namespace {

// A namespace-scope initializer, so it runs before any test body or fixture here. The comma
// expression makes the call for its effect and yields true just to have a value to store.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

// The first factor is 64 bits wide, so sizes that are multiples of this stay 64-bit.
constexpr qint64 GiB = 1024LL * 1024 * 1024;

// A later page: its title, its successor, and a record of the calls.
class TestPage : public CUndeleteWizardPage {
public:
    // The successor is an id, not a step number. With -1 the page has no successor and becomes the
    // last one.
    TestPage(QWidget* parent, QString title, int next)
        : CUndeleteWizardPage(parent), m_title(std::move(title)), m_next(next)
    {
    }
    QString pageTitle() const override { return m_title; }
    void leavePage(bool backward) override
    {
        calls.push_back(QStringLiteral("leave ") + (backward ? "back" : "forward"));
    }
    void enterPage(bool backward) override
    {
        calls.push_back(QStringLiteral("enter ") + (backward ? "back" : "forward"));
        // A page reports its own title to the wizard on entry, and the wizard puts the step number
        // in front. That is why this happens on each entry, forward or back.
        undeleteWizard()->setStepTitle(pageTitle());
        CUndeleteWizardPage::enterPage(backward);
    }
    int nextId() const override { return m_next; }
    std::vector<QString> calls;

private:
    QString m_title;
    int m_next;
};

// Puts the test page in place of the wizard's own page of that id.
void putPage(CUndeleteWizard& wizard, int id, CUndeleteWizardPage* page)
{
    // QWizard refuses a page for an id already in use, so the old page has to be removed first.
    // Removal does not delete it.
    wizard.removePage(id);
    wizard.setPage(id, page);
}

// What the close guard's file chooser and task maker saw.
struct SaveRecord {
    std::vector<VirtualPathPtr> answers;  // handed out in order; null: cancelled
    int chooserCalls = 0;
    std::vector<std::pair<int, QString>> tasks;
    // Applies to each task made until the record is reset, so one value decides how all saves of a
    // close end.
    task_test::ScriptedTask::Ending ending = task_test::ScriptedTask::Succeed;
};
// The chooser and the task maker are installed as plain functions, so what they see and return has
// to live in a global. SetUp clears it before each test.
SaveRecord g_save;

VirtualPathPtr fakeChooser(QWidget*, const VirtualPathPtr&)
{
    // The counter also rises when the answers have run out, and such a call returns null, which
    // means cancelled. With one prepared answer, the second call is therefore a cancel.
    const size_t at = size_t(g_save.chooserCalls++);
    return at < g_save.answers.size() ? g_save.answers[at] : VirtualPathPtr();
}

DriveTaskPtr fakeSaveTask(int drive, const VirtualPathPtr& target, QWidget*)
{
    // The request is recorded when the task is made, whatever its ending, so a failing save shows
    // up in the list too.
    g_save.tasks.emplace_back(drive, virtualPathString(target));
    return adoptSmart<CDriveTask>(new task_test::ScriptedTask(g_save.ending, QStringLiteral("Save scan information")));
}

// Builds a path in the test's temporary folder and creates nothing. A test that needs the folder
// to exist has to make it.
QString scratch(const QString& name) { return QDir(QString::fromLocal8Bit(qgetenv("TEST_TMPDIR"))).filePath(name); }

class UndeleteWizardTest : public wizard_test::LocalComputerTest {
protected:
    void SetUp() override
    {
        // A fatal failure inside the base setup only leaves that function. The macro makes this
        // one return as well, so no drives are added to a half-built fixture.
        ASSERT_NO_FATAL_FAILURE(LocalComputerTest::SetUp());
        // The tests address drives by the numbers checked here, 1 to 4, so the order of these
        // calls must stay.
        ASSERT_EQ(add({16, u"First disk", {}, {0}, -1, 1 * GiB}), 1);
        ASSERT_EQ(add({16, u"Second disk", {}, {0}, -1, 1 * GiB}), 2);
        // The partition is a child of drive 1, starts at 1 MiB and is 512 MiB long, so it fits in
        // its 1 GiB disk.
        ASSERT_EQ(add({32, u"Partition", {1}, {0}, 1 << 20, 512 << 20}), 3);
        ASSERT_EQ(add({17, u"Volume", {}, {0}, -1, 512 << 20}), 4);
        // The partition and the volume are declared equal to each other, each list beginning with
        // the drive itself. This links volume 4 to partition 3, and through its parent to disk 1,
        // which the test with the mounted folder depends on.
        putList(3, DI_EQUALS, {3, 4});
        putList(4, DI_EQUALS, {4, 3});
        // The list manager has to be rebuilt after the drives and their relations are in place, or
        // the wizard would not see them.
        CDriveListManager::instance().rebuild(true);
        g_save = SaveRecord();
        CUndeleteWizard::setScanInfoChooser(&fakeChooser);
        CUndeleteWizard::setSaveScanTaskMaker(&fakeSaveTask);
    }
    void TearDown() override
    {
        // These hooks are static and outlive the test, so they are taken out before the next one
        // builds a wizard.
        CUndeleteWizard::setScanInfoChooser(nullptr);
        CUndeleteWizard::setSaveScanTaskMaker(nullptr);
        CDriveTree::instance().resetForTest();
        resetMainActionsForTest();
        DriveArrayTest::TearDown();
    }
    void markUnsaved(int drive) { putDword(drive, MakeInfoId("CUST", 0x02), 1); }
    static void settle()
    {
        // Handling one event may post another, for example a layout change after a state change,
        // so several rounds are run instead of one.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

TEST_F(UndeleteWizardTest, StepTitlesCountVisitedPagesAndPagesAreToldTheDirection)
{
    CUndeleteWizard wizard;
    // The path goes through page ids 0, 1 and 4, while the titles must say steps 1, 2 and 3. The
    // number therefore comes from the pages visited and not from the id.
    auto* action = new TestPage(&wizard, QStringLiteral("Select Action"), 4);
    auto* files = new TestPage(&wizard, QStringLiteral("Mark Files For Recovery"), -1);
    putPage(wizard, 1, action);
    putPage(wizard, 4, files);
    EXPECT_EQ(wizard.minimumSize(), QSize(900, 650));
    // The hint is smaller than the minimum size above it, so the minimum decides how small the
    // window can be.
    EXPECT_EQ(wizard.sizeHint(), QSize(700, 550));
    EXPECT_EQ(wizard.buttonText(QWizard::CancelButton), QStringLiteral("Exit"));
    EXPECT_EQ(wizard.buttonText(QWizard::CustomButton1), QStringLiteral("About"));
    EXPECT_EQ(actScan()->text(), QStringLiteral("Restart Detailed Scan"));
    EXPECT_EQ(CParamStore::instance().getString(153), QStringLiteral("1"));
    wizard.show();
    settle();
    const QString suffix = QStringLiteral("    -    ") + productNameWithVersion(2, true);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Step 1. Select Disk") + suffix);
    EXPECT_FALSE(wizard.button(QWizard::NextButton)->isEnabled()) << "nothing checked yet";
    // Checking a drive is what lets the first page be left. The same drive number is then expected
    // from currentDrive().
    wizard.drivesPage()->treeModel()->setCheckedDrive(1);
    wizard.next();
    EXPECT_EQ(wizard.currentDrive(), 1);
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Step 2. Select Action") + suffix);
    wizard.next();
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Step 3. Mark Files For Recovery") + suffix);
    wizard.back();
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Step 2. Select Action") + suffix);
    // The test page on step 2 has been entered twice, the second time by going back from step 3,
    // and has not been left again at this point.
    EXPECT_EQ(action->calls, (std::vector<QString>{"enter forward", "leave forward", "enter back"}));
    EXPECT_EQ(files->calls, (std::vector<QString>{"enter forward", "leave back"}));

    // Escape leaves the wizard open on its page.
    QTest::keyClick(&wizard, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_EQ(wizard.currentId(), 1);

    // A restart leaves the current page going back and enters Select Disk.
    wizard.restart();
    EXPECT_EQ(action->calls.back(), QStringLiteral("leave back"));
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Step 1. Select Disk") + suffix);
    qm_testing::grabWidget(&wizard, QStringLiteral("CUndeleteWizard"));
}

// The header every page shows is the banner picture stretched to the
// window's width: at any width its left part carries the program's mark at
// its own pixels, and nothing of it is cut off at the right edge (the last
// column is the plain background, top to bottom).
TEST_F(UndeleteWizardTest, TheBannerShowsItsMarkWholeAtEveryWidth)
{
    CUndeleteWizard wizard;
    wizard.show();
    settle();
    QImage narrow;
    // The narrow width comes first because its banner becomes the reference for the wide one.
    for (const int width : {900, 1500}) {
        wizard.resize(width, 650);
        settle();
        // One fixed pixel format for both widths makes the image comparison below a comparison of
        // colours alone.
        const QImage banner = wizard.pixmap(QWizard::BannerPixmap).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(banner.width(), width);
        ASSERT_GE(banner.height(), 48);
        // The mark: dark pixels on the light background, in the part of the
        // picture that is never stretched.
        int dark = 0;
        for (int y = 0; y < banner.height(); ++y)
            for (int x = 0; x < 300; ++x) dark += qGray(banner.pixel(x, y)) < 128 ? 1 : 0;
        EXPECT_GT(dark, 300) << "width " << width << ": no mark on the banner";
        // The top pixel of the last column stands for the background, and the rest of the column
        // is compared with it.
        const QRgb top = banner.pixel(width - 1, 0);
        int cut = 0;
        for (int y = 1; y < banner.height(); ++y) {
            const QRgb here = banner.pixel(width - 1, y);
            // The three channel differences are summed and up to 24 is tolerated. Differences of
            // 8, 8 and 8 still pass as background, while 9, 8 and 8 count as part of a shape.
            if (std::abs(qRed(here) - qRed(top)) + std::abs(qGreen(here) - qGreen(top)) +
                    std::abs(qBlue(here) - qBlue(top)) >
                24)
                ++cut;
        }
        EXPECT_EQ(cut, 0) << "width " << width << ": a shape runs into the right edge";
        if (narrow.isNull())
            narrow = banner;
        else
            EXPECT_EQ(banner.copy(0, 0, 300, banner.height()), narrow.copy(0, 0, 300, narrow.height()))
                << "the mark is drawn at its own pixels at every width";
        qm_testing::grabWidget(&wizard, QStringLiteral("CUndeleteWizard_banner_%1").arg(width));
    }
}

// The settings dialog is offered in the More menu of every page; the menu's
// scan entries only on the Detailed Scan page.
TEST_F(UndeleteWizardTest, TheMoreMenuOffersTheSettingsOnEveryPage)
{
    CUndeleteWizard wizard;
    putPage(wizard, 1, new TestPage(&wizard, QStringLiteral("Select Action"), -1));
    wizard.show();
    settle();
    // Reads the menu afresh at each call and leaves out separators and hidden entries, so the
    // lists compare as a user would see them.
    const auto shownEntries = [&] {
        QStringList texts;
        for (QAction* a : wizard.moreMenu()->actions())
            if (a->isVisible() && !a->isSeparator()) texts << a->text();
        return texts;
    };
    QPushButton* more = wizard.moreButton();
    EXPECT_TRUE(more->isVisible());
    EXPECT_TRUE(more->isEnabled());
    EXPECT_EQ(shownEntries(), QStringList{QStringLiteral("Settings...")});
    wizard.drivesPage()->treeModel()->setCheckedDrive(1);
    wizard.next();
    EXPECT_TRUE(more->isVisible()) << "on the next page too";
    EXPECT_EQ(shownEntries(), QStringList{QStringLiteral("Settings...")});

    QString opened;
    // Must be scheduled before the trigger below, which does not return while the modal dialog is
    // open. The timer fires inside the dialog's own event loop, notes its class and title and
    // closes it. If no dialog came up, the text stays empty and the comparison fails.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        opened = QString::fromLatin1(modal->metaObject()->className()) + ' ' + modal->windowTitle();
        qm_testing::grabWidget(modal, QStringLiteral("CSettingsDialog_fromWizard"));
        modal->close();
    });
    actSettings()->trigger();
    EXPECT_EQ(opened, QStringLiteral("settings::CSettingsDialog Settings"));
    qm_testing::grabWidget(&wizard, QStringLiteral("CUndeleteWizard_moreOnActionPage"));
}

TEST_F(UndeleteWizardTest, ARunningTaskDisablesBackAndExitAndRefusesTheClose)
{
    CUndeleteWizard wizard;
    putPage(wizard, 1, new TestPage(&wizard, QStringLiteral("Select Action"), -1));
    wizard.show();
    wizard.drivesPage()->treeModel()->setCheckedDrive(1);
    wizard.next();
    // With unsaved scan information the close would normally ask about saving. The two warnings
    // expected below thus also show that the check for a running task comes first.
    markUnsaved(1);
    auto* task = new task_test::ScriptedTask(task_test::ScriptedTask::WaitForGate);
    // The held pointer keeps the task alive for the raw pointer, which the test goes on using
    // after the launch.
    DriveTaskPtr held = adoptSmart<CDriveTask>(task);
    ASSERT_TRUE(CDriveTaskLauncher::instance().launch(held, CDriveTaskLauncher::eStarterMainWindow));
    // Waits until the task is really executing. Without this the buttons could be checked before
    // the wizard has anything to react to.
    task->entered.acquire();
    settle();
    EXPECT_FALSE(wizard.button(QWizard::BackButton)->isEnabled());
    EXPECT_FALSE(wizard.button(QWizard::CancelButton)->isEnabled());
    {
        // Only the warning: nothing is asked about scan information.
        qm_testing::ModalBoxAnswerer answerer;
        // Each of the two ways out needs its own prepared answer: the first is used up by close(),
        // the second by reject().
        answerer.expect(QStringLiteral("Stop current operation before closing"), QMessageBox::Ok, true,
                        QStringLiteral("wizard_busy_warning"));
        answerer.expect(QStringLiteral("Stop current operation before closing"), QMessageBox::Ok);
        EXPECT_FALSE(wizard.close());
        wizard.reject();
        EXPECT_EQ(answerer.answered(), 2) << "the close event and Exit each warn once";
    }
    EXPECT_TRUE(wizard.isVisible());
    // Opens the gate the task waits at. The loop after it keeps running events until the launcher
    // is free, so the buttons can be enabled again.
    task->gate.release();
    while (CDriveTaskLauncher::instance().isBusy()) QCoreApplication::processEvents();
    settle();
    EXPECT_TRUE(wizard.button(QWizard::BackButton)->isEnabled());
    EXPECT_TRUE(wizard.button(QWizard::CancelButton)->isEnabled());
    putDword(1, MakeInfoId("CUST", 0x02), 0);
}

TEST_F(UndeleteWizardTest, TheCloseGuardAsksOnceForAllDrivesInListOrder)
{
    // Neither name has an extension, so the recorded targets carry an added .scn: first becomes
    // first.scn. The last case uses first.dat, which is kept as it is.
    const QString target = scratch(QStringLiteral("second"));
    const QString first = scratch(QStringLiteral("first"));
    // One row is a full close: which drives are unsaved, the boxes expected with the button to
    // press, the files handed out by the chooser, and the outcome. An empty answer list stands for
    // a close without questions.
    struct Case {
        const char* what;
        std::vector<int> unsaved;
        std::vector<std::pair<const char*, QMessageBox::StandardButton>> answers;
        std::vector<VirtualPathPtr> files;
        bool closes;
        std::vector<std::pair<int, QString>> tasks;
    };
    const Case cases[] = {
        {"nothing unsaved: closes at once", {}, {}, {}, true, {}},
        {"one question for both, Yes: both are saved, in list order",
         {1, 2},
         {{"for <b>First disk</b>, <b>Second disk</b> ?", QMessageBox::Yes}},
         {VirtualPath::make(first), VirtualPath::make(target)},
         true,
         {{1, first + QStringLiteral(".scn")}, {2, target + QStringLiteral(".scn")}}},
        {"one question for both, No: none is saved, the wizard closes",
         {1, 2},
         {{"for <b>First disk</b>, <b>Second disk</b> ?", QMessageBox::No}},
         {},
         true,
         {}},
        {"one question for both, Cancel: nothing closes",
         {1, 2},
         {{"for <b>First disk</b>, <b>Second disk</b> ?", QMessageBox::Cancel}},
         {},
         false,
         {}},
        {"Yes, then the file dialog cancelled: the wizard stays",
         {2},
         {{"<b>Second disk</b>", QMessageBox::Yes}},
         {VirtualPathPtr()},
         false,
         {}},
        {"a name with an extension keeps it",
         {1},
         {{"<b>First disk</b>", QMessageBox::Yes}},
         {VirtualPath::make(scratch(QStringLiteral("first.dat")))},
         true,
         {{1, scratch(QStringLiteral("first.dat"))}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases work on the same drive array, so the marks of the previous case are cleared
        // before this case sets its own.
        for (int drive : {1, 2}) putDword(drive, MakeInfoId("CUST", 0x02), 0);
        for (int drive : c.unsaved) markUnsaved(drive);
        g_save = SaveRecord();
        g_save.answers = c.files;
        // The wizard is deleted by hand inside the loop, because the steps that follow its
        // deletion prepare the array and the actions for the next case.
        auto* wizard = new CUndeleteWizard;
        wizard->show();
        settle();
        {
            qm_testing::ModalBoxAnswerer answerer;
            for (const auto& [text, button] : c.answers) answerer.expect(QString::fromUtf8(text), button);
            EXPECT_EQ(wizard->close(), c.closes);
        }
        settle();
        EXPECT_EQ(wizard->isVisible(), !c.closes);
        EXPECT_EQ(g_save.tasks, c.tasks);
        delete wizard;
        // The wizard sets up the shared actions, so they are reset before the next round builds
        // another one.
        resetMainActionsForTest();
        // The wizard released the drive array when it went.
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        // The array is set again above, and the list is then rebuilt from it. Otherwise the next
        // wizard would start without drives.
        CDriveListManager::instance().rebuild(true);
    }
}

TEST_F(UndeleteWizardTest, AScanInformationFileOnTheScannedDiskAsksAgain)
{
    // The partition's volume is mounted at the scratch folder.
    const QString mount = scratch(QStringLiteral("mnt"));
    ASSERT_TRUE(QDir().mkpath(mount));
    // The folder is the mount point of volume 4. A file in it lies on volume 4, which equals
    // partition 3 on disk 1, and disk 1 is the one whose scan is being saved.
    setMounts({{mount, 4}});
    markUnsaved(1);
    g_save.answers = {VirtualPath::make(mount + QStringLiteral("/on-disk")),
                      VirtualPath::make(mount + QStringLiteral("/on-disk-again"))};
    CUndeleteWizard wizard;
    wizard.show();
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("<b>First disk</b>"), QMessageBox::Yes);
    // The boxes come in this order: the save question, the warning for the first file, then the
    // warning for the second. Cancel returns to the file chooser, while Save accepts the second
    // file although it is on the same disk.
    answerer.expect(QStringLiteral("Writing the scan information to the disk being scanned"), QMessageBox::Cancel, true,
                    QStringLiteral("wizard_scan_info_on_disk"));
    answerer.expect(QStringLiteral("Writing the scan information to the disk being scanned"), QMessageBox::Save);
    EXPECT_TRUE(wizard.close());
    EXPECT_EQ(g_save.chooserCalls, 2) << "Cancel offered the file dialog again";
    ASSERT_EQ(g_save.tasks.size(), 1u);
    EXPECT_EQ(g_save.tasks[0].second, mount + QStringLiteral("/on-disk-again.scn"));
}

TEST_F(UndeleteWizardTest, AFailedSaveKeepsTheWizardOpen)
{
    markUnsaved(1);
    g_save.answers = {VirtualPath::make(scratch(QStringLiteral("x")))};
    // The task runs but reports failure. The scan information is then still unsaved, so the close
    // has to be refused.
    g_save.ending = task_test::ScriptedTask::ReturnFalse;
    CUndeleteWizard wizard;
    wizard.show();
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("<b>First disk</b>"), QMessageBox::Yes);
    EXPECT_FALSE(wizard.close());
    EXPECT_TRUE(wizard.isVisible());
}

// Help with no help viewer and no help library beside the program says so
// and names the file it looked for.
TEST_F(UndeleteWizardTest, HelpThatCannotBeShownSaysSo)
{
    CUndeleteWizard wizard;
    wizard.show();
    settle();
    // The answerer is in place before the click, because the message box is modal and would
    // otherwise hold the click forever.
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Quillhelp.chm\" cannot be shown."), QMessageBox::Ok, true,
                    QStringLiteral("HelpBox"));
    wizard.button(QWizard::HelpButton)->click();
    EXPECT_EQ(answerer.answered(), 1);
}

TEST_F(UndeleteWizardTest, DestructionClosesTheHexViewersAndSavesTheParameters)
{
    auto* wizard = new CUndeleteWizard;
    if_ptr<hexview_test::CTestIo> io = hexview_test::memoryObject(hexview_test::patternBytes(4096));
    // A QPointer turns null when its widget is deleted, so the later check does not touch freed
    // memory.
    QPointer<QWidget> viewer(HEXView::showHexView(0, io.get(), 0, QStringLiteral("wizard"), false, false, nullptr));
    ASSERT_FALSE(viewer.isNull());
    CParamStore::instance().setString(153, QStringLiteral("7"));
    delete wizard;
    // Runs the events still pending after the destructor, so that window deletions put off to the
    // event loop are done before the checks.
    hexview_test::drainEvents();
    EXPECT_TRUE(viewer.isNull()) << "the registered window was deleted";
    EXPECT_TRUE(HEXView::_private::CHexViewRegistar::instance().viewers().isEmpty());
    // The value is read through a separate QSettings object from the file itself, so the check
    // shows that the parameters were written and not merely kept in the store.
    QSettings file(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(parameterKey(153)).toString(), QStringLiteral("7"));
    EXPECT_EQ(CDriveListManager::instance().driveArray(), nullptr) << "the drive array was released";
}

// A task that runs until it is cancelled and then notes whether the drive
// array it works on was still there.
class DriveArrayTask final : public task_test::ScriptedTask {
public:
    // The task does not end by itself, so a finished state after the wizard's deletion must come
    // from a cancel.
    DriveArrayTask() : ScriptedTask(WaitForCancel) {}
    // Written by the task while it runs and read by the test, hence atomic.
    std::atomic<bool> arrayAtItsEnd{false};

protected:
    bool execute() override
    {
        // The base call returns once the task has been cancelled. Only then is the array looked
        // up, so the flag describes the task's last moment and not its start.
        const bool ok = ScriptedTask::execute();
        if_ptr<IRDriveArray> array;
        array.attach(CDriveListManager::instance().driveArray());
        arrayAtItsEnd = !array.IsNull();
        return ok;
    }
};

TEST_F(UndeleteWizardTest, DestructionEndsARunningTaskBeforeTheDriveArrayGoes)
{
    // The close's wait for a busy task is bounded (two seconds): the wizard
    // may go, and the program end, with a task still running.
    auto* wizard = new CUndeleteWizard;
    auto* task = new DriveArrayTask;
    DriveTaskPtr held = adoptSmart<CDriveTask>(task);
    ASSERT_TRUE(CDriveTaskLauncher::instance().launch(held, CDriveTaskLauncher::eStarterMainWindow));
    // The task has to be inside its work before the wizard goes. A task that had not begun would
    // prove nothing about the order of the shutdown.
    task->entered.acquire();
    delete wizard;
    // Checked directly after the deletion and before any events run, so the destructor itself must
    // have waited for the end. The held pointer keeps the task object valid for this.
    EXPECT_TRUE(task->isFinished()) << "the task still runs after the wizard went";
    EXPECT_TRUE(task->isCanceled());
    // Makes sure that no task is left running before the flag is read, even if the checks above
    // have failed.
    task_test::EndRunningDriveTasks([](const std::string&) {});
    EXPECT_TRUE(task->arrayAtItsEnd) << "the task ran on after the drive array was released";
    EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy());
}

// The program's languages for one test: English and the test resources'
// German; afterwards English alone again, with no stored choice.
class TwoLanguages {
public:
    TwoLanguages()
    {
        // The resource is registered before the list of languages is rebuilt, so that German is
        // found. The result is kept so the destructor undoes just what took place.
        m_registered = QResource::registerResource(QStringLiteral(QM_TEST_TRANSLATIONS_DIR "/test_resources.rcc"));
        storeChoice(QByteArray());
        installStartupTranslations(CLanguageManager::instance(), noProgramTranslation());
    }
    ~TwoLanguages()
    {
        // The translators go before the resource they were loaded from. After that the list is
        // rebuilt without German and the startup translation is chosen again.
        installTranslators(CLanguageManager::instance(), TranslationFiles{});
        if (m_registered) QResource::unregisterResource(QStringLiteral(QM_TEST_TRANSLATIONS_DIR "/test_resources.rcc"));
        storeChoice(QByteArray());
        installStartupTranslations(CLanguageManager::instance(), noProgramTranslation());
    }
    bool registered() const { return m_registered; }

private:
    static void storeChoice(const QByteArray& name)
    {
        // An empty blob stands for no stored choice. The list is rebuilt after each change so that
        // it matches the configuration and the registered resources.
        GetEngineConfig()->SetBlob(ConfigBlob::SelectedLangId, name.constData(), uint32_t(name.size()));
        CLanguageList::rebuild();
    }
    // No translation file beside the program: the resource languages count.
    static QString noProgramTranslation() { return scratch(QStringLiteral("no-translation/quillmend")); }
    bool m_registered = false;
};

TEST_F(UndeleteWizardTest, TheAboutBoxLanguageMenuRetranslatesTheBoxAndTheWizard)
{
    // Declared first and so destroyed last: the wizard and the box are gone before the languages
    // are taken away again.
    TwoLanguages languages;
    ASSERT_TRUE(languages.registered());
    ASSERT_EQ(CLanguageManager::instance().available().size(), 2);
    CUndeleteWizard wizard;
    wizard.show();
    settle();
    CAboutDialog about(&wizard);
    CAboutWidget* widget = about.aboutWidget();
    ASSERT_NE(widget->languageButton(), nullptr) << "two languages: the Language button shows";
    QMenu* menu = widget->languageButton()->menu();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);

    const QString suffix = QStringLiteral("    -    ") + productNameWithVersion(2, true);
    // One row holds the index of the menu action and the texts expected after choosing it, as
    // UTF-8.
    struct Case {
        int action;
        const char* sendLog;
        const char* language;
        const char* title;
        const char* exit;
        const char* next;
        const char* restartScan;
        const char* refresh;
        const char* heading;
    };
    // German comes first and English second, so each row is a real change of language and the
    // second one also shows the way back.
    const Case cases[] = {
        {1, "Protokoll senden...", "Sprache", "Schritt 1. Datentr\u00e4ger w\u00e4hlen", "Beenden", "&Weiter >",
         "Detaillierte Suche neu starten", "&Aktualisieren",
         "W\u00e4hlen Sie den vermutlichen Ort der verlorenen Daten."},
        {0, "Send Log...", "Language", "Step 1. Select Disk", "Exit", "&Next >", "Restart Detailed Scan", "&Refresh",
         "Select presumable location for lost data."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sendLog);
        // The menu lists the languages in the order of available(), so one index serves for both
        // the action and the expected language.
        const UiLocale chosen = CLanguageManager::instance().available().at(c.action);
        // Asked before the action is triggered, because it decides which of two outcomes to
        // expect: the language changes by the menu alone, or the choice is not kept.
        const bool storable = GetEngineConfig()->Save();
        menu->actions()[c.action]->trigger();
        settle();
        if (!storable) {
            // An engine started earlier in this test process without a
            // product keeps a configuration that cannot be saved: the
            // choice is not stored, so the language stays. The translation
            // is then installed directly to see the windows follow it.
            EXPECT_FALSE(sameUiLanguage(CLanguageManager::instance().current(), chosen));
            TranslationFiles files;
            translationFilesFor(chosen, files);
            installTranslators(CLanguageManager::instance(), files);
            settle();
        }
        EXPECT_TRUE(sameUiLanguage(CLanguageManager::instance().current(), chosen));
        // Every text of the open box changes at once...
        EXPECT_EQ(widget->sendLogButton()->text(), QString::fromUtf8(c.sendLog));
        EXPECT_EQ(widget->languageButton()->text(), QString::fromUtf8(c.language));
        // ...and the box keeps a fixed size that holds its longer texts.
        EXPECT_EQ(about.minimumSize(), about.maximumSize());
        // The minimum is read after the change of language, so it is measured with the new texts
        // and a box still sized for the old ones would fail.
        const QSize needed = widget->layout()->minimumSize();
        EXPECT_GE(widget->width(), needed.width());
        EXPECT_GE(widget->height(), needed.height());
        EXPECT_GE(widget->sendLogButton()->width(), widget->sendLogButton()->sizeHint().width());
        // The wizard behind it follows: the title from the current page, the
        // buttons, the "scan" action and the shared actions.
        EXPECT_EQ(wizard.windowTitle(), QString::fromUtf8(c.title) + suffix);
        EXPECT_EQ(wizard.buttonText(QWizard::CancelButton), QString::fromUtf8(c.exit));
        EXPECT_EQ(wizard.buttonText(QWizard::NextButton), QString::fromUtf8(c.next));
        EXPECT_EQ(actScan()->text(), QString::fromUtf8(c.restartScan));
        EXPECT_EQ(actRefreshAll()->text(), QString::fromUtf8(c.refresh));
        QStringList labels;
        // The labels are searched by text and not by position, so the page's layout may change
        // without breaking this check.
        for (const QLabel* label : wizard.drivesPage()->findChildren<QLabel*>()) labels << label->text();
        EXPECT_TRUE(labels.contains(QString::fromUtf8(c.heading))) << "the current page retranslated itself";
        if (c.action == 1) qm_testing::grabWidget(&about, QStringLiteral("CAboutDialog_de"));
    }
}

// Needs a real X server: the suite name sends it to the Xvfb run.
class UndeleteWizardXvfb : public UndeleteWizardTest {};

TEST_F(UndeleteWizardXvfb, WizardRestored)
{
    QM_REQUIRE_X_SERVER();
    CUndeleteWizard wizard;
    // The spy is attached before the window is first shown, so a signal sent by that first show or
    // by minimizing would be caught by the zero check.
    QSignalSpy restored(&wizard, &CUndeleteWizard::restored);
    wizard.show();
    // The window has to be really on screen before it is minimized, or there would be no state to
    // restore from.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
    wizard.showMinimized();
    QTest::qWait(300);
    EXPECT_EQ(restored.count(), 0);
    wizard.showNormal();
    QTRY_COMPARE_WITH_TIMEOUT(restored.count(), 1, 3000);
    // The wait above ends with the first signal. This further pause gives a second one time to
    // arrive before the count is checked again.
    QTest::qWait(200);
    EXPECT_EQ(restored.count(), 1);
}

}  // namespace
