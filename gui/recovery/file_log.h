// CFileLog: every wanted log record of a run written to a text log, whether
// or not a log pane is open. By default a new file named after the start
// time ("yyyy-MM-dd-hh-mm-ss.log") in the program's folder, of which the
// newest ten older logs are kept; the command-line option "log" names
// another file instead (appended to, never cleaned up). The file is flushed
// after every record.
//
// The constructor registers the object with the log proxy, whose thread
// may call addLogRecord at once, and the destructor unregisters it: the
// class is final, so that no derived part is still being built or already
// torn down (its vtable pointer written) while that thread calls in.
#pragma once

#include <QDateTime>
#include <QMutex>

#include "gui/recovery/log_file.h"
#include "gui/app/log_view_proxy.h"

class CFileLog final : public ILogView {
public:
    // Chooses and opens the file; once it is open attaches to the log front
    // end. A file that does not open leaves the log detached.
    CFileLog();
    // Detaches, then flushes and closes under the mutex.
    ~CFileLog();
    CFileLog(const CFileLog&) = delete;
    CFileLog& operator=(const CFileLog&) = delete;

    QObject* logViewObject() override { return nullptr; }
    void addLogRecord(uint32_t flags, uint32_t time, const QString& text) override;

    bool isOpen();

    // Test hook: the clock that names a default log (null: the real one).
    static void setClockForTest(QDateTime (*clock)());

private:
    CLogFile m_file;
    QMutex m_mutex;
    bool m_flush = true;
};

// Deletes the oldest "*.log" files of the folder until at most `keep`
// remain; with each goes every file whose name begins with its name,
// compared literally (a name holding '*', '?' or '[' matches nothing else).
void removeOldLogs(const QString& folder, int keep);
