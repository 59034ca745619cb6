// A log listener for the tests: keeps every record it gets and can wait
// for a count.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

#include <stdexcept>
#include <vector>

#include "gui/app/log_view_proxy.h"

class TestLogView : public ILogView {
public:
    explicit TestLogView(bool throws = false) : m_throws(throws) {}
    QObject* logViewObject() override { return m_object; }
    void addLogRecord(uint32_t flags, uint32_t time, const QString& text) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_records.push_back({flags, time, text});
        }
        if (m_throws) throw std::runtime_error("listener failed");
    }
    std::vector<LogRecord> records()
    {
        QMutexLocker lock(&m_mutex);
        return m_records;
    }
    size_t count()
    {
        QMutexLocker lock(&m_mutex);
        return m_records.size();
    }
    // True once at least n records arrived (within ten seconds).
    bool waitFor(size_t n)
    {
        QDeadlineTimer deadline(10000);
        while (count() < n && !deadline.hasExpired()) QThread::msleep(2);
        return count() >= n;
    }
    void setObject(QObject* object) { m_object = object; }

private:
    QMutex m_mutex;
    std::vector<LogRecord> m_records;
    bool m_throws;
    QObject* m_object = nullptr;
};

// Hands every record still queued in the proxy to a listener of its own and
// drops them: a record posted behind them comes back once the queue before
// it is through. True when it came back (within ten seconds).
// The text of the record drainLogQueue posts; the other views get it too.
inline QString logQueueDrainedMark() { return QStringLiteral("log queue drained"); }

inline bool drainLogQueue(CLogViewProxy& proxy)
{
    const QString mark = logQueueDrainedMark();
    TestLogView drain;
    proxy.registerView(&drain);
    proxy.postRecord(0, mark);
    QDeadlineTimer deadline(10000);
    bool seen = false;
    while (!seen && !deadline.hasExpired()) {
        for (const LogRecord& record : drain.records()) seen = seen || record.text == mark;
        if (!seen) QThread::msleep(2);
    }
    proxy.unregisterView(&drain);
    return seen;
}
