// The drive control member: the caretaker of one drive-array entry.
//
// Every entry's container holds one CRDriveControl (unless DI_FLAGS says
// otherwise). It makes the entry's interface objects on request (the I/O
// object through CreateFileObjForInfos, the file-system database and the
// scanners through the recognition hooks below), gives the entry a new
// instance id when it joins or leaves an array, recognises file systems and
// enumerates partitions when the entry is attached, and keeps DI_MOUNTPOINTS
// and DI_SWAP_NAMES of equal volumes the same.
//
// File-system recognition and the scanners live in libraries above this
// one (the scan library), and partition enumeration in the partition code:
// they install their entry points here at start-up. Until then recognition
// answers false and those objects are not made.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/objects/infos.h"
#include "engine/objects/robj.h"

// The control part of an entry (IID_IRDrvArrObjCtrl), asked by the array
// when the entry is added: a non-zero status makes the array remove the
// entry again and report that status.
class IRDrvArrObjCtrl : public IRInterface {
public:
    // Slot 3.
    virtual uint32_t GetAttachStatus() noexcept = 0;

protected:
    ~IRDrvArrObjCtrl() = default;
};

// The drive control member's operations (IID_IRDriveCtrl).
class IRDriveCtrl : public IRDrvArrObjCtrl {
public:
    // Slot 4: rebuilds the entry's I/O; true when that was handled or the
    // entry has an I/O object now.
    virtual bool RefreshIo() noexcept = 0;
    // Slot 5: recognises the entry's file systems again.
    virtual bool RecognizeFileSystems() noexcept = 0;
    // Slot 6: enumerates the entry's partitions again.
    virtual void RescanPartitions() noexcept = 0;

protected:
    ~IRDriveCtrl() = default;
};

// Messages of the entry the control member answers.
constexpr MessageType kMsgEntryDetached = 0x10014;
constexpr MessageType kMsgEntryAttached = 0x10015;

// The entry points of the libraries above.
struct FsRecognitionHooks {
    // Recognises the file systems of the reader and records them in the
    // infos (the file-system database's recognition).
    bool (*recognize)(IRInfosRW* infos, IRIO* reader) noexcept;
    // The file-system database object (interface 0x10200) of the entry.
    IRInterface* (*createFsDatabase)(void* parameter, IRInfosRW* infos) noexcept;
    // The scanner object (interfaces 0x10305, 0x10308, 0x20102).
    IRInterface* (*createDriveRecognize)(void* parameter) noexcept;
};
// Copied; null goes back to none.
void SetFsRecognitionHooks(const FsRecognitionHooks* hooks) noexcept;

// RecognizeFs of the partition code: false without a recognition hook.
bool RecognizeFs(IRInfosRW* infos, IRIO* reader) noexcept;

struct PartitionEnumHooks {
    // A new partition enumerator (answering IID_IRPartEnum) for the infos
    // and the reader, with one reference, or null.
    IRInterface* (*create)(void* parameter, IRInfosRW* infos, IRIO* reader) noexcept;
    // Tells an enumerator to enumerate again.
    void (*rescan)(IRInterface* partitionEnum) noexcept;
};
void SetPartitionEnumHooks(const PartitionEnumHooks* hooks) noexcept;

// A new drive control member with its creation reference, or null.
IRInterface* CreateDriveControl() noexcept;

// The next entry instance id: process-wide, from 0x7A928929 on, never -1 or
// 0. Test hook: the counter's next value is counted from `value`.
uint32_t NextDriveInstanceId() noexcept;
void SetDriveInstanceCounterForTest(uint32_t value) noexcept;
