// ATA IDENTIFY DEVICE data: the identity, capabilities, size, geometry and
// bus type of an ATA drive.
//
// The 512-byte answer comes from the device and is decoded as hostile
// input: it is read through the bounds-checked reader into 256 words, and
// an answer shorter than 512 bytes is refused. The identity strings are
// stored in words with the first character in the high byte.
//
// ReadAtaIdentity records the identification in the drive's infos. The
// transport (ATA pass-through or SMART) belongs to the drive object and is
// handed in as a routine.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/drives/drive_identity.h"
#include "engine/objects/infos.h"

constexpr uint32_t kAtaIdentifySize = 512;
constexpr uint8_t kAtaCmdIdentifyDevice = 0xEC;
constexpr uint32_t kIdeIdentRecordSize = 28;

struct AtaIdentifyWords {
    uint16_t w[256];
};

// The 256 little-endian words of the answer; false for missing data or
// fewer than 512 bytes (bytes after the first 512 are ignored).
bool DecodeAtaIdentify(const void* data, size_t size, AtaIdentifyWords* out) noexcept;

// The identity record of the answer: empty vendor, product from w27-w46,
// revision from w23-w26, serial from w10-w19, each with its blanks
// normalised (leading blanks dropped, runs collapsed).
DriveIdentity AtaIdentityRecord(const AtaIdentifyWords& words) noexcept;

// User-addressable sectors: the 48-bit count of w100-w103 when w83 says the
// 48-bit feature set is supported and valid, else the 28-bit count of
// w60-w61.
uint64_t AtaUserSectors(const AtaIdentifyWords& words) noexcept;

// The 28-byte DI_IDE_IDENT record (sectors, w20-w22, capabilities, version
// words, PIO, multiword DMA and Ultra DMA modes).
void BuildIdeIdentRecord(const AtaIdentifyWords& words, uint8_t (&record)[kIdeIdentRecordSize]) noexcept;

// The logical sector size the drive reports in w117-w118 when w106 says it
// is valid and it lies within 512..65536 bytes; 0 otherwise.
uint32_t AtaLogicalSectorSize(const AtaIdentifyWords& words) noexcept;

// ATA, SATA or SATA II by the serial transport words w76 and w222.
uint32_t AtaBusType(const AtaIdentifyWords& words) noexcept;

// Sends an ATA command with a data-in phase into the buffer; answers the
// bytes received, 0 on failure or refusal.
using AtaCommandRoutine = uint32_t (*)(void* context, uint8_t command, uint8_t features, void* buffer,
                                       uint32_t length) noexcept;

// Records the ATA identification of a physical drive:
//  - nothing when DI_IDE_IDENT is already present;
//  - without a stored DI_IDE_IDENTIFY, IDENTIFY DEVICE is sent through the
//    routine (none: nothing more) and a full 512-byte answer is stored;
//  - DI_IDENTIFY_IDE is stored and merged; when it did not take part the
//    drive keeps nothing more of it;
//  - DI_IDE_IDENT, DI_GEOMETRY_DEV (when the CHS words give a size) and the
//    bus type are recorded.
// `knownSectorSize` is the drive's sector size when it has one (0 when
// not). *identifySize (optional) receives bytes per sector x user sectors
// (0 when that is not known or does not fit 64 bits). True when the
// identification was recorded.
bool ReadAtaIdentity(IRInfosRW* infos, AtaCommandRoutine command, void* context, uint32_t knownSectorSize,
                     uint64_t* identifySize) noexcept;
