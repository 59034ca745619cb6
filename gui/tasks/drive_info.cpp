/*
 * Takes a snapshot of one drive by resetting the fields and then copying infos through a temporary
 * handle that is released when fill() returns. read() keeps the lock over both steps, and clear()
 * takes it again inside, so the lock has to stay re-entrant.
 */
#include "gui/tasks/drive_info.h"

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/tasks/drive_handle.h"
#include "gui/tasks/drive_names.h"

CDriveInfo::CDriveInfo(int driveIndex) { read(driveIndex); }

CDriveInfo::~CDriveInfo()
{
    ScopedCriticalSectionLock guard(m_lock);
    clear();
}

void CDriveInfo::clear()
{
    ScopedCriticalSectionLock guard(m_lock);
    m_valid = false;
    m_index = -1;
    m_size = -1;
    m_sectorSize = 512;
    m_name.clear();
    m_kind = 0;
    m_osDriveType = 0;
    m_computerType = -1;
}

void CDriveInfo::read(int driveIndex)
{
    ScopedCriticalSectionLock guard(m_lock);
    clear();
    if (driveIndex == -1) return;
    m_valid = fill(driveIndex);
    if (!m_valid) clear();
}

bool CDriveInfo::fill(int driveIndex)
{
    CDriveHandle drive(driveIndex);
    IRInfos* infos = drive.infos();
    if (infos == nullptr) return false;
    // The object's drive control: it reaches the array the object lives in.
    if_ptr<IRInterface> control(infos->QueryInterface(IID_IRDriveArray));
    // The control is only tested for presence; an object without it yields no snapshot.
    if (!control) return false;
    uint32_t index = 0;
    if (!QueryInfoDword(infos, DI_ARR_IDX, index)) return false;
    m_index = static_cast<int>(index);
    m_computerType = driveComputerType(drive);
    m_kind = driveKind(drive);
    QString name;
    if (driveDisplayName(drive, name)) m_name = name;
    // A computer keeps the cleared values: size -1, sector size 512 and OS drive type 0.
    if (m_computerType == -1) {
        m_osDriveType = static_cast<int>(driveDword(drive, DI_OS_DRIVE_TYPE, 0));
        uint64_t size = 0;
        if (QueryInfoQword(infos, DI_SIZE, size)) m_size = static_cast<qint64>(size);
        const int sectorSize = static_cast<int>(driveDword(drive, DI_SECSIZE, 0));
        // An absent or zero size, or one that turns negative in the cast, becomes 512.
        m_sectorSize = sectorSize > 0 ? sectorSize : 512;
    }
    return true;
}
