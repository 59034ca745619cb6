#include "gui/drives/drive_handle.h"

#include <vector>

#include "engine/drives/drive_array_queries.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/app/rstring.h"
#include "gui/drives/drive_list_manager.h"

namespace {

constexpr uint32_t kTextInfoByteLimit = 102400;

bool relationList(const CDriveHandle& drive, InfoId id, QList<int>& list)
{
    list.clear();
    IRInfos* infos = drive.infos();
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(id);
    if (size == kInfoSizeAbsent) return false;
    if (size < 4) return true;
    std::vector<uint32_t> values(size / 4);
    if (!infos->GetInfo(id, CBufRef(values.data(), static_cast<uint32_t>(values.size() * 4)))) return false;
    for (uint32_t value : values) list.append(static_cast<int>(value));
    return true;
}

uint32_t relationCount(const CDriveHandle& drive, InfoId id)
{
    if (drive.infos() == nullptr) return 0;
    const uint32_t size = drive.infos()->GetInfoSize(id);
    return size == kInfoSizeAbsent ? 0 : size / 4;
}

bool fixedInfo(const CDriveHandle& drive, InfoId id, void* buffer, uint32_t size)
{
    IRInfos* infos = drive.infos();
    if (infos == nullptr || infos->GetInfoSize(id) != size) return false;
    return infos->GetInfo(id, CBufRef(buffer, size));
}

int signedDword(const CDriveHandle& drive, InfoId id, int fallback)
{
    return static_cast<int>(driveDword(drive, id, static_cast<uint32_t>(fallback)));
}

}  // namespace

CDriveHandle::CDriveHandle(int driveIndex) { m_infos.attach(driveInfosAt(driveIndex)); }

CDriveHandle::CDriveHandle(const CDriveHandle& other)
{
    if (other.m_infos) m_infos.attach(static_cast<IRInfos*>(other.m_infos->QueryInterface(IID_IRInfos)));
}

CDriveHandle& CDriveHandle::operator=(const CDriveHandle& other)
{
    if (this != &other) {
        CDriveHandle copy(other);
        m_infos = std::move(copy.m_infos);
    }
    return *this;
}

CDriveHandle CDriveHandle::fromObject(IRInterface* object)
{
    CDriveHandle handle;
    if (object != nullptr) handle.m_infos.attach(static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
    return handle;
}

IRInfos* driveInfosAt(int driveIndex)
{
    if (driveIndex < 0) return nullptr;
    if_ptr<IRDriveArray> array(CDriveListManager::instance().driveArray());
    if (!array || static_cast<uint32_t>(driveIndex) >= array->GetCount()) return nullptr;
    return static_cast<IRInfos*>(array->GetObject(nullptr, driveIndex, IID_IRInfos));
}

uint32_t driveDword(const CDriveHandle& drive, InfoId id, uint32_t fallback)
{
    uint32_t value = fallback;
    if (drive.infos() != nullptr && !QueryInfoDword(drive.infos(), id, value)) value = fallback;
    return value;
}

int driveKind(const CDriveHandle& drive) { return signedDword(drive, DI_OBJ_TYPE, 0); }
int driveOsDriveType(const CDriveHandle& drive) { return signedDword(drive, DI_OS_DRIVE_TYPE, 0); }
int driveArrayIndex(const CDriveHandle& drive) { return signedDword(drive, DI_ARR_IDX, -1); }
int driveObjectUid(const CDriveHandle& drive) { return signedDword(drive, DI_DRV_OBJ_UID, -1); }
int driveInstanceUid(const CDriveHandle& drive) { return signedDword(drive, DI_DRV_INST_UID, -1); }
int drivePhysicalNumber(const CDriveHandle& drive) { return signedDword(drive, DI_PHYS_NUM_SYS, -1); }
int driveFsType(const CDriveHandle& drive) { return signedDword(drive, DI_FS_TYPE, 0); }
int driveMatchIndex(const CDriveHandle& drive) { return signedDword(drive, DI_REC_PART_MATCH_IDX, -1); }
uint32_t driveGuiFlags(const CDriveHandle& drive) { return driveDword(drive, kCustomFlags, 0); }
bool driveScanUnsaved(const CDriveHandle& drive) { return driveDword(drive, kCustomScanUnsaved, 0) != 0; }
int driveIoTries(const CDriveHandle& drive) { return signedDword(drive, DI_IO_TRIES, 1); }
int driveComputerType(const CDriveHandle& drive) { return signedDword(drive, DI_COMPUTER_TYPE, -1); }

qint64 drivePartitionOffset(const CDriveHandle& drive)
{
    uint64_t value = static_cast<uint64_t>(-1);
    if (drive.infos() != nullptr && !QueryInfoQword(drive.infos(), DI_PART_PAR_OFS, value))
        value = static_cast<uint64_t>(-1);
    return static_cast<qint64>(value);
}

qint64 drivePartitionOffset(int driveIndex) { return drivePartitionOffset(CDriveHandle(driveIndex)); }

bool driveIdeAddress(const CDriveHandle& drive, uint8_t* address)
{
    return address != nullptr && fixedInfo(drive, DI_IDE_ADDR, address, 4);
}

bool driveScsiAddress(const CDriveHandle& drive, uint8_t* address)
{
    return address != nullptr && fixedInfo(drive, DI_SCSI_ADDR, address, 4);
}

bool driveLdmObjectType(const CDriveHandle& drive, uint32_t& type)
{
    return drive.infos() != nullptr && QueryInfoDword(drive.infos(), DI_LDM_OBJ_TYPE, type);
}

bool driveRecognizedInfo(const CDriveHandle& drive, uint8_t* record)
{
    return record != nullptr && fixedInfo(drive, DI_RECOGNIZED, record, 16);
}

bool driveIsRecognized(const CDriveHandle& drive)
{
    return drive.infos() != nullptr && drive.infos()->GetInfoSize(DI_RECOGNIZED) != kInfoSizeAbsent;
}

bool driveIsEmptySpace(const CDriveHandle& drive) { return driveKind(drive) == kDriveKindEmptySpace; }

bool driveStringInfo(const CDriveHandle& drive, InfoId id, QString& text)
{
    text.clear();
    IRInfos* infos = drive.infos();
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(id);
    if (size == 0 || size == kInfoSizeAbsent || size > kTextInfoByteLimit) return false;
    std::vector<char16_t> units(size / 2 + 1, 0);
    if (!infos->GetInfo(id, CBufRef(units.data(), size))) return false;
    units[size / 2] = 0;
    text = common::qStringFromWide(units.data(), common::boundedWideLength(units.data(), common::kWideInputLimit));
    return true;
}

bool driveOsObjectName(const CDriveHandle& drive, QString& text)
{
    return driveStringInfo(drive, DI_OS_OBJ_NAME, text);
}

bool driveParents(const CDriveHandle& drive, QList<int>& list) { return relationList(drive, DI_PARENTS, list); }
bool driveChildren(const CDriveHandle& drive, QList<int>& list) { return relationList(drive, DI_CHILDREN, list); }
bool driveEquals(const CDriveHandle& drive, QList<int>& list) { return relationList(drive, DI_EQUALS, list); }
bool driveParents(int driveIndex, QList<int>& list) { return driveParents(CDriveHandle(driveIndex), list); }
bool driveChildren(int driveIndex, QList<int>& list) { return driveChildren(CDriveHandle(driveIndex), list); }
bool driveEquals(int driveIndex, QList<int>& list) { return driveEquals(CDriveHandle(driveIndex), list); }
uint32_t driveParentCount(const CDriveHandle& drive) { return relationCount(drive, DI_PARENTS); }
uint32_t driveChildCount(const CDriveHandle& drive) { return relationCount(drive, DI_CHILDREN); }
uint32_t driveEqualCount(const CDriveHandle& drive) { return relationCount(drive, DI_EQUALS); }

bool driveComputers(const CDriveHandle& drive, QList<int>& list)
{
    list.clear();
    if (drive.infos() == nullptr) return false;
    if (driveKind(drive) == kDriveKindComputer) {
        list.append(driveArrayIndex(drive));
        return true;
    }
    return relationList(drive, DI_COMPUTERS, list);
}

bool driveIsLocalComputer(const CDriveHandle& drive) { return driveComputerType(drive) == 1; }
bool driveIsImageComputer(const CDriveHandle& drive) { return driveComputerType(drive) == 3; }
bool driveIsOpenedImage(const CDriveHandle& drive) { return (driveGuiFlags(drive) & 0x80) != 0; }

uint32_t driveComputerFlags(const CDriveHandle& drive)
{
    if (drive.infos() == nullptr) return 0;
    return GetDriveComputerFlags(drive.infos(), 0, 0, nullptr);
}

IRInfosRW* driveWritableInfos(const CDriveHandle& drive)
{
    if (drive.infos() == nullptr) return nullptr;
    return static_cast<IRInfosRW*>(drive.infos()->QueryInterface(IID_IRInfosRW));
}

IRInterface* driveControl(const CDriveHandle& drive)
{
    if (drive.infos() == nullptr) return nullptr;
    return static_cast<IRInterface*>(drive.infos()->QueryInterface(IID_IRDriveArray));
}
