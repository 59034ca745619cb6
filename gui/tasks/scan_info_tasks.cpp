/*
 * Loads scan information from a file into a drive, and saves a drive's scan information to a file,
 * as two tasks. Loading goes through openDrive, which finds the drive, its reader and the reader's
 * progress, and then load, which checks that the file belongs to the drive, reads it and analyses
 * the result. The progress holder is what updateProgress and cancel share with the running load:
 * it is filled before each long step and emptied on the ways out of load. Saving has no such
 * holder and chooses its source object by the kind of drive.
 */
#include "gui/tasks/scan_info_tasks.h"

#include <string>

#include "engine/io/irio.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/scan_source_check.h"
#include "gui/app/log_front_end.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_operations.h"

namespace {

QString displayName(const CDriveHandle& drive)
{
    QString name;
    driveDisplayName(drive, name);
    return name;
}

const char16_t* wide(const QString& text) { return reinterpret_cast<const char16_t*>(text.utf16()); }

CDriveHandle handleOfIndex(int driveIndex)
{
    const CDriveInfo info(driveIndex);
    if_ptr<IRInfos> infos(CDriveInfo::driveInfos(info));
    return CDriveHandle::fromObject(infos.get());
}

}  // namespace

CDriveHandle toDriveHandle(const CDriveHandle& handle) { return CDriveHandle::fromObject(handle.infos()); }

COpenScanTask::COpenScanTask(int driveIndex, const VirtualPathPtr& scanInfoFile, QWidget* parentWidget)
    : CDriveTask(parentWidget), m_scanInfoFile(scanInfoFile), m_driveIndex(driveIndex)
{
    setProgressSteps(100);
}

// Cleared in the destructor body so that the progress reference goes before any member, including
// the reader it was queried from, whatever the declaration order.
COpenScanTask::~COpenScanTask() { m_progress.clear(); }

bool COpenScanTask::openDrive()
{
    if (!m_scanInfoFile) return false;
    m_drive = handleOfIndex(m_driveIndex);
    if (m_drive.isNull()) return false;
    m_driveName = displayName(m_drive);
    m_reader.attach(driveScanInfoReader(m_drive));
    if (!m_reader) return false;
    // The reference returned by the query passes to m_progress with store, so it is not released
    // here.
    auto* progress = static_cast<IRProgressSimple*>(m_reader->QueryInterface(IID_IRProgressScan));
    if (progress == nullptr) return false;
    m_progress.store(progress);
    return true;
}

bool COpenScanTask::load()
{
    const QString path = virtualPathString(m_scanInfoFile);
    // A scan of another disk would show and recover that disk's files from
    // this one's sectors: such a file is not loaded.
    // An image records no identity: what the scan found must also still
    // be where it found it.
    ScanSourceFacts recorded, actual;
    if_ptr<IRIO> bytes(driveIoObject(m_drive, false, false));
    std::string missing;
    // Only results 1 and 2 stop the load: 1 comes with the two descriptions to compare, 2 with the
    // text of what was not found. Any other result goes on to Load.
    const uint32_t check = CheckScanFileSource(virtualPathVfs(m_scanInfoFile), wide(path), m_drive.infos(), &recorded,
                                               &actual, bytes.get(), &missing);
    if (check == 1) {
        // Emptied before returning, so later progress polls show 0 and a cancel no longer reaches
        // the reader.
        m_progress.clear();
        m_reason = tr("The scan information file %1 belongs to another disk (its disk: %2; %3: %4)")
                       .arg(path, QString::fromStdString(DescribeScanSource(recorded)), m_driveName,
                            QString::fromStdString(DescribeScanSource(actual)));
        logMessage(4, m_reason);
        return false;
    }
    if (check == 2) {
        m_progress.clear();
        m_reason = tr("The scan information file %1 belongs to another disk (what it recorded is not on %2: %3)")
                       .arg(path, m_driveName, QString::fromStdString(missing));
        logMessage(4, m_reason);
        return false;
    }
    // The holder still has the reader's progress during this call, so the bar moves and a cancel
    // can stop the reading.
    const uint32_t status = m_reader->Load(virtualPathVfs(m_scanInfoFile), wide(path));
    m_progress.clear();
    // Only a file that was read replaces what the drive held: after a failed
    // load the drive's own unsaved results stay marked as unsaved.
    if (status != 0) return false;
    // What the drive holds now came from a file, so it counts as saved. The mark is cleared again
    // after the analysis, whatever its result, so that it ends up off even if the analysis turned
    // it on.
    setDriveScanUnsaved(m_drive, false);
    // From here the bar and cancel follow the drive's own scan progress instead of the reader's.
    m_progress.store(driveScanProgress(m_drive));
    setProgressMessage(tr("Analyzing recognized partitions layout for %1").arg(m_driveName));
    const bool analysed = driveAnalyze(m_drive, true);
    setDriveScanUnsaved(m_drive, false);
    m_progress.clear();
    // A failed analysis fails the whole task, although the file has already been read into the
    // drive.
    return analysed;
}

bool COpenScanTask::execute()
{
    const qint64 started = now();
    bool ok = openDrive();
    if (ok) {
        showWaitDialog(tr("Reading scan information for %1").arg(m_driveName), 6);
        ok = load();
        hideWaitDialog();
    }
    if (ok) {
        const QString duration = m_timeFormatter.format(now() - started, 5, 2, false);
        logMessage(1, tr("Scan information for %1 has been loaded successfully in %2").arg(m_driveName, duration));
        // The state is read, changed and written back so that its other flags and settings
        // survive; if it cannot be read, the view is left alone and the load still succeeds.
        DriveViewState state;
        if (driveViewState(m_drive, state)) {
            state.setFlags(state.flags() | DriveViewState::kGroupScanMap);
            state.setScanMapViewMode(1);
            setDriveViewState(m_drive, state);
        }
    } else {
        m_failure = tr("Error reading scan information for %1").arg(m_driveName);
        logMessage(4, m_failure);
        // Appended only after logging, because load has already logged the reason on its own line.
        if (!m_reason.isEmpty()) m_failure += QStringLiteral("\n\n") + m_reason;
    }
    return ok;
}

void COpenScanTask::updateProgress()
{
    uint16_t fraction = 0;
    int position = 0;
    // An empty holder gives position 0. A fraction of 16384 at a scale of 1000 gives 16384 * 1000
    // / 65535 = 250. The unsigned 32-bit product cannot overflow while the scale is at most 65537.
    if (m_progress.totalProgress(fraction))
        position = static_cast<int>(static_cast<uint32_t>(fraction) * uint32_t(progressScale()) / 65535u);
    setProgress(position);
}

void COpenScanTask::cancel()
{
    // Does nothing when the holder is empty, so the base class call must follow in either case.
    m_progress.stop();
    CDriveTask::cancel();
}

CSaveScanTask::CSaveScanTask(int driveIndex, const VirtualPathPtr& scanInfoFile, QWidget* parentWidget)
    : CDriveTask(parentWidget), m_scanInfoFile(scanInfoFile), m_driveIndex(driveIndex)
{
    setProgressSteps(0);
}

bool CSaveScanTask::save()
{
    IRVfs* vfs = virtualPathVfs(m_scanInfoFile);
    const QString path = virtualPathString(m_scanInfoFile);
    // The file is written beside its name and takes it only whole: a
    // failed save leaves an earlier file of that name as it was.
    if (driveComputerType(m_drive) != -1) {
        // This kind of drive is saved through its control object, and its unsaved mark is not
        // touched.
        if_ptr<IRInterface> control(driveControl(m_drive));
        if (!control) return false;
        return SaveScanInfoFileWhole(vfs, wide(path), control.get()) == 0;
    }
    if_ptr<IRScanItems> container(driveContainerOf(m_drive));
    if (!container) return false;
    const uint32_t status = SaveScanInfoFileWhole(vfs, wide(path), container.get());
    // The mark follows the result: a successful save clears it, and a failed one sets it, so the
    // scan results still count as unsaved.
    setDriveScanUnsaved(m_drive, status != 0);
    return status == 0;
}

bool CSaveScanTask::execute()
{
    // Stays false when the drive is gone or no file was given, so those cases end in the same
    // logged error as a failed save.
    bool ok = false;
    m_drive = handleOfIndex(m_driveIndex);
    if (!m_drive.isNull() && m_scanInfoFile) {
        m_driveName = displayName(m_drive);
        showWaitDialog(tr("Saving recognized partitions layout for %1").arg(m_driveName), 1);
        ok = save();
        hideWaitDialog();
    }
    if (ok)
        logMessage(1, tr("Recognized partitions layout was successfully saved for %1").arg(m_driveName));
    else
        logMessage(4, tr("Error saving recognized partitions layout for %1").arg(m_driveName));
    return ok;
}
