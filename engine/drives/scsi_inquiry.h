// SCSI INQUIRY data: the identity and kind of a device found on a SCSI
// port.
//
// The data comes from the device and is decoded as hostile input: only the
// bytes given are read, through the bounds-checked reader; a standard
// answer has 36 bytes or more, and anything shorter than 16 bytes (the end
// of the vendor field) is refused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/drives/drive_identity.h"
#include "engine/objects/infos.h"

constexpr size_t kScsiInquiryMinimum = 16;

struct ScsiInquiryInfo {
    DriveIdentity identity;      // vendor, product and revision as given (serial empty)
    uint8_t peripheralType = 0;  // low 5 bits of byte 0
};

// Vendor from bytes 8-15; product from bytes 16-31 when 32 bytes were
// given; revision from bytes 32-35 when 36 were given. False for missing
// data or fewer than 16 bytes.
bool DecodeScsiInquiry(const void* data, size_t size, ScsiInquiryInfo* out) noexcept;

// The OS drive kind of a SCSI peripheral device type: direct access 1,
// write-once 2, CD/DVD 3, optical memory 4, medium changer 5; 0 for any
// other type (no kind is set then).
uint32_t OsDriveTypeOfScsiDevice(uint8_t peripheralType) noexcept;

// Stores the INQUIRY data as DI_SCSI_INQUIRY (and DI_OBJ_TYPE 0 when the
// drive has no type yet), its identity as DI_IDENTIFY_SCSI, merges the
// identity records and, when the SCSI record took part, sets
// DI_OS_DRIVE_TYPE from the device type. False, storing nothing, for
// missing data or fewer than 16 bytes.
bool SetScsiInquiry(IRInfosRW* infos, const void* data, uint32_t size) noexcept;
