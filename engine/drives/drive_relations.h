// CRDriveRelsDbase: the member of every drive container that keeps the
// relation lists of its entry (parents, children, equals, computers)
// consistent across the drive array.
//
// The lists are arrays of 32-bit array indices and are the authoritative
// copies; the entry's info set holds the same values, written with the
// source tag 0x20050 so that the database's own writes do not come back to
// it as changes. When one entry's list changes the other side is updated
// (a new parent gets the entry as child), redundant parents are refused,
// groups of equal entries are united, an entry's relations are withdrawn
// when it leaves the array, and dependent entries whose last parent or only
// computer has gone leave the array too.
//
// The lists take no lock: they are changed on the thread that enumerates
// or edits drives, and readers on other threads read the entry's info set.
// The index and flags words are read by other entries' databases and
// calculators and are atomic; the process-wide relation stamps are advanced
// with atomic increments.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/objects/robj.h"
#include "engine/runtime/dyn_array.h"
#include "engine/objects/object_types.h"

class IRDriveArray;

// Source tag of writes made by a relations database.
constexpr uint32_t kRelsDbaseSource = 0x20050;

// Messages handled by the database.
constexpr MessageType kMsgDriveIndexNotice = 0x10040;      // 4-byte index relayed by the drive container
constexpr MessageType kMsgDriveInstanceChanged = 0x10021;  // new DI_DRV_INST_UID on attach/detach
constexpr MessageType kMsgDriveAccessChanged = 0x10019;    // the entry's DI_ACCESS_MODE changed
constexpr MessageType kMsgDriveRecheckAccess = 0x10018;    // sent to dependent children
constexpr MessageType kMsgDriveRebuildsIo = 0x10010;       // answered 2 by self-rebuilding I/O objects

// DI_FLAGS bits read by the relations code.
constexpr uint32_t kDriveFlagTreeParentNoRel = 0x40;
constexpr uint32_t kDriveFlagTreeComputerNoRel = 0x80;
constexpr uint32_t kDriveFlagDepends = 0x100;
constexpr uint32_t kDriveFlagAggregate = 0x400;
constexpr uint32_t kDriveFlagDelOnEmptyParents = 0x4000;

class IRDriveRelsDBase : public IRInterface {
public:
    // Slot 3: the list of DI_PARENTS, DI_CHILDREN or DI_EQUALS; any other id
    // gives the computers list. Valid until the list next changes.
    virtual const CADynArray<uint32_t>* GetList(InfoId id) noexcept = 0;
    // Slot 4: adds (or removes) the indices to the list of `id`; with
    // `propagate` the other side is updated too. True when a list changed.
    virtual bool ApplyRelationChange(InfoId id, const uint32_t* indices, uint32_t count, bool add,
                                     bool propagate) noexcept = 0;
    // Slot 5: takes the entry out of its group of equals.
    virtual void LeaveEqualsGroup() noexcept = 0;
    // Slot 6: target.ApplyRelationChange(id, this list, add, propagate) when
    // the list is not empty; answers what that call answers (false otherwise).
    virtual bool CopyListTo(IRDriveRelsDBase* target, InfoId id, bool propagate) noexcept = 0;
    // Slot 7: for a dynamic-disk volume, recomputes the parents of its equal
    // operating-system volumes. When memory runs out nothing is written and
    // the last error is ERROR_NOT_ENOUGH_MEMORY.
    virtual void RefreshLdmVolumeParents() noexcept = 0;
    // Slot 8: the entry's index, 0xFFFFFFFF while it has none.
    virtual uint32_t GetIndex() noexcept = 0;
    // Slot 9: DI_FLAGS of the entry plus the inherited bits 0x40 and 0x80.
    virtual uint32_t GetFlags() noexcept = 0;
    // Slot 10: absorbs equal entries marked with bit 0x400; true when one was.
    virtual bool MergeEquals() noexcept = 0;

protected:
    ~IRDriveRelsDBase() = default;
};

// A new database (own index -1, empty lists) with its creation reference,
// or null when out of memory.
IRDriveRelsDBase* CreateRelsDbase() noexcept;

// Writes the indices as the id's value (4 bytes each; an empty list as an
// empty value) with the flags and source; false without infos, otherwise
// what SetInfo answers.
bool SetInfoIndexList(IRInfosRW* infos, InfoId id, const CADynArray<uint32_t>& indices, uint32_t flags,
                      uint32_t source) noexcept;
bool SetInfoIndexList(IRInfosRW* infos, InfoId id, const uint32_t* indices, uint32_t count, uint32_t flags,
                      uint32_t source) noexcept;

// Appends the value of an index-list id to `list` (whole 4-byte items; a
// trailing part is ignored). False when the id is absent or unreadable.
bool ReadInfoIndexList(IRInfos* infos, InfoId id, CADynArray<uint32_t>& list) noexcept;

// The parent in `parents` that makes `index` redundant as a further parent
// (index is an ancestor of it, or it is an ancestor of index), or -1. Also
// -1 when `parents` is empty or already holds `index`.
int32_t FindRedundantParent(IRDriveArray* array, const CADynArray<uint32_t>& parents, uint32_t index) noexcept;
// The same for an object's own DI_PARENTS, the array found through the
// object; -1 when the object, its infos or the array are missing.
int32_t FindRedundantParentFor(IRInterface* object, uint32_t index) noexcept;

// The two process-wide relation stamps: the next list-change stamp (never
// -1 or 0) and the next index stamp (never -2 or -1).
uint32_t NextRelationStamp() noexcept;
uint32_t NextIndexRelationStamp() noexcept;
