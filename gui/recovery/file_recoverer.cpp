#include "gui/recovery/file_recoverer.h"

#include <QMutexLocker>

#include <algorithm>

#include "engine/runtime/status_codes.h"
#include "gui/app/log_front_end.h"
#include "gui/recovery/set_writers.h"
#include "gui/drives/drive_properties.h"
#include "gui/recovery/forensic_log.h"
#include "platform/win32/process_cpus.h"

namespace recovery {

CFileRecoverer::CFileRecoverer(const CRecoverOptions& options, QWidget* owner)
    : CDriveTask(owner),
      m_options(options),
      m_naming(options.restoreFolders),
      m_existsAnswer(options.existsPolicy),
      m_brokenNameAnswer(options.brokenNamePolicy),
      m_hiddenAnswer(options.hiddenPolicy),
      m_recoverFactory([](IRInterface* target) { return CreateFileRecover(nullptr, target); }),
      m_writers(writersForCpus(GetProcessCpuCount()))
{
    m_folderNameCache.reserve(17);
    setProgressSteps(300);
    m_requests.fill(RecoverFileRecord{});
    m_batch.reserve(kBatchSize);
}

CFileRecoverer::~CFileRecoverer()
{
    dropRun();
    if (m_sourceFs != nullptr) m_sourceFs->Release();
}

uint32_t CFileRecoverer::writersForCpus(uint32_t cpus)
{
    // A writer for each CPU: the task thread is one of them, and the user
    // interface, which mostly waits for the progress timer, shares a CPU
    // with it (on four CPUs three writers left the fourth idle and took
    // about an eighth longer). More than four writers gain little, since
    // the task thread reads every outcome alone.
    constexpr uint32_t kMaxWriters = 4;
    return std::clamp(cpus, 1u, kMaxWriters);
}

void CFileRecoverer::setRecoverFactory(RecoverFactory factory) { m_recoverFactory = std::move(factory); }

bool CFileRecoverer::explorerShowsHidden(bool refresh)
{
    if (refresh) m_explorerShowsHidden = readExplorerShowsHidden();
    return m_explorerShowsHidden;
}

QString CFileRecoverer::title() { return tr("Recover files"); }

uint64_t CFileRecoverer::writerRunsForTest() const
{
    return m_writerRuns + (m_setWriters ? m_setWriters->runCount() : 0);
}

void CFileRecoverer::cancel()
{
    CDriveTask::cancel();
    QMutexLocker lock(&m_runLock);
    if (m_run != nullptr) m_run->Cancel();
    for (const SShareRun& share : std::as_const(m_shareRuns))
        if (share.run != nullptr && share.run != m_run) share.run->Cancel();
}

void CFileRecoverer::updateProgress()
{
    const int scale = progressScale();
    bool haveRun = false;
    uint32_t total = 0;
    QString path;
    // The files of a set before the one the engine is writing: they are
    // counted once the set is through, and shown as done meanwhile.
    int64_t setFiles = 0, setBytes = 0;
    {
        // The path is copied when the run is made: the task thread changes
        // the naming record meanwhile.
        QMutexLocker lock(&m_runLock);
        // A shared set's run is ended by the first share's writer while the
        // other shares may still write.
        if (m_run != nullptr || !m_shareRuns.isEmpty()) {
            haveRun = true;
            total = m_run != nullptr ? m_run->GetTotalProgress() : m_endedRunProgress;
            path = m_runPath;
            int32_t index = -1;
            if (!m_shareRuns.isEmpty()) {
                // The files each share has written so far; the path and
                // file progress of the first share that is writing one.
                const auto before = [this](int file) {
                    return file < m_runSet.size() ? m_runSet[file].second : m_runSetBytes;
                };
                bool shown = false;
                for (const SShareRun& share : std::as_const(m_shareRuns)) {
                    index = -1;
                    // A share whose writer ended its run is through.
                    if (share.run != nullptr) share.run->GetInfo(DI_OP_IDX, CBufRef(&index, sizeof(index)));
                    int done = index >= 0 && index < share.count ? index : 0;
                    if (index < 0 && (share.run == nullptr || share.run->GetState() != kStatusInProgress))
                        done = share.count;
                    setFiles += done;
                    setBytes += before(share.first + done) - before(share.first);
                    if (!shown && index >= 0 && share.first + index < m_runSet.size()) {
                        shown = true;
                        path = m_runSet[share.first + index].first;
                        total = share.run->GetTotalProgress();
                    }
                }
            } else if (!m_runSet.isEmpty() && m_run->GetInfo(DI_OP_IDX, CBufRef(&index, sizeof(index))) && index >= 0 &&
                       index < m_runSet.size()) {
                path = m_runSet[index].first;
                setFiles = index;
                setBytes = m_runSet[index].second;
            }
        }
    }
    const auto capped = [](int64_t done, int64_t all) { return all > 0 ? std::min(done, all) : done; };
    if (haveRun) {
        setProgressMessage(
            QStringLiteral("[%1/%2] %3")
                .arg(capped(m_statistics.processedFiles.load() + setFiles, m_statistics.totalFiles.load()))
                .arg(m_statistics.totalFiles.load())
                .arg(path));
        setSubProgress(total == 0 ? 0 : static_cast<int>(static_cast<int64_t>(total) * scale / 0x10000));
    } else {
        setProgressMessage(tr("Recovering..."));
        setSubProgress(0);
    }
    const int64_t totalBytes = m_statistics.totalBytes.load();
    const int64_t doneBytes = capped(m_statistics.processedBytes.load() + setBytes, totalBytes);
    setProgress(totalBytes == 0
                    ? 0
                    : static_cast<int>(static_cast<double>(doneBytes) / static_cast<double>(totalBytes) * scale));
}

void CFileRecoverer::reloadTarget()
{
    m_naming.setTarget(m_options.providers ? m_options.providers->current() : ProviderPtr());
}

bool CFileRecoverer::execute()
{
    CForensicLogManager& log = forensicLog();
    if (log.isForensicModeEnabled() && log.isReady()) log.startSession(m_options.sourceDrive);
    explorerShowsHidden(true);
    if (m_sourceFs == nullptr && !m_options.driveObject.isNull())
        m_sourceFs = driveFileEnumerator(m_options.driveObject, false, false);
    reloadTarget();
    m_statistics.clear();
    m_finds.clear();
    countList(m_options.items);
    int passedOver = 0;
    for (const SFindState& find : std::as_const(m_finds)) passedOver += find.writtenBefore ? 1 : 0;
    if (passedOver > 0)
        logMessage(0x8001, tr("%1 files found by the scan were recovered into this folder from another found disk "
                              "already: they are not written again.")
                               .arg(passedOver));
    walkList(m_options.items);
    if (log.isActive()) {
        log.endSession();
        log.flush();
    }
    if (!m_badSectorList.isEmpty()) {
        ask(&CFileRecoverer::promtBadSectorsRecovery);
        if (m_badSectorsAnswer == 0) {
            if (file_system::CBaseFS* view = m_options.view.get())
                for (const file_system::CItemKey& key : std::as_const(m_badSectorList))
                    view->markItemLocked(key, true, 0);
        } else if (m_badSectorsAnswer == 1) {
            // The prompt has put the second run's options in place. Its
            // totals start again; the sector counters add to the first run's
            // so that the summary counts both walks.
            reloadTarget();
            m_statistics.totalFiles = 0;
            m_statistics.totalBytes = 0;
            m_statistics.processedFiles = 0;
            m_statistics.processedBytes = 0;
            const QList<file_system::CItemKey> list = m_badSectorList;
            countList(list);
            walkList(list);
        }
    }
    // The set writers end with the walk.
    if (m_setWriters) m_writerRuns += m_setWriters->runCount();
    m_setWriters.reset();
    m_prepared.clear();
    m_preparing.clear();
    writeSummary();
    return true;
}

void CFileRecoverer::writeSummary()
{
    constexpr uint32_t kLogRecoverInformation = 0x8001;
    logMessage(kLogRecoverInformation,
               tr("Successfully restored: %1 files. Failed: %2 files.").arg(m_succeededCount).arg(m_failedCount));
    if (m_skippedCount > 0) logMessage(kLogRecoverInformation, tr("Skipped: %1 files.").arg(m_skippedCount));
    if (const int64_t n = m_statistics.badSectorFiles.load(); n > 0)
        logMessage(kLogRecoverInformation, tr("Files with bad sectors: %1").arg(n));
    if (const int64_t n = m_statistics.unstableSectorFiles.load(); n > 0)
        logMessage(kLogRecoverInformation, tr("Files with unstable sectors: %1").arg(n));
    if (const int64_t n = m_statistics.retriedSectorFiles.load(); n > 0)
        logMessage(kLogRecoverInformation, tr("Files with sectors read by several retries: %1").arg(n));
}

}  // namespace recovery
