#include "engine/drives/drive_array_queries.h"

#include "engine/drives/drive_array.h"
#include "engine/drives/drive_relations.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"

namespace {

constexpr uint32_t kFlagDepends = 0x100;
constexpr uint32_t kTypeOsVolume = 17;
constexpr uint32_t kTypePartition = 32;
constexpr uint64_t kNoOffset = ~uint64_t(0);

struct SRelRuleRecord {
    InfoId id;
    int32_t value;
};

constexpr SRelRuleRecord kPhysicalDriveRules[] = {
    {DI_REL_RULES, 0}, {DI_OBJ_TYPE, 0}, {DI_REL_RULES, 0}, {DI_REL_RULES, -1}};
constexpr SRelRuleRecord kVolumeRules[] = {{DI_REL_RULES, -1}, {DI_REL_RULES, -1}, {DI_REL_RULES, 0}};

template <class T>
T* QueryAs(IRInterface* object, InterfaceId id) noexcept
{
    return object != nullptr ? static_cast<T*>(object->QueryInterface(id)) : nullptr;
}

bool ListHolds(const CADynArray<uint32_t>& list, uint32_t value) noexcept
{
    for (uint32_t item : list)
        if (item == value)
            return true;
    return false;
}

uint32_t EntryType(IRDriveArray* array, uint32_t index) noexcept
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
    uint32_t type = 0;
    QueryInfoDword(infos.get(), DI_OBJ_TYPE, type);
    return type;
}

bool SetAccessModeOnPath(IRInfosRW* infos, uint32_t mode, int32_t* failingIndex,
                         CADynArray<uint32_t>& path) noexcept
{
    uint32_t current = 0;
    if (QueryInfoDword(infos, DI_ACCESS_MODE, current) && current == mode)
        return true;

    uint32_t flags = 0;
    QueryInfoDword(infos, DI_FLAGS, flags);
    if ((flags & kFlagDepends) == 0) {
        // The drive object reopens its device as the value is set.
        SetInfoDword(infos, DI_ACCESS_MODE, &mode);
        uint32_t stored = 0;
        if (QueryInfoDword(infos, DI_ACCESS_MODE, stored) && stored == mode)
            return true;
        uint32_t index = 0xFFFFFFFFu;
        QueryInfoDword(infos, DI_ARR_IDX, index);
        *failingIndex = int32_t(index);
        return false;
    }

    // A composite object: its member drives take the mode.
    CADynArray<uint32_t> parents;
    ReadInfoIndexList(infos, DI_PARENTS, parents);
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(infos, IID_IRDriveArray));
    for (uint32_t parent : parents) {
        if_ptr<IRInfosRW> parentInfos;
        // A parent already being set further up (a loop in bad relation
        // data) cannot be opened for this.
        if (array && !ListHolds(path, parent))
            parentInfos.attach(static_cast<IRInfosRW*>(array->GetObject(nullptr, int32_t(parent), IID_IRInfosRW)));
        if (!parentInfos) {
            *failingIndex = int32_t(parent);
            return false;
        }
        if (!path.Append(parent)) {
            *failingIndex = int32_t(parent);
            return false;
        }
        const bool done = SetAccessModeOnPath(parentInfos.get(), mode, failingIndex, path);
        path.RemoveItems(path.Count() - 1, 1);
        if (!done)
            return false;
    }
    return true;
}

uint32_t ComputerFlagsOf(IRInfos* infos, IRDriveArray* array, uint32_t mask, uint32_t value,
                         CADynArray<uint32_t>* computers, CADynArray<uint32_t>& visited) noexcept
{
    uint32_t result = 0;
    CADynArray<uint32_t> listed;
    ReadInfoIndexList(infos, DI_COMPUTERS, listed);
    if (listed.Count() != 0) {
        for (uint32_t computer : listed) {
            if (ListHolds(visited, computer) || !visited.Append(computer))
                continue;
            if_ptr<IRInfos> computerInfos(
                static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(computer), IID_IRInfos)));
            uint32_t flags = 0;
            QueryInfoDword(computerInfos.get(), DI_COMP_FLAGS, flags);
            if ((mask & flags) == value) {
                if (computers != nullptr)
                    computers->Append(computer);
                result |= flags;
            }
        }
        return result;
    }
    CADynArray<uint32_t> parents;
    ReadInfoIndexList(infos, DI_PARENTS, parents);
    for (uint32_t parent : parents) {
        if (ListHolds(visited, parent) || !visited.Append(parent))
            continue;
        if_ptr<IRInfos> parentInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parent), IID_IRInfos)));
        if (parentInfos)
            result |= ComputerFlagsOf(parentInfos.get(), array, mask, value, computers, visited);
    }
    return result;
}

void CollectAncestors(IRDriveArray* array, uint32_t index, CADynArray<uint32_t>& list) noexcept
{
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(index), IID_IRInfos)));
    CADynArray<uint32_t> parents;
    ReadInfoIndexList(infos.get(), DI_PARENTS, parents);
    infos.reset();
    for (uint32_t parent : parents) {
        if (ListHolds(list, parent) || !list.Append(parent))
            continue;
        CollectAncestors(array, parent, list);
    }
}

bool StoreRules(IRInfosRW* infos, const SRelRuleRecord* rules, uint32_t count) noexcept
{
    if (infos == nullptr)
        return false;
    unsigned char bytes[12 * 4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char* record = bytes + 12 * i;
        for (unsigned b = 0; b < 8; ++b)
            record[b] = static_cast<unsigned char>(rules[i].id >> (8 * b));
        const uint32_t value = uint32_t(rules[i].value);
        for (unsigned b = 0; b < 4; ++b)
            record[8 + b] = static_cast<unsigned char>(value >> (8 * b));
    }
    return infos->SetInfo(DI_REL_RULES, CBufRef(bytes, 12 * count), 0, 0);
}

}  // namespace

IRInterface* GetArrayObject(IRInterface* holder, int32_t index, InterfaceId iid) noexcept
{
    if (holder == nullptr || iid == 0)
        return nullptr;
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(holder, IID_IRDriveArray));
    if (!array)
        return nullptr;
    return array->GetObject(nullptr, index, iid);
}

IRInterface* GetDriveComputer(IRInterface* holder, InterfaceId iid) noexcept
{
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(holder, IID_IRInfos));
    CADynArray<uint32_t> computers;
    ReadInfoIndexList(infos.get(), DI_COMPUTERS, computers);
    if (computers.Count() == 0)
        return nullptr;
    return GetArrayObject(holder, int32_t(computers[0]), iid);
}

int32_t FindEqualDriveOfType(IRDriveArray* array, int32_t index) noexcept
{
    if (array == nullptr || index < 0)
        return -1;
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, index, IID_IRInfos)));
    if (!infos)
        return -1;
    uint32_t type = 0;
    if (QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type == kTypeOsVolume)
        return index;
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
    infos.reset();
    for (uint32_t equal : equals) {
        if (int32_t(equal) != index && EntryType(array, equal) == kTypeOsVolume)
            return int32_t(equal);
    }
    return -1;
}

bool SetDriveAccessMode(IRInfosRW* infos, uint32_t mode, int32_t* failingIndex) noexcept
{
    int32_t ignored = -1;
    if (failingIndex == nullptr)
        failingIndex = &ignored;
    if (infos == nullptr)
        return false;
    CADynArray<uint32_t> path;
    return SetAccessModeOnPath(infos, mode, failingIndex, path);
}

uint32_t GetDriveComputerFlags(IRInterface* holder, uint32_t mask, uint32_t value,
                               CADynArray<uint32_t>* computers) noexcept
{
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(holder, IID_IRInfos));
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(holder, IID_IRDriveArray));
    if (!infos || !array)
        return 0;
    CADynArray<uint32_t> visited;
    return ComputerFlagsOf(infos.get(), array.get(), mask, value, computers, visited);
}

void CollectParentDrives(IRDriveArray* array, int32_t index, CADynArray<uint32_t>& list) noexcept
{
    if (array == nullptr || index < 0)
        return;
    CollectAncestors(array, uint32_t(index), list);
}

uint64_t PartitionStartOnDisk(IRInfos* infos, uint64_t defaultValue) noexcept
{
    uint64_t start = 0;
    if (!QueryInfoQword(infos, DI_PART_PAR_OFS, start))
        return defaultValue;
    if (!infos->GetInfo(DI_PAR_USE_POS, CBufRef()))
        return start;
    CADynArray<uint32_t> parents;
    ReadInfoIndexList(infos, DI_PARENTS, parents);
    if (parents.Count() != 1)
        return start;
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(infos, IID_IRDriveArray));
    if (!array)
        return start;
    if_ptr<IRInfos> parent(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(parents[0]), IID_IRInfos)));
    uint64_t diskOffset = 0;
    QueryInfoQword(parent.get(), DI_DISK_OFFSET, diskOffset);
    return start + diskOffset;
}

uint64_t FirstPartitionOffset(IRInterface* holder) noexcept
{
    if_ptr<IRInfos> infos(QueryAs<IRInfos>(holder, IID_IRInfos));
    if_ptr<IRDriveArray> array(QueryAs<IRDriveArray>(holder, IID_IRDriveArray));
    if (!infos || !array)
        return kNoOffset;
    CADynArray<uint32_t> children;
    ReadInfoIndexList(infos.get(), DI_CHILDREN, children);
    uint64_t first = kNoOffset;
    for (uint32_t child : children) {
        if_ptr<IRInfos> childInfos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(child), IID_IRInfos)));
        uint32_t type = 0;
        if (!QueryInfoDword(childInfos.get(), DI_OBJ_TYPE, type) || type != kTypePartition)
            continue;
        const uint64_t start = PartitionStartOnDisk(childInfos.get(), kNoOffset);
        if (int64_t(start) > 0 && start < first)
            first = start;
    }
    return first;
}

bool SetPhysicalDriveRelRules(IRInfosRW* infos) noexcept
{
    return StoreRules(infos, kPhysicalDriveRules, 4);
}

bool SetVolumeRelRules(IRInfosRW* infos) noexcept
{
    return StoreRules(infos, kVolumeRules, 3);
}
