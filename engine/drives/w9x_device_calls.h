// The Windows 9x device-control calls: the packets of the engine's VxD
// "qmd_hdio.vxd" (IOS devices, device-node configurations, ATA commands,
// BIOS Int 13h units) and the DOS services issued through VWIN32 (the
// generic block-device IOCTL, absolute sector transfers, the extended free
// space query), with the translation of their errors into status codes and
// texts.
//
// Both devices are reached through the platform's transport
// (platform/win32/w9x_transport.h), which on this system reports them not
// open. Register and packet fields hold 32-bit addresses; the memory they
// name is handed to the transport beside the encoded bytes, and a call
// whose memory does not lie in the 32-bit address range fails without
// being sent (a truncated address would move data through the wrong
// place).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/runtime/io_status.h"
#include "platform/win32/w9x_transport.h"

// VxD control codes.
constexpr uint32_t kHdioCapabilities = 0x220003;
constexpr uint32_t kHdioIosCount = 0x220403;
constexpr uint32_t kHdioIosRecord = 0x220407;
constexpr uint32_t kHdioDevNodeConfig = 0x22040B;
constexpr uint32_t kHdioIosRead = 0x220443;
constexpr uint32_t kHdioIosWrite = 0x220447;
constexpr uint32_t kHdioAtaCommand = 0x220483;
constexpr uint32_t kHdioInt13Params = 0x220807;
constexpr uint32_t kHdioInt13Read = 0x220843;
constexpr uint32_t kHdioInt13Write = 0x220847;

// The VxD's file name (messages use it).
constexpr char kHdioFileName[] = "qmd_hdio.vxd";

// VWIN32 control codes.
constexpr uint32_t kVwin32DiocIoctl = 1;  // Int 21h 440Dh
constexpr uint32_t kVwin32DiocInt25 = 2;
constexpr uint32_t kVwin32DiocInt26 = 3;
constexpr uint32_t kVwin32DiocDriveInfo = 6;  // Int 21h 7303h, 7305h

constexpr uint32_t kHdioCapabilitiesSize = 8;
constexpr uint32_t kIosTransferPacketSize = 16;
constexpr uint32_t kInt13TransferPacketSize = 39;
constexpr uint32_t kIdePacketSize = 12;
constexpr uint32_t kIdeAnswerLimit = 512;
constexpr uint32_t kRegisterBlockSize = 28;
constexpr uint32_t kDiskIoPacketSize = 10;
constexpr uint32_t kDriveMapRecordSize = 16;
constexpr uint32_t kDeviceParamsSize = 32;
constexpr uint32_t kExtFreeSpaceSize = 44;

// The fields read from the records above.
constexpr uint32_t kDriveMapInt13Unit = 3;        // u8 BIOS unit (kInt13HardDisk set: a hard disk)
constexpr uint32_t kDriveMapPartitionStart = 8;   // u64 first sector of the partition
constexpr uint8_t kInt13HardDisk = 0x80;          // the bit of a BIOS unit number that marks a hard disk
constexpr uint32_t kDevParamsBytesPerSector = 7;  // u16, the parameter block's first field
constexpr uint32_t kDevParamsSectorCount16 = 15;  // u16 sectors, 0 when the u32 count holds them
constexpr uint32_t kDevParamsSectorCount32 = 28;  // u32 sectors
constexpr uint32_t kExtFreeBytesPerSector = 8;    // u32
constexpr uint32_t kExtFreeTotalSectors = 24;     // u32

// Capability bits of the VxD's answer, in its byte kHdioCapFlags.
constexpr uint32_t kHdioCapFlags = 4;
constexpr uint8_t kHdioCapIos = 0x1;
constexpr uint8_t kHdioCapFastTransfers = 0x4;

// The DOS error a VWIN32 call reports when it was not sent (general
// failure).
constexpr uint32_t kDosErrorNotSent = 12;

// ---- packets ----------------------------------------------------------

// {start sector (64), sector count (32), IOS device index (32)}.
void EncodeIosTransferPacket(uint64_t sector, uint32_t count, uint32_t device,
                             uint8_t out[kIosTransferPacketSize]) noexcept;
// {start sector (64), sector count (32), BIOS unit (8), parameters (26)}.
void EncodeInt13TransferPacket(uint64_t sector, uint32_t count, uint8_t unit, const uint8_t params[26],
                               uint8_t out[kInt13TransferPacketSize]) noexcept;
// {IOS device index; features, 0, 0, 0x4F, 0xC2, 0xA0 or 0xB0, command, 0};
// false for a selector of 2 or more.
bool EncodeIdePacket(uint32_t device, uint32_t selector, uint8_t command, uint8_t features,
                     uint8_t out[kIdePacketSize]) noexcept;

struct RegisterBlock {
    uint32_t ebx = 0, edx = 0, ecx = 0, eax = 0, edi = 0, esi = 0, flags = 0;
};
void EncodeRegisterBlock(const RegisterBlock& block, uint8_t out[kRegisterBlockSize]) noexcept;
RegisterBlock DecodeRegisterBlock(const uint8_t in[kRegisterBlockSize]) noexcept;

// {start sector (32), sector count (16), buffer address (32)}, packed.
void EncodeDiskIoPacket(uint32_t start, uint16_t count, uint32_t bufferAddress,
                        uint8_t out[kDiskIoPacketSize]) noexcept;

// The 32-bit address of the memory, or false when it lies beyond 4 GiB.
bool Address32(const void* memory, uint32_t* address) noexcept;

// ---- the VxD ----------------------------------------------------------

bool HdioIsOpen() noexcept;
// DeviceIoControl on the VxD; success is a positive answer.
bool HdioCall(uint32_t code, const void* in, uint32_t inSize, void* out, uint32_t outSize) noexcept;
bool HdioGetCapabilities(uint8_t caps[kHdioCapabilitiesSize]) noexcept;
// The IOS device count, 0 when the request fails.
uint32_t HdioIosDeviceCount() noexcept;
bool HdioGetIosDeviceRecord(uint32_t index, uint8_t* record, uint32_t size) noexcept;
bool HdioGetDevNodeConfig(uint32_t devNode, uint8_t* record, uint32_t size) noexcept;
bool HdioGetInt13Params(uint8_t unit, uint8_t params[26]) noexcept;
// All or nothing: true when the whole buffer was moved.
bool HdioIosTransfer(bool write, uint64_t sector, uint32_t count, uint32_t device, void* buffer,
                     uint32_t size) noexcept;
bool HdioInt13Transfer(bool write, uint64_t sector, uint32_t count, uint8_t unit, const uint8_t params[26],
                       void* buffer, uint32_t size) noexcept;
// Bytes received (the buffer size cut to 512) or 0.
uint32_t IdeCommand(uint32_t device, uint32_t selector, uint8_t command, uint8_t features, void* buffer,
                    uint32_t size) noexcept;

// The engine text of a VxD error with " (code)." or the system text of a
// Win32 error.
bool IosErrorText(uint32_t error, char16_t* buffer, uint32_t capacity) noexcept;
void SetIosError(uint32_t error, CRIoStatus* status, bool write) noexcept;

// ---- VWIN32 (drive numbers: 1 = A) -------------------------------------

bool Vwin32IsOpen() noexcept;
// The DOS error of the last VWIN32 call (0 after a success).
uint32_t Vwin32LastDosError() noexcept;
// One VWIN32 call with the memory its registers name.
bool Vwin32Call(uint32_t code, RegisterBlock* block, const W9xMemoryRef* memory, uint32_t count) noexcept;

bool DosIoctl(uint32_t drive, uint32_t code, uint32_t parameter, uint32_t level) noexcept;
bool LockLogicalVolume(uint32_t drive) noexcept;
bool UnlockLogicalVolume(uint32_t drive) noexcept;
// The counted lock of a drive letter: the volume is locked at the first
// lock and unlocked at the last unlock. Safe for concurrent callers.
bool CountedVolumeLock(uint32_t drive, bool lock) noexcept;
// The counter of a drive number (tests).
uint32_t VolumeLockCount(uint32_t drive) noexcept;
void ResetVolumeLockCountsForTest() noexcept;

bool GetDriveMapInfo(uint32_t drive, uint8_t record[kDriveMapRecordSize]) noexcept;
bool GetDeviceParams(uint32_t drive, uint8_t record[kDeviceParamsSize]) noexcept;
bool GetExtFreeSpace(uint32_t drive, uint8_t record[kExtFreeSpaceSize]) noexcept;

// 0 on success, else the DOS error (kDosErrorNotSent when nothing was sent).
uint32_t AbsDiskTransfer(uint32_t start, uint16_t count, void* buffer, uint32_t bufferSize, uint32_t code, uint32_t eax,
                         uint32_t edx, uint32_t esi) noexcept;
uint32_t ReadSectorsInt25(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept;
uint32_t WriteSectorsInt26(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept;
uint32_t ReadSectors7305(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept;
uint32_t WriteSectors7305(uint32_t start, uint16_t count, uint32_t drive, void* buffer, uint32_t size) noexcept;

// The Win32 error whose text describes a DOS disk error's low byte, or 0
// with false for one above 12.
bool DosDiskErrorToWin32(uint32_t value, uint32_t* win32) noexcept;
void SetDosDiskError(uint32_t value, CRIoStatus* status, bool write) noexcept;

// Tables (w9x_error_tables.cpp).
struct IosErrorEntry {
    uint32_t code;
    uint32_t textId;
};
extern const IosErrorEntry kIosErrorTable[];
extern const uint32_t kIosErrorTableCount;
extern const uint32_t kDosDiskErrorTable[];
extern const uint32_t kDosDiskErrorTableCount;
