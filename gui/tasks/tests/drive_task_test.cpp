// The drive task base: estimates, steps, messages, the end signals and
// pause, resume and cancel on a real task thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>

#include <stdexcept>

#include "gui/tasks/drive_task.h"
#include "gui/tasks/drive_task_launcher.h"

namespace {

class ScriptedTask : public CDriveTask {
public:
    enum Ending { Succeed, ReturnFalse, FailThenTrue, Throw, WaitForCancel };
    explicit ScriptedTask(Ending ending) : CDriveTask(nullptr), m_ending(ending) {}
    QString title() override { return QStringLiteral("Scripted"); }
    QSemaphore entered;

protected:
    bool execute() override
    {
        entered.release();
        switch (m_ending) {
        case Succeed: return true;
        case ReturnFalse: return false;
        case FailThenTrue: setFailed(); return true;
        case Throw: throw std::runtime_error("body failed");
        case WaitForCancel:
            while (!isCanceled()) {
                waitIfPaused();
                QThread::msleep(2);
            }
            return true;
        }
        return true;
    }

private:
    Ending m_ending;
};

TEST(DriveTask, EstimatesStepsAndMessages)
{
    EXPECT_EQ(CDriveTask::estimateRemaining(10000, 16384), 29999);
    EXPECT_EQ(CDriveTask::estimateRemaining(10000, 0), -1);
    EXPECT_EQ(CDriveTask::estimateRemaining(-1, 100), -1);
    ScriptedTask task(ScriptedTask::Succeed);
    task.setProgressSteps(-5);
    EXPECT_EQ(task.progressSteps(), 300);
    task.setProgressSteps(0);
    EXPECT_EQ(task.progressSteps(), 0);
    QSignalSpy messages(&task, &CDriveTask::taskProgressMessage);
    task.setProgressMessage(QStringLiteral("a"));
    task.setProgressMessage(QStringLiteral("a"));
    task.setProgressMessage(QStringLiteral("b"));
    EXPECT_EQ(messages.count(), 2);
}

TEST(DriveTask, EachEndingGivesOneSignal)
{
    struct Case {
        ScriptedTask::Ending ending;
        int done, failed;
    };
    const Case cases[] = {
        {ScriptedTask::Succeed, 1, 0},
        {ScriptedTask::ReturnFalse, 0, 1},
        {ScriptedTask::FailThenTrue, 0, 1},
        {ScriptedTask::Throw, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        DriveTaskPtr task = adoptSmart<CDriveTask>(new ScriptedTask(c.ending));
        QSignalSpy done(task.get(), &CDriveTask::taskDone);
        QSignalSpy failed(task.get(), &CDriveTask::taskFailed);
        QSignalSpy canceled(task.get(), &CDriveTask::taskCanceled);
        task->start();
        ASSERT_TRUE(task->wait(5000));
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), c.done);
        EXPECT_EQ(failed.count(), c.failed);
        EXPECT_EQ(canceled.count(), 0);
    }
}

TEST(DriveTask, CancelWhilePausedResumesAndEndsCanceled)
{
    auto* raw = new ScriptedTask(ScriptedTask::WaitForCancel);
    DriveTaskPtr task = adoptSmart<CDriveTask>(raw);
    QSignalSpy canceled(task.get(), &CDriveTask::taskCanceled);
    task->start();
    raw->entered.acquire();
    task->pause();
    EXPECT_TRUE(task->isPaused());
    QThread::msleep(300);
    const qint64 elapsed = task->elapsed();
    task->resume();
    EXPECT_LT(task->elapsed(), elapsed - 200) << "the pause does not count";
    task->pause();
    task->cancel();
    EXPECT_FALSE(task->isPaused());
    ASSERT_TRUE(task->wait(5000));
    EXPECT_EQ(canceled.count(), 1);
}

TEST(DriveTaskProgress, ReportsOnANewStepOrOnceASecondThenOnceAnHour)
{
    int lastStep = 0;
    qint64 lastTime = 0;
    EXPECT_FALSE(CDriveTaskProgress::shouldEmit(100, 500, lastStep, lastTime, 300, 65535));
    EXPECT_TRUE(CDriveTaskProgress::shouldEmit(300, 600, lastStep, lastTime, 300, 65535));  // step 1
    EXPECT_EQ(lastTime, 0);
    EXPECT_TRUE(CDriveTaskProgress::shouldEmit(300, 1000, lastStep, lastTime, 300, 65535));  // a second
    EXPECT_FALSE(CDriveTaskProgress::shouldEmit(300, 1999, lastStep, lastTime, 300, 65535));
    lastTime = 3600000;
    EXPECT_FALSE(CDriveTaskProgress::shouldEmit(300, 3700000, lastStep, lastTime, 300, 65535));
    EXPECT_TRUE(CDriveTaskProgress::shouldEmit(300, 7200000, lastStep, lastTime, 300, 65535));
}

}  // namespace
