#include "engine/drives/drive_removal.h"

#include <cstring>

#include "engine/drives/drive_control.h"
#include "engine/drives/drive_relations.h"
#include "engine/io/file_obj.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/interface_ids.h"

namespace {

// The entry's infos; null for an empty slot or an index past the array (a
// relation list may name one).
if_ptr<IRInfos> InfosAt(IRDriveArray* array, uint32_t index) noexcept
{
    if (index >= array->GetCount()) return if_ptr<IRInfos>();
    return if_ptr<IRInfos>(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
}

bool Holds(const CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    for (uint32_t item : list)
        if (item == value) return true;
    return false;
}

// The group GUID an entry carries, false when it carries none.
bool GroupOf(IRInfos* infos, uint8_t guid[16]) noexcept
{
    return infos != nullptr && infos->GetInfoSize(DI_LDM_DISKGROUP_GUID) == 16 &&
           infos->GetInfo(DI_LDM_DISKGROUP_GUID, CBufRef(guid, 16));
}

bool InGroup(IRInfos* infos, const uint8_t group[16]) noexcept
{
    uint8_t guid[16];
    return GroupOf(infos, guid) && std::memcmp(guid, group, 16) == 0;
}

// The dependent objects below the entry, nearest first: their I/O was
// built over it, directly or through one another.
void CollectDependents(IRDriveArray* array, uint32_t index, CADynArray<uint32_t>& out) noexcept
{
    CADynArray<uint32_t> seen;
    seen.Append(index);
    for (uint32_t at = 0; at < seen.Count(); ++at) {
        const if_ptr<IRInfos> infos = InfosAt(array, seen[at]);
        CADynArray<uint32_t> children;
        if (!infos || !ReadInfoIndexList(infos.get(), DI_CHILDREN, children)) continue;
        for (uint32_t child : children) {
            if (Holds(seen, child)) continue;
            const if_ptr<IRInfos> childInfos = InfosAt(array, child);
            uint32_t flags = 0;
            if (!childInfos || !QueryInfoDword(childInfos.get(), DI_FLAGS, flags) || (flags & kDriveFlagDepends) == 0)
                continue;
            if (!seen.Append(child) || !out.Append(child)) return;
        }
    }
}

// A disk of the group that is at hand: the drive itself, which carries the
// group's disk GUID and has a size; the stand-in of a missing disk has none.
bool MemberAtHand(IRInfos* infos) noexcept
{
    uint64_t size = 0;
    return infos != nullptr && infos->GetInfoSize(DI_LDM_DISK_GUID) == 16 && QueryInfoQword(infos, DI_SIZE, size) &&
           size != 0;
}

// Reads the group again from its members still at hand; with none left,
// takes the group's objects (stand-ins, partitions, sets, volumes) out.
void FollowGroup(IRDriveArray* array, const uint8_t group[16]) noexcept
{
    CADynArray<uint32_t> members, objects;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        const if_ptr<IRInfos> infos = InfosAt(array, i);
        if (!infos || !InGroup(infos.get(), group)) continue;
        uint32_t kind = 0;
        if (MemberAtHand(infos.get()))
            members.Append(i);
        else if (QueryInfoDword(infos.get(), DI_LDM_OBJ_TYPE, kind) && kind >= kLdmObjPartition && kind <= kLdmObjDisk)
            objects.Append(i);
    }
    for (uint32_t member : members) {
        if_ptr<IRDriveCtrl> control(
            static_cast<IRDriveCtrl*>(array->GetObject(nullptr, int32_t(member), IID_IRDriveCtrl)));
        if (control) control->RescanPartitions();
    }
    if (members.Count() != 0) return;
    for (uint32_t object : objects)
        if (InfosAt(array, object)) array->SetDrive(nullptr, int32_t(object), nullptr);
}

}  // namespace

int32_t RemoveDriveAndLetGo(IRDriveArray* array, int32_t index, uint32_t* status) noexcept
{
    if (array == nullptr) return -1;
    uint8_t group[16];
    bool member = false;
    CADynArray<uint32_t> dependents;
    if (index >= 0) {
        const if_ptr<IRInfos> infos = InfosAt(array, uint32_t(index));
        member = MemberAtHand(infos.get()) && GroupOf(infos.get(), group);
        if (infos) CollectDependents(array, uint32_t(index), dependents);
    }
    const int32_t result = array->SetDrive(nullptr, index, status);
    // What is left of the dependents holds I/O over the removed drive: each
    // lets go of it, the nearest first, so that an object made again at
    // once is made over what its parents hold now.
    for (uint32_t dependent : dependents) {
        if (!InfosAt(array, dependent)) continue;
        if_ptr<IRObj> object(static_cast<IRObj*>(array->GetObject(nullptr, int32_t(dependent), IID_IRObj)));
        if (object) object->Dispatch(kMsgIoRebuild, CBufRef());
    }
    if (member) FollowGroup(array, group);
    return result;
}
