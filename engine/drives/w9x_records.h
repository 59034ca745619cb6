// The records the Windows 9x VxD answers (an IOS device record, the BIOS
// drive parameters of an Int 13h unit, a device node's configuration), read
// bounds-checked from the VxD's bytes, and the mappings of their device
// types and buses to the engine's drive and bus types.
#pragma once

#include <cstdint>

constexpr uint32_t kIosDeviceRecordSize = 123;
constexpr uint32_t kInt13DriveParamsSize = 26;
constexpr uint32_t kDevNodeConfigSize = 216;

// Fields of those records that are not read in order.
constexpr uint32_t kInt13Revision = 24;         // u16
constexpr uint32_t kIosRecordGeometry = 35;     // the unit's Int 13h drive parameters (physical)
constexpr uint32_t kIosRecordHostAdapter = 83;  // u8, then u8 target and u8 unit
constexpr uint32_t kIosRecordVendor = 87;       // 8 bytes
constexpr uint32_t kIosRecordProduct = 95;      // 16 bytes
constexpr uint32_t kIosRecordRevision = 111;    // 4 bytes
constexpr uint32_t kIosRecordDeviceName = 115;  // 8 bytes
constexpr uint32_t kDevNodePortCount = 92;      // u16, then u16 first port
constexpr uint32_t kDevNodeIrqCount = 174;      // u16

// OS drive types (DI_OS_DRIVE_TYPE).
constexpr uint32_t kW9xDriveNone = 0;
constexpr uint32_t kW9xDriveDisk = 1;
constexpr uint32_t kW9xDriveWorm = 2;
constexpr uint32_t kW9xDriveCdRom = 3;
constexpr uint32_t kW9xDriveOptical = 4;
constexpr uint32_t kW9xDriveChanger = 5;
constexpr uint32_t kW9xDriveFloppy = 6;
constexpr uint32_t kW9xDriveRamDisk = 7;

struct Int13DriveParams {
    uint32_t bytesPerSector = 0;  // at least 512
    uint32_t heads = 0;
    uint32_t cylinders = 0;
    uint32_t sectorsPerTrack = 0;
    uint32_t totalSectors = 0;
    uint16_t revision = 0;
    uint8_t raw[kInt13DriveParamsSize] = {};
};
bool ParseInt13DriveParams(const uint8_t* data, uint32_t size, Int13DriveParams* params) noexcept;

struct IosDeviceRecord {
    bool physical = false;
    uint32_t thisDcb = 0;
    uint32_t physDcb = 0;
    uint32_t bytesPerSector = 0;  // at least 512
    uint32_t devNode = 0;
    uint32_t extWord = 0;  // the word at offset 20
    uint8_t bus = 0;
    uint8_t deviceType = 0;       // physical
    uint8_t letter = 0;           // logical: 0 = A
    uint8_t biosUnit = 255;       // physical
    uint32_t partitionStart = 0;  // logical
    uint8_t partitionType = 0;    // logical
    Int13DriveParams geometry;    // physical
    uint8_t hostAdapter = 0, targetId = 0, lun = 0;
    char vendor[9] = {};
    char product[17] = {};
    char revision[5] = {};
    char deviceName[9] = {};  // OEM code page; empty when its first byte is 0
};
bool ParseIosDeviceRecord(const uint8_t* data, uint32_t size, IosDeviceRecord* record) noexcept;

// The part of a device node's configuration that is read.
struct DevNodeConfig {
    uint16_t portCount = 0;
    uint16_t firstPort = 0;
    uint16_t irqCount = 0;
};
bool ParseDevNodeConfig(const uint8_t* data, uint32_t size, DevNodeConfig* config) noexcept;

// The OS drive type of a record: physical by its device type, logical by
// LogicalDriveKind of its letter.
uint32_t IosDriveKind(const IosDeviceRecord& record) noexcept;
// GetDriveTypeA of "X:\": removable 6, fixed 1, CD-ROM 3, RAM disk 7, else 0.
uint32_t LogicalDriveKind(uint32_t letterIndex) noexcept;
uint32_t DriveTypeToW9xKind(uint32_t driveType) noexcept;
// 0x81 -> 2; by the low 7 bits 0 -> 1, 1 -> 3, 2 -> 4, 3 -> 10, 4 -> 11,
// else 0.
uint32_t IosBusToEngineBus(uint8_t bus) noexcept;
// The channel (0..3) of an IDE controller's first I/O port base, or -1.
int32_t IdeChannelOfPort(uint16_t port) noexcept;
