// CRNtfsHandler: the file-system handler of NTFS volumes read as they are
// on a drive. It recognises a volume by its boot sector, writes its NTFS
// parameters and name into the object's infos and creates its enumerator.
// One process-wide instance, without state.
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/scan/plugin_contracts.h"

class CRNtfsHandler final : public CRFsHandler {
public:
    bool Accepts(uint32_t fsType, bool recognized) noexcept override;
    bool Recognize(IRInfosRW* infos, IRIO* io) noexcept override;
    void AfterRecognize(IRInfosRW* infos) noexcept override { NameNtfsVolume(infos); }
    bool ClearFsInfos(IRInfosRW*) noexcept override { return true; }
    IRInterface* CreateFsObject(void* argument, IRInfos* infos) noexcept override;
    bool BootFields(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept override;

    // DI_FS_TYPE 16 and DI_FSNAME "NTFS"; false at the first failed write.
    static bool NameNtfsVolume(IRInfosRW* infos) noexcept;
};

CRNtfsHandler& GetNtfsHandler() noexcept;

// The NTFS parameter ids in their order; *count gets 5.
const InfoId* GetNtfsInfoIds(uint32_t* count) noexcept;
