// The drive task base: the remaining-time estimate over the task clock,
// steps and messages, the one end signal of every ending, pause, resume and
// cancel on a real task thread, and the deletion of a released task.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>

#include "gui/tasks/drive_task.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/testing/queued_signal_counter.h"

namespace {

using task_test::ScriptedTask;
using task_test::TestClock;

// The estimate agrees with elapsed * (65535 - position) / position, cut to whole milliseconds:
// 10000 * 49151 / 16384 = 29999.4 gives 29999. A position of zero or less, or a clock that runs
// back behind the start, gives -1 for no estimate.
TEST(DriveTask, RemainingTimeFollowsTheTaskClock)
{
    struct Case {
        const char* what;
        qint64 startAt, now;
        int position;
        qint64 remaining;
    };
    const Case cases[] = {
        {"a quarter after 10 s", 0, 10000, 16384, 29999},
        {"half after 1 s", 500, 1500, 32768, 999},
        {"position 0", 0, 10000, 0, -1},
        {"negative position", 0, 10000, -3, -1},
        {"clock set back", 5000, 4000, 16384, -1},
        {"at the end", 0, 7000, 65535, 0},
    };
    TestClock clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* raw = new ScriptedTask(ScriptedTask::WaitForGate);
        DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
        // Set before start(), which takes this reading as the task's starting time.
        clock.set(c.startAt);
        task->start();
        // The clock moves before the position is set, so the estimate belongs to the new reading.
        clock.set(c.now);
        task->setProgress(c.position);
        EXPECT_EQ(task->remaining(), c.remaining);
        EXPECT_EQ(task->position(), c.position);
        // Unlike the estimate, the elapsed time is not held at a floor: with the clock set back it
        // is 4000 - 5000 = -1000.
        EXPECT_EQ(task->elapsed(), c.now - c.startAt);
        raw->gate.release();
        ASSERT_TRUE(task->wait(5000));
    }
}

// A smaller sub-position marks a new sub-operation, so its clock starts again; an equal or larger
// one continues the old. In the last step the time is 4000 - 3000 = 1000, counted from the restart
// and not from the task's start.
TEST(DriveTask, SubProgressRestartsItsClockOnlyWhenItGoesBack)
{
    TestClock clock;
    auto* raw = new ScriptedTask(ScriptedTask::WaitForGate);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    task->start();
    struct Step {
        qint64 now;
        int position;
        qint64 subElapsed;  // after the step
    };
    const Step steps[] = {
        {1000, 100, 1000},  // forward: the clock keeps running from the start
        {2000, 100, 2000},  // equal: no restart
        {3000, 50, 0},      // smaller: restarted at 3000
        {4000, 60, 1000},
    };
    for (const Step& s : steps) {
        clock.set(s.now);
        task->setSubProgress(s.position);
        EXPECT_EQ(task->subElapsed(), s.subElapsed) << s.now;
        EXPECT_EQ(task->subPosition(), s.position);
    }
    raw->gate.release();
    ASSERT_TRUE(task->wait(5000));
}

// The task is never started here, so it can live on the stack without a reference holder. A
// negative step count is ignored and leaves 300, while zero is a valid setting.
TEST(DriveTask, StepsAndMessages)
{
    ScriptedTask task(ScriptedTask::Succeed);
    EXPECT_EQ(task.progressSteps(), 300);
    task.setProgressSteps(-5);
    EXPECT_EQ(task.progressSteps(), 300);
    task.setProgressSteps(0);
    EXPECT_EQ(task.progressSteps(), 0);
    QSignalSpy messages(&task, &CDriveTask::taskProgressMessage);
    task.setProgressMessage(QStringLiteral("a"));
    // Repeating the current text gives no signal, so three calls make two.
    task.setProgressMessage(QStringLiteral("a"));
    task.setProgressMessage(QStringLiteral("b"));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages.at(1).at(0).toString(), QStringLiteral("b"));
    EXPECT_EQ(task.progressMessage(), QStringLiteral("b"));
}

// The three end signals exclude each other. A failure set by the body wins over its true return
// value, and an exception ends as a failure too.
TEST(DriveTask, EachEndingGivesExactlyOneSignal)
{
    struct Case {
        const char* what;
        ScriptedTask::Ending ending;
        bool cancelWhilePaused;
        int done, failed, canceled;
    };
    const Case cases[] = {
        {"success", ScriptedTask::Succeed, false, 1, 0, 0},
        {"false", ScriptedTask::ReturnFalse, false, 0, 1, 0},
        {"setFailed then true", ScriptedTask::FailThenTrue, false, 0, 1, 0},
        {"exception", ScriptedTask::Throw, false, 0, 1, 0},
        {"cancel while paused", ScriptedTask::WaitForCancel, true, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* raw = new ScriptedTask(c.ending);
        DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
        QSignalSpy started(task.get(), &CDriveTask::taskStarted);
        // Emitted on the task's thread: counted on this one.
        qm_testing::QueuedSignalCounter done(task.get(), &CDriveTask::taskDone);
        qm_testing::QueuedSignalCounter failed(task.get(), &CDriveTask::taskFailed);
        qm_testing::QueuedSignalCounter canceled(task.get(), &CDriveTask::taskCanceled);
        task->start();
        EXPECT_EQ(started.count(), 1) << "emitted on the calling thread";
        if (c.cancelWhilePaused) {
            // The body must be running before the pause, which would otherwise be ignored.
            raw->entered.acquire();
            task->pause();
            EXPECT_TRUE(task->isPaused());
            // The cancel also lifts the pause; a body left paused could not end, and the wait
            // below would run out.
            task->cancel();
            EXPECT_FALSE(task->isPaused());
        }
        ASSERT_TRUE(task->wait(5000));
        // The counters receive their signals through this thread's queue, so it must be emptied
        // before they are read, also to catch a second signal.
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), c.done);
        EXPECT_EQ(failed.count(), c.failed);
        EXPECT_EQ(canceled.count(), c.canceled);
    }
}

TEST(DriveTask, APauseDoesNotCountAsElapsedTime)
{
    TestClock clock;
    auto* raw = new ScriptedTask(ScriptedTask::WaitForGate);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    // Too early to have any effect, and it must not leave the task paused once it starts.
    task->pause();
    EXPECT_FALSE(task->isPaused()) << "pause of a task that does not run";
    task->start();
    raw->entered.acquire();
    task->start();  // running: nothing happens
    clock.set(2000);
    task->resume();  // not paused: nothing happens
    EXPECT_EQ(task->elapsed(), 2000);
    task->pause();
    clock.set(7000);
    EXPECT_EQ(task->elapsed(), 7000) << "the pause counts until the resume";
    // The span from 2000 to 7000 is taken out only now, from the task clock and the sub-progress
    // clock alike. At 8000 the elapsed time is therefore 3000, and at position 32768 the estimate
    // is 3000 * 32767 / 32768, cut to 2999.
    task->resume();
    EXPECT_EQ(task->elapsed(), 2000);
    EXPECT_EQ(task->subElapsed(), 2000);
    clock.set(8000);
    task->setProgress(32768);
    EXPECT_EQ(task->remaining(), 2999);
    raw->gate.release();
    ASSERT_TRUE(task->wait(5000));
}

// The body's hold of the clock (a question waiting for the user): the
// elapsed time stands still from the hold and goes on from there after the
// release; the estimates made meanwhile count no time of the hold.
TEST(DriveTask, AHeldClockStandsStillUntilItsRelease)
{
    // Makes the two clock calls, meant for a task's body, public so the test can make them from
    // its own thread at exact readings.
    class HoldingTask : public task_test::ScriptedTask {
    public:
        HoldingTask() : ScriptedTask(WaitForGate) {}
        using CDriveTask::holdClock;
        using CDriveTask::releaseClock;
    };
    TestClock clock;
    auto* raw = new HoldingTask;
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    task->start();
    raw->entered.acquire();
    clock.set(2000);
    raw->holdClock();
    clock.set(9000);
    // If this hold replaced the first, the elapsed time would jump to 9000. Unlike a pause, which
    // counts until the resume, a hold stops the time at once.
    raw->holdClock();  // held already: the first hold counts
    EXPECT_EQ(task->elapsed(), 2000);
    task->setProgress(32768);
    EXPECT_EQ(task->remaining(), 1999);
    task->setSubProgress(16384);
    EXPECT_EQ(task->subElapsed(), 2000);
    clock.set(10000);
    // Drops 10000 - 2000 = 8000 from both clocks. At 12000 the elapsed time is thus 4000, and the
    // estimate at half way 3999.
    raw->releaseClock();
    EXPECT_EQ(task->elapsed(), 2000);
    EXPECT_EQ(task->subElapsed(), 2000);
    raw->releaseClock();  // not held: nothing happens
    clock.set(12000);
    EXPECT_EQ(task->elapsed(), 4000);
    task->setProgress(32768);
    EXPECT_EQ(task->remaining(), 3999);
    raw->gate.release();
    ASSERT_TRUE(task->wait(5000));
}

TEST(DriveTask, ReleasedTasksDieOnTheNextEventLoopPassOrAtOnceAfterQuit)
{
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting);
        // This switch is shared by the whole process. Off stands for the time after quit, when no
        // event loop would be left to carry out a queued deletion.
        objects_counter::CDeferredDeletion::instance().setDeferDeletes(!quitting);
        auto* raw = new ScriptedTask(ScriptedTask::Succeed);
        QPointer<CDriveTask> watch(raw);
        DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
        task->start();
        // The running thread holds a reference of its own, so it must have ended for the release
        // below to be the last one.
        ASSERT_TRUE(task->wait(5000));
        task.release();
        // In the deferred round the object outlives its last release and dies when the queued
        // deletion is delivered; in the quitting round it is gone already.
        EXPECT_EQ(watch.isNull(), quitting);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull());
    }
    // Put back for the tests that follow, as the last round left it off.
    objects_counter::CDeferredDeletion::instance().setDeferDeletes(true);
}

TEST(DriveTask, TheThreadsOwnLastReleaseQueuesTheDeletion)
{
    auto* raw = new ScriptedTask(ScriptedTask::WaitForGate);
    QPointer<CDriveTask> watch(raw);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    task->start();
    raw->entered.acquire();
    // raw stays usable after this, since the thread holds its reference until the body is done.
    task.release();  // the thread's own reference is now the last one
    raw->gate.release();
    // Waiting through the raw pointer is valid only because the thread's last release merely
    // queues the deletion, which this thread carries out below.
    ASSERT_TRUE(raw->wait(5000));
    EXPECT_FALSE(watch.isNull()) << "not destroyed on the task thread";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

}  // namespace
