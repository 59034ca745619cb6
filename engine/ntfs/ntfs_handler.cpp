#include "engine/ntfs/ntfs_handler.h"

#include "engine/drives/computer_lookups.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_enum.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/objects/info_accessors.h"
#include "engine/io/io_hook.h"

namespace {

constexpr InfoId kNtfsInfoIds[] = {DI_NTFS_MFT_REC_SIZE, DI_NTFS_MFT_MAIN_POS, DI_NTFS_MFT_MIRR_POS,
                                   DI_NTFS_IDX_BLOCK_SIZE, DI_NTFS_SEC_SIZE};

}  // namespace

bool CRNtfsHandler::Accepts(uint32_t fsType, bool recognized) noexcept
{
    return fsType == kFsTypeNtfs && !recognized;
}

bool CRNtfsHandler::Recognize(IRInfosRW* infos, IRIO* io) noexcept
{
    if (infos == nullptr || io == nullptr)
        return false;
    uint8_t sector[512];
    CRIoStatus status;
    status.hook = DefaultIoHook;
    if (io->Read(sector, 0, 512, &status) != 512)
        return false;
    SNtfsParams params;
    if (!TestNtfsBootSector(sector, 512, &params))
        return false;
    return ExchangeNtfsParamsEx(params, nullptr, infos);
}

bool CRNtfsHandler::NameNtfsVolume(IRInfosRW* infos) noexcept
{
    if (infos == nullptr)
        return false;
    const uint32_t type = kFsTypeNtfs;
    if (!SetInfoDword(infos, DI_FS_TYPE, &type))
        return false;
    return SetInfoWString(infos, DI_FSNAME, u"NTFS", 0);
}

IRInterface* CRNtfsHandler::CreateFsObject(void* argument, IRInfos* infos) noexcept
{
    return CreateNtfsEnum(argument, infos);
}

bool CRNtfsHandler::BootFields(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept
{
    return NtfsBootGeometry(operation, data, io, extra);
}

CRNtfsHandler& GetNtfsHandler() noexcept
{
    static CRNtfsHandler handler;
    return handler;
}

const InfoId* GetNtfsInfoIds(uint32_t* count) noexcept
{
    if (count != nullptr)
        *count = 5;
    return kNtfsInfoIds;
}
