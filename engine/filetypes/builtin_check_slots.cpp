/*
 * Keeps one atomic check pointer for each row of the constant table, so other libraries can supply
 * checks at run time. They store by type id, which SlotOf turns into an index, and row
 * registration reads back by slot number.
 */
#include "engine/filetypes/builtin_check_slots.h"

#include <atomic>

const BuiltinCheckSlot kBuiltinCheckSlots[kBuiltinCheckSlotCount] = {
    {FileTypeId("_SEE"), "CheckNtfsBootSector"},   {FileTypeId("_RED"), "CheckMftRecord"},
    {FileTypeId("NTRY"), "CheckIndexRecord"},      {FileTypeId("_SEC"), "CheckFatBootSector"},
    {FileTypeId("ABLE"), "CheckFatTable"},         {FileTypeId("_REC"), "CheckFatDirEntry"},
    {FileTypeId("LOCK"), "CheckExtSuperBlock"},    {FileTypeId("LOCL"), "CheckUfsSuperBlock"},
    {FileTypeId("ADER"), "CheckHfsVolumeHeader"},  {FileTypeId("NODE"), "CheckHfsBTreeNode"},
    {FileTypeId("ABLG"), "CheckMasterBootRecord"}, {FileTypeId("ICES"), "CheckBsdSliceTable"},
};

namespace {

// Entry i belongs to kBuiltinCheckSlots[i]. Static storage starts out null, so a slot nobody
// filled reads as no check.
std::atomic<FileTypeCheckFn> g_slots[kBuiltinCheckSlotCount];

int32_t SlotOf(uint32_t typeId) noexcept
{
    for (uint32_t i = 0; i < kBuiltinCheckSlotCount; ++i)
        if (kBuiltinCheckSlots[i].typeId == typeId) return int32_t(i);
    return -1;
}

}  // namespace

bool SetBuiltinFileTypeCheck(uint32_t typeId, FileTypeCheckFn check) noexcept
{
    const int32_t slot = SlotOf(typeId);
    if (slot < 0) return false;
    g_slots[slot].store(check);
    return true;
}

FileTypeCheckFn GetBuiltinFileTypeCheck(uint32_t typeId) noexcept
{
    const int32_t slot = SlotOf(typeId);
    return slot < 0 ? nullptr : g_slots[slot].load();
}

FileTypeCheckFn GetBuiltinCheckSlot(uint32_t slot) noexcept
{
    // Slot numbers count from 1: slot 12 reads g_slots[11], while 0 and 13 give null.
    return slot >= 1 && slot <= kBuiltinCheckSlotCount ? g_slots[slot - 1].load() : nullptr;
}

void ClearBuiltinFileTypeChecksForTest() noexcept
{
    for (std::atomic<FileTypeCheckFn>& slot : g_slots) slot.store(nullptr);
}
