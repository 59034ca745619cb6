// The main window's status bar following test tasks through the launcher,
// its message elision, and the tool bar's text-under-icons form.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QSemaphore>
#include <QSignalSpy>

#include "gui/testing/grab.h"
#include "gui/app/ext_label.h"
#include "gui/testing/event_wait.h"
#include "gui/widgets/main_window_status_bar.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/app/wait_dialog_flag.h"

namespace {

// Runs until released; reports a position and a message first.
class TestTask : public CDriveTask {
public:
    // The launcher runs execute() apart from the test's own thread: launch() returns while the
    // task still waits in go.acquire(). Each launched task therefore needs one go.release(), or
    // the launcher stays busy.
    TestTask() : CDriveTask(nullptr) {}
    QString title() override { return QStringLiteral("Test task"); }
    int progressInterval() override { return 10; }
    QSemaphore go;
    // Returned by execute(): true ends in taskDone, false in taskFailed. Set it before launch().
    bool answer = true;

protected:
    bool execute() override
    {
        setProgress(kProgressScale / 2);
        setProgressMessage(QStringLiteral("Halfway there"));
        go.acquire();
        return answer;
    }
};

// Keeps processing events while it polls the condition, since a plain sleep would hold back
// updates meant for the widgets. Gives false when the time runs out, so callers assert the result.
bool waitUntil(const std::function<bool()>& done, int ms = 60000)
{
    return qm_testing::ProcessEventsUntil(done, ms, 10);
}

// QObject::receivers is protected; a pointer to it taken through a derived
// class reaches it on any object.
struct ReceiversAccess : QObject {
    static int count(const QObject* object, const char* signal)
    {
        // The pointer has the type of a QObject member, because receivers() is declared there;
        // naming it through this struct is what satisfies the access check.
        return (object->*(&ReceiversAccess::receivers))(signal);
    }
};

// The number of receivers of the launcher's taskStarted signal.
int receiversOfStarted() { return ReceiversAccess::count(&CDriveTaskLauncher::instance(), SIGNAL(taskStarted())); }

TEST(MainWindowStatusBar, FollowsMainWindowTasksOnlyWithoutPilingUpConnections)
{
    CMainWindowStatusBar bar(nullptr);
    bar.resize(600, 30);
    bar.show();
    CDriveTaskLauncher& launcher = CDriveTaskLauncher::instance();
    // The launcher is shared by the whole process and may have other listeners, so the test
    // compares with this count and not with 0.
    const int before = receiversOfStarted();

    // A hex viewer task leaves the bar idle.
    {
        auto* task = new TestTask;
        // The smart pointer keeps the task alive in this block, so the raw pointer can still reach
        // the semaphore.
        DriveTaskPtr held = adoptSmart<CDriveTask>(task);
        ASSERT_TRUE(launcher.launch(held, CDriveTaskLauncher::eStarterHexView));
        EXPECT_FALSE(launcher.launch(adoptSmart<CDriveTask>(new TestTask), CDriveTaskLauncher::eStarterMainWindow))
            << "one task at a time";
        // Gives any pending updates the chance to arrive before the bar is declared idle.
        QCoreApplication::processEvents();
        EXPECT_TRUE(bar.progressBar()->isHidden());
        EXPECT_EQ(receiversOfStarted(), before);
        task->go.release();
        ASSERT_TRUE(waitUntil([&] { return !launcher.isBusy(); }));
        QCoreApplication::processEvents();
    }

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        auto* task = new TestTask;
        task->answer = round != 1;  // the second one fails
        // Created before the launch, so that the end of the task cannot be missed.
        QSignalSpy done(&launcher, round == 1 ? &CDriveTaskLauncher::taskFailed : &CDriveTaskLauncher::taskDone);
        ASSERT_TRUE(launcher.launch(adoptSmart<CDriveTask>(task), CDriveTaskLauncher::eStarterMainWindow));
        // Holds directly after launch(), before any events are processed. Back at the old count
        // after each round, three tasks cannot add up to three connections.
        EXPECT_EQ(receiversOfStarted(), before + 1);
        EXPECT_FALSE(bar.progressBar()->isHidden());
        EXPECT_EQ(bar.progressBar()->bar()->maximum(), 65535);
        ASSERT_TRUE(waitUntil([&] { return bar.messageLabel()->text() == QStringLiteral("Halfway there"); }));
        // Half of the scale in integer division, 32767. Message and position are awaited
        // separately, so their order of arrival does not matter.
        ASSERT_TRUE(waitUntil([&] { return bar.progressBar()->bar()->value() == 65535 / 2; }));
        // Taken while the task is still held, so the picture shows a half-filled bar.
        if (round == 2) qm_testing::grabWidget(&bar, QStringLiteral("CMainWindowStatusBar"));
        task->go.release();
        ASSERT_TRUE(waitUntil([&] { return done.count() == 1; }));
        EXPECT_TRUE(bar.progressBar()->isHidden());
        EXPECT_EQ(bar.messageLabel()->text(), QStringLiteral("Ready"));
        EXPECT_EQ(receiversOfStarted(), before) << "the bar let go of the launcher";
    }
}

TEST(MainWindowStatusBar, NoTimeLineWhileTheWaitDialogShowsTheTimes)
{
    CMainWindowStatusBar bar(nullptr);
    bar.show();
    for (bool waitDialog : {true, false}) {
        setWaitDialogShown(waitDialog);
        // The slots are called directly, without a task. The flag decides at the start, and the
        // later value with its times must not bring the label back.
        bar._onTaskInitProgress(100);
        EXPECT_EQ(bar.progressBar()->timeLabel()->isHidden(), waitDialog);
        bar.setProgressTimeVisible(!waitDialog);
        bar._onTaskProgressValue(10, 1000, 9000);
        EXPECT_EQ(bar.progressBar()->timeLabel()->isHidden(), waitDialog);
    }
    // The flag is global, so it is left off for the tests that follow.
    setWaitDialogShown(false);
}

TEST(MainWindowStatusBar, LongMessagesAreElidedInTheMiddleToTheRoom)
{
    CMainWindowStatusBar bar(nullptr);
    bar.resize(400, 30);
    auto* extra = new QLabel(QStringLiteral("Marked: 1 file of 10 files"));
    bar.setExtraWidget(extra);
    const QFontMetrics metrics(bar.messageLabel()->font());
    // The width left for the message. With an extra widget 150 pixels wide it would be 400 - 100 -
    // 150 = 150, from which the width of three spaces is taken off below.
    const int room = 400 - 100 - extra->minimumSizeHint().width();
    const QString shortText = QStringLiteral("Short");
    bar.showInfoMessage(shortText);
    EXPECT_EQ(bar.messageLabel()->text(), shortText);
    // The path in the middle is long enough to be cut, while both ends carry words that must
    // survive.
    const QString longText = QStringLiteral("Reading /very/long/path/") + QString(80, QLatin1Char('x')) +
                             QStringLiteral("/end of the message");
    bar.showInfoMessage(longText);
    const QString shown = bar.messageLabel()->text();
    EXPECT_EQ(shown,
              metrics.elidedText(longText, Qt::ElideMiddle, room - metrics.horizontalAdvance(QStringLiteral("   "))));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Reading")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("message")));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // A replaced extra widget is deleted.
    QPointer<QLabel> old(extra);
    bar.setExtraWidget(new QLabel(QStringLiteral("other")));
    EXPECT_TRUE(old.isNull());

    // A language change shows "Ready" again while no task runs.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(&bar, &change);
    EXPECT_EQ(bar.messageLabel()->text(), QStringLiteral("Ready"));
}

TEST(WaToolBar, TextUnderIconsInTheCjkInterfaces)
{
    const QIcon icon(QPixmap(16, 16));
    int plainHeight = 0;
    // Mode 0 must run first, because it measures the height that mode 1 is compared with.
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        work_arounds::waQToolBar::setTextUnderIconsForTest(mode);
        work_arounds::waQToolBar bar(QStringLiteral("Tools"));
        QAction* action = bar.addAction(icon, QStringLiteral("Scan"));
        bar.addAction(QStringLiteral("Text only"));
        auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(action));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->defaultAction(), action);
        if (mode == 0) {
            plainHeight = button->sizeHint().height();
            EXPECT_EQ(qobject_cast<work_arounds::waQToolBar_internal::QIncreasedToolButton*>(button), nullptr);
        } else {
            EXPECT_NE(qobject_cast<work_arounds::waQToolBar_internal::QIncreasedToolButton*>(button), nullptr);
            EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
            // Switched to icons only so that the height compares with the plain button: exactly 4
            // pixels more. The text style is restored before the picture is taken.
            button->setToolButtonStyle(Qt::ToolButtonIconOnly);
            EXPECT_EQ(button->sizeHint().height(), plainHeight + 4);
            button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            bar.show();
            qm_testing::grabWidget(&bar, QStringLiteral("waQToolBar_cjk"));
        }
    }
    // The setting is static and outlives the bars, so it is changed back before the main window's
    // tool bar is built.
    work_arounds::waQToolBar::setTextUnderIconsForTest(-1);
    CMainWindowToolBar main;
    EXPECT_EQ(main.iconSize(), QSize(32, 32));
    EXPECT_EQ(main.actions().size(), 2);
}

}  // namespace
