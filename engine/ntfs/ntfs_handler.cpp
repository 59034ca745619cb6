#include "engine/ntfs/ntfs_handler.h"

#include <cstring>

#include "engine/drives/computer_lookups.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/runtime/byte_order.h"
#include "engine/ntfs/ntfs_enum.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/objects/info_accessors.h"
#include "engine/io/io_hook.h"

namespace {

constexpr InfoId kNtfsInfoIds[] = {DI_NTFS_MFT_REC_SIZE, DI_NTFS_MFT_MAIN_POS, DI_NTFS_MFT_MIRR_POS,
                                   DI_NTFS_IDX_BLOCK_SIZE, DI_NTFS_SEC_SIZE};

// NTFS keeps a copy of its boot sector in the volume's last sector. It
// stands in for sector 0 when that sector is no other file system's boot
// sector (its boot signature broken, or its name still "NTFS") and the
// copy passes the boot-sector test, lies in the last sector of the size it
// states and right after the sectors it counts (a disk whose last partition
// ends with an NTFS volume is no volume of its own). A volume formatted anew
// over an old NTFS one keeps its own boot sector and the old copy is not
// taken.
bool TestNtfsBackupBootSector(IRIO* io, const uint8_t* first, SNtfsParams* params) noexcept
{
    const bool signed0 = Le16(first + kNbsEndSignature) == kNbsEndSignatureValue;
    if (signed0 && std::memcmp(first + kNbsOemName, "NTFS", 4) != 0) return false;
    const int64_t size = io->GetSize();
    for (uint32_t sectorSize = 512; sectorSize <= 4096; sectorSize *= 2) {
        if (size / sectorSize < 2) break;
        const int64_t at = (size / sectorSize - 1) * sectorSize;
        uint8_t sector[512];
        CRIoStatus status;
        status.hook = DefaultIoHook;
        SNtfsParams backup;
        if (io->Read(sector, at, 512, &status) == 512 && TestNtfsBootSector(sector, 512, &backup) &&
            backup.sectorSize == sectorSize && backup.volumeSize == at) {
            *params = backup;
            return true;
        }
    }
    return false;
}

}  // namespace

static bool AcceptsNtfs(uint32_t fsType, bool recognized) noexcept { return fsType == kFsTypeNtfs && !recognized; }

static bool RecognizeNtfs(IRInfosRW* infos, IRIO* io) noexcept
{
    if (infos == nullptr || io == nullptr) return false;
    uint8_t sector[512];
    CRIoStatus status;
    status.hook = DefaultIoHook;
    if (io->Read(sector, 0, 512, &status) != 512) return false;
    SNtfsParams params;
    if (!TestNtfsBootSector(sector, 512, &params) && !TestNtfsBackupBootSector(io, sector, &params)) return false;
    return ExchangeNtfsParamsEx(params, nullptr, infos);
}

bool NameNtfsVolume(IRInfosRW* infos) noexcept
{
    if (infos == nullptr) return false;
    const uint32_t type = kFsTypeNtfs;
    if (!SetInfoDword(infos, DI_FS_TYPE, &type)) return false;
    return SetInfoWString(infos, DI_FSNAME, u"NTFS", 0);
}

static IRInterface* CreateNtfsFsObject(void* argument, IRInfos* infos) noexcept
{
    return CreateNtfsEnum(argument, infos);
}

static bool NtfsBootFields(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept
{
    return NtfsBootGeometry(operation, data, io, extra);
}

CRNtfsHandler& GetNtfsHandler() noexcept
{
    static constexpr SFsHandlerParts kParts{&AcceptsNtfs, &RecognizeNtfs, &NameNtfsVolume, &CreateNtfsFsObject,
                                            &NtfsBootFields};
    static CRNtfsHandler handler(kParts);
    return handler;
}

const InfoId* GetNtfsInfoIds(uint32_t* count) noexcept
{
    if (count != nullptr) *count = 5;
    return kNtfsInfoIds;
}
