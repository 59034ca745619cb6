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
