// The volume query of the OS file-system layer.
#pragma once

#include <cstdint>

// File-system kinds of a volume answer.
constexpr int32_t kAbsFsOther = 0;
constexpr int32_t kAbsFsNtfs = 16;
constexpr int32_t kAbsFsFat = 33;  // FAT12 or FAT16
constexpr int32_t kAbsFsFat32 = 34;
constexpr int32_t kAbsFsExFat = 35;

// Valid bits of an answer; the same bits name what a caller wants.
constexpr uint32_t kAbsVolRoot = 0x800;            // the root folder (nothing else without it)
constexpr uint32_t kAbsVolDriveType = 0x74;        // removable, network, floppy, CD or DVD
constexpr uint32_t kAbsVolDriveTypeWanted = 0x74;  // any of 0x4, 0x10, 0x20, 0x40
constexpr uint32_t kAbsVolRemovableOrUsb = 0x8;
constexpr uint32_t kAbsVolInformation = 0xC100;        // label, file-system name, longest component
constexpr uint32_t kAbsVolInformationWanted = 0xC503;  // any of 0x1, 0x2, 0x100, 0x400, 0x4000, 0x8000
constexpr uint32_t kAbsVolFsKind = 0x401;              // file-system kind and largest file size
constexpr uint32_t kAbsVolReadOnly = 0x2;
constexpr uint32_t kAbsVolName = 0x1000;
constexpr uint32_t kAbsVolSizes = 0x2000;
constexpr uint32_t kAbsVolEnumerated = 0x10000;

constexpr uint32_t kAbsVolPathUnits = 512;
constexpr uint32_t kAbsVolTextUnits = 256;

struct AbsVolumeInfo {
    int32_t fsKind;
    uint8_t readOnly;
    uint8_t removable;       // DRIVE_REMOVABLE, DRIVE_CDROM, unknown or no root folder
    uint8_t removableOrUsb;  // IsRemovableOrUsbVolume
    uint8_t network;
    uint8_t floppy;
    uint8_t cdrom;
    uint8_t enumerated;  // set by CAbsVolumeEnum only
    uint32_t maxComponentLength;
    uint8_t reserved[8];
    int64_t maxFileSize;                    // 0xFFFFFFFF for FAT12/16/32, -1 (no limit) for NTFS and exFAT
    char16_t rootFolder[kAbsVolPathUnits];  // without a trailing separator ("/" stays "/")
    char16_t volumeName[kAbsVolPathUnits];  // "\\?\Volume{...}" or "\\.\" and the drive
    uint64_t totalBytes;
    uint64_t totalFreeBytes;
    int64_t freeBytesForCaller;
    char16_t label[kAbsVolTextUnits];
    char16_t fsName[kAbsVolTextUnits];
    uint32_t wantedBits;  // for the caller; not touched by the query
};

// The narrow twin: the same numbers, the root folder and the volume name as
// narrow text (ANSI code page), no label and no file-system name.
struct AbsVolumeInfoA {
    int32_t fsKind;
    uint8_t readOnly;
    uint8_t removable;
    uint8_t removableOrUsb;
    uint8_t network;
    uint8_t floppy;
    uint8_t cdrom;
    uint8_t enumerated;
    uint32_t maxComponentLength;
    uint8_t reserved[8];
    int64_t maxFileSize;
    char rootFolder[kAbsVolPathUnits];
    char volumeName[kAbsVolPathUnits];
    uint64_t totalBytes;
    uint64_t totalFreeBytes;
    int64_t freeBytesForCaller;
    uint32_t wantedBits;
};

// The volume that holds path: answers the valid bits (0 for a null or empty
// path or no wanted bits). With the system's error dialogs suppressed. The
// conversion flags are kept for callers and not needed. The narrow twin runs
// the query on the path's UTF-16 copy and answers its texts in the ANSI code
// page ('?' for a character the page lacks); the numbers it does not answer
// stay as the caller had them.
uint32_t AbsGetVolumeInfo(const char16_t* path, uint32_t wanted, AbsVolumeInfo* info, uint32_t flags) noexcept;
uint32_t AbsGetVolumeInfoA(const char* path, uint32_t wanted, AbsVolumeInfoA* info, uint32_t flags) noexcept;

// Fills removable medium, network, floppy (a removable drive whose root is
// A: or B:) and CD or DVD from a Windows drive type; answers 0x74.
template <typename Info>
uint32_t DriveTypeToVolumeFlags(Info* info, uint32_t driveType) noexcept;

// True for a removable or CD/DVD drive, and for a fixed drive whose storage
// device reports the USB bus through the storage property query; false
// otherwise.
bool IsRemovableOrUsbVolume(const char16_t* rootFolder) noexcept;
