// Recognition of FAT12, FAT16, FAT32, exFAT and BitLocker boot sectors
// into SFatParams, and the boot-sector geometry fields. Strict mode (the
// scanner, the raw structure checks) needs the extended boot signature or
// the "FAT" type text; lenient mode (an existing volume) also takes a sane
// BPB without them. A rejected sector may leave the record partly filled.
// Boot sectors are outside data: shifts that pass the 32-bit fields and
// sizes that pass 64 bits are refused, and the bits-per-cluster ratio is
// computed exactly.
#pragma once

#include <cstdint>

#include "engine/fat/fat_params.h"

class IRIO;

bool ParseFatBootSector(SFatParams* params, CBufRef buffer, bool strict) noexcept;
// Whether a FAT12/16/32 layout is one a FAT can have: the boot sector is
// reserved sector 0, so the FAT starts after it; there is a FAT, of some
// size; and the data area's first cluster lies inside the volume. A boot
// record that fails it (reserved sectors 0, sectors per FAT 0, FATs that
// fill the volume) is not read as it stands: every file of it would be
// read from other bytes. ParseFatBootSector refuses such a record.
bool FatLayoutPossible(const SFatParams& params) noexcept;
// The FAT12/16/32 clusters of the data area (0 when it lies outside the
// volume), and the entries a FAT of fatSize bytes holds at a width.
int64_t FatDataClusters(const SFatParams& params) noexcept;
int64_t FatEntriesHeld(int64_t fatSize, uint32_t bits) noexcept;
// The least cluster counts of FAT16 and FAT32: below 4,085 clusters a
// volume is FAT12, below 65,525 FAT16.
constexpr int64_t kFat16MinClusters = 4085;
constexpr int64_t kFat32MinClusters = 65525;
// True when the 12 sectors of an exFAT boot region (`region`, 12 x
// sectorSize bytes) carry their checksum: sector 11 repeats the checksum
// of sectors 0-10 (bytes 106, 107 and 112 of sector 0 left out).
bool ExFatBootRegionSound(const uint8_t* region, uint32_t sectorSize) noexcept;
// An exFAT volume whose main boot region (sectors 0-11) fails its checksum
// while the backup region (sectors 12-23) passes and parses is described
// by the backup: params is replaced and true answered. False, params
// untouched, otherwise.
bool UseExFatBackupRegion(IRIO* volume, SFatParams* params) noexcept;

struct SBootGeometry {
    uint16_t heads = 0;
    uint16_t sectorsPerTrack = 0;
    uint32_t hiddenSectors = 0;
};

// Operation 0 reads the geometry of the boot sector in infos'
// DI_VOLUME_FS_BINDING (when given and held) or at offset 0 of the volume;
// operation 1 stores it into the volume's boot sector and writes the sector
// back, true only when all 512 bytes were written. The sector must be a
// recognised FAT boot sector; other operations answer false untouched.
bool FatBootGeometry(uint32_t operation, SBootGeometry* geometry, IRIO* volume, IRInfos* infos) noexcept;
