// SCSI and ATA pass-through of DeviceIoControl over the kernel's SG_IO:
//
// - IOCTL_SCSI_PASS_THROUGH_DIRECT: a SCSI_PASS_THROUGH_DIRECT record (the
//   data buffer is the record's pointer), IOCTL_SCSI_PASS_THROUGH: the
//   same with the data at DataBufferOffset inside the record's buffer. The
//   CDB, direction, length and time-out go to one SG_IO request; the
//   answer copies the record back with ScsiStatus, the transferred length
//   and the sense bytes (at SenseInfoOffset, at most SenseInfoLength).
// - IOCTL_ATA_PASS_THROUGH: an ATA_PASS_THROUGH_EX record as input; the
//   task file becomes an ATA PASS-THROUGH(16) CDB (SAT: PIO data-in or
//   data-out, or non-data, with the length counted in 512-byte blocks in
//   the sector count where the task file leaves that 0); the output is the
//   record followed by the data received.
//
// A request the kernel refuses (no SG_IO on the device, a CDB over 16 bytes)
// answers ERROR_INVALID_FUNCTION or ERROR_INVALID_PARAMETER; a transport or
// host error ERROR_IO_DEVICE. A regular file answers ERROR_INVALID_FUNCTION.
//
// Test seam: SetScsiTransportForTest replaces the SG_IO call, so the CDBs
// built here can be checked byte for byte and the answers canned.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

constexpr DWORD IOCTL_SCSI_PASS_THROUGH = 0x0004D004;
constexpr DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x0004D014;
constexpr DWORD IOCTL_ATA_PASS_THROUGH = 0x0004D02C;

// SCSI_PASS_THROUGH(_DIRECT), x86-64: Length (2), ScsiStatus, PathId,
// TargetId, Lun, CdbLength, SenseInfoLength, DataIn (1 each),
// DataTransferLength at 12, TimeOutValue at 16, the data pointer or offset
// at 24 (8), SenseInfoOffset at 32, Cdb[16] at 36.
constexpr DWORD kScsiPassThroughSize = 56;
constexpr DWORD kScsiPassThroughCdbOffset = 36;
namespace scsi_pass_through {
constexpr uint32_t kLength = 0;  // u16
constexpr uint32_t kScsiStatus = 2;
constexpr uint32_t kCdbLength = 6;
constexpr uint32_t kSenseInfoLength = 7;
constexpr uint32_t kDataIn = 8;
constexpr uint32_t kDataTransferLength = 12;  // u32
constexpr uint32_t kTimeOutValue = 16;        // u32, seconds
constexpr uint32_t kDataBuffer = 24;          // u64, a pointer or an offset
constexpr uint32_t kSenseInfoOffset = 32;     // u32
}  // namespace scsi_pass_through
constexpr uint8_t SCSI_IOCTL_DATA_OUT = 0;
constexpr uint8_t SCSI_IOCTL_DATA_IN = 1;
constexpr uint8_t SCSI_IOCTL_DATA_UNSPECIFIED = 2;

// ATA_PASS_THROUGH_EX, x86-64: Length (2), AtaFlags (2), PathId, TargetId,
// Lun, reserved, DataTransferLength at 8, TimeOutValue at 12, DataBufferOffset
// at 24 (8), PreviousTaskFile[8] at 32, CurrentTaskFile[8] at 40 (Features,
// SectorCount, SectorNumber, CylinderLow, CylinderHigh, DeviceHead,
// Command, reserved).
constexpr DWORD kAtaPassThroughExSize = 48;
namespace ata_pass_through {
constexpr uint32_t kLength = 0;              // u16
constexpr uint32_t kAtaFlags = 2;            // u16
constexpr uint32_t kDataTransferLength = 8;  // u32
constexpr uint32_t kTimeOutValue = 12;       // u32, seconds
constexpr uint32_t kCurrentTaskFile = 40;    // 8 bytes
}  // namespace ata_pass_through
// A task file's registers, one byte each.
namespace ata_task_file {
constexpr uint32_t kFeatures = 0;
constexpr uint32_t kSectorCount = 1;
constexpr uint32_t kSectorNumber = 2;
constexpr uint32_t kCylinderLow = 3;
constexpr uint32_t kCylinderHigh = 4;
constexpr uint32_t kDeviceHead = 5;
constexpr uint32_t kCommand = 6;
}  // namespace ata_task_file
constexpr uint16_t ATA_FLAGS_DRDY_REQUIRED = 0x1;
constexpr uint16_t ATA_FLAGS_DATA_IN = 0x2;
constexpr uint16_t ATA_FLAGS_DATA_OUT = 0x4;

// One SG_IO request as the seam sees it.
struct ScsiTransportRequest {
    const uint8_t* cdb;
    uint8_t cdbLength;
    int direction;  // 0 none, 1 from the device, 2 to the device
    void* data;
    uint32_t dataLength;
    uint8_t* sense;
    uint8_t senseCapacity;
    uint32_t timeoutMs;
};

struct ScsiTransportReply {
    uint8_t status = 0;        // SCSI status byte
    uint32_t transferred = 0;  // data bytes moved
    uint8_t senseLength = 0;   // sense bytes written
    DWORD error = 0;           // a Win32 error when the request did not reach the device
};

using ScsiTransport = void (*)(void* context, int descriptor, const ScsiTransportRequest& request,
                               ScsiTransportReply* reply) noexcept;
// Null restores SG_IO.
void SetScsiTransportForTest(ScsiTransport transport, void* context) noexcept;

class FileObject;

namespace file_internal {

// Answers the three codes above; false in *handled for other codes.
BOOL PassThroughIoControl(FileObject* object, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned, bool* handled) noexcept;

}  // namespace file_internal
