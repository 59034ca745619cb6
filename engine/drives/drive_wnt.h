// The drive object: every physical drive (DI_OBJ_TYPE 16), OS volume (17)
// and disk-image file opened as a drive is read and written through one
// CTDrive<CRDriveWNT>.
//
// CRDriveWNT opens the device named by DI_OS_OBJ_NAME (a Linux device path
// such as /dev/sda or /dev/loop0p1, or an image file), probes it once with
// the disk queries of the platform's DeviceIoControl and writes what it
// learns into the object's infos (driver name, geometry, sizes, partition
// data, SCSI address, device number, bus type, identity); it keeps the
// volume lock (an exclusive open of the volume's device: EBUSY while a file
// system is mounted on it), the partition mapper of a physical drive and
// the OS error mapping. CTDrive<CRDriveWNT> splits requests into whole
// sectors, passes unaligned pieces through the object's one bounce buffer
// (the OS transfer's, COsDeviceTransfer), retries failing sectors one by one
// as the I/O error hook decides, resets the device, and carries the ATA and
// SCSI commands.
//
// Writes lock first: a volume locks itself, a physical drive the volumes its
// range touches (through the drive array, or its own device when the
// volumes cannot be listed). A write whose locking fails is refused with
// 0x1CB00000 before any byte is written, unless the engine's write-lock
// flags word switched locking off for that kind.
//
// Transfers hold the object's section; nothing here writes to the object's
// infos while holding it: infos a transfer changes (a raised access mode,
// the locked mark) are stored after the section is left.
#pragma once

#include <cstdint>

#include "engine/drives/scsi_device.h"
#include "engine/io/irio.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"

// 'BASE':0x44, which the id dictionary does not name.
constexpr InfoId DI_DEVICE_ABSENT = MakeInfoId("BASE", 0x44);

// Drive flags of the template layer.
constexpr uint32_t kDriveFlagPreZero = 0x1;
constexpr uint32_t kDriveFlagNoDeviceReset = 0x2;
constexpr uint32_t kDriveFlagNoBusReset = 0x4;
constexpr uint32_t kDriveFlagNoAta = 0x8;
constexpr uint32_t kDriveFlagNoScsi = 0x10;
constexpr uint32_t kDriveFlagSimulateBadSectors = 0x20;

// Simulated bad sectors: every sector whose number is 1016 modulo 1017.
constexpr uint64_t kSimulatedBadSectorPeriod = 1017;

// Status of a write refused because a volume could not be locked first.
constexpr uint32_t kStatusLockFailed = 0x1CB00000;

// The lock waits 3000 ms for a busy volume before a write.
constexpr uint32_t kWriteLockTimeoutMs = 3000;

class IRDriveWNT : public IRInterface {
public:
    // Slot 3: DeviceIoControl on the object's handle; bytes returned or -1.
    // The OS error (0 on success) is kept and copied to *osError.
    virtual int32_t DeviceControl(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
                                  uint32_t* osError) noexcept = 0;
    // Slot 4: the same without input.
    virtual int32_t DeviceControlOut(uint32_t code, void* out, uint32_t outSize, uint32_t* osError) noexcept = 0;

protected:
    ~IRDriveWNT() = default;
};

class IRSystemPartitionMapper : public IRInterface {
public:
    // Slot 3: drops the cached drive layout.
    virtual void ResetLayout() noexcept = 0;
    // Slot 4: the highest partition number of the layout, -1 for none.
    virtual int32_t GetMaxPartitionNumber() noexcept = 0;
    // Slot 5: finds the partition (by DI_PART_PAR_NUM_SYS, by DI_PART_PAR_OFS
    // and DI_PART_SIZE, or both) in the drive's layout and records its
    // number and NT names in the target.
    virtual bool MapPartition(IRInfos* partition, IRInfosRW* target) noexcept = 0;

protected:
    ~IRSystemPartitionMapper() = default;
};

class IRDriveExtension : public IRInterface {
public:
    // Slot 3: flushes the handle's buffers, reopening for writing once when
    // that fails on a handle opened for reading.
    virtual bool Flush() noexcept = 0;
    // Slot 4: device reset, else bus reset; each is not tried again once it
    // failed (or when resets are not enabled).
    virtual bool Reset() noexcept = 0;
    // Slot 5: an ATA command with a data-in phase; bytes received.
    virtual uint32_t AtaCommand(uint8_t command, uint8_t features, void* buffer, uint32_t length) noexcept = 0;
    // Slot 6: a SCSI command; the SCSI status or 255.
    virtual uint8_t ScsiCommand(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept = 0;

protected:
    ~IRDriveExtension() = default;
};

// The drive object for the infos, as its IRIO (one reference), or null when
// the device cannot be opened or set up. `computer` (may be null) is the
// computer object the drive belongs to; there is no impersonation here.
IRIO* CreateDriveWNT(IRInterface* computer, IRInfos* infos) noexcept;

// The same, with the computer found through the drive array (DI_ARR_IDX,
// the first computer of DI_COMPUTERS); the opener of NT drives that
// CreateIoFromInfos uses.
IRIO* CreateDriveWNTForInfos(IRInfos* infos) noexcept;
