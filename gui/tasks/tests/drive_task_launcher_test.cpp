// The launcher and its poller: the step and time rules of the progress
// reports over the test clock, one task at a time, late end signals of an
// earlier task, the final full-scale report, the log lines, and tasks whose
// thread outlives their final signal; and the wiring by which a view
// follows the task it launches (task_wiring.h).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTimerEvent>

#include "engine/runtime/status_codes.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/task_wiring.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/wizard/tests/log_test_view.h"

namespace {

using task_test::ScriptedTask;
using task_test::TestClock;

// One tick of the poller at a clock reading, after the task's position was
// set (or the task paused or resumed first).
struct Tick {
    // Resume and Pause act before the position is set; None leaves the task's running state alone.
    enum Action { None, Pause, Resume };
    qint64 now;
    int position;
    // Whether this tick must give exactly one report; false means it must give none.
    bool reported;
    Action action = None;
};

// Plays a table of ticks against one fresh task and poller. The body is held at its gate and no
// event loop runs in here, so the poller's real timer never fires: the only ticks are the ones
// sent by hand, and the outcome depends on the test clock alone.
void RunTicks(int steps, const std::vector<Tick>& ticks)
{
    TestClock clock;
    auto* raw = new ScriptedTask(ScriptedTask::WaitForGate);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    task->setProgressSteps(steps);
    // The poller must exist before start(), since taskStarted() is what starts its timer; the
    // assertion on timerId() below checks this.
    CDriveTaskProgress poller(task, 100);
    QSignalSpy reports(&poller, &CDriveTaskProgress::taskProgressValue);
    task->start();
    // Waits until the body is really running. A pause of a task that does not run is ignored, so a
    // Pause tick sent earlier could be lost.
    raw->entered.acquire();
    ASSERT_GT(poller.timerId(), 0) << "started by taskStarted()";
    for (const Tick& tick : ticks) {
        // The clock moves first, so a pause or resume in the same tick is stamped with that tick's
        // reading. The paused span in a table is then simply the difference of two readings.
        clock.set(tick.now);
        if (tick.action == Tick::Pause) task->pause();
        if (tick.action == Tick::Resume) task->resume();
        task->setProgress(tick.position);
        const int before = reports.count();
        QTimerEvent event(poller.timerId());
        // sendEvent() delivers on this thread and returns when the poller has handled the tick, so
        // the count can be compared at once.
        QCoreApplication::sendEvent(&poller, &event);
        EXPECT_EQ(reports.count() - before, tick.reported ? 1 : 0) << "tick at " << tick.now;
        // The second condition keeps last() off an empty list when an expected report did not
        // come; that failure is already recorded above.
        if (tick.reported && reports.count() > before) {
            EXPECT_EQ(reports.last().at(0).toInt(), tick.position);
            EXPECT_EQ(reports.last().at(1).toLongLong(), task->elapsed());
        }
    }
    // Opens the gate so the body can return, then joins the thread before the poller and the task
    // reference go out of scope.
    raw->gate.release();
    ASSERT_TRUE(task->wait(5000));
}

TEST(DriveTaskProgress, ThreeHundredStepsReportOnANewStepOrOnceASecond)
{
    // A step report does not restart the second. The jump to the end is reported at 200, yet the
    // next time report comes at 1000, not 1200, and the one after it at 2000.
    RunTicks(300, {
                      {100, 0, false},
                      {200, 65535, true},  // 0 to the end in one tick: one report
                      {500, 65535, false},
                      {1000, 65535, true},  // a second since the start
                      {1500, 65535, false},
                      {1999, 65535, false},
                      {2000, 65535, true},
                  });
    // Each call has its own task and poller, so steps and time start from zero again. The readings
    // stay below 1000, which leaves a new step as the only reason to report. The step is position
    // * 300 / 65535 cut to a whole number: 218 gives 0.998, still step 0, and 219 gives 1.003,
    // step 1.
    RunTicks(300, {
                      {100, 100, false},  // 100 * 300 / 65535 = 0: the same step
                      {200, 218, false},  // still step 0
                      {300, 219, true},   // step 1
                      {400, 436, false},  // 1.996: still step 1
                      {500, 437, true},   // 2.0004: step 2
                  });
}

TEST(DriveTaskProgress, ZeroStepsReportOnlyByTime)
{
    // With zero steps a moved position is no reason to report: neither 30000 at 500 nor the full
    // 65535 at 999 gives one. The position goes out with the next time report, at 1000.
    RunTicks(0, {
                    {500, 30000, false},
                    {999, 65535, false},
                    {1000, 65535, true},
                    {1999, 65535, false},
                    {2000, 65535, true},
                });
}

TEST(DriveTaskProgress, AfterTheFirstHourOnlyStepsOrAnHourReport)
{
    // The tick at 3600000 is a full second after the last report and would be due under the first
    // hour's rule. Past the hour the gap must be 3600000, so the next time report falls at 3599000
    // + 3600000 = 7199000. The last tick reports by step: 300 * 300 / 65535 = 1.37, step 1 instead
    // of step 0.
    RunTicks(300, {
                      {1000, 0, true},
                      {3599000, 0, true},   // within the first hour: every second
                      {3600000, 0, false},  // past it: only an hour after the last report
                      {3601000, 0, false},
                      {7198999, 0, false},
                      {7199000, 0, true},
                      {7200000, 0, false},
                      {7300000, 300, true},  // a new step still reports
                  });
}

TEST(DriveTaskProgress, AResumeDropsThePausedSpan)
{
    // The clock reads 9200 at the resume, but the elapsed time is 9200 - 4000 = 5200, only 200
    // after the last time report. If the pause counted, that tick would report. The step report at
    // elapsed 5600 again leaves the time rule alone, so 6000 is due.
    RunTicks(300, {
                      {5000, 0, true},
                      {5200, 0, false, Tick::Pause},
                      {9200, 0, false, Tick::Resume},  // the 4000 ms pause is dropped: elapsed 5200
                      {9500, 0, false},                // elapsed 5500: 500 after the last report
                      {9600, 65535, true},             // a new step reports at once
                      {10000, 65535, true},            // elapsed 6000: a second after 5000
                  });
}

TEST(DriveTaskProgress, ACanceledTaskIsNotReported)
{
    TestClock clock;
    auto* raw = new ScriptedTask(ScriptedTask::WaitForCancel);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    CDriveTaskProgress poller(task, 100);
    QSignalSpy reports(&poller, &CDriveTaskProgress::taskProgressValue);
    task->start();
    raw->entered.acquire();
    // The id is taken while the task still runs, so the tick sent after the cancel carries the id
    // the poller's timer had then.
    const int timer = poller.timerId();
    task->cancel();
    // At 5000 a running task would be due for a report by time, so a count of zero can only come
    // from the cancel. The thread may or may not have ended by now; the result must be the same.
    clock.set(5000);
    QTimerEvent event(timer);
    QCoreApplication::sendEvent(&poller, &event);
    EXPECT_EQ(reports.count(), 0);
    ASSERT_TRUE(task->wait(5000));
}

// Fixture for tests on the launcher, which is one instance for the whole process. A task or a
// shortened wait left behind by one test would reach the next, so both ends of a test put it back
// into a known state.
class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().resetForTest();
        // A long wait for a thread to finish after its end signal. With the short one of
        // ATaskIsReleasedOnlyAfterItsThreadHasFinished, a slow thread would be set aside as
        // retiring.
        launcher().setFinishWaitForTest(10000);
    }
    void TearDown() override
    {
        // Let every queued end signal reach the launcher.
        for (int i = 0; i < 20 && (launcher().isBusy() || launcher().retiringCount() > 0); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
        // One more pass, because the loop above does not run at all when the launcher is already
        // idle, while an end signal may still be queued.
        QCoreApplication::processEvents();
        launcher().setFinishWaitForTest(10000);
    }
    static CDriveTaskLauncher& launcher() { return CDriveTaskLauncher::instance(); }
    // Runs the event loop until the launcher has let the task go.
    static void Settle(const DriveTaskPtr& task)
    {
        // Joining first means the end signal has been posted before the loop starts. The loop then
        // runs events until the launcher no longer shows this task's title, for at most 100
        // rounds. A failed assertion here leaves only this helper, not the calling test.
        ASSERT_TRUE(task->wait(5000));
        for (int i = 0; i < 100 && launcher().currentTaskTitle() == task->title(); ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    }
};

// A refused launch must leave no trace: no starter signal, no started thread and no reference kept
// on the refused task.
TEST_F(LauncherTest, NullAndSecondLaunchesAreRefused)
{
    QSignalSpy starters(&launcher(), &CDriveTaskLauncher::sendTaskStarter);
    EXPECT_FALSE(launcher().launch(DriveTaskPtr(), CDriveTaskLauncher::eStarterMainWindow));
    EXPECT_EQ(starters.count(), 0);

    // Held at its gate, the first task keeps the launcher busy for as long as the test needs.
    auto* first = new ScriptedTask(ScriptedTask::WaitForGate, QStringLiteral("First"));
    DriveTaskPtr running = adoptSmart<CDriveTask>(first);
    ASSERT_TRUE(launcher().launch(running, CDriveTaskLauncher::eStarterHexView));
    ASSERT_EQ(starters.count(), 1);
    // The starter differs from the one passed to the refused launches, so a fixed or mixed-up
    // value would show here.
    EXPECT_EQ(starters.at(0).at(0).value<CDriveTaskLauncher::eTaskStarter>(), CDriveTaskLauncher::eStarterHexView);
    first->entered.acquire();
    EXPECT_TRUE(launcher().isBusy());

    DriveTaskPtr second = adoptSmart<CDriveTask>(new ScriptedTask(ScriptedTask::Succeed, QStringLiteral("Second")));
    EXPECT_FALSE(launcher().launch(second, CDriveTaskLauncher::eStarterMainWindow));
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(second->smartRefCount(), 1) << "the caller's reference is the only one";
    EXPECT_EQ(launcher().currentTaskTitle(), QStringLiteral("First"));

    // Only now may the first task end. After Settle() the launcher is idle, its title is empty,
    // and the starter count is still 1 because the refused launches announced nothing.
    first->gate.release();
    Settle(running);
    EXPECT_FALSE(launcher().isBusy());
    EXPECT_EQ(launcher().currentTaskTitle(), QString());
    EXPECT_EQ(starters.count(), 1);
}

TEST_F(LauncherTest, ALateEndSignalOfAnEarlierTaskIsIgnored)
{
    // Covers a canceled, a failed and a successful earlier task, since each end arrives by a
    // signal of its own.
    for (const ScriptedTask::Ending ending :
         {ScriptedTask::WaitForCancel, ScriptedTask::ReturnFalse, ScriptedTask::Succeed}) {
        SCOPED_TRACE(static_cast<int>(ending));
        auto* early = new ScriptedTask(ending, QStringLiteral("Early"));
        DriveTaskPtr earlier = adoptSmart<CDriveTask>(early);
        ASSERT_TRUE(launcher().launch(earlier, CDriveTaskLauncher::eStarterMainWindow));
        early->entered.acquire();
        // Only this ending waits for a cancel; the other two bodies return by themselves.
        if (ending == ScriptedTask::WaitForCancel) launcher().cancelCurrent();
        // The thread ends; its end signal waits in the queue.
        ASSERT_TRUE(earlier->wait(5000));
        // wait() runs no event loop, so the launcher has not yet handled the end signal. It must
        // still count as free, because the thread has finished; otherwise the launch below would
        // be refused.
        EXPECT_FALSE(launcher().isBusy());

        auto* now = new ScriptedTask(ScriptedTask::WaitForGate, QStringLiteral("Now"));
        DriveTaskPtr running = adoptSmart<CDriveTask>(now);
        ASSERT_TRUE(launcher().launch(running, CDriveTaskLauncher::eStarterMainWindow));
        now->entered.acquire();
        // The spies watch the launcher's relayed signals from here on, so anything counted before
        // the gate opens could only be the earlier task's late signal.
        QSignalSpy canceled(&launcher(), &CDriveTaskLauncher::taskCanceled);
        QSignalSpy failed(&launcher(), &CDriveTaskLauncher::taskFailed);
        QSignalSpy done(&launcher(), &CDriveTaskLauncher::taskDone);
        QCoreApplication::processEvents();  // the earlier task's signal arrives now
        EXPECT_EQ(canceled.count() + failed.count() + done.count(), 0);
        EXPECT_EQ(launcher().currentTaskTitle(), QStringLiteral("Now"));
        DriveTaskPtr beside = adoptSmart<CDriveTask>(new ScriptedTask(ScriptedTask::Succeed));
        // Had the late signal cleared the current task, the title would be gone and this launch
        // would be accepted while the other thread still runs.
        EXPECT_FALSE(launcher().launch(beside, CDriveTaskLauncher::eStarterMainWindow))
            << "no second task beside the running one";
        now->gate.release();
        Settle(running);
        // The running task's own end must still be relayed, exactly once, after the stale one was
        // dropped.
        EXPECT_EQ(done.count(), 1);
    }
}

TEST_F(LauncherTest, RelaysTheEndsWithAFinalFullReportAndLogLines)
{
    TestLogView view;
    attachLogView(&view);
    char16_t statusText[1024] = {};
    // The expected failure line is built from the same text function, so the test does not depend
    // on the wording for code 2.
    ASSERT_TRUE(GetErrorText(2, statusText, 1024, true));
    // One ending with what must be relayed and logged for it: the end line, its flags in kind, and
    // how often each end signal comes. A cancel carries the same flags as a success, 1, while both
    // failures carry 4.
    struct Case {
        const char* what;
        ScriptedTask::Ending ending;
        uint32_t code;
        bool cancel;
        QString line;
        uint32_t kind;
        int done, failed, canceled;
    };
    const Case cases[] = {
        {"done", ScriptedTask::Succeed, 0, false, QStringLiteral("Task completed"), 1, 1, 0, 0},
        {"failed without code", ScriptedTask::ReturnFalse, 0, false, QStringLiteral("Task failed"), 4, 0, 1, 0},
        {"failed with code", ScriptedTask::Throw, 2, false,
         QStringLiteral("Task failed (") + QString::fromUtf16(statusText) + QLatin1Char(')'), 4, 0, 1, 0},
        {"canceled", ScriptedTask::WaitForCancel, 0, true, QStringLiteral("Task canceled"), 1, 0, 0, 1},
    };
    // The view keeps its records across the cases. Each case adds two, a start line and an end
    // line, so the third case reads records 4 and 5.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* raw = new ScriptedTask(c.ending, QStringLiteral("Task"));
        // Set before the launch, because the body reads it on its own thread.
        raw->code = c.code;
        DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
        // The spies come before launch(), which gives the range 65535 and a first value of 0
        // before it returns.
        QSignalSpy init(&launcher(), &CDriveTaskLauncher::taskInitProgress);
        QSignalSpy values(&launcher(), &CDriveTaskLauncher::taskProgressValue);
        QSignalSpy done(&launcher(), &CDriveTaskLauncher::taskDone);
        QSignalSpy failed(&launcher(), &CDriveTaskLauncher::taskFailed);
        QSignalSpy canceled(&launcher(), &CDriveTaskLauncher::taskCanceled);
        ASSERT_TRUE(launcher().launch(task, CDriveTaskLauncher::eStarterMainWindow));
        ASSERT_EQ(init.count(), 1);
        EXPECT_EQ(init.at(0).at(0).toInt(), 65535);
        // At least one value, not exactly one, as the poller may add reports of its own.
        ASSERT_GE(values.count(), 1);
        EXPECT_EQ(values.at(0).at(0).toInt(), 0);
        if (c.cancel) {
            raw->entered.acquire();
            launcher().cancelCurrent();
        }
        Settle(task);
        EXPECT_EQ(done.count(), c.done);
        EXPECT_EQ(failed.count(), c.failed);
        EXPECT_EQ(canceled.count(), c.canceled);
        if (c.done == 1) {
            EXPECT_EQ(values.last().at(0).toInt(), 65535) << "the full bar after taskDone";
        }
        // Only this test's lines (earlier tests' lines may still arrive).
        std::vector<LogRecord> records;
        // Log lines may reach the view late, so this looks again for up to 1000 rounds of 5 ms.
        // The list is rebuilt in each round, which keeps a record from being counted twice.
        for (int i = 0; i < 1000 && records.size() < seen + 2; ++i) {
            records.clear();
            for (const LogRecord& record : view.records())
                if (record.text.startsWith(QStringLiteral("Task "))) records.push_back(record);
            if (records.size() < seen + 2) QThread::msleep(5);
        }
        // Fatal on purpose: the lines below index up to seen + 1 and would read past the end of a
        // shorter list.
        ASSERT_EQ(records.size(), seen + 2);
        EXPECT_EQ(records[seen].text, QStringLiteral("Task started"));
        EXPECT_EQ(records[seen].flags, 1u);
        EXPECT_EQ(records[seen + 1].text, c.line);
        EXPECT_EQ(records[seen + 1].flags, c.kind);
        seen += 2;
    }
    // The view is a local object, so it is detached before it goes out of scope.
    detachLogView(&view);
}

// A view that counts what it was told of a task.
class TaskFollower : public QObject {
public:
    // One counter for each slot, so a signal wired to the wrong slot shows as a wrong pair of
    // counts.
    int started = 0, done = 0, canceled = 0, failed = 0;
    void onStarted() { ++started; }
    void onDone() { ++done; }
    void onCanceled() { ++canceled; }
    void onFailed() { ++failed; }
};

TEST_F(LauncherTest, LaunchTaskForFollowsTheStartAndEachEndWithItsOwnSlot)
{
    // Each ending reaches its own slot, and only that one.
    for (const ScriptedTask::Ending ending :
         {ScriptedTask::Succeed, ScriptedTask::ReturnFalse, ScriptedTask::WaitForCancel}) {
        SCOPED_TRACE(static_cast<int>(ending));
        // A fresh view for each ending, so the counts start at zero and belong to this task alone.
        TaskFollower view;
        auto* raw = new ScriptedTask(ending);
        DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
        ASSERT_TRUE(launchTaskFor(task, &view,
                                  {.started = &TaskFollower::onStarted,
                                   .done = &TaskFollower::onDone,
                                   .canceled = &TaskFollower::onCanceled,
                                   .failed = &TaskFollower::onFailed}));
        if (ending == ScriptedTask::WaitForCancel) {
            raw->entered.acquire();
            launcher().cancelCurrent();
        }
        Settle(task);
        // Settle() stops as soon as the launcher has let the task go; this pass delivers what may
        // still be queued for the view.
        QCoreApplication::processEvents();
        EXPECT_EQ(view.started, 1);
        EXPECT_EQ(view.done, ending == ScriptedTask::Succeed ? 1 : 0);
        EXPECT_EQ(view.failed, ending == ScriptedTask::ReturnFalse ? 1 : 0);
        EXPECT_EQ(view.canceled, ending == ScriptedTask::WaitForCancel ? 1 : 0);
    }

    // One slot for the three ends and none for the start.
    TaskFollower view;
    DriveTaskPtr task = adoptSmart<CDriveTask>(new ScriptedTask(ScriptedTask::ReturnFalse));
    // The type is named because nullptr gives nothing to deduce it from. The body returns false,
    // yet the failure must land in onDone, and the missing start slot must simply not be called.
    ASSERT_TRUE(launchTaskFor(task, &view, taskEndsIn<TaskFollower>(nullptr, &TaskFollower::onDone)));
    Settle(task);
    QCoreApplication::processEvents();
    EXPECT_EQ(view.started, 0);
    EXPECT_EQ(view.done, 1);
    EXPECT_EQ(view.canceled + view.failed, 0);

    // A task the launcher refuses is not launched.
    EXPECT_FALSE(launchTaskFor(DriveTaskPtr(), &view, taskEndsIn(&TaskFollower::onStarted, &TaskFollower::onDone)));
}

TEST_F(LauncherTest, ATaskIsReleasedOnlyAfterItsThreadHasFinished)
{
    // Short enough that the launcher gives up waiting for the held thread and puts the task aside
    // as retiring.
    launcher().setFinishWaitForTest(30);
    auto* raw = new ScriptedTask(ScriptedTask::Succeed);
    // The body ends and its signal goes out, but the thread stays alive until afterRun is
    // released. This must be set before the launch.
    raw->holdThread = true;
    // Becomes null when the object is destroyed and holds no reference itself, so it does not
    // change the lifetime under test.
    QPointer<CDriveTask> watch(raw);
    {
        DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
        QSignalSpy done(&launcher(), &CDriveTaskLauncher::taskDone);
        ASSERT_TRUE(launcher().launch(task, CDriveTaskLauncher::eStarterMainWindow));
        // Runs the event loop until the end is relayed. The block then drops the test's own
        // reference, so from here only the launcher's side keeps the object that raw points to
        // alive.
        ASSERT_TRUE(done.wait(5000));
    }
    EXPECT_TRUE(raw->isRunning());
    EXPECT_EQ(launcher().retiringCount(), 1);
    QCoreApplication::processEvents();
    // Carries out deletions that are already queued. Qt aborts the program when a running QThread
    // is destroyed, so a reference released too early would be caught here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch.isNull()) << "a running thread object is never destroyed";
    raw->afterRun.release();
    // With the thread free to end, the launcher needs events to notice it and drop its reference;
    // up to 500 rounds of 2 ms.
    for (int i = 0; i < 500 && launcher().retiringCount() > 0; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(2);
    }
    EXPECT_EQ(launcher().retiringCount(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(LauncherTest, ControlsReachTheCurrentTask)
{
    // A value the launcher would not write itself, which shows that a failed query leaves the
    // argument untouched.
    int64_t result = 7;
    EXPECT_FALSE(launcher().currentTaskResult(result));
    EXPECT_EQ(result, 7);
    EXPECT_FALSE(launcher().currentTaskCancelsWithoutConfirmation());
    auto* raw = new ScriptedTask(ScriptedTask::WaitForCancel);
    raw->noQuestion = true;
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    ASSERT_TRUE(launcher().launch(task, CDriveTaskLauncher::eStarterMainWindow));
    raw->entered.acquire();
    EXPECT_TRUE(launcher().cancelsWithoutQuestion());
    EXPECT_TRUE(launcher().currentTaskResult(result));
    EXPECT_EQ(result, 0);
    launcher().pauseCurrent();
    EXPECT_TRUE(task->isPaused());
    // A paused task still occupies the launcher.
    EXPECT_TRUE(launcher().isBusy());
    launcher().resumeCurrent();
    EXPECT_FALSE(task->isPaused());
    launcher().cancelCurrent();
    // Blocks until the thread has ended, so isFinished() holds right after it. The end signal is
    // still to be handled, which Settle() does.
    launcher().waitForCurrent();
    EXPECT_TRUE(task->isFinished());
    Settle(task);
}

}  // namespace
