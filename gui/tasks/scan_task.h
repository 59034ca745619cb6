// CScanTask: the detailed scan of one drive of the drive list. The engine
// reads the drive over the regions given while every registered sector
// scanner looks for structures and file starts (optionally writing a scan
// information file as it goes), then analyses what was found into
// candidate file systems and the drive list is rebuilt.
//
// Read and write errors reach the task through the engine's error hook:
// the first two of a scan go to the engine's default decision; from the
// third on the user is asked (Abort, Retry, Ignore, Ignore All) on the
// user-interface thread while the engine thread that met the error waits.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/io/irio.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/io_status.h"
#include "gui/app/rstring.h"
#include "gui/app/time_span_decorator.h"
#include "gui/drives/drive_handle.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/progress_holder.h"
#include "gui/vfs/virtual_path.h"

class CScanTask;

// What the engine's error hook receives as its context.
struct SScanErrorContext {
    uint64_t errorCount = 0;
    bool ignoreAll = false;
    CScanTask* task = nullptr;
};

class CScanTask : public CDriveTask {
    Q_OBJECT
public:
    CScanTask(int driveIndex, QWidget* parentWidget);
    ~CScanTask() override;

    // Appends (max(start, 0), size) when size > 0.
    void addRegion(qint64 start, qint64 size);
    void setScanInfoFile(const VirtualPathPtr& file) { m_scanInfoFile = file; }
    void setScanOptions(uint32_t options) { m_scanOptions = options; }

    void cancel() override;
    QString title() override { return m_title; }
    int64_t result() override { return m_scanPosition.load(); }
    int progressInterval() override { return 1000; }
    void updateProgress() override;

    const QList<QPair<qint64, qint64>>& regions() const { return m_regions; }
    uint32_t scanOptions() const { return m_scanOptions; }
    int sectorSize() const { return m_sectorSize.load(); }
    SScanErrorContext& errorContext() { return m_errorContext; }
    // The line the scan ended with in the log ("Scan has been completed
    // ..." or "Cannot reconstruct file system on ..."); empty until then.
    // Written on the task's thread before its end signal, read on the
    // receiver's after it; the lock makes the hand-off one ThreadSanitizer
    // sees too (the queued signal's order lies inside Qt).
    QString outcome() const
    {
        std::lock_guard<std::mutex> lock(m_outcomeMutex);
        return m_outcome;
    }

    // The time the scans of the drive have spent reading so far (0 when
    // never scanned): a scan that goes on from them starts its clock there.
    static qint64 scanElapsed(int driveIndex);
    // True once a stop ended the reads (the part read was analysed).
    bool stopped() const { return m_stopped.load(); }

    // The engine's error hook: decides a failed transfer of a scan.
    static uint32_t onIoError(IoRequest* request) noexcept;
    // The user's answer to a read error (0 abort, 1 ignore, 2 retry); asked
    // through scanError on the user-interface thread.
    uint32_t askScanError();

    // The text of the read-error question.
    static QString scanErrorText();

    // Tests: the scans of tasks made from now on read this byte source in
    // place of the drive's (each task takes a reference of its own when it
    // is made); null restores the drive's.
    static void setSourceForTest(IRIO* source);

signals:
    void scanError(quint32* uRet);

private slots:
    void _onScanError(quint32* uRet);

protected:
    bool execute() override;

private:
    bool openDrive();
    bool scanAndAnalyse();
    bool scanRegions();

    QList<QPair<qint64, qint64>> m_regions;
    mutable std::mutex m_outcomeMutex;
    QString m_outcome;
    int m_driveIndex;
    uint32_t m_scanOptions = 0xFFFFFFFFu;
    VirtualPathPtr m_scanInfoFile;
    QString m_title;
    CDriveHandle m_drive;
    CProgressHolder m_progress;
    common::RString m_driveName;
    std::atomic<qint64> m_scanPosition{0};
    std::atomic<qint64> m_regionStart{0};
    std::atomic<bool> m_scanning{true};
    std::atomic<bool> m_stopped{false};
    std::atomic<qint64> m_totalSize{0};
    CTimeSpanDecorator m_timeFormatter;
    std::atomic<int> m_sectorSize{512};
    SScanErrorContext m_errorContext;
    if_ptr<IRIO> m_testSource;
};
