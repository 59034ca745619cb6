// Volume locating and locking.
//
// CRArrObjVolumeLocator maps the bytes of one drive-array object to the OS
// volumes that occupy them, following the array's relations (a disk holds
// partitions, a partition is equal to a volume, a RAID is built from
// member disks). Its regions are sorted, never overlap, and are rebuilt
// whenever the array's membership or relations counter moved.
//
// CRMultipleVolumeLocker locks the OS volumes found among a set of objects
// and their children through their IRVolumeLock, asking a busy callback
// what to do with a volume that stays busy; what it locked stays locked
// until UnlockAll or its destruction.
//
// BuildCallbackEnvironment adds the volume variables of the commands run
// around imaging to an environment block.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/wide_char_array.h"

class IRDriveArray;

// The volume lock of a drive object of an OS volume (IID_IRVolumeLock).
// Counted: the OS lock is taken at the first Lock and released at the last
// Unlock.
class IRVolumeLock : public IRInterface {
public:
    // Slot 3.
    virtual bool Lock() noexcept = 0;
    // Slot 4.
    virtual bool Unlock() noexcept = 0;

protected:
    ~IRVolumeLock() = default;
};

// Status of a volume that could not be locked for a write.
constexpr uint32_t kStatusVolumeNotLocked = 0x1CB00000;

struct VolumeRange {
    int64_t offset = 0;
    int64_t length = 0;
};

class CRArrObjVolumeLocator {
public:
    virtual uint32_t GetRegionCount(IRDriveArray* array) noexcept = 0;
    // False when i is out of range.
    virtual bool GetRegion(IRDriveArray* array, uint32_t i, VolumeRange* range,
                           CADynArray<uint32_t>* volumes) noexcept = 0;
    // The region holding the offset with its volumes, else the gap around
    // it with an empty list (true when the gap is not empty). False for a
    // negative offset or one not below the object's size.
    virtual bool FindRegionAt(IRDriveArray* array, int64_t offset, VolumeRange* range,
                              CADynArray<uint32_t>* volumes) noexcept = 0;
    // The volumes of every region and gap from range->offset over
    // range->length bytes, in order, duplicates kept; the range is left
    // advanced. True at once for a length <= 0; false without an array or
    // when the first lookup fails.
    virtual bool LocateVolumes(IRDriveArray* array, VolumeRange* range, CADynArray<uint32_t>* volumes) noexcept = 0;
    virtual ~CRArrObjVolumeLocator() = default;
};

// A locator for the object at `index` of the holder's drive array (the
// regions are built at once), or null.
CRArrObjVolumeLocator* CreateArrObjVolumeLocator(IRInterface* arrayHolder, int32_t index) noexcept;

// Answers of the busy callback (the values of engine/io/volume_lock_prompt.h).
using VolumeBusyCallback = int32_t (*)(IRVolumeLock* lock, void* userData) noexcept;

class CRMultipleVolumeLocker {
public:
    // 0, 0x120000 without a drive array, 0x1CB00000 when a volume could not
    // be locked.
    virtual uint32_t LockObject(int32_t index) noexcept = 0;
    virtual bool UnlockAll() noexcept = 0;
    virtual ~CRMultipleVolumeLocker() = default;
};

CRMultipleVolumeLocker* CreateMultipleVolumeLocker(IRInterface* arrayHolder, VolumeBusyCallback callback,
                                                   void* userData, uint32_t timeoutMs) noexcept;

// Tries Lock until it succeeds, the time-out has passed (0: one try) or
// the lock is missing; 50 ms between tries.
bool LockVolumeWithTimeout(IRVolumeLock* lock, uint32_t timeoutMs) noexcept;

// Appends "O_CALLBACK_UID=<n>" (a process-wide counter from 1),
// "O_VOLUME_NAMES=" and "O_VOLUME_GUIDS=" (the DI_NAME and DI_NT_VOL_NAME
// values of the volumes of the listed objects, joined by commas), each
// terminated by a NUL; the two lists only when not empty.
void BuildCallbackEnvironment(IRInterface* arrayHolder, const CADynArray<uint32_t>& indices,
                              CWideCharArray& block) noexcept;

// Test hook: the callback counter starts again from 0.
void ResetCallbackCounterForTest() noexcept;
