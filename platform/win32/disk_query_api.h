// The disk and volume control codes of DeviceIoControl, answered for block
// devices from the kernel (ioctls on the descriptor and the device's entries
// under <sys>/class/block and <sys>/block/<disk>) and, where a regular file
// stands for a disk (an image file), from fstat:
//
// - IOCTL_SCSI_GET_CAPABILITIES: the queue limits of the disk
//   (max_sectors_kb, max_segments, dma_alignment); a regular file answers
//   1 GiB transfers without alignment (it has no adapter to limit them);
// - IOCTL_SCSI_GET_ADDRESS: the host:channel:target:lun of a SCSI disk
//   (its <sys>/block/<disk>/device link), ERROR_INVALID_FUNCTION otherwise;
// - IOCTL_DISK_GET_DRIVE_GEOMETRY(_EX), IOCTL_CDROM_GET_DRIVE_GEOMETRY:
//   HDIO_GETGEO where the driver has it, else the usual 255 heads and 63
//   sectors per track over the size; bytes per sector from BLKSSZGET. No
//   BIOS detection data follows the extended answer;
// - IOCTL_DISK_GET_LENGTH_INFO: BLKGETSIZE64, fstat's size for a file;
// - IOCTL_DISK_GET_PARTITION_INFO_EX: start, size and number of a partition
//   from sysfs (MBR style, the type byte from the disk's MBR or EBR chain
//   where the partition is found there); a whole disk answers the raw style
//   over its whole length;
// - IOCTL_DISK_GET_DRIVE_LAYOUT: the partitions of the disk from sysfs with
//   their type bytes from the MBR and EBR chain (an extended container with
//   the length its table entry gives, not the kernel's two-sector stub);
// - IOCTL_STORAGE_GET_DEVICE_NUMBER: FILE_DEVICE_DISK, the whole disk's
//   major:minor as (major << 20) | minor, the partition number or 0;
// - IOCTL_STORAGE_RESET_DEVICE / IOCTL_STORAGE_RESET_BUS (and their older
//   codes): SG_SCSI_RESET (device, bus), ERROR_INVALID_FUNCTION where the
//   driver has none;
// - IOCTL_VOLUME_IS_OFFLINE: <sys>/block/<disk>/device/state is "offline"
//   (ERROR_INVALID_FUNCTION without such a state); IOCTL_VOLUME_ONLINE
//   writes "running" there;
// - FSCTL_LOCK_VOLUME: an exclusive (O_EXCL) descriptor of the block device
//   kept with the handle: ERROR_BUSY while a file system is mounted on it or
//   somebody else holds it; FSCTL_UNLOCK_VOLUME closes it
//   (ERROR_NOT_LOCKED when none is held); FSCTL_DISMOUNT_VOLUME dismounts
//   nothing and answers success.
//
// A regular file answers the geometry, partition, layout, address, reset and
// volume codes with ERROR_INVALID_FUNCTION (the ioctl's ENOTTY), the length
// from fstat, the capabilities as said above, the lock codes with
// ERROR_INVALID_FUNCTION.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win_types.h"

constexpr DWORD IOCTL_SCSI_GET_CAPABILITIES = 0x00041010;
constexpr DWORD IOCTL_SCSI_GET_ADDRESS = 0x00041018;
constexpr DWORD IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x00070000;
constexpr DWORD IOCTL_DISK_GET_DRIVE_GEOMETRY_EX = 0x000700A0;
constexpr DWORD IOCTL_CDROM_GET_DRIVE_GEOMETRY = 0x0002404C;
constexpr DWORD IOCTL_DISK_GET_LENGTH_INFO = 0x0007405C;
constexpr DWORD IOCTL_DISK_GET_PARTITION_INFO = 0x00074004;
constexpr DWORD IOCTL_DISK_GET_PARTITION_INFO_EX = 0x00070048;
constexpr DWORD IOCTL_DISK_GET_DRIVE_LAYOUT = 0x0007400C;
constexpr DWORD IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x002D1080;
constexpr DWORD IOCTL_STORAGE_RESET_DEVICE = 0x002D5004;
constexpr DWORD IOCTL_STORAGE_RESET_DEVICE_OLD = 0x002DD004;
constexpr DWORD IOCTL_STORAGE_RESET_BUS = 0x002D5000;
constexpr DWORD IOCTL_STORAGE_RESET_BUS_OLD = 0x002DD000;
constexpr DWORD IOCTL_VOLUME_ONLINE = 0x0056C008;
constexpr DWORD IOCTL_VOLUME_IS_OFFLINE = 0x00560010;
constexpr DWORD FSCTL_LOCK_VOLUME = 0x00090018;
constexpr DWORD FSCTL_UNLOCK_VOLUME = 0x0009001C;
constexpr DWORD FSCTL_DISMOUNT_VOLUME = 0x00090020;

// Record sizes (x86-64 layouts).
constexpr DWORD kIoScsiCapabilitiesSize = 24;  // Length, MaximumTransferLength, MaximumPhysicalPages,
                                               // SupportedAsynchronousEvents, AlignmentMask, 3 flags
constexpr DWORD kScsiAddressSize = 8;          // Length, PortNumber, PathId, TargetId, Lun
constexpr DWORD kDiskGeometrySize = 24;        // Cylinders (8), MediaType, TracksPerCylinder,
                                               // SectorsPerTrack, BytesPerSector
constexpr DWORD kDiskGeometryExSize = 32;      // the geometry, DiskSize (8)
constexpr DWORD kPartitionInformationExSize = 144;
constexpr DWORD kPartitionInformationSize = 32;
constexpr DWORD kDriveLayoutHeaderSize = 8;     // PartitionCount, Signature
constexpr DWORD kStorageDeviceNumberSize = 12;  // DeviceType, DeviceNumber, PartitionNumber

// The fields each answer fills.
namespace io_scsi_capabilities {
constexpr size_t kLength = 0;                 // u32
constexpr size_t kMaximumTransferLength = 4;  // u32
constexpr size_t kMaximumPhysicalPages = 8;   // u32
constexpr size_t kAlignmentMask = 16;         // u32
}  // namespace io_scsi_capabilities
namespace scsi_address {
constexpr size_t kLength = 0;  // u32, then u8 PortNumber, PathId, TargetId, Lun
constexpr size_t kPortNumber = 4;
constexpr size_t kPathId = 5;
constexpr size_t kTargetId = 6;
constexpr size_t kLun = 7;
}  // namespace scsi_address
namespace disk_geometry {
constexpr size_t kCylinders = 0;           // u64
constexpr size_t kMediaType = 8;           // u32
constexpr size_t kTracksPerCylinder = 12;  // u32
constexpr size_t kSectorsPerTrack = 16;    // u32
constexpr size_t kBytesPerSector = 20;     // u32
constexpr size_t kDiskSize = 24;           // u64, the _EX form's
}  // namespace disk_geometry
namespace partition_information_ex {
constexpr size_t kPartitionStyle = 0;     // u32
constexpr size_t kStartingOffset = 8;     // u64
constexpr size_t kPartitionLength = 16;   // u64
constexpr size_t kPartitionNumber = 24;   // u32
constexpr size_t kMbrPartitionType = 32;  // u8, then BootIndicator
constexpr size_t kMbrRecognized = 34;     // u8
constexpr size_t kMbrHiddenSectors = 36;  // u32
}  // namespace partition_information_ex
namespace storage_device_number {
constexpr size_t kDeviceType = 0;       // u32
constexpr size_t kDeviceNumber = 4;     // u32
constexpr size_t kPartitionNumber = 8;  // u32
}  // namespace storage_device_number

constexpr DWORD PARTITION_STYLE_MBR = 0;
constexpr DWORD PARTITION_STYLE_GPT = 1;
constexpr DWORD PARTITION_STYLE_RAW = 2;
constexpr DWORD FILE_DEVICE_DISK = 0x00000007;
constexpr DWORD kMediaTypeRemovable = 11;
constexpr DWORD kMediaTypeFixed = 12;

// The type bytes of an MBR disk's partitions by their start sectors:
// primaries, the extended container and each logical partition of its EBR
// chain (at most 256 steps), read through `read` (offset and size in
// bytes). The sectors are hostile input: only whole sectors are read, every
// offset stays in 64 bits. None for a disk without an MBR signature or with
// a protective (GPT) entry. Answers the entries stored, at most capacity.
struct PartitionTableEntry {
    uint64_t startSector;
    uint64_t sectorCount;
    uint8_t type;
};
constexpr uint32_t kMaxPartitionTableEntries = 264;
using PartitionSectorReader = bool (*)(void* context, uint64_t offset, uint32_t size, uint8_t* out) noexcept;
uint32_t ReadPartitionTableTypes(PartitionSectorReader read, void* context, DWORD sectorSize,
                                 PartitionTableEntry* entries, uint32_t capacity) noexcept;

class FileObject;

namespace file_internal {

// Answers the codes above for the file object; false in *handled for any
// other code (nothing is done then).
BOOL DiskIoControl(FileObject* object, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned, bool* handled) noexcept;

}  // namespace file_internal
