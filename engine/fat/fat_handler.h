// CRFatHandler: the file-system handler of FAT12, FAT16, FAT32 and exFAT
// volumes found on a drive as they are. It recognises a volume from its
// boot sector or, when that is damaged, the FAT32 backup at sector 6 or
// the exFAT backup region at sector 12, names it from its FAT bits and
// creates its enumerator. One process-wide instance, without state.
#pragma once

#include <cstdint>

#include "engine/scan/plugin_contracts.h"

class CRFatHandler final : public CRFsHandler {
public:
    bool Accepts(uint32_t fsType, bool recognized) noexcept override;
    bool Recognize(IRInfosRW* infos, IRIO* io) noexcept override;
    void AfterRecognize(IRInfosRW* infos) noexcept override { NameFatVolume(infos); }
    bool ClearFsInfos(IRInfosRW*) noexcept override { return true; }
    IRInterface* CreateFsObject(void* argument, IRInfos* infos) noexcept override;
    bool BootFields(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept override;

    // DI_FS_TYPE and DI_FSNAME from DI_FAT_BITS; false when nothing was set.
    static bool NameFatVolume(IRInfosRW* infos) noexcept;
};

CRFatHandler& GetFatHandler() noexcept;
