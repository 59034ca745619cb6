#include "engine/io/virtual_object_io.h"

#include <atomic>

#include "engine/io/chunked_file.h"
#include "engine/io/filled_io.h"
#include "engine/io/vol_set_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kVirtualObjectFlag = 0x100;

std::atomic<RaidIoFactory> g_raidFactory{nullptr};

bool Has(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfoSize(id) != kInfoSizeAbsent; }

// DI_PARENTS: 32-bit array indices.
bool ReadParents(IRInfos* infos, CADynArray<int32_t>* parents) noexcept
{
    CInfoBytes bytes(infos, DI_PARENTS);
    ByteReader reader(bytes.Data(), bytes.Count());
    while (reader.Remaining() >= 4) {
        if (!parents->Append(reader.ReadI32())) return false;
    }
    return true;
}

IRDriveList* ContainerOf(IRInfos* infos) noexcept
{
    return static_cast<IRDriveList*>(infos->QueryInterface(IID_IRDriveArray));
}

IRInfos* ParentInfos(IRDriveList* container, int32_t index) noexcept
{
    return static_cast<IRInfos*>(container->GetObject(nullptr, index, IID_IRInfos));
}

IRIO* PartitionIo(IRInfos* infos) noexcept
{
    uint64_t parentOffset = 0;
    uint64_t size = 0;
    if (!QueryInfoQword(infos, DI_PART_PAR_OFS, parentOffset) || !QueryInfoQword(infos, DI_PART_SIZE, size))
        return nullptr;
    const bool usePosition = Has(infos, DI_PAR_USE_POS);
    CADynArray<int32_t> parents;
    if (!ReadParents(infos, &parents)) return nullptr;
    IRDriveList* container = ContainerOf(infos);
    if (container == nullptr) return nullptr;
    IRIO* result = nullptr;
    for (uint32_t i = 0; i < parents.Count() && result == nullptr; ++i) {
        auto* parent = static_cast<IRIO*>(container->GetObject(nullptr, parents[i], IID_IRIO));
        if (parent == nullptr) continue;  // this parent cannot be opened: try the next one
        int64_t start = int64_t(parentOffset);
        bool usable = true;
        if (usePosition) {
            IRInfos* parentInfos = ParentInfos(container, parents[i]);
            uint64_t diskOffset = 0;
            if (QueryInfoQword(parentInfos, DI_DISK_OFFSET, diskOffset))
                usable = !__builtin_add_overflow(start, int64_t(diskOffset), &start);
            if (parentInfos != nullptr) parentInfos->Release();
        }
        if (usable) result = CreateChunkedFileRange(parent, start, int64_t(size));
        parent->Release();
    }
    container->Release();
    return result;
}

IRIO* VolumeSetIo(IRInfos* infos) noexcept
{
    const bool usePosition = Has(infos, DI_PAR_USE_POS);
    CADynArray<int32_t> parents;
    if (!ReadParents(infos, &parents)) return nullptr;
    IRDriveList* container = ContainerOf(infos);
    if (container == nullptr) return nullptr;
    IRIO* set = CreateVolumeSet();
    auto* members =
        set != nullptr ? static_cast<ITChunksAp<CRVolChunk>*>(set->QueryInterface(IID_ChunksVolSet)) : nullptr;
    for (uint32_t i = 0; members != nullptr && i < parents.Count(); ++i) {
        auto* parent = static_cast<IRIO*>(container->GetObject(nullptr, parents[i], IID_IRIO));
        if (parent == nullptr) continue;
        IRInfos* parentInfos = ParentInfos(container, parents[i]);
        if (Has(parentInfos, DI_PART_SIZE) || Has(parentInfos, DI_SIZE)) {
            int64_t start = -1;
            uint64_t volumeOffset = 0;
            if (usePosition && QueryInfoQword(parentInfos, DI_PART_VOL_OFS, volumeOffset))
                start = int64_t(volumeOffset);
            members->AddMember(CRVolChunk{parent, start, 0});
        }
        if (parentInfos != nullptr) parentInfos->Release();
        parent->Release();
    }
    if (members != nullptr) members->Release();
    container->Release();
    if (set != nullptr && set->GetSize() <= 0) {
        set->Release();
        return nullptr;
    }
    return set;
}

}  // namespace

void SetRaidIoFactory(RaidIoFactory factory) noexcept { g_raidFactory.store(factory, std::memory_order_release); }

IRIO* CreateVirtualObjectIo(IRInfos* infos) noexcept
{
    if (infos == nullptr) return nullptr;
    if (Has(infos, DI_IS_EMPTY_OBJ) || Has(infos, kInfoIdFillDescription)) return CreateFilledIoForInfos(infos);
    uint32_t type = 0;
    if (!QueryInfoDword(infos, DI_OBJ_TYPE, type)) return nullptr;
    switch (type) {
    case kObjTypePartition:
    case kObjTypeEmptySpace:
        return PartitionIo(infos);
    case kObjTypeVolumeSet:
        return VolumeSetIo(infos);
    case kObjTypeMirror:
    case kObjTypeRaid: {
        const RaidIoFactory factory = g_raidFactory.load(std::memory_order_acquire);
        return factory != nullptr ? factory(infos) : nullptr;
    }
    default:
        return nullptr;
    }
}

IRInfosRW* CreatePartitionInfos(int32_t parentIndex, int64_t offset, int64_t size, const char16_t* name,
                                uint32_t flags) noexcept
{
    IRInfosRW* infos = CreateObjInfos(kObjTypePartition, flags | kVirtualObjectFlag, name);
    if (infos == nullptr) return nullptr;
    const uint64_t parentOffset = uint64_t(offset);
    const uint64_t partSize = uint64_t(size);
    bool ok = true;
    if (parentIndex != -1) ok = infos->SetInfo(DI_PARENTS, CBufRef(&parentIndex, sizeof parentIndex), 0, 0);
    ok = ok && SetInfoQword(infos, DI_PART_PAR_OFS, &parentOffset) && SetInfoQword(infos, DI_PART_SIZE, &partSize) &&
         SetInfoQword(infos, DI_SIZE, &partSize);
    if (!ok) {
        infos->Release();
        return nullptr;
    }
    return infos;
}

IRInfosRW* CreateObjectInfos33(const char16_t* name, uint32_t flags) noexcept
{
    return CreateObjInfos(kObjTypeVolumeSet, flags | kVirtualObjectFlag, name);
}
