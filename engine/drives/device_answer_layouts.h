// The layouts of the answers the drive objects read from device controls:
// the SCSI capabilities, address and pass-through records, the extended
// disk geometry with its partition and detection blocks, the partition
// information, the device number, the storage descriptor, an entry of the
// drive layout, a bus of the adapter's inquiry data and the standard SCSI
// INQUIRY data. The records' sizes are platform/win32's (disk_query_api.h,
// storage_enumeration.h); these are the offsets of the fields in them, each
// named once. The answers come from a driver or a device and are read only
// through these names and a bounds-checked ByteReader.
#pragma once

#include <cstdint>

// IO_SCSI_CAPABILITIES.
constexpr uint32_t kScsiCapsMaxTransfer = 4;     // u32 bytes of one transfer, then u32 physical pages
constexpr uint32_t kScsiCapsAlignmentMask = 16;  // u32

// SCSI_ADDRESS: a u32 length, then the four bytes callers keep as "the
// address".
constexpr uint32_t kScsiAddressBytes = 4;      // u8 port, path, target and unit
constexpr uint32_t kScsiAddressBytesSize = 4;  // the kept bytes
constexpr uint32_t kScsiAddrPathId = 1;        // u8 in the kept bytes: the bus
constexpr uint32_t kScsiAddrTargetId = 2;      // u8
constexpr uint32_t kScsiAddrLun = 3;           // u8 the logical unit

// SCSI_PASS_THROUGH as the driver hands it back.
constexpr uint32_t kPassThroughScsiStatus = 2;   // u8
constexpr uint32_t kPassThroughSenseLength = 7;  // u8 sense bytes written
constexpr uint32_t kPassThroughDataLength = 12;  // u32 bytes moved

// DISK_GEOMETRY_EX: the geometry, the disk's size, then a partition block
// (a u32 of its own size first) and after it the detection block.
constexpr uint32_t kGeometryExPartitionInfo = 32;

// PARTITION_INFORMATION_EX.
constexpr uint32_t kPartInfoStyle = 0;           // u32 PARTITION_STYLE_*
constexpr uint32_t kPartInfoStart = 8;           // i64 start, i64 length, u32 number follow in turn
constexpr uint32_t kPartInfoMbrType = 32;        // u8 (MBR style)
constexpr uint32_t kPartInfoMbrRecognized = 34;  // u8 (MBR style)
constexpr uint32_t kPartInfoGptType = 32;        // 16 bytes (GPT style)
constexpr uint32_t kPartInfoGptId = 48;          // 16 bytes
constexpr uint32_t kPartInfoGptAttributes = 64;  // u64
constexpr uint32_t kPartInfoGptName = 72;        // 36 UTF-16 units
constexpr uint32_t kPartInfoGptNameUnits = 36;   // the name's room
constexpr uint32_t kPartInfoGuidSize = 16;       // each GUID's
constexpr uint32_t kPartInfoAttributesSize = 8;  // the attributes

// STORAGE_DEVICE_NUMBER: u32 type, u32 number, u32 partition.
constexpr uint32_t kDeviceNumberPartition = 8;

// STORAGE_DEVICE_DESCRIPTOR.
constexpr uint32_t kDescriptorSize = 4;      // u32 bytes of the descriptor
constexpr uint32_t kDescriptorOffsets = 12;  // u32 vendor, product, revision and serial offsets, u32 bus type

// PARTITION_INFORMATION, an entry of the drive layout.
constexpr uint32_t kLayoutEntryNumber = 20;  // i32 partition number

// SCSI_BUS_DATA of the adapter's inquiry answer.
constexpr uint32_t kBusDataInquiryOffset = 4;  // u32 offset of the bus's first inquiry record

// Standard SCSI INQUIRY data.
constexpr uint32_t kInquiryVendor = 8;  // 8 bytes, then the product (16) and revision (4)
