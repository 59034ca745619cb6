// The log dispatch thread. Log records come from every thread (the user
// interface, drive tasks, the engine's threads through its log sink); each
// is queued here (at most 10000, the oldest dropped) and handed on the
// proxy's own thread to every registered listener (ILogView). A listener
// receives records only while it is registered; once unregisterView returns
// it is called no more. Records that arrive while no listener is registered
// wait in the queue.
#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <deque>

struct LogRecord {
    uint32_t flags = 0;
    uint32_t time = 0;  // seconds since 1970-01-01 UTC
    QString text;
};

// A listener of the log proxy.
class ILogView {
public:
    // The object whose slot onScrollToTheLast() receives the proxy's scroll
    // request (queued), or null.
    virtual QObject* logViewObject() = 0;
    // One record, on the dispatch thread.
    virtual void addLogRecord(uint32_t flags, uint32_t time, const QString& text) = 0;

protected:
    ~ILogView() = default;
};

class CLogViewProxy : public QThread {
    Q_OBJECT

public:
    static constexpr size_t kMaxQueued = 10000;

    // Starts the dispatch thread.
    CLogViewProxy();
    // Stops the thread cooperatively and joins it.
    ~CLogViewProxy() override;

    // Any thread: queues a record stamped with the current time.
    void postRecord(uint32_t flags, const QString& text);
    void registerView(ILogView* view);
    void unregisterView(ILogView* view);
    // Asks every registered view's object to scroll to its last line.
    void requestScrollToBottom() { emit _scrollLogToTheBottom(); }

    // Sets the stop flag, wakes the thread and waits for it; later records
    // stay queued. Called by the destructor; idempotent.
    void stop();

    size_t queuedCount();
    // Listener exceptions caught so far (each skips that listener's record).
    uint64_t listenerFailures() const { return m_listenerFailures.load(); }

signals:
    void _scrollLogToTheBottom();

protected:
    void run() override;

private:
    QMutex m_queueMutex;
    QWaitCondition m_wake;
    std::deque<LogRecord> m_queue;
    bool m_stop = false;
    QSet<ILogView*> m_views;
    QMutex m_viewMutex;
    std::atomic<uint64_t> m_listenerFailures{0};
};
