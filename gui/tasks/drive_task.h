// CDriveTask: a long operation of the user interface run on a thread of its
// own. It is created on the user-interface thread and held by smart_ptr,
// started by the launcher, paused, resumed and cancelled from the
// user-interface thread, and ends with exactly one of taskDone(),
// taskFailed() and taskCanceled(). The body (execute) reports its position
// on a scale of 65535; the poller reads it with the elapsed and remaining
// times. The times are millisecond counts of a process-wide clock (the
// wall clock unless a test installs its own), each one atomic word, so the
// task thread reads what the user-interface thread writes without a lock.
#pragma once

#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <climits>
#include <cstdint>

#include "gui/app/smart_ptr.h"

class CDriveTask : public QThread, public smart_ptr_data<CDriveTask, 1, objects_counter::CAutoKiller<CDriveTask>> {
    Q_OBJECT

public:
    explicit CDriveTask(QWidget* parentWidget);
    ~CDriveTask() override;

    virtual void start();
    virtual void pause();
    virtual void resume();
    virtual void cancel();
    virtual bool isValid() { return true; }
    virtual uint32_t errorCode() { return 0; }
    virtual QString title() = 0;
    virtual int64_t result() { return 0; }
    virtual bool cancelWithoutConfirmation() { return false; }
    virtual int progressInterval() { return 333; }
    // Pulls progress from what the body waits on; user-interface thread.
    virtual void updateProgress() {}

    bool isCanceled() const { return testFlag(kCanceled); }
    bool isFailed() const { return testFlag(kFailed); }
    bool isPaused() const { return testFlag(kPaused); }
    bool isOk() const;
    void setFailed();
    void waitIfPaused();
    void setProgressSteps(int steps) { m_progressSteps = steps < 0 ? 300 : steps; }
    void setProgress(int position);
    void setSubProgress(int position);
    void setProgressMessage(const QString& text);
    QString progressMessage() const;
    // Sets the message and asks for the wait dialog with the task's parent
    // widget; both post events, so the body may call them.
    void showWaitDialog(const QString& text, int flags);
    void hideWaitDialog();

    int progressScale() const { return kProgressScale; }
    int progressSteps() const { return m_progressSteps; }
    int position() const { return m_position; }
    qint64 remaining() const { return m_remaining; }
    int subPosition() const { return m_subPosition; }
    qint64 subRemaining() const { return m_subRemaining; }
    qint64 elapsed() const;
    qint64 subElapsed() const;
    QWidget* parentWidget() const { return m_parentWidget; }

    // Before start: the task goes on with work an earlier task left off,
    // from the position and the elapsed time that task reached (the
    // launcher logs it as continued, not started).
    void setStartingPoint(int position, qint64 elapsedMs);
    bool continuesEarlierWork() const { return m_continues; }

    // The remaining-time estimate for a position reached `elapsedMs` after
    // its start: -1 without one.
    static qint64 estimateRemaining(qint64 elapsedMs, int position);

    // The clock of every task: milliseconds, any origin. Null restores the
    // wall clock (tests install their own to drive the time rules).
    using Clock = qint64 (*)();
    static void setClock(Clock clock);
    static qint64 now();

    static constexpr int kProgressScale = 65535;

signals:
    void taskStarted();
    void taskDone();
    void taskCanceled();
    void taskFailed();
    void taskProgressMessage(const QString& strProgressMessage);

protected:
    void run() override;
    virtual bool execute() = 0;
    // The deletion the last release queued (often the thread's own, at the
    // end of run) comes through Qt's event queue: what the releasing thread
    // did happens before the destructors run (smart_ptr.h, hidden_sync.h).
    bool event(QEvent* event) override;
    // The body goes on after the user declined to stop it.
    void clearCanceled() { setFlag(kCanceled, false); }
    // The body waits for the user (a question shown on the user-interface
    // thread): from holdClock to releaseClock the task's clock stands still,
    // so that neither the elapsed nor the remaining time counts the wait.
    // Task thread; a second hold before the release does nothing.
    void holdClock();
    void releaseClock();

private:
    static constexpr int16_t kCanceled = 1;
    static constexpr int16_t kFailed = 2;
    static constexpr int16_t kPaused = 4;

    bool testFlag(int16_t flag) const;
    void setFlag(int16_t flag, bool on);
    static constexpr qint64 kNoTime = INT64_MIN;
    // The clock of the task's times: now, or the moment of the hold.
    qint64 taskNow() const;

    QSemaphore m_pause{1};
    int16_t m_flags = 0;
    mutable QMutex m_stateMutex;
    int m_progressSteps = 300;
    std::atomic<int> m_position{0};
    // Clock readings (one word each); pause time kNoTime when not paused.
    std::atomic<qint64> m_pauseTime{kNoTime};
    std::atomic<qint64> m_holdTime{kNoTime};
    std::atomic<qint64> m_startTime{0};
    qint64 m_elapsedBefore = 0;
    bool m_continues = false;
    std::atomic<qint64> m_remaining{0};
    std::atomic<int> m_subPosition{0};
    std::atomic<qint64> m_subStartTime{0};
    std::atomic<qint64> m_subRemaining{0};
    QString m_progressMessage;
    mutable QMutex m_messageMutex;
    QWidget* m_parentWidget;
};

using DriveTaskPtr = smart_ptr<CDriveTask>;
