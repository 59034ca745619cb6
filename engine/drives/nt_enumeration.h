// The local computer's enumeration of its storage into the drive array:
// the SCSI devices behind every SCSI port, the whole disks by number, the
// serial numbers of USB disks, and the system's volumes (volume_list.h).
//
// Physical drives and volumes are proved by opening them as drives
// (CreateDriveWNT), so a user without rights sees only what they can open.
// A first enumeration (flags 0) appends everything; a refresh (flag 1)
// matches what it finds with the computer's entries through
// CRWntDiskLocator, updates them in place (their indices stay), appends new
// ones and removes the entries not found again; flag 2 limits it all to the
// volumes.
//
// Drives are published under their Linux names: physical drives by their
// device ("/dev/sda", DI_PHYS_NUM_SYS their place in /sys/block order,
// DI_NT_OBJECT the sysfs folder of their partitions), volumes by their
// volume GUID path or, without a file-system UUID, by their device
// (DI_NATIVE_NAME then marks them), with DI_NT_OBJECT the block device the
// volume lies on: the key that makes a volume the equal of its partition.
#pragma once

#include <cstdint>

#include "engine/drives/drive_array_locator.h"
#include "engine/runtime/dyn_array.h"

class CRComputerWNT;

// Relation rules of the SCSI devices (60 bytes) and of LDM volumes (36).
bool SetScsiDeviceRelRules(IRInfosRW* infos) noexcept;
bool SetLdmVolumeRelRules(IRInfosRW* infos) noexcept;

class CRWntDiskLocator final : public CRDriveArrayLocator {
public:
    CRWntDiskLocator(IRDriveArray* array, int32_t computerIndex, bool volumesOnly) noexcept;
    // Mode 2: the first candidate equal to the found object in every info
    // but the volatile ones; 0 and 1: by the key, else by DI_NT_OBJECT, and
    // in mode 1 only with the same DI_SIZE.
    int32_t FindCandidate(IRInfos* found, InfoId keyId) noexcept override;
    // Only an entry of the found object's DI_OBJ_TYPE: a disk and a volume
    // can carry one device name (a file system on the whole disk, a volume
    // named by its device), and a disk updated into a volume's entry would
    // keep the volume's name and relations.
    bool CandidateFits(IRInfos* found, IRInfos* candidate) noexcept override;
    // A disk or volume the system no longer has (a loop device detached)
    // leaves with what was read through it, as the user's Remove does: the
    // objects built over it let go of its device, and a dynamic disk group
    // it was a member of is read again from the members left, so that its
    // volumes show incomplete instead of reading the device that went.
    void RemoveStale(uint32_t index) noexcept override;

    int32_t matchMode = 0;
};

// One unit of a SCSI adapter's inquiry answer.
struct ScsiInquiryUnit {
    uint8_t bus;
    uint8_t pathId, targetId, lun;
    const uint8_t* inquiry;
    uint32_t inquiryLength;
};

// Walks the SCSI_ADAPTER_BUS_INFO answer of `returned` bytes (layout in
// platform/win32/storage_enumeration.h) and calls fn for every record whose
// head and inquiry bytes lie inside it; the walk of a bus ends at a record
// that would reach past the end or at a link that does not lead forward.
// The bus count is corrected in the buffer (the smaller of the stated one
// and what fits). Answers the units seen.
using ScsiUnitCallback = void (*)(void* context, const ScsiInquiryUnit& unit) noexcept;
uint32_t WalkScsiAdapterInquiry(uint8_t* buffer, uint32_t returned, ScsiUnitCallback fn, void* context) noexcept;

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (at least 36 units, the first 36
// read) into 16 bytes in text order.
bool ParseGuidText(const char16_t* text, uint32_t length, uint8_t guid[16]) noexcept;
// Packs hexadecimal digits two per byte, the first in the high half; the
// output needs (length + 1) / 2 bytes and is cleared first.
bool ParseHexBytes(uint8_t* output, uint32_t size, const char16_t* text, uint32_t length) noexcept;

// The flags of the volume list the computer builds: 0x1F when the engine
// configuration's "enum_all_log_drives" is set, else 0x1C.
uint32_t NtVolumeListFlags() noexcept;

// The enumeration of the NT computer (its EnumerateDrives).
bool EnumerateNtDrives(CRComputerWNT* computer, IRDriveArray* array, int32_t computerIndex, uint32_t flags,
                       CADynArray<uint32_t>* changed) noexcept;
