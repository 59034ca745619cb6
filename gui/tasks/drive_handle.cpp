/*
 * Reads properties of a drive through its info object, which a CDriveHandle holds by reference. A
 * handle comes from an index in the drive list manager's array or from an object already at hand,
 * and it may be empty. The readers accept an empty handle and answer with a fallback or false, so
 * callers can chain a lookup and a query without a check between them.
 */
#include "gui/tasks/drive_handle.h"

#include <vector>

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "gui/app/rstring.h"
#include "gui/tasks/drive_list_manager.h"

namespace {

// Larger texts are refused before a buffer is allocated for them.
constexpr uint32_t kTextInfoByteLimit = 102400;

// False means the property is absent or unreadable, while true with an empty list means there are
// no relations. Twelve bytes give three indices; trailing bytes short of a full value are ignored.
// The list is cleared first, so no old entries survive a failure.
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

}  // namespace

CDriveHandle::CDriveHandle(int driveIndex) { m_infos.attach(driveInfosAt(driveIndex)); }

CDriveHandle CDriveHandle::fromObject(IRInterface* object)
{
    CDriveHandle handle;
    if (object != nullptr) handle.m_infos.attach(static_cast<IRInfos*>(object->QueryInterface(IID_IRInfos)));
    return handle;
}

// The caller owns the reference returned. A negative index, one past the end or a missing array
// gives null, which makes the handle built from it empty.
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
    if (drive.infos() != nullptr) QueryInfoDword(drive.infos(), id, value);
    return value;
}

int driveKind(const CDriveHandle& drive) { return static_cast<int>(driveDword(drive, DI_OBJ_TYPE, 0)); }

// The fallback turns into -1 as an int, an index that driveInfosAt() rejects.
int driveArrayIndex(const CDriveHandle& drive) { return static_cast<int>(driveDword(drive, DI_ARR_IDX, 0xFFFFFFFF)); }

int driveComputerType(const CDriveHandle& drive)
{
    return static_cast<int>(driveDword(drive, DI_COMPUTER_TYPE, 0xFFFFFFFF));
}

// An empty handle gives -1, which keeps it apart from a partition at offset 0.
qint64 drivePartitionOffset(const CDriveHandle& drive)
{
    uint64_t value = static_cast<uint64_t>(-1);
    if (drive.infos() != nullptr) QueryInfoQword(drive.infos(), DI_PART_PAR_OFS, value);
    return static_cast<qint64>(value);
}

qint64 drivePartitionOffset(int driveIndex) { return drivePartitionOffset(CDriveHandle(driveIndex)); }

bool driveStringInfo(const CDriveHandle& drive, InfoId id, QString& text)
{
    text.clear();
    IRInfos* infos = drive.infos();
    if (infos == nullptr) return false;
    const uint32_t size = infos->GetInfoSize(id);
    if (size == 0 || size == kInfoSizeAbsent || size > kTextInfoByteLimit) return false;
    // The extra unit guarantees a terminator even if the stored text has none: 10 bytes fill units
    // 0 to 4 and unit 5 is zero. With 11 bytes the odd last byte lands in unit 5 and is
    // overwritten by that zero.
    std::vector<char16_t> units(size / 2 + 1, 0);
    if (!infos->GetInfo(id, CBufRef(units.data(), size))) return false;
    units[size / 2] = 0;
    text = common::qStringFromWide(units.data(), common::boundedWideLength(units.data(), common::kWideInputLimit));
    return true;
}

bool driveParents(const CDriveHandle& drive, QList<int>& list) { return relationList(drive, DI_PARENTS, list); }
bool driveChildren(const CDriveHandle& drive, QList<int>& list) { return relationList(drive, DI_CHILDREN, list); }
bool driveEquals(const CDriveHandle& drive, QList<int>& list) { return relationList(drive, DI_EQUALS, list); }
// The overloads by index build a temporary handle, so an unknown index gives false and an empty
// list.
bool driveParents(int driveIndex, QList<int>& list) { return driveParents(CDriveHandle(driveIndex), list); }
bool driveChildren(int driveIndex, QList<int>& list) { return driveChildren(CDriveHandle(driveIndex), list); }
bool driveEquals(int driveIndex, QList<int>& list) { return driveEquals(CDriveHandle(driveIndex), list); }
