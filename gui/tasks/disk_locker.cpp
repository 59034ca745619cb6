/*
 * Locks the volumes under a list of drives through the engine's multiple-volume locker, and
 * repeats the pass for as long as askRetry() says so. lockRange() turns a byte range into drive
 * indices and hands them to lockDrives(). The engine reports a volume it could not lock through
 * onVolumeBusy(), which fills m_failed; a list still empty after a pass means success.
 * failureText() reads the same list, so it describes the latest pass until the next one or
 * unlockAll() clears it.
 */
#include "gui/tasks/disk_locker.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <atomic>

#include "engine/drives/drive_array.h"
#include "engine/drives/volume_locator.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"
#include "engine/runtime/os_info.h"
#include "gui/app/product_texts.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"

namespace Drive {
namespace Image {

namespace {

// Held without a reference, so the installer keeps the array alive while it is set.
std::atomic<IRInterface*> g_testArray{nullptr};

// The drive array holding the drives, with a reference.
IRInterface* lockerArray()
{
    if (IRInterface* test = g_testArray.load()) return test->AddRefInterface(test);
    return CDriveListManager::instance().driveArray();
}

// Accepts a null array and an index out of range and answers null for both, which lets callers
// fetch first and check afterwards. The caller owns the reference returned.
IRInfos* infosOfDrive(IRInterface* array, int index)
{
    if (array == nullptr || index < 0) return nullptr;
    if_ptr<IRDriveList> list(static_cast<IRDriveList*>(array->QueryInterface(IID_IRDriveArray)));
    if (!list || static_cast<uint32_t>(index) >= list->GetCount()) return nullptr;
    return static_cast<IRInfos*>(list->GetObject(nullptr, index, IID_IRInfos));
}

}  // namespace

void CDriveLocker::setDriveArrayForTest(IRInterface* array) { g_testArray.store(array); }

CDriveLocker::CDriveLocker(int onlyOnNewerSystems) : m_onlyOnNewerSystems(onlyOnNewerSystems) {}

CDriveLocker::~CDriveLocker() { delete m_engineLocker; }

bool CDriveLocker::askRetry() { return false; }

// userData is the locker that lockDrives() registered. The answer is 1 when the volume was
// recorded in m_failed and 0 when it could not be identified.
int32_t CDriveLocker::onVolumeBusy(IRVolumeLock* lock, void* userData) noexcept
{
    if (userData == nullptr || lock == nullptr) return 0;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(lock->QueryInterface(IID_IRInfos)));
    if (!infos) return 0;
    auto* self = static_cast<CDriveLocker*>(userData);
    self->m_failed.append(driveArrayIndex(CDriveHandle::fromObject(infos.get())));
    return 1;
}

bool CDriveLocker::lockDrives(const QList<int>& drives)
{
    if (m_onlyOnNewerSystems != 0) {
        const SOsInfo& os = GetOsInfo();
        // With the flag set, systems up to and including Vista count as having nothing to lock,
        // and the caller gets true without a lock being taken.
        if (os.isNT == 0 || os.kindNT <= kOsNtVista) return true;
    }
    if (drives.isEmpty()) return true;
    if_ptr<IRInterface> array(lockerArray());
    if_ptr<IRInfos> first(infosOfDrive(array.get(), drives.first()));
    if (!array || !first) return false;
    CRMultipleVolumeLocker* locker = CreateMultipleVolumeLocker(array.get(), &CDriveLocker::onVolumeBusy, this, 0);
    if (locker == nullptr) return false;
    // The old engine locker is dropped only once its successor exists, so a failed creation leaves
    // the earlier one in place.
    delete m_engineLocker;
    m_engineLocker = locker;
    for (;;) {
        // Each pass tries the whole list again, including drives that succeeded before, so
        // failures of the previous pass must be forgotten first. After giving up, the list is kept
        // for failedDrives().
        m_failed.clear();
        for (int drive : drives) m_engineLocker->LockObject(drive);
        if (m_failed.isEmpty()) return true;
        if (!askRetry()) break;
    }
    m_engineLocker->UnlockAll();
    return false;
}

// With a sector size of 512, offset 0 and size -1 become the range from 0 to 512. A size of 0, or
// a range that touches no volume, ends in lockDrives() with an empty list, which is a success.
bool CDriveLocker::lockRange(int driveIndex, int64_t offset, int64_t size)
{
    if (driveIndex < 0) return false;
    if_ptr<IRInterface> array(lockerArray());
    if_ptr<IRInfos> drive(infosOfDrive(array.get(), driveIndex));
    if (!array || !drive) return false;
    // One sector of the drive: its own size, else its ancestors' (never 0).
    if (size < 0) size = driveSectorSize(CDriveHandle::fromObject(drive.get()));
    CRArrObjVolumeLocator* locator = CreateArrObjVolumeLocator(array.get(), driveIndex);
    if (locator == nullptr) return false;
    if_ptr<IRDriveArray> driveArray(static_cast<IRDriveArray*>(array->QueryInterface(IID_IRDriveArray)));
    VolumeRange range{offset, size};
    CADynArray<uint32_t> volumes;
    const bool located = size > 0 && locator->LocateVolumes(driveArray.get(), &range, &volumes);
    delete locator;
    if (size <= 0) return lockDrives({});
    if (!located) return false;
    QList<int> list;
    for (uint32_t volume : volumes)
        if (!list.contains(static_cast<int>(volume))) list.append(static_cast<int>(volume));
    return lockDrives(list);
}

bool CDriveLocker::unlockAll()
{
    m_failed.clear();
    if (m_engineLocker != nullptr) m_engineLocker->UnlockAll();
    return true;
}

// Builds rich text with one drive per line. A drive that is no longer in the array, or has no
// name, still gets its line, as "Unknown".
QString CDriveLocker::failureText() const
{
    QString text = QCoreApplication::translate("ogui", "Unable to lock the disks:") + QStringLiteral("<b><br>");
    if_ptr<IRInterface> array(lockerArray());
    for (int drive : m_failed) {
        QString name;
        if_ptr<IRInfos> infos(infosOfDrive(array.get(), drive));
        if (!infos || !driveDisplayName(CDriveHandle::fromObject(infos.get()), name) || name.isEmpty())
            name = QStringLiteral("Unknown");
        text += name + QStringLiteral("<br>");
    }
    text += QStringLiteral("</b>");
    text += QCoreApplication::translate(
        "ogui", "This may happen when you try to access a disk<br>already locked by the system or other application.");
    return text;
}

}  // namespace Image
}  // namespace Drive

CQTDriveLockerST::CQTDriveLockerST(int onlyOnNewerSystems, QWidget* parent)
    : QObject(parent), Drive::Image::CDriveLocker(onlyOnNewerSystems)
{
}

bool CQTDriveLockerST::askRetry()
{
    QMessageBox box(QMessageBox::Warning, productNameWithVersion(2, true), failureText(),
                    QMessageBox::Retry | QMessageBox::Abort, nullptr);
    box.setDefaultButton(QMessageBox::NoButton);
    // Any result other than Retry gives up, and lockDrives() then unlocks everything.
    return box.exec() == QMessageBox::Retry;
}

CQTDriveLockerMT::CQTDriveLockerMT(int onlyOnNewerSystems, QWidget* parent)
    : QObject(parent), Drive::Image::CDriveLocker(onlyOnNewerSystems)
{
}

bool CQTDriveLockerMT::askRetry()
{
    // Starting from false means that without a connected receiver the locker gives up. The
    // receiver writes to this local variable, so it has to answer before emit returns.
    bool retry = false;
    emit lockError(failureText(), &retry);
    return retry;
}
