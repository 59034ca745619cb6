#include "engine/drives/raid_io_factory.h"

#include "engine/drives/drive_array.h"
#include "engine/drives/obj_defs_rebuild.h"
#include "engine/drives/raid_block_io.h"
#include "engine/drives/raid_io.h"
#include "engine/drives/raid_mirror_io.h"
#include "engine/io/virtual_object_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/byte_reader.h"
#include "engine/objects/object_types.h"

namespace {

constexpr uint32_t kVirtualObjectFlag = 0x100;
constexpr uint32_t kTableMinimum = 16;  // a shorter table value is not used

struct MemberEntry {
    uint32_t arrayIndex;
    uint32_t absent;
    int64_t start;
};

bool Has(IRInfos* infos, InfoId id) noexcept { return infos != nullptr && infos->GetInfoSize(id) != kInfoSizeAbsent; }

int32_t Int32Or(IRInfos* infos, InfoId id, int32_t fallback) noexcept
{
    uint32_t value = 0;
    return QueryInfoDword(infos, id, value) ? int32_t(value) : fallback;
}

IRIO* NewRaidFromInfos(IRInfos* infos, bool mirror) noexcept
{
    if (mirror) return NewMirrorIo();
    const int32_t type = Int32Or(infos, DI_BL_RAID_TYPE, -1);
    const uint32_t blockSize = uint32_t(Int32Or(infos, DI_BL_RAID_BLOCK_SIZE, int32_t(kRaidDefaultBlockSize)));
    int32_t order = -1;
    if (type == kRaidType5 || type == kRaidType5Delay || type == kRaidType6Rs)
        order = Int32Or(infos, DI_BL_RAID_56RS_ORDER, 0);
    else if (type == kRaidType6Xor)
        order = Int32Or(infos, DI_BL_RAID_6XOR_ORDER, 0);
    CTypedArray<> table;
    const uint32_t tableSize = infos->GetInfoSize(DI_BL_RAID_TABLE);
    if (tableSize != kInfoSizeAbsent && tableSize >= kTableMinimum && !ReadInfoBytes(table, infos, DI_BL_RAID_TABLE))
        table.Free();
    return NewBlockRaidIo(type, blockSize, order, CBufRef(table.Count() != 0 ? table.Data() : nullptr, table.Count()));
}

IRIO* CreateRaidIo(IRInfos* infos, bool mirror) noexcept
{
    if (infos == nullptr) return nullptr;
    IRInterface* found = infos->QueryInterface(IID_IRDriveArray);
    if (found == nullptr) return nullptr;
    auto* array = static_cast<IRDriveArray*>(found);
    const bool usePosition = Has(infos, DI_PAR_USE_POS);
    CInfoBytes parentBytes(infos, DI_PARENTS);
    const uint32_t parentCount = parentBytes.Count() / 4;
    IRIO* raid = parentCount != 0 ? NewRaidFromInfos(infos, mirror) : nullptr;
    auto* chunks =
        raid != nullptr ? static_cast<ITChunksAp<CRRaidChunk>*>(raid->QueryInterface(IID_ChunksRaid)) : nullptr;
    if (chunks == nullptr) {
        if (raid != nullptr) raid->Release();
        array->Release();
        return nullptr;
    }

    CInfoBytes entryBytes(infos, kRaidMemberEntries);
    CADynArray<MemberEntry> entries;
    ByteReader entryReader(entryBytes.Data(), entryBytes.Count());
    while (entryReader.Remaining() >= 16) {
        MemberEntry entry;
        entry.arrayIndex = entryReader.ReadU32();
        entry.absent = entryReader.ReadU32();
        entry.start = entryReader.ReadI64();
        if (!entries.Append(entry)) break;
    }

    // A slot count from the set beyond what any RAID can hold is not trusted.
    uint32_t slotCount = 0;
    QueryInfoDword(infos, DI_PAR_COUNT, slotCount);
    if (slotCount > kRaidMaxMembers) slotCount = 0;
    if (slotCount < parentCount) slotCount = parentCount;
    CADynArray<IRIO*> slots;
    CADynArray<int32_t> slotEntry;
    bool ok = slots.MakeRoom(0, slotCount) && slotEntry.MakeRoom(0, slotCount);
    for (uint32_t i = 0; ok && i < slotCount; ++i) {
        slots[i] = nullptr;
        slotEntry[i] = -1;
    }
    ByteReader parents(parentBytes.Data(), parentBytes.Count());
    for (uint32_t p = 0; ok && p < parentCount; ++p) {
        const int32_t index = parents.ReadI32();
        auto* member = static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO));
        if (member == nullptr) continue;
        auto* memberInfos = static_cast<IRInfos*>(member->QueryInterface(IID_IRInfos));
        if (memberInfos == nullptr) {
            member->Release();
            continue;
        }
        uint32_t slot = 0;
        while (slot < slotCount && slots[slot] != nullptr) ++slot;
        uint32_t volume = 0;
        if (usePosition && QueryInfoDword(memberInfos, DI_PART_VOL_NUM, volume)) slot = volume;
        if (slot >= slotCount || slots[slot] != nullptr) {
            member->Release();  // no room for it, or its place is taken
        } else {
            slots[slot] = member;
            const int32_t arrayIndex = Int32Or(memberInfos, DI_ARR_IDX, -1);
            for (uint32_t k = 0; arrayIndex != -1 && k < entries.Count(); ++k) {
                if (entries[k].arrayIndex == uint32_t(arrayIndex)) {
                    slotEntry[slot] = int32_t(k);
                    break;
                }
            }
        }
        memberInfos->Release();
    }
    for (uint32_t s = 0; ok && s < slotCount; ++s) {
        CRRaidChunk chunk{slots[s], 0};
        if (slotEntry[s] >= 0) {
            const MemberEntry& entry = entries[uint32_t(slotEntry[s])];
            chunk.start = entry.start;
            if (entry.absent != 0) chunk.member = nullptr;
        }
        chunks->AppendChunk(chunk);  // the RAID decides what it takes
    }
    for (uint32_t s = 0; s < slots.Count(); ++s) {
        if (slots[s] != nullptr) slots[s]->Release();
    }
    chunks->Release();
    array->Release();
    if (!ok || raid->GetSize() <= 0) {
        raid->Release();
        return nullptr;
    }
    return raid;
}

IRIO* RaidIoForInfos(IRInfos* infos) noexcept
{
    uint32_t type = 0;
    if (!QueryInfoDword(infos, DI_OBJ_TYPE, type)) return nullptr;
    if (type == kObjTypeMirror) return CreateMirrorIo(infos);
    if (type == kObjTypeRaid) return CreateBlockRaidIo(infos);
    return nullptr;
}

// Appends the 16-byte member entries from `at` on; false when one cannot
// be placed.
bool ImportMembers(CRFileObjDefImporter* importer, void* context, IRIO* raid, const uint8_t* at,
                   uint32_t count) noexcept
{
    auto* chunks = static_cast<ITChunksAp<CRRaidChunk>*>(raid->QueryInterface(IID_ChunksRaid));
    if (chunks == nullptr) return false;
    ByteReader reader(at, uint64_t(count) * kRaidMemberEntrySize);
    bool ok = true;
    for (uint32_t i = 0; ok && i < count; ++i) {
        const uint32_t present = reader.ReadU32();
        const uint32_t uid = reader.ReadU32();
        const int64_t start = reader.ReadI64();
        IRIO* member = nullptr;
        if (present != 0) {
            member = importer->ResolveObject(context, uid);
            ok = member != nullptr;
        }
        ok = ok && reader.Ok() && chunks->AppendChunk(CRRaidChunk{member, start});
        if (member != nullptr) member->Release();
    }
    chunks->Release();
    return ok;
}

IRIO* Finish(IRIO* raid, bool ok) noexcept
{
    if (raid != nullptr && !ok) {
        raid->Release();
        return nullptr;
    }
    return raid;
}

}  // namespace

IRIO* CreateMirrorIo(IRInfos* infos) noexcept { return CreateRaidIo(infos, true); }

IRIO* CreateBlockRaidIo(IRInfos* infos) noexcept { return CreateRaidIo(infos, false); }

IRInfosRW* CreateMirrorInfos(const char16_t* name, uint32_t flags) noexcept
{
    return CreateObjInfos(kObjTypeMirror, flags | kVirtualObjectFlag, name);
}

IRInfosRW* CreateBlockRaidInfos(const char16_t* name, int32_t type, uint32_t blockSize, int32_t order,
                                uint32_t flags) noexcept
{
    IRInfosRW* infos = CreateObjInfos(kObjTypeRaid, flags | kVirtualObjectFlag, name);
    if (infos == nullptr) return nullptr;
    const uint32_t typeValue = uint32_t(type);
    const uint32_t orderValue = uint32_t(order);
    bool ok = SetInfoDword(infos, DI_BL_RAID_TYPE, &typeValue);
    if (ok && blockSize != 0) ok = SetInfoDword(infos, DI_BL_RAID_BLOCK_SIZE, &blockSize);
    if (ok && (type == kRaidType5 || type == kRaidType5Delay || type == kRaidType6Rs))
        ok = SetInfoDword(infos, DI_BL_RAID_56RS_ORDER, &orderValue);
    if (ok && type == kRaidType6Xor) ok = SetInfoDword(infos, DI_BL_RAID_6XOR_ORDER, &orderValue);
    if (!ok) {
        infos->Release();
        return nullptr;
    }
    return infos;
}

IRIO* ImportMirrorDef(CRFileObjDefImporter* importer, void* context) noexcept
{
    if (importer == nullptr) return nullptr;
    const CBufRef record = importer->CurrentRecord();
    if (record.data == nullptr || record.size < kObjDefHeaderSize) return nullptr;
    IRIO* raid = NewMirrorIo();
    if (raid == nullptr) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(record.data);
    const uint32_t count = (record.size - kObjDefHeaderSize) / kRaidMemberEntrySize;
    return Finish(raid, ImportMembers(importer, context, raid, bytes + kObjDefHeaderSize, count));
}

IRIO* ImportBlockRaidDef(CRFileObjDefImporter* importer, void* context) noexcept
{
    constexpr uint32_t kHead = kObjDefHeaderSize + 16;
    if (importer == nullptr) return nullptr;
    const CBufRef record = importer->CurrentRecord();
    if (record.data == nullptr || record.size < kHead) return nullptr;
    ByteReader head(record.data, record.size);
    head.Skip(kObjDefHeaderSize);
    const int32_t type = head.ReadI32();
    const uint32_t blockSize = head.ReadU32();
    const int32_t order = head.ReadI32();
    const uint32_t tableLength = head.ReadU32();
    // Compared in 64 bits: the length comes from the file.
    if (!head.Ok() || uint64_t(tableLength) > uint64_t(record.size) - kHead) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(record.data);
    IRIO* raid =
        NewBlockRaidIo(type, blockSize, order, CBufRef(tableLength != 0 ? bytes + kHead : nullptr, tableLength));
    if (raid == nullptr) return nullptr;
    const uint32_t count = (record.size - kHead - tableLength) / kRaidMemberEntrySize;
    return Finish(raid, ImportMembers(importer, context, raid, bytes + kHead + tableLength, count));
}

void RegisterRaidIo() noexcept
{
    SetRaidIoFactory(&RaidIoForInfos);
    SetRaidObjDefBuilder(kObjDefMirror, &ImportMirrorDef);
    SetRaidObjDefBuilder(kObjDefBlockRaid, &ImportBlockRaidDef);
}
