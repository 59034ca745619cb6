/*
 * Holds the current task, polls it with a timer and passes its signals on to the views. launch
 * connects everything and starts the task; an end signal is logged and relayed, and then
 * finishTask waits for the thread and lets the task go. A thread that outlasts this wait moves its
 * task to a retired list, which a queued call empties once the thread has finished. One recursive
 * mutex guards the current task and the list, so methods that hold it can call others that take it
 * again.
 */
#include "gui/tasks/drive_task_launcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <QMutexLocker>
#include <QTimerEvent>

#include "engine/runtime/status_codes.h"
#include "gui/app/log_front_end.h"

CDriveTaskProgress::CDriveTaskProgress(const DriveTaskPtr& task, int interval) : m_task(task), m_interval(interval)
{
    // Made before the launcher's own connections: the timer runs before the
    // launcher reports the start.
    connect(task.get(), &CDriveTask::taskStarted, this, &CDriveTaskProgress::_onStart);
    // The body's thread emits the end signals, so these slots run later, from the event loop of
    // the poller's thread, where killTimer has to be called.
    connect(task.get(), &CDriveTask::taskCanceled, this, &CDriveTaskProgress::_onStop);
    connect(task.get(), &CDriveTask::taskDone, this, &CDriveTaskProgress::_onStop);
    connect(task.get(), &CDriveTask::taskFailed, this, &CDriveTaskProgress::_onStop);
}

CDriveTaskProgress::~CDriveTaskProgress() { _onStop(); }

void CDriveTaskProgress::_onStart()
{
    // Refuses a second start while the timer runs, and also a start after the stop, because -1 is
    // not 0 either.
    if (m_timerId != 0) return;
    m_timerId = startTimer(m_interval);
    m_lastStep = m_lastSubStep = 0;
    m_lastTime = m_lastSubTime = 0;
}

void CDriveTaskProgress::_onStop()
{
    if (m_timerId <= 0) return;
    killTimer(m_timerId);
    // A stopped poller is never started again.
    m_timerId = -1;
}

bool CDriveTaskProgress::shouldEmit(int value, qint64 elapsed, int& lastStep, qint64& lastTime, int steps, int scale)
{
    // The product is taken in 64 bits so that large step counts cannot overflow an int. With 300
    // steps on the scale of 65535, value 32768 gives 9830400 / 65535 = step 150; one step is about
    // 218 positions.
    const int step = scale != 0 ? static_cast<int>(static_cast<int64_t>(value) * steps / scale) : 0;
    if (step != lastStep) {
        // The time mark stays as it was, so a report due to time can follow soon after one due to
        // a step.
        lastStep = step;
        return true;
    }
    // With lastTime 4500, elapsed 5400 gives 900 / 1000 = 0 and no report, while 5500 gives 1 and
    // a report. From 3600000 ms on only the hourly rule below is left.
    if (elapsed < 3600000 && (elapsed - lastTime) / 1000 > 0) {
        lastTime = elapsed;
        return true;
    }
    if ((elapsed - lastTime) / 3600000 > 0) {
        lastTime = elapsed;
        return true;
    }
    return false;
}

void CDriveTaskProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) return;
    if (m_task->isCanceled() || !m_task->isRunning()) return;
    // Comes before the reads below, so that the report carries the position the task has just
    // pulled.
    m_task->updateProgress();
    const int steps = m_task->progressSteps();
    const int scale = m_task->progressScale();
    int value = m_task->position();
    qint64 elapsed = m_task->elapsed();
    if (shouldEmit(value, elapsed, m_lastStep, m_lastTime, steps, scale))
        emit taskProgressValue(value, elapsed, m_task->remaining());
    // The sub-progress shares steps and scale with the main progress but has its own last step and
    // time, so one report does not suppress the other.
    value = m_task->subPosition();
    elapsed = m_task->subElapsed();
    if (shouldEmit(value, elapsed, m_lastSubStep, m_lastSubTime, steps, scale))
        emit taskSubProgressValue(value, elapsed, m_task->subRemaining());
}

CDriveTaskLauncher& CDriveTaskLauncher::instance()
{
    static CDriveTaskLauncher launcher;
    // It belongs to the user-interface thread, even when a task thread
    // was the first to ask for it.
    static const bool moved = [] {
        // Tried once only: if no application object exists at the first call, the launcher stays
        // on the thread that made it.
        if (QCoreApplication* app = QCoreApplication::instance()) launcher.moveToThread(app->thread());
        return true;
    }();
    (void)moved;
    return launcher;
}

CDriveTaskLauncher::~CDriveTaskLauncher()
{
    finishTask();
    // At exit no event loop releases the retired tasks: wait for them here.
    std::vector<DriveTaskPtr> retiring;
    {
        QMutexLocker lock(&m_mutex);
        // The list is emptied under the mutex but waited for outside it, so a task thread that
        // asks the launcher for something can still get the mutex and end.
        retiring.swap(m_retiring);
    }
    for (const DriveTaskPtr& task : retiring) {
        disconnect(task.get(), nullptr, this, nullptr);
        task->wait();
    }
}

DriveTaskPtr CDriveTaskLauncher::current()
{
    QMutexLocker lock(&m_mutex);
    // The caller gets a counted pointer of its own, so the task outlives the unlock even if
    // finishTask drops it meanwhile.
    return m_task;
}

bool CDriveTaskLauncher::isBusy()
{
    const DriveTaskPtr task = current();
    return task && (task->isRunning() || task->isPaused());
}

bool CDriveTaskLauncher::launch(DriveTaskPtr task, eTaskStarter starter)
{
    if (!task || isBusy()) return false;
    QMutexLocker lock(&m_mutex);
    // Asked again under the mutex, because another launch may have come in since the first test.
    if (isBusy()) return false;
    emit sendTaskStarter(starter);
    // The thread of the previous task may have ended before its end signal was handled; such a
    // task is still held here and must go before the new one takes its place.
    finishTask();
    m_task = task;
    // The interval is at least 100 ms: the default of 333 stays, while 20 would become 100.
    m_poller = std::make_unique<CDriveTaskProgress>(m_task, std::max(task->progressInterval(), 100));
    connect(task.get(), &CDriveTask::taskStarted, this, &CDriveTaskLauncher::_taskStarted);
    connect(task.get(), &CDriveTask::taskCanceled, this, &CDriveTaskLauncher::_taskCanceled);
    connect(task.get(), &CDriveTask::taskDone, this, &CDriveTaskLauncher::_taskDone);
    connect(task.get(), &CDriveTask::taskFailed, this, &CDriveTaskLauncher::_taskFailed);
    connect(m_poller.get(), &CDriveTaskProgress::taskProgressValue, this, &CDriveTaskLauncher::_taskProgressValue);
    connect(m_poller.get(), &CDriveTaskProgress::taskSubProgressValue, this,
            &CDriveTaskLauncher::_taskSubProgressValue);
    connect(task.get(), &CDriveTask::taskProgressMessage, this, &CDriveTaskLauncher::_onTaskProgressMessage);
    // start emits taskStarted before it returns, so the connections above must already exist or
    // the start would be missed.
    task->start();
    return true;
}

void CDriveTaskLauncher::finishTask()
{
    QMutexLocker lock(&m_mutex);
    if (m_task) {
        // Must come before retireLater, whose own connection to the finished signal this call
        // would otherwise remove.
        disconnect(m_task.get(), nullptr, this, nullptr);
        // The thread normally ends right after its final signal. One that is
        // still running after the wait is kept alive until it finishes: a
        // QThread destroyed while it runs ends the program.
        if (!m_task->wait(m_finishWaitMs)) retireLater(m_task);
    }
    m_task.release();
    m_poller.reset();
}

void CDriveTaskLauncher::retireLater(const DriveTaskPtr& task)
{
    // The list's reference keeps the task alive; the raw pointer in the queued calls does not.
    m_retiring.push_back(task);
    CDriveTask* raw = task.get();
    connect(
        raw, &QThread::finished, this, [this, raw] { releaseRetired(raw); }, Qt::QueuedConnection);
    // It may have finished between the wait and the connection.
    if (raw->isFinished())
        QMetaObject::invokeMethod(
            this, [this, raw] { releaseRetired(raw); }, Qt::QueuedConnection);
}

void CDriveTaskLauncher::releaseRetired(CDriveTask* task)
{
    QMutexLocker lock(&m_mutex);
    // The pointer is only compared until it is found in the list. When both queued calls of
    // retireLater arrive, the second finds no entry and does nothing.
    for (auto it = m_retiring.begin(); it != m_retiring.end(); ++it) {
        if (it->get() != task) continue;
        if (!task->isFinished()) return;
        disconnect(task, nullptr, this, nullptr);
        // Keeps the task alive until the erase is complete, so that the last reference is not
        // dropped while the vector is being changed.
        DriveTaskPtr released = *it;
        m_retiring.erase(it);
        return;
    }
}

int CDriveTaskLauncher::retiringCount()
{
    QMutexLocker lock(&m_mutex);
    return static_cast<int>(m_retiring.size());
}

std::vector<DriveTaskPtr> CDriveTaskLauncher::runningTasks()
{
    QMutexLocker lock(&m_mutex);
    std::vector<DriveTaskPtr> running;
    if (m_task && m_task->isRunning()) running.push_back(m_task);
    for (const DriveTaskPtr& task : m_retiring)
        if (task->isRunning()) running.push_back(task);
    return running;
}

int CDriveTaskLauncher::awaitRunningTasks(const std::function<void(const DriveTaskPtr&)>& prepare)
{
    int waited = 0;
    // Works on a copy of the list: a task launched while events are handled below is not waited
    // for.
    for (const DriveTaskPtr& task : runningTasks()) {
        ++waited;
        prepare(task);
        // Events are handled between short waits that end as soon as the
        // thread does: a wait for its finished signal could miss one sent
        // just before it was connected.
        while (!task->wait(QDeadlineTimer(20))) QCoreApplication::processEvents();
    }
    if (waited > 0) QCoreApplication::processEvents();
    return waited;
}

int CDriveTaskLauncher::endRunningTasks()
{
    return awaitRunningTasks([](const DriveTaskPtr& task) { task->cancel(); });
}

bool CDriveTaskLauncher::isCurrentSender()
{
    const DriveTaskPtr task = current();
    // Outside a slot called by a signal, sender() is null and the answer is false.
    return task && sender() == task.get();
}

void CDriveTaskLauncher::logTask(const DriveTaskPtr& task, const QString& word, uint32_t kind)
{
    if (!task) return;
    logMessage(kind, task->title() + QLatin1Char(' ') + word);
}

void CDriveTaskLauncher::_taskStarted()
{
    const DriveTaskPtr task = current();
    if (!task) return;
    const bool continues = task->continuesEarlierWork();
    logTask(task, continues ? tr("continued") : tr("started"), 1);
    // The scale goes out before the first value, so that a view can set its range before it shows
    // a position.
    emit taskInitProgress(task->progressScale());
    emit taskStarted();
    // A task that goes on with earlier work shows where that work stood.
    if (continues)
        emit taskProgressValue(task->position(), task->elapsed(), qMax<qint64>(task->remaining(), 0));
    else
        emit taskProgressValue(0, 0, 0);
}

void CDriveTaskLauncher::_taskDone()
{
    if (!isCurrentSender()) return;
    const DriveTaskPtr task = current();
    logTask(task, tr("completed"), 1);
    // Reports the full scale, since the poller's last report may have been short of the end.
    emit taskProgressValue(task->progressScale(), task->elapsed(), task->remaining());
    emit taskDone();
    // Last, so that slots directly connected to taskDone can still ask for the result and title of
    // the current task.
    finishTask();
}

void CDriveTaskLauncher::_taskCanceled()
{
    // A late end signal of an earlier task must not finish the running one.
    if (!isCurrentSender()) return;
    logTask(current(), tr("canceled"), 1);
    emit taskCanceled();
    finishTask();
}

void CDriveTaskLauncher::_taskFailed()
{
    if (!isCurrentSender()) return;
    const DriveTaskPtr task = current();
    QString word = tr("failed");
    // The engine's text is added in brackets only when the task has an error code; otherwise the
    // log has the bare word.
    if (task->errorCode() != 0) {
        char16_t buffer[1024] = {};
        GetErrorText(task->errorCode(), buffer, 1024, true);
        word += QStringLiteral(" (") + QString::fromUtf16(buffer) + QLatin1Char(')');
    }
    logTask(task, word, 4);
    emit taskFailed();
    finishTask();
}

void CDriveTaskLauncher::_taskProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining)
{
    emit taskProgressValue(value, timeElapsed, timeRemaining);
}

void CDriveTaskLauncher::_taskSubProgressValue(int value, qint64 timeElapsed, qint64 timeRemaining)
{
    emit taskSubProgressValue(value, timeElapsed, timeRemaining);
}

void CDriveTaskLauncher::_onTaskProgressMessage(const QString& text)
{
    if (current()) emit taskProgressMessage(text);
}

void CDriveTaskLauncher::pauseCurrent()
{
    if (const DriveTaskPtr task = current()) task->pause();
}

void CDriveTaskLauncher::resumeCurrent()
{
    if (const DriveTaskPtr task = current()) task->resume();
}

void CDriveTaskLauncher::cancelCurrent()
{
    if (const DriveTaskPtr task = current()) task->cancel();
}

bool CDriveTaskLauncher::cancelsWithoutQuestion() { return currentTaskCancelsWithoutConfirmation(); }

bool CDriveTaskLauncher::currentTaskCancelsWithoutConfirmation()
{
    const DriveTaskPtr task = current();
    return task && task->cancelWithoutConfirmation();
}

void CDriveTaskLauncher::waitForCurrent()
{
    if (const DriveTaskPtr task = current()) task->wait(2000);
}

bool CDriveTaskLauncher::currentTaskResult(int64_t& result)
{
    const DriveTaskPtr task = current();
    // Without a current task the caller's variable is left unchanged.
    if (!task) return false;
    result = task->result();
    return true;
}

QString CDriveTaskLauncher::currentTaskTitle()
{
    const DriveTaskPtr task = current();
    return task ? task->title() : QString();
}
