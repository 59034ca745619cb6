// The drive array: the engine's one list of everything that can be scanned
// or written (the computer, its drives, partitions, volumes, RAID sets,
// images). Every entry has a fixed index; relations between entries are
// lists of such indices kept by the entries' relations databases. Drive
// objects find the array by asking themselves for IID_IRDriveArray (the
// query travels up through their containers).
//
// Besides the list the array keeps saved copies ("shadows") of entries about
// to be changed, so that a planned change can be reverted; two change
// counters (1 membership, 2 relations) for readers that rebuild their views;
// and two batched passes: opening the I/O of new entries and refreshing
// file-system information.
//
// The array's own container holds the drive list (index 0) and the
// operations queue (index 1); the drive list does not forward messages, so
// queries on the array never reach the drives.
#pragma once

#include <cstdint>

#include "engine/objects/ifs_container.h"
#include "engine/objects/infos.h"
#include "engine/objects/interface_ids.h"
#include "engine/objects/robj.h"

// Statuses of SetDrive.
constexpr uint32_t kStatusEqualDriveInArray = 0xA0002800;  // an equal entry is already in the array
constexpr uint32_t kStatusDriveNotAdded = 0xA0002801;

// Operation code of the I/O update pass ("DRIVE_ENUM").
constexpr uint32_t kOpCodeDriveEnum = 0x4E410002;

class IRDriveArray : public IRDriveList {
public:
    // Slots 3 and 4 (IRDriveList): those of the drive list.
    // Slot 5: with an object (a definition info set) adds it at `index` (-1
    // appends, another index replaces that slot) and answers the index or
    // -1; with null removes the entry at `index`. `status` (optional) gets 0,
    // kStatusEqualDriveInArray, kStatusDriveNotAdded or the new entry's
    // attach status.
    virtual int32_t SetDrive(IRInterface* object, int32_t index, uint32_t* status) noexcept = 0;
    // Slot 6: kind 1 membership counter, 2 relations counter, 3 the index
    // the I/O update pass works on; 0 for other kinds.
    virtual uint32_t GetCounter(uint32_t kind) noexcept = 0;

protected:
    ~IRDriveArray() = default;
};

class IRDriveArrayShadow : public IRInterface {
public:
    // Slot 3: true when the entry has (or now has) a saved copy.
    virtual bool MakeShadow(int32_t index) noexcept = 0;
    // Slot 4: reverts one entry, or all with -1; true when a removed drive
    // was brought back.
    virtual bool RevertToShadow(int32_t index) noexcept = 0;
    // Slot 5: adds a planned entry (one that does not exist in the saved
    // state); its index or -1.
    virtual int32_t AddVirtualDrive(IRInterface* object) noexcept = 0;

protected:
    ~IRDriveArrayShadow() = default;
};

class IRDriveArrayCounters : public IRInterface {
public:
    // Slot 3: atomically adds 1 to counter `kind` (1 to 3); others ignored.
    virtual void IncrementCounter(uint32_t kind) noexcept = 0;

protected:
    ~IRDriveArrayCounters() = default;
};

class IRDriveIoIfUpdater : public IRInterface {
public:
    // Slots 3 to 5. Inside a Begin/End bracket UpdateIoIf queues the entry;
    // the outermost EndIoUpdate opens the queued entries' I/O. Outside a
    // bracket the I/O is opened at once. Used by the enumerating thread.
    virtual void BeginIoUpdate() noexcept = 0;
    virtual void EndIoUpdate() noexcept = 0;
    virtual void UpdateIoIf(int32_t index, uint32_t objectUid) noexcept = 0;

protected:
    ~IRDriveIoIfUpdater() = default;
};

class IRDriveFsInfoUpdater : public IRInterface {
public:
    // Slots 3 to 5. FsInfoChanged records the object's entry and its equals
    // for a file-system refresh, run at once outside a Begin/End bracket and
    // by the outermost EndFsUpdate otherwise; a null object only flushes.
    virtual void BeginFsUpdate() noexcept = 0;
    virtual void EndFsUpdate() noexcept = 0;
    virtual void FsInfoChanged(IRInterface* object) noexcept = 0;

protected:
    ~IRDriveFsInfoUpdater() = default;
};

// A new array: its IRDriveArray with the creation reference, or null.
IRDriveArray* CreateDriveArray() noexcept;

// The computer object a computer entry's container holds, from the
// definition's DI_COMPUTER_TYPE: 1 the local computer of the running system,
// 3 an image computer; null for other types, no type, or when the maker of
// that kind is not present. The object comes with its creation reference.
IRInterface* CreateComputerObject(IRInfos* definition) noexcept;

// Makers of objects that live in libraries built on this one. Each library
// installs its maker once at start-up; a missing maker makes the member
// absent, as if it could not be created. Null removes a maker (tests).
using ComputerObjectMaker = IRInterface* (*)(IRInfos* definition) noexcept;
enum class ComputerMakerKind : uint32_t {
    LocalNT = 0,  // DI_COMPUTER_TYPE 1 on the NT family
    Local9x = 1,  // the Windows 9x computer: kept, never chosen (the system is NT)
    Image = 2,    // DI_COMPUTER_TYPE 3
};
void SetComputerObjectMaker(ComputerMakerKind kind, ComputerObjectMaker maker) noexcept;

// The operations queue, the array's second member.
using OpsQueueMaker = IRInterface* (*)() noexcept;
void SetOpsQueueMaker(OpsQueueMaker maker) noexcept;
