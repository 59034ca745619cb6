// DeviceIoControl and the control codes and records it knows, done on the
// file objects of file_api.h (device_io_control_api.cpp; the reparse codes
// are carried out by reparse_api.cpp).
//
// - Symbolic links stand for every kind of reparse point.
//   FSCTL_GET_REPARSE_POINT answers a symbolic link as tag
//   IO_REPARSE_TAG_SYMLINK with the target as substitute and print name;
//   FSCTL_SET_REPARSE_POINT with a junction or symbolic-link record turns
//   the empty folder or the file of the handle into a symbolic link to the
//   record's target (a volume target "\??\Volume{...}" is
//   ERROR_NOT_SUPPORTED); FSCTL_DELETE_REPARSE_POINT checks the tag and
//   leaves the link for the removal that follows it (the link is the reparse
//   point on Linux).
// - IOCTL_STORAGE_QUERY_PROPERTY answers the standard device descriptor of a
//   block device (removable flag and bus type from /sys/block).
// - The disk and volume codes are those of disk_query_api.h, the SCSI and
//   ATA pass-through codes those of scsi_pass_through_api.h.
// - Unknown codes answer ERROR_INVALID_FUNCTION; an OVERLAPPED record
//   ERROR_NOT_SUPPORTED.
#pragma once

#include "platform/win32/win_types.h"

struct OVERLAPPED;

constexpr DWORD FSCTL_SET_REPARSE_POINT = 0x000900A4;
constexpr DWORD FSCTL_GET_REPARSE_POINT = 0x000900A8;
constexpr DWORD FSCTL_DELETE_REPARSE_POINT = 0x000900AC;
constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400;

constexpr DWORD IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003;
constexpr DWORD IO_REPARSE_TAG_SYMLINK = 0xA000000C;
constexpr DWORD SYMLINK_FLAG_RELATIVE = 0x1;
constexpr DWORD MAXIMUM_REPARSE_DATA_BUFFER_SIZE = 16 * 1024;
// REPARSE_DATA_BUFFER: the tag, the data's length, then (symbolic links and
// mount points) the substitute and print names' offsets and lengths in
// bytes, 16 bits each, counted from the path buffer; a symbolic link has its
// flags before that buffer.
namespace reparse_data {
constexpr uint32_t kTag = 0;                // u32
constexpr uint32_t kDataLength = 4;         // u16, the bytes after kReserved's end
constexpr uint32_t kReserved = 6;           // u16
constexpr uint32_t kSubstituteOffset = 8;   // u16
constexpr uint32_t kSubstituteLength = 10;  // u16
constexpr uint32_t kPrintOffset = 12;       // u16
constexpr uint32_t kPrintLength = 14;       // u16
constexpr uint32_t kSymlinkFlags = 16;      // u32
constexpr uint32_t kDataStart = 8;          // where kDataLength counts from
constexpr uint32_t kMountPointPaths = 16;
constexpr uint32_t kSymlinkPaths = 20;
}  // namespace reparse_data

// STORAGE_PROPERTY_QUERY {PropertyId, QueryType, AdditionalParameters[1]}
// and the STORAGE_DEVICE_DESCRIPTOR answered for it (40 bytes: Version,
// Size, DeviceType, DeviceTypeModifier, RemovableMedia, CommandQueueing,
// four string offsets, BusType at offset 28, RawPropertiesLength).
constexpr DWORD StorageDeviceProperty = 0;
constexpr DWORD PropertyStandardQuery = 0;
constexpr DWORD PropertyExistsQuery = 1;
constexpr DWORD kStorageDeviceDescriptorSize = 40;
constexpr DWORD kStorageDescriptorBusTypeOffset = 28;
namespace storage_device_descriptor {
constexpr uint32_t kVersion = 0;          // u32
constexpr uint32_t kSize = 4;             // u32
constexpr uint32_t kDeviceType = 8;       // u8
constexpr uint32_t kRemovableMedia = 10;  // u8
}  // namespace storage_device_descriptor
namespace storage_property_query {
constexpr uint32_t kPropertyId = 0;
constexpr uint32_t kQueryType = 4;
}  // namespace storage_property_query
constexpr DWORD BusTypeUnknown = 0;
constexpr DWORD BusTypeScsi = 1;
constexpr DWORD BusTypeUsb = 7;
constexpr DWORD BusTypeSd = 12;
constexpr DWORD BusTypeNvme = 17;

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize, LPVOID outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, OVERLAPPED* overlapped) noexcept;
