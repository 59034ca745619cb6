/*
 * Runs a task body on its own thread and keeps its state flags, progress and times. start resets
 * the state, announces the task and starts the thread; run calls execute and turns its answer and
 * the flags into an end signal. Pausing works through a one-permit semaphore that the body tries
 * in waitIfPaused. Times are differences from start moments, which are shifted forward by the
 * length of a pause or hold so that the waiting is left out.
 */
#include "gui/tasks/drive_task.h"

#include <QDateTime>
#include <QMutexLocker>

#include "engine/runtime/crash_handler.h"
#include "engine/runtime/hidden_sync.h"
#include "gui/tasks/wait_dialog.h"

CDriveTask::CDriveTask(QWidget* parentWidget) : QThread(nullptr), m_parentWidget(parentWidget) {}

CDriveTask::~CDriveTask() { wait(); }

bool CDriveTask::event(QEvent* event)
{
    if (event->type() == QEvent::DeferredDelete) hidden_sync::Acquire(static_cast<QObject*>(this));
    return QThread::event(event);
}

namespace {

qint64 wallClock() { return QDateTime::currentMSecsSinceEpoch(); }

std::atomic<CDriveTask::Clock> g_clock{&wallClock};

}  // namespace

void CDriveTask::setClock(Clock clock) { g_clock.store(clock != nullptr ? clock : &wallClock); }

qint64 CDriveTask::now() { return g_clock.load()(); }

bool CDriveTask::testFlag(int16_t flag) const
{
    QMutexLocker lock(&m_stateMutex);
    return (m_flags & flag) != 0;
}

void CDriveTask::setFlag(int16_t flag, bool on)
{
    // The user interface and the body change different bits of the same word, so read and write
    // must be one step under the mutex; otherwise one change could undo the other.
    QMutexLocker lock(&m_stateMutex);
    m_flags = static_cast<int16_t>(on ? (m_flags | flag) : (m_flags & ~flag));
}

bool CDriveTask::isOk() const
{
    QMutexLocker lock(&m_stateMutex);
    return (m_flags & (kCanceled | kFailed)) == 0;
}

void CDriveTask::setFailed() { setFlag(kFailed, true); }

void CDriveTask::waitIfPaused()
{
    if (!isPaused()) return;
    // Blocks while pause holds the only permit; giving it back at once leaves it for the next
    // pause.
    m_pause.acquire();
    m_pause.release();
}

qint64 CDriveTask::estimateRemaining(qint64 elapsedMs, int position)
{
    // Position 0 would divide by zero. At position 13107, a fifth of the scale, after 10000 ms the
    // rest is 4 times the part done, so 40000 ms remain.
    if (elapsedMs < 0 || position <= 0) return -1;
    return static_cast<qint64>(static_cast<double>(kProgressScale - position) / static_cast<double>(position) *
                               static_cast<double>(elapsedMs));
}

void CDriveTask::setProgress(int position)
{
    m_position = position;
    m_remaining = estimateRemaining(taskNow() - m_startTime, position);
}

void CDriveTask::setSubProgress(int position)
{
    // A position behind the last one is taken as a new sub-operation, so its clock starts again.
    if (position < m_subPosition) {
        m_subPosition = 0;
        m_subStartTime = taskNow();
        m_subRemaining = 0;
    }
    m_subPosition = position;
    m_subRemaining = estimateRemaining(taskNow() - m_subStartTime, position);
}

void CDriveTask::setProgressMessage(const QString& text)
{
    {
        QMutexLocker lock(&m_messageMutex);
        if (text == m_progressMessage) return;
        m_progressMessage = text;
    }
    // Emitted after the mutex is released: a directly connected slot may call progressMessage,
    // which takes the same mutex.
    emit taskProgressMessage(text);
}

QString CDriveTask::progressMessage() const
{
    QMutexLocker lock(&m_messageMutex);
    return m_progressMessage;
}

void CDriveTask::showWaitDialog(const QString& text, int flags)
{
    setProgressMessage(text);
    postShowWaitDialog(m_parentWidget, text, flags);
}

void CDriveTask::hideWaitDialog() { postHideWaitDialog(); }

qint64 CDriveTask::elapsed() const { return taskNow() - m_startTime; }

qint64 CDriveTask::taskNow() const
{
    const qint64 held = m_holdTime;
    return held != kNoTime ? held : now();
}

void CDriveTask::holdClock()
{
    qint64 none = kNoTime;
    m_holdTime.compare_exchange_strong(none, now());
}

void CDriveTask::releaseClock()
{
    const qint64 began = m_holdTime;
    if (began == kNoTime) return;
    const qint64 held = now() - began;
    if (held > 0) {
        m_startTime += held;
        m_subStartTime += held;
    }
    m_holdTime = kNoTime;
}

void CDriveTask::setStartingPoint(int position, qint64 elapsedMs)
{
    if (isRunning()) return;
    m_position = position < 0 ? 0 : (position > kProgressScale ? kProgressScale : position);
    m_elapsedBefore = elapsedMs < 0 ? 0 : elapsedMs;
    m_continues = true;
}

qint64 CDriveTask::subElapsed() const { return taskNow() - m_subStartTime; }

void CDriveTask::start()
{
    if (isRunning()) return;
    const qint64 started = now();
    m_pauseTime = kNoTime;
    m_holdTime = kNoTime;
    // Earlier work counts: with 60000 ms spent before, elapsed begins at 60000.
    m_startTime = started - m_elapsedBefore;
    m_remaining = m_continues ? estimateRemaining(m_elapsedBefore, m_position) : 0;
    m_subStartTime = started;
    m_subRemaining = 0;
    {
        QMutexLocker lock(&m_stateMutex);
        m_flags = 0;
    }
    // The signal precedes the thread, so directly connected slots have run before the body begins.
    emit taskStarted();
    QThread::start(QThread::InheritPriority);
}

void CDriveTask::run()
{
    CrashGuardThread();
    // Keeps the object alive until the end signal is out, even if the other holders let go
    // meanwhile.
    smartAddRef();
    try {
        if (!execute()) setFailed();
        // Cancel is tested first, since a cancelled body that returns false has both flags set.
        if (isCanceled())
            emit taskCanceled();
        else if (isFailed())
            emit taskFailed();
        else
            emit taskDone();
    } catch (...) {
        setFailed();
        emit taskFailed();
    }
    smartRelease();
}

void CDriveTask::pause()
{
    if (!isRunning() || isPaused()) return;
    setFlag(kPaused, true);
    m_pauseTime = now();
    m_pause.acquire();
}

void CDriveTask::resume()
{
    if (!isPaused()) return;
    setFlag(kPaused, false);
    const qint64 began = m_pauseTime.exchange(kNoTime);
    if (began != kNoTime) {
        const qint64 paused = now() - began;
        if (paused > 0) {
            m_startTime += paused;
            m_subStartTime += paused;
        }
    }
    m_pause.release();
}

void CDriveTask::cancel()
{
    // A body blocked in waitIfPaused could not notice the cancel flag, so the permit is given back
    // first.
    if (isPaused()) resume();
    setFlag(kCanceled, true);
}
