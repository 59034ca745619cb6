// Raw commands to a drive: SCSI commands through the SCSI pass-through
// interface of the drive's handle, and ATA commands through ATA
// pass-through.
//
// CRScsiDeviceNTQuery works on a handle it does not own (the drive
// object's); the drive object owns it and keeps the handle open while it
// lives. Every device call runs with the critical-error boxes suppressed.
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

constexpr uint8_t kScsiStatusFailed = 255;
constexpr uint32_t kScsiCdbMax = 16;
constexpr uint32_t kScsiSenseBytes = 18;
constexpr uint32_t kScsiPassThroughTimeoutSeconds = 200;
constexpr uint32_t kScsiPassThroughRequestSize = 74;  // 56-byte header + 18 sense bytes

// {bytes, length}; the length is in/out for data and sense.
struct ScsiBuffer {
    void* data = nullptr;
    uint32_t length = 0;
};

class CRScsiDevice {
public:
    virtual ~CRScsiDevice() = default;
    virtual bool IsValid() noexcept = 0;
    // Port number, path id, target id, LUN.
    virtual bool GetAddress(uint8_t (&address)[4]) noexcept = 0;
    // The SCSI status byte, or 255 when refused (no CDB, one over 16
    // bytes) or failed. `data` and `sense` may be null; on success their
    // lengths become what was transferred.
    virtual uint8_t ExecuteCdb(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept = 0;
};

class CRScsiDeviceNTQuery final : public CRScsiDevice {
public:
    // The handle is the drive's; it is read at every call, so a drive that
    // reopens its device hands the new one over with SetHandle.
    explicit CRScsiDeviceNTQuery(HANDLE handle) noexcept : m_handle(handle) {}

    void SetHandle(HANDLE handle) noexcept { m_handle = handle; }
    bool IsValid() noexcept override;
    bool GetAddress(uint8_t (&address)[4]) noexcept override;
    uint8_t ExecuteCdb(const ScsiBuffer& cdb, ScsiBuffer* data, ScsiBuffer* sense, bool write) noexcept override;

private:
    HANDLE m_handle;
};

// An ATA command with a data-in phase through ATA pass-through:
// {features, count 0, number 0, cylinder 0x4F/0xC2, head 0, command}, with
// the SCSI address (when given) naming the device. Answers the data bytes
// received (0 on failure, a missing buffer or a length of 0).
uint32_t SendAtaPassThrough(HANDLE handle, const uint8_t* scsiAddress, uint8_t command, uint8_t features, void* buffer,
                            uint32_t length) noexcept;
