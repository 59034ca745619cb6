#include "gui/app/log_view_proxy.h"

#include <QDateTime>

#include <limits>

#include "engine/runtime/crash_handler.h"
#include "engine/runtime/hidden_sync.h"

CLogViewProxy::CLogViewProxy() { start(QThread::InheritPriority); }

CLogViewProxy::~CLogViewProxy() { stop(); }

void CLogViewProxy::stop()
{
    {
        QMutexLocker lock(&m_queueMutex);
        m_stop = true;
        m_wake.wakeAll();
    }
    // The loop checks the flag after every record, so the join is short; a
    // thread that is never terminated leaves no lock held.
    wait();
    // QThread::wait orders the thread's end before its return inside
    // libQt6Core, out of ThreadSanitizer's sight when the thread had ended
    // before the wait began; run() tells its end.
    hidden_sync::Acquire(this);
}

void CLogViewProxy::postRecord(uint32_t flags, const QString& text)
{
    QMutexLocker lock(&m_queueMutex);
    const qint64 seconds = QDateTime::currentDateTime().toSecsSinceEpoch();
    LogRecord record;
    record.flags = flags;
    record.time = seconds < 0 || seconds > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                                                : static_cast<uint32_t>(seconds);
    record.text = text;
    m_queue.push_back(std::move(record));
    if (m_queue.size() > kMaxQueued) m_queue.pop_front();
    m_wake.wakeAll();
}

void CLogViewProxy::registerView(ILogView* view)
{
    if (view == nullptr) return;
    bool only = false;
    {
        QMutexLocker lock(&m_viewMutex);
        if (m_views.contains(view)) return;
        if (QObject* object = view->logViewObject()) {
            connect(this, SIGNAL(_scrollLogToTheBottom()), object, SLOT(onScrollToTheLast()), Qt::QueuedConnection);
        }
        m_views.insert(view);
        only = m_views.size() == 1;
    }
    if (only) {
        QMutexLocker lock(&m_queueMutex);
        m_wake.wakeAll();
    }
}

void CLogViewProxy::unregisterView(ILogView* view)
{
    if (view == nullptr) return;
    QMutexLocker lock(&m_viewMutex);
    if (!m_views.contains(view)) return;
    if (QObject* object = view->logViewObject()) {
        disconnect(this, SIGNAL(_scrollLogToTheBottom()), object, SLOT(onScrollToTheLast()));
    }
    m_views.remove(view);
}

size_t CLogViewProxy::queuedCount()
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.size();
}

void CLogViewProxy::run()
{
    CrashGuardThread();
    m_queueMutex.lock();
    while (!m_stop) {
        m_viewMutex.lock();
        if (!m_queue.empty() && !m_views.isEmpty()) {
            const LogRecord record = std::move(m_queue.front());
            m_queue.pop_front();
            m_queueMutex.unlock();
            // One failing listener must not silence the others or end the
            // thread: its record is skipped and delivery goes on.
            for (ILogView* view : std::as_const(m_views)) {
                try {
                    view->addLogRecord(record.flags, record.time, record.text);
                } catch (...) {
                    m_listenerFailures.fetch_add(1);
                }
            }
            m_viewMutex.unlock();
            m_queueMutex.lock();
        } else {
            m_viewMutex.unlock();
            hidden_sync::MutexUnlockedInside(&m_queueMutex);
            m_wake.wait(&m_queueMutex);
            hidden_sync::MutexLockedInside(&m_queueMutex);
        }
    }
    m_queueMutex.unlock();
    hidden_sync::Release(this);
}
