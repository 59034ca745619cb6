// GetFatHandler: the file-system handler of FAT12, FAT16, FAT32 and exFAT
// volumes found on a drive as they are, the plain frame over the FAT parts.
// It recognises a volume from its boot sector or, when that is damaged, the
// FAT32 backup at sector 6 or the exFAT backup region at sector 12, names
// it from its FAT bits and creates its enumerator. One process-wide
// instance, without state.
#pragma once

#include <cstdint>

#include "engine/scan/plugin_contracts.h"

using CRFatHandler = CRPlainFsHandler;

CRFatHandler& GetFatHandler() noexcept;

// DI_FS_TYPE and DI_FSNAME from DI_FAT_BITS; false when nothing was set.
bool NameFatVolume(IRInfosRW* infos) noexcept;
