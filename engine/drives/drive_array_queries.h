// Small queries over the drive array shared by the drive objects, the
// volume locator, the drive control member, the image builder and the user
// interface. They work on array indices and the relation infos DI_PARENTS,
// DI_CHILDREN, DI_EQUALS and DI_COMPUTERS.
//
// A "holder" is any engine object of an entry (or the entry itself): its
// infos and its drive array are found by querying it.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/growing_hash_map.h"

class IRDriveArray;

// GetObject(index, iid) of the holder's drive array; null for a missing
// holder, an iid of 0 or no array. The answer carries a new reference.
IRInterface* GetArrayObject(IRInterface* holder, int32_t index, InterfaceId iid) noexcept;

// The holder's first computer (DI_COMPUTERS) as `iid`, or null.
IRInterface* GetDriveComputer(IRInterface* holder, InterfaceId iid) noexcept;

// The entry itself when it is an OS volume (DI_OBJ_TYPE 17), else its first
// equal (other than itself) that is one; -1 when none.
int32_t FindEqualDriveOfType(IRDriveArray* array, int32_t index) noexcept;

// Sets DI_ACCESS_MODE; a composite entry (DI_FLAGS 0x100) sets it on its
// parents instead. False with the index of the entry that failed.
bool SetDriveAccessMode(IRInfosRW* infos, uint32_t mode, int32_t* failingIndex) noexcept;

// OR of DI_COMP_FLAGS of the computers the holder belongs to (through its
// parents when it lists none) whose flags satisfy (mask & flags) == value;
// those computers' indices are appended to `computers` when given.
uint32_t GetDriveComputerFlags(IRInterface* holder, uint32_t mask, uint32_t value,
                               CADynArray<uint32_t>* computers) noexcept;

// Appends every ancestor of the entry (DI_PARENTS followed), each once, depth
// first: each parent, then at once its own ancestors, then the next parent.
// An index the list already holds is neither appended nor followed, so
// stored cycles end the walk; it reads each entry's parents once and keeps
// no call stack of its own, whatever the chain's length.
void CollectParentDrives(IRDriveArray* array, int32_t index, CADynArray<uint32_t>& list) noexcept;

// CollectParentDrives for several entries in turn onto one list: each
// Follow appends the ancestors of one entry that no earlier walk met (nor
// the list held), so the walks of many entries over shared chains read
// each entry once in all. Met answers whether an index is on the list.
class CParentDrivesWalk {
public:
    CParentDrivesWalk(IRDriveArray* array, CADynArray<uint32_t>& list) noexcept;
    CParentDrivesWalk(const CParentDrivesWalk&) = delete;
    CParentDrivesWalk& operator=(const CParentDrivesWalk&) = delete;

    void Follow(int32_t index) noexcept;
    bool Met(uint32_t index) noexcept { return m_met.Find(index) != nullptr; }

private:
    IRDriveArray* m_array;
    CADynArray<uint32_t>& m_list;
    CGrowingHashMap<uint32_t, uint8_t> m_met;
};

// DI_PART_PAR_OFS, plus the parent's DI_DISK_OFFSET for an object with
// DI_PAR_USE_POS and exactly one parent; `defaultValue` without an offset,
// and for such an object whose parent tells no DI_DISK_OFFSET (a dynamic
// disk the group's database names but that is not at hand: where its data
// area starts is not known).
uint64_t PartitionStartOnDisk(IRInfos* infos, uint64_t defaultValue) noexcept;

// The smallest positive start of the holder's partition children, or -1.
uint64_t FirstPartitionOffset(IRInterface* holder) noexcept;

// Store the preset relation rules as DI_REL_RULES (48 and 36 bytes).
bool SetPhysicalDriveRelRules(IRInfosRW* infos) noexcept;
bool SetVolumeRelRules(IRInfosRW* infos) noexcept;
