// GetNtfsHandler: the file-system handler of NTFS volumes read as they are
// on a drive, the plain frame over the NTFS parts. It recognises a volume by its boot sector, writes its NTFS
// parameters and name into the object's infos and creates its enumerator.
// One process-wide instance, without state.
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/scan/plugin_contracts.h"

using CRNtfsHandler = CRPlainFsHandler;

CRNtfsHandler& GetNtfsHandler() noexcept;

// DI_FS_TYPE 16 and DI_FSNAME "NTFS"; false at the first failed write.
bool NameNtfsVolume(IRInfosRW* infos) noexcept;

// The NTFS parameter ids in their order; *count gets 5.
const InfoId* GetNtfsInfoIds(uint32_t* count) noexcept;
