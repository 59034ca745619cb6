#include "gui/drives/drive_info.h"

#include <cstring>

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/plugin_contracts.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"

namespace {

constexpr uint32_t kCopiedGuiFlags = 0x20 | 0x40 | 0x80 | 0x100 | 0x200;

// The DI_RECOGNIZED record of the drive: boot records, files, estimated size.
bool readRecognized(const CDriveHandle& drive, uint32_t& boots, uint32_t& files, uint64_t& size)
{
    uint8_t record[16];
    if (!driveRecognizedInfo(drive, record)) return false;
    std::memcpy(&boots, record, 4);
    std::memcpy(&files, record + 4, 4);
    std::memcpy(&size, record + 8, 8);
    return true;
}

}  // namespace

CDriveInfo::CDriveInfo() = default;

CDriveInfo::CDriveInfo(int driveIndex) { read(driveIndex); }

CDriveInfo::CDriveInfo(const CDriveInfo& other) { copyFrom(other); }

CDriveInfo& CDriveInfo::operator=(const CDriveInfo& other)
{
    if (this == &other || isSameDrive(other, true)) return *this;
    CDriveInfo copy;
    {
        ScopedCriticalSectionLock source(other.m_lock);
        copy.copyFrom(other);
    }
    copyFrom(copy);
    return *this;
}

CDriveInfo::~CDriveInfo() { clear(); }

void CDriveInfo::resetData()
{
    m_valid = false;
    m_index = -1;
    m_parentIndex = -1;
    m_position = 0;
    m_size = -1;
    m_sectorSize = 512;
    m_recognitionState = 0;
    m_kind = 0;
    m_osDriveType = 0;
    m_busType = 0;
    m_computerFlags = 0;
    m_objectUid = -1;
    m_instanceUid = -1;
    m_flags = 0;
    m_fsType = 0;
    m_physicalNumber = -1;
    m_recPartUid = -1;
    m_recPartMatch = -1;
    for (QString* text : {&m_name, &m_osObjectName, &m_fsName, &m_label, &m_compHardware, &m_compOs, &m_compHost,
                          &m_compServer, &m_serial})
        text->clear();
    m_computerType = -1;
}

void CDriveInfo::clear()
{
    ScopedCriticalSectionLock guard(m_lock);
    resetData();
}

void CDriveInfo::copyFrom(const CDriveInfo& other)
{
    ScopedCriticalSectionLock guard(m_lock);
    resetData();
    ScopedCriticalSectionLock source(other.m_lock);
    if (!other.m_valid) return;
    m_index = other.m_index;
    m_parentIndex = other.m_parentIndex;
    m_position = other.m_position;
    m_size = other.m_size;
    m_sectorSize = other.m_sectorSize;
    m_recognitionState = other.m_recognitionState;
    m_kind = other.m_kind;
    m_osDriveType = other.m_osDriveType;
    m_busType = other.m_busType;
    m_computerFlags = other.m_computerFlags;
    m_objectUid = other.m_objectUid;
    m_instanceUid = other.m_instanceUid;
    m_flags = other.m_flags;
    m_fsType = other.m_fsType;
    m_physicalNumber = other.m_physicalNumber;
    m_recPartUid = other.m_recPartUid;
    m_recPartMatch = other.m_recPartMatch;
    m_name = other.m_name;
    m_osObjectName = other.m_osObjectName;
    m_fsName = other.m_fsName;
    m_label = other.m_label;
    m_computerType = other.m_computerType;
    m_compHardware = other.m_compHardware;
    m_compOs = other.m_compOs;
    m_compHost = other.m_compHost;
    m_compServer = other.m_compServer;
    m_serial = other.m_serial;
    m_valid = true;
}

bool CDriveInfo::isSameDrive(const CDriveInfo& other, bool live) const
{
    int index = -1, uid = -1;
    {
        ScopedCriticalSectionLock guard(m_lock);
        index = m_index;
        uid = live ? liveObjectUid() : m_objectUid;
    }
    int otherIndex = -1, otherUid = -1;
    {
        ScopedCriticalSectionLock guard(other.m_lock);
        otherIndex = other.m_index;
        otherUid = live ? other.liveObjectUid() : other.m_objectUid;
    }
    return index == otherIndex && uid == otherUid;
}

bool CDriveInfo::isStale() const { return liveInstanceUid() != m_instanceUid; }

void CDriveInfo::read(int driveIndex)
{
    ScopedCriticalSectionLock guard(m_lock);
    if (driveIndex == -1) {
        resetData();
        return;
    }
    if (m_valid && m_index == driveIndex && !isStale()) return;
    if (!fill(driveIndex)) resetData();
}

bool CDriveInfo::fill(int driveIndex)
{
    resetData();
    const CDriveHandle drive(driveIndex);
    if (drive.isNull()) return false;
    if_ptr<IRInterface> control(driveControl(drive));
    if (!control) return false;
    uint32_t index = 0;
    if (!QueryInfoDword(drive.infos(), DI_ARR_IDX, index)) return false;
    m_index = static_cast<int>(index);
    m_objectUid = static_cast<int>(driveDword(drive, DI_DRV_OBJ_UID, 0));
    m_instanceUid = static_cast<int>(driveDword(drive, DI_DRV_INST_UID, 0));
    m_computerType = driveComputerType(drive);
    m_kind = driveKind(drive);
    m_physicalNumber = drivePhysicalNumber(drive);
    driveDisplayName(drive, m_name);
    driveOsObjectName(drive, m_osObjectName);
    if (m_computerType == -1) {
        QList<int> list;
        driveParents(drive, list);
        if (list.size() == 1) {
            m_parentIndex = list.first();
            m_flags |= eParentFromParent;
        } else if (list.size() > 1) {
            m_flags |= eSeveralParents;
        }
        driveComputers(drive, list);
        if (list.size() > 1) m_flags |= eSeveralComputers;
        if (m_parentIndex == -1 && list.size() == 1) {
            m_parentIndex = list.first();
            m_flags |= eParentFromComputer;
        }
        m_busType = static_cast<int>(driveBusType(drive));
        m_osDriveType = driveOsDriveType(drive);
        const qint64 position = drivePartitionOffset(drive);
        if (position != -1 || drive.infos()->GetInfoSize(DI_PART_PAR_OFS) != kInfoSizeAbsent) m_position = position;
        uint64_t size = 0;
        if (QueryInfoQword(drive.infos(), DI_SIZE, size)) m_size = static_cast<qint64>(size);
        const int sectorSize = static_cast<int>(driveDword(drive, DI_SECSIZE, 0));
        m_sectorSize = sectorSize > 0 ? sectorSize : 512;
        driveFileSystemName(drive, m_fsName);
        driveVolumeLabel(drive, m_label);
        uint32_t boots = 0, files = 0;
        uint64_t estimated = 0;
        const bool recognized = readRecognized(drive, boots, files, estimated);
        if (recognized) {
            m_recognitionState = files == 0 ? 1 : boots != 0 ? 3 : 2;
            m_size = static_cast<qint64>(estimated);
            m_recPartMatch = driveMatchIndex(drive);
        }
        uint32_t recPartUid = 0;
        const bool hasRecPartUid = QueryInfoDword(drive.infos(), DI_REC_PART_UID, recPartUid);
        if (m_recognitionState == 0 && hasRecPartUid) m_recognitionState = 1;
        uint32_t fsType = 0;
        if (QueryInfoDword(drive.infos(), DI_FS_TYPE, fsType)) {
            m_fsType = static_cast<int>(fsType);
            if (m_recognitionState == 1 && (uint32_t(m_fsType) & kFsTypeExtraFiles) != 0) m_recognitionState = 4;
        }
        if_ptr<IRInterface> scan(static_cast<IRInterface*>(drive.infos()->QueryInterface(IID_IRScanItems)));
        if (scan) m_flags |= eScanAttached;
        if (m_kind == 16) driveIdentifyText(drive, m_serial);
        m_computerFlags = driveComputerFlags(drive);
        if (recognized && hasRecPartUid) m_recPartUid = static_cast<int>(recPartUid);
    } else {
        driveStringInfo(drive, DI_COMP_HARDW, m_compHardware);
        driveStringInfo(drive, DI_COMP_OS, m_compOs);
        driveStringInfo(drive, DI_COMP_HOST, m_compHost);
        driveStringInfo(drive, DI_COMP_SERVER, m_compServer);
    }
    uint32_t guiFlags = 0;
    if (QueryInfoDword(drive.infos(), kCustomFlags, guiFlags)) m_flags |= guiFlags & kCopiedGuiFlags;
    m_valid = true;
    return true;
}

bool CDriveInfo::equals(QList<int>& list) const { return driveEquals(m_index, list); }

int CDriveInfo::liveObjectUid() const { return driveObjectUid(CDriveHandle(m_index)); }
int CDriveInfo::liveInstanceUid() const { return driveInstanceUid(CDriveHandle(m_index)); }
int CDriveInfo::liveBusType() const { return static_cast<int>(driveBusType(CDriveHandle(m_index))); }

bool CDriveInfo::liveRecognizedInfo(uint32_t& bootRecords, uint32_t& files, uint64_t& size) const
{
    return readRecognized(CDriveHandle(m_index), bootRecords, files, size);
}

bool CDriveInfo::liveIsRecognized() const { return driveIsRecognized(CDriveHandle(m_index)); }

IRRecognize* CDriveInfo::recognizer() const { return driveRecognizer(CDriveHandle(m_index)); }

IRInfos* CDriveInfo::driveInfos(const CDriveInfo& info) { return driveInfosAt(info.index()); }
