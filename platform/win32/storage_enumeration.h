// The storage the local computer's enumeration walks, read from the
// kernel's information folders (through the roots of mount_table.h, so tests
// can point them at a fake tree):
//
// - SCSI ports: port N stands for the SCSI host N. GetScsiPortInquiryData
//   is the pair CreateFileW("\\.\ScsiN:") + IOCTL_SCSI_GET_INQUIRY_DATA: it
//   answers the SCSI_ADAPTER_BUS_INFO layout (below) built from the logical
//   units <sys>/bus/scsi/devices/N:C:T:L and their binary "inquiry" files.
//   A port "opens" while N is not above the highest host number present,
//   so host numbers left free by an unplugged adapter answer an empty
//   adapter instead of ending the walk of ports.
// - Whole disks: <sys>/block in name order without RAM disks ("ram*",
//   "zram*"), CD drives ("sr*", which are SCSI devices and volumes, not
//   physical drives), loop devices without a backing file and devices of
//   size 0. GetWholeDiskDeviceW answers the Nth one's device path.
//   A loop device detached while it was still open is not listed either
//   (IsDetachedLoopDevice below), nor are its partitions as volumes.
// - USB serial numbers: the "serial" file of the USB device above the disk
//   in the sysfs device tree (the first ancestor with "idVendor" and
//   "serial").
//
// Every answer is proved by nothing here: the caller opens the device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/win_types.h"

constexpr DWORD IOCTL_SCSI_GET_INQUIRY_DATA = 0x0004100C;

// SCSI_ADAPTER_BUS_INFO (x86-64): NumberOfBuses (1 byte), then from offset 4
// one SCSI_BUS_DATA of 8 bytes per bus {NumberOfLogicalUnits, InitiatorBusId,
// 2 padding, InquiryDataOffset (32-bit, 0 for none)}; SCSI_INQUIRY_DATA
// records {PathId, TargetId, Lun, DeviceClaimed, InquiryDataLength (32-bit),
// NextInquiryDataOffset (32-bit, 0 for the last), the inquiry bytes}.
// Offsets count from the start of the buffer.
constexpr DWORD kScsiAdapterBusDataOffset = 4;
constexpr DWORD kScsiBusDataSize = 8;
constexpr DWORD kScsiInquiryHeadSize = 12;
constexpr DWORD kScsiBusDataInquiryOffset = 4;  // in SCSI_BUS_DATA
constexpr DWORD kScsiInquiryPathId = 0;         // u8, in SCSI_INQUIRY_DATA
constexpr DWORD kScsiInquiryTargetId = 1;       // u8
constexpr DWORD kScsiInquiryLun = 2;            // u8
constexpr DWORD kScsiInquiryDataLength = 4;     // in SCSI_INQUIRY_DATA
constexpr DWORD kScsiInquiryNextOffset = 8;     // in SCSI_INQUIRY_DATA
// The inquiry bytes of one unit are cut to this many (the kernel keeps more).
constexpr DWORD kScsiInquiryBytesKept = 96;

// FALSE with ERROR_FILE_NOT_FOUND when the port does not exist,
// ERROR_INSUFFICIENT_BUFFER when the answer does not fit (nothing is cut),
// ERROR_INVALID_PARAMETER for null arguments. *returned gets the bytes used.
BOOL GetScsiPortInquiryData(DWORD port, void* buffer, DWORD bufferSize, DWORD* returned) noexcept;

// The device path ("<dev>/sda") of the Nth whole disk; FALSE with
// ERROR_FILE_NOT_FOUND past the last one, ERROR_INSUFFICIENT_BUFFER when it
// does not fit (capacity counts the terminator).
BOOL GetWholeDiskDeviceW(DWORD index, LPWSTR devicePath, DWORD capacity) noexcept;

// The device paths of all whole disks in that order, read at one moment, as
// a multi-string ended by one more terminator: asked number by number, the
// numbers shift when a disk comes or goes between two calls. returnLength
// receives the characters needed; ERROR_MORE_DATA when the buffer is too
// small (a disk may come between the call that asks the size and the next).
BOOL GetWholeDiskDevicesW(LPWSTR buffer, DWORD bufferLength, DWORD* returnLength) noexcept;

// The serial number of the USB device a disk hangs on (device path or bare
// name); FALSE with ERROR_FILE_NOT_FOUND when the disk is not on USB or the
// device gives none. Blanks around the number are cut.
BOOL GetUsbDiskSerialW(LPCWSTR devicePath, LPWSTR serial, DWORD capacity) noexcept;

// The folder that holds a whole disk's partitions, "<sys>/block/<disk>/",
// as \Device\HarddiskN\ holds them on Windows: "<folder>Partition<N>"
// resolves (ResolveDeviceLinkW) to the disk's partition number N. FALSE
// with ERROR_FILE_NOT_FOUND when <sys>/block has no such disk.
BOOL GetDiskPartitionFolderW(LPCWSTR devicePath, LPWSTR folder, DWORD capacity) noexcept;

// The names of the whole disks in that order ("sda", "nvme0n1", "loop3").
std::vector<std::string> ListWholeDisks();

// Whether a loop device, or a partition of one (a bare name, "loop3" or
// "loop3p1"), stays only because something still has it open: it is marked
// to go with its last user (autoclear: a detach while open sets it, and so
// does a mount of an image) and nothing uses it but open descriptors: no
// mount, stacked device, swap area or other loop device has it or one of its
// partitions. The drive list holds its devices open, so without this a disk
// detached under it would stay listed for as long as the list lives.
bool IsDetachedLoopDevice(const std::string& name);

// "<sys>/block/<disk>/Partition<N>" -> the device path of the disk's
// partition whose "partition" number is N; false for other names.
bool ResolvePartitionLink(const std::string& name, std::string* device);
