// CDriveTaskLauncher: the one process-wide launcher of drive tasks. It runs
// at most one task at a time, polls its progress on the user-interface
// thread through a CDriveTaskProgress timer, logs the task's start and end,
// and relays the task's signals as its own, so that every view follows
// whatever task runs by connecting to the launcher once.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "gui/tasks/drive_task.h"

// Polls a running task: every interval it asks the task to update its
// progress and reports the position when its step changed or a second
// (after the first hour: an hour) has passed.
class CDriveTaskProgress : public QObject {
    Q_OBJECT

public:
    CDriveTaskProgress(const DriveTaskPtr& task, int interval);
    ~CDriveTaskProgress() override;

    // Updates the last step or time it is given; true when a report is due.
    static bool shouldEmit(int value, qint64 elapsed, int& lastStep, qint64& lastTime, int steps, int scale);
    // The running timer's id; 0 before the start, -1 after the stop.
    int timerId() const { return m_timerId; }

signals:
    void taskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void taskSubProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);

public slots:
    void _onStart();
    void _onStop();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    DriveTaskPtr m_task;
    int m_timerId = 0;
    int m_interval;
    int m_lastStep = 0;
    int m_lastSubStep = 0;
    qint64 m_lastTime = 0;
    qint64 m_lastSubTime = 0;
};

class CDriveTaskLauncher : public QObject {
    Q_OBJECT

public:
    enum eTaskStarter { eStarterHexView = 0, eStarterMainWindow = 1 };
    Q_ENUM(eTaskStarter)

    static CDriveTaskLauncher& instance();
    ~CDriveTaskLauncher() override;

    // False for a null task or while a task is busy (the task is not started).
    bool launch(DriveTaskPtr task, eTaskStarter starter);
    bool isBusy();
    void pauseCurrent();
    void resumeCurrent();
    void cancelCurrent();
    bool currentTaskCancelsWithoutConfirmation();
    // The same question under the wait dialog's name for it.
    bool cancelsWithoutQuestion();
    void waitForCurrent();
    bool currentTaskResult(int64_t& result);
    QString currentTaskTitle();

    // Finished tasks whose thread outlived the wait for it; each is
    // released once its thread has finished.
    int retiringCount();
    // The tasks it holds whose thread still runs: the current one and the
    // retired ones (the tests' guard ends them after each test).
    std::vector<DriveTaskPtr> runningTasks();
    // Waits for each of the running tasks after `prepare(task)`, without a
    // bound, while the user-interface thread goes on handling events (a task
    // body may wait for it); what the tasks' ends posted is handled before
    // it returns. Answers how many it waited for.
    int awaitRunningTasks(const std::function<void(const DriveTaskPtr&)>& prepare);
    // Cancels the running tasks and waits for them so: run before what the
    // tasks work on goes (the wizard's end), which the close's wait for the
    // current task does not ensure.
    int endRunningTasks();
    // How long finishing a task waits for its thread (tests shorten it).
    void setFinishWaitForTest(int milliseconds) { m_finishWaitMs = milliseconds; }

signals:
    void sendTaskStarter(CDriveTaskLauncher::eTaskStarter eStarter);
    void taskStarted();
    void taskCanceled();
    void taskFailed();
    void taskDone();
    void taskInitProgress(int nMaxValue);
    void taskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void taskSubProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void taskProgressMessage(const QString& strProgressMessage);

private slots:
    void _taskStarted();
    void _taskDone();
    void _taskCanceled();
    void _taskFailed();
    void _taskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void _taskSubProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining);
    void _onTaskProgressMessage(const QString& text);

private:
    CDriveTaskLauncher() = default;
    DriveTaskPtr current();
    void finishTask();
    void logTask(const DriveTaskPtr& task, const QString& word, uint32_t kind);
    // Whether the signal being handled comes from the current task.
    bool isCurrentSender();
    void retireLater(const DriveTaskPtr& task);
    void releaseRetired(CDriveTask* task);

    DriveTaskPtr m_task;
    std::unique_ptr<CDriveTaskProgress> m_poller;
    std::vector<DriveTaskPtr> m_retiring;
    std::recursive_mutex m_mutex;
    int m_finishWaitMs = 10000;
};
