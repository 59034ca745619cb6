#include "gui/tasks/scan_task.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

#include "engine/io/io_hook.h"
#include "engine/objects/info_id.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/app/formatter.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/app/window_placement.h"
#include "gui/app/known_file_types_store.h"
#include "gui/tasks/blocking_connection.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/tasks/drive_operations.h"
#include "gui/drives/drive_properties.h"
#include "gui/app/link_texts.h"

namespace {

constexpr int kParamBadSectorsReadAttempts = 176;
constexpr int kReadErrorLink = 7;
constexpr uint64_t kQuietErrors = 2;

std::atomic<IRIO*> g_testSource{nullptr};
// The time the scans of a drive have spent reading, in milliseconds: a
// scan that goes on from an earlier one carries it on.

QString displayName(const CDriveHandle& drive)
{
    QString name;
    driveDisplayName(drive, name);
    return name;
}

}  // namespace

CScanTask::CScanTask(int driveIndex, QWidget* parentWidget) : CDriveTask(parentWidget), m_driveIndex(driveIndex)
{
    m_errorContext.task = this;
    DriveViewState state;
    if (driveViewState(CDriveHandle(driveIndex), state)) m_scanOptions = ~state.scanMask();
    const CDriveInfo info(driveIndex);
    m_title = tr("Scanning drive %1").arg(info.name());
    connectBlocking(this, &CScanTask::scanError, this, &CScanTask::_onScanError);
    setProgressSteps(300);
    if (IRIO* test = g_testSource.load()) {
        test->AddRefInterface(test);
        m_testSource.attach(test);
    }
}

void CScanTask::setSourceForTest(IRIO* source) { g_testSource.store(source); }

CScanTask::~CScanTask() { m_progress.clear(); }

void CScanTask::addRegion(qint64 start, qint64 size)
{
    if (size > 0) m_regions.append({start < 0 ? 0 : start, size});
}

bool CScanTask::execute()
{
    m_drive = CDriveHandle::fromObject(if_ptr<IRInfos>(driveInfosAt(m_driveIndex)).get());
    m_driveName = displayName(m_drive);
    setProgressMessage(tr("Scanning %1").arg(m_driveName));
    const bool ok = openDrive() && scanAndAnalyse();
    // The whole scan's time: a scan that goes on from an earlier one counts
    // that one's time too, as its clock does.
    const QString duration = m_timeFormatter.format(elapsed(), 5, 2, false);
    // A stopped scan whose read part was analysed says so: its results
    // are those of the part read, not a failure.
    const QString outcome = !ok         ? tr("Cannot reconstruct file system on %1.").arg(m_driveName)
                            : m_stopped ? tr("Scan has been stopped for %1 after %2").arg(m_driveName, duration)
                                        : tr("Scan has been completed for %1 in %2").arg(m_driveName, duration);
    {
        std::lock_guard<std::mutex> lock(m_outcomeMutex);
        m_outcome = outcome;
    }
    logMessage(ok ? 1 : 4, outcome);
    m_progress.clear();
    CKnownFileTypesStore::instance().apply(false);
    return ok;
}

bool CScanTask::openDrive()
{
    if (m_drive.isNull()) return false;
    const int tries = CParamStore::instance().getInt(kParamBadSectorsReadAttempts);
    if (tries > 0 && !setDriveIoTries(m_drive, tries)) return false;
    if_ptr<IRRecognize> recognizer(driveRecognizer(m_drive));
    if (!recognizer || driveTotalSize(m_drive) <= 0) {
        logMessage(4, tr("Failed to open %1.").arg(m_driveName));
        return false;
    }
    const int sector = driveSectorSize(m_drive);
    m_sectorSize = sector < 1 ? 512 : sector;
    IRProgressSimple* progress = driveScanProgress(m_drive);
    // A stop that reached the drive's scan progress after the last read of
    // an earlier scan (too late to stop that scan) is still set there: it
    // would cancel this task's analysis when no read of this task clears it
    // first, as in a task with nothing left to read. Cleared, the state
    // kept, before this task holds the progress and can be stopped itself.
    if (progress != nullptr) progress->SetState(progress->GetState());
    m_progress.store(progress);
    return progress != nullptr;
}

bool CScanTask::scanAndAnalyse()
{
    m_scanning = true;
    const bool scanned = scanRegions();
    // The reading is over: the holder no longer names a running scan, so a
    // stop from now on reaches no engine work. The analysis that follows is
    // what a stop asks for (the results of the part read), so it is not
    // stopped itself.
    m_progress.clear();
    m_stopped = isCanceled();
    if (!m_drive.isNull()) {
        const qint64 spent = elapsed();
        setDriveRawInfo(m_drive, kCustomScanElapsed, &spent, sizeof spent);
    }
    if (!scanned) return false;
    m_scanning = false;
    // A stop that reached the drive's scan progress (during the reads or
    // after the last one) is cleared, the state kept: it would cancel the
    // analysis of what was read.
    if (if_ptr<IRProgressSimple> progress(driveScanProgress(m_drive)); progress)
        progress->SetState(progress->GetState());
    setProgressMessage(tr("Analyzing recognized partitions layout for %1").arg(m_driveName));
    return driveAnalyze(m_drive, true);
}

bool CScanTask::scanRegions()
{
    bool ok = true;
    const QString path = virtualPathString(m_scanInfoFile);
    IRVfs* provider = virtualPathVfs(m_scanInfoFile);
    m_totalSize = driveTotalSize(m_drive);
    for (const auto& region : m_regions) {
        if (isCanceled()) break;
        m_regionStart = region.first;
        m_scanPosition = region.first;
        if (!driveScanRegion(m_drive, region.first, region.second, m_scanOptions, provider, path, &CScanTask::onIoError,
                             &m_errorContext, false, m_testSource.get()))
            ok = false;
    }
    // A stopped scan keeps what it read: the scanned part is analysed.
    return ok;
}

qint64 CScanTask::scanElapsed(int driveIndex)
{
    qint64 spent = 0;
    if (!driveRawInfo(CDriveHandle(driveIndex), kCustomScanElapsed, &spent, sizeof spent) || spent < 0) return 0;
    return spent;
}

uint32_t CScanTask::onIoError(IoRequest* request) noexcept
{
    if (request == nullptr) return kIoHookFail;
    CRIoStatus* status = request->status;
    auto* context = status != nullptr ? static_cast<SScanErrorContext*>(status->hookContext) : nullptr;
    const uint32_t code = status != nullptr ? status->statusCode : 0;
    if (context != nullptr && (code == kStatusReadFailed || code == kStatusWriteFailed)) {
        ++context->errorCount;
        if (!context->ignoreAll && context->errorCount > kQuietErrors) {
            uint32_t answer = kIoHookSkip;
            if (context->task != nullptr) {
                try {
                    answer = context->task->askScanError();
                } catch (...) {
                    answer = kIoHookSkip;
                }
            }
            if (answer == kIoHookFail || answer == kIoHookRetry) return answer;
        }
    }
    return DefaultIoHookDecision(*request);
}

uint32_t CScanTask::askScanError()
{
    quint32 answer = kIoHookSkip;
    emit scanError(&answer);
    return answer;
}

QString CScanTask::scanErrorText()
{
    return tr("The drive is experiencing too many read errors or its performance is below acceptable for logical "
              "recovery. In order to prevent further damage we strongly recommend cancelling scan process, shutdown "
              "the computer, unplug the drive and opt for in-lab Vellmarch Recovery Services (%1).")
        .arg(linkHtml(kReadErrorLink));
}

void CScanTask::_onScanError(quint32* uRet)
{
    if (uRet == nullptr) return;
    QWidget* parent = parentWidget();
    if (parent != nullptr) restoreMinimizedWindow(parent->window());
    QMessageBox box(QMessageBox::Critical, productNameWithVersion(2, true), scanErrorText(),
                    QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, parent);
    QPushButton* ignoreAll = box.addButton(tr("Ignore All"), QMessageBox::AcceptRole);
    box.exec();
    if (box.clickedButton() == ignoreAll) {
        m_errorContext.ignoreAll = true;
        *uRet = kIoHookSkip;
        return;
    }
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Abort:
        *uRet = kIoHookFail;
        break;
    case QMessageBox::Retry:
        *uRet = kIoHookRetry;
        break;
    default:
        *uRet = kIoHookSkip;
        break;
    }
}

void CScanTask::updateProgress()
{
    uint16_t fraction = 0;
    if (!m_progress.totalProgress(fraction)) {
        // After the reads the bar stays where they left it.
        if (m_scanning) setProgress(0);
        return;
    }
    int position = static_cast<int>(static_cast<uint32_t>(fraction) * uint32_t(progressScale()) / 65535u);
    if (m_scanning) {
        qint64 current = m_scanPosition;
        int64_t done = 0;
        if (m_progress.doneSize(done)) {
            current = m_regionStart + done;
            // The position on the whole drive: a scan that goes on from
            // an earlier one starts where that one ended.
            const qint64 total = m_totalSize.load();
            if (total > 0 && current >= 0 && current <= total)
                position =
                    static_cast<int>(static_cast<double>(current) / static_cast<double>(total) * progressScale());
        }
        if (current != m_scanPosition) {
            if (m_scanPosition != -1) {
                const u32 sector = static_cast<u32>(m_sectorSize.load());
                setProgressMessage(tr("Scanning %1 position: %2 (%3)")
                                       .arg(m_driveName, formatNumber(current, false, 0, -1, 2),
                                            formatNumber(current, false, sector, 0, 2)));
            }
            m_scanPosition = current;
        }
    }
    setProgress(position);
}

void CScanTask::cancel()
{
    CDriveTask::cancel();
    m_progress.stop();
    m_progress.clear();
}
