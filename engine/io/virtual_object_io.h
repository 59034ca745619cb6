// I/O objects for virtual objects, built from their property sets:
// partitions (object types 32 and 37) as a range of the first parent that
// can be opened, volume sets (33) over their parents, empty objects (those
// with DI_IS_EMPTY_OBJ or 'TEMP':5) as filled objects, RAID sets (34, 40)
// through the factory the drive subsystem registers. The parents are
// reached through the object's container (the drive array, interface
// 0x10010) by their array indices in DI_PARENTS.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/objects/infos.h"

// The IRIO for the property set, or null.
IRIO* CreateVirtualObjectIo(IRInfos* infos) noexcept;

// The RAID readers live above this library; the drive subsystem registers
// their factory here. Until then RAID types give null.
using RaidIoFactory = IRIO* (*)(IRInfos* infos) noexcept;
void SetRaidIoFactory(RaidIoFactory factory) noexcept;

// A new property set of object type 32 with the flags | 0x100 and the name,
// DI_PARENTS = {parent index} unless it is -1, DI_PART_PAR_OFS = offset,
// DI_PART_SIZE = DI_SIZE = size; null when it cannot be made.
IRInfosRW* CreatePartitionInfos(int32_t parentIndex, int64_t offset, int64_t size, const char16_t* name,
                                uint32_t flags) noexcept;
// A new property set of object type 33 (volume set) with the flags | 0x100.
IRInfosRW* CreateObjectInfos33(const char16_t* name, uint32_t flags) noexcept;
