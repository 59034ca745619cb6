#include "engine/fat/fat_handler.h"

#include <cstdio>

#include "engine/drives/computer_lookups.h"
#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_enum.h"
#include "engine/fat/fat_layout_check.h"
#include "engine/fat/fat_layouts.h"
#include "engine/fat/fat_params.h"
#include "engine/io/io_hook.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"

static bool AcceptsFat(uint32_t fsType, bool recognized) noexcept
{
    return fsType >= kFsTypeFat12 && fsType <= kFsTypeBitLocker && !recognized;
}

namespace {

// Whether a FAT starts where the record puts its copies: the first entry
// of a FAT holds the media byte (0xF0 and up) with all its other bits set,
// in at least one of the first two copies. A record whose reserved sectors
// or FAT size are wrong points at other bytes, and its volume read as it
// stands would give every file other clusters. exFAT and BitLocker
// records are not asked.
bool FatWhereTheRecordSays(IRIO* io, const SFatParams& params) noexcept
{
    if (params.bits != 12 && params.bits != 16 && params.bits != 32) return true;
    for (uint32_t copy = 0; copy < 2 && copy < params.fatCount; ++copy) {
        int64_t at;
        if (__builtin_mul_overflow(int64_t(copy), params.fatSize, &at) ||
            __builtin_add_overflow(at, params.fatPosition, &at))
            return false;
        uint8_t head[kFatHeadSize] = {};
        CRIoStatus status;
        status.hook = DefaultIoHook;
        if (io->Read(head, at, sizeof head, &status) == sizeof head && head[kFatMediaByte] >= 0xF0 &&
            head[kFatMediaFill] == 0xFF)
            return true;
    }
    return false;
}

}  // namespace

static bool RecognizeFat(IRInfosRW* infos, IRIO* io) noexcept
{
    if (infos == nullptr || io == nullptr) return false;
    uint8_t sectors[(kExFatBackupBootSector + 1) * 512];  // through the exFAT backup boot sector
    CRIoStatus status;
    status.hook = DefaultIoHook;
    const uint32_t got = io->Read(sectors, 0, sizeof sectors, &status);
    if (got < 512) return false;
    // A record whose own folders contradict it is not read as it stands:
    // the backup record is asked next (the scan rebuilds the volume from
    // its folders, and the road names a partition it could not read).
    SFatParams params;
    bool found = ParseFatBootSector(&params, CBufRef(sectors, 512), false) && FatWhereTheRecordSays(io, params);
    if (found) UseExFatBackupRegion(io, &params);
    found = found && FoldersAgreeWithLayout(io, params);
    if (!found && got >= (kFat32BackupBootSector + 1) * 512) {
        params = SFatParams{};
        found = ParseFatBootSector(&params, CBufRef(sectors + kFat32BackupBootSector * 512, 512), false) &&
                params.bits == 32 && FatWhereTheRecordSays(io, params) && FoldersAgreeWithLayout(io, params);
    }
    if (!found && got == sizeof sectors) {
        params = SFatParams{};
        found = ParseFatBootSector(&params, CBufRef(sectors + kExFatBackupBootSector * 512, 512), false) &&
                params.bits == kFatBitsExFat && FoldersAgreeWithLayout(io, params);
    }
    return found && ExchangeFatParamsEx(params, nullptr, infos);
}

bool NameFatVolume(IRInfosRW* infos) noexcept
{
    uint32_t bits = 0;
    if (infos == nullptr || !QueryInfoDword(infos, DI_FAT_BITS, bits) || bits == 0) return false;
    uint32_t type = 0;
    switch (bits) {
    case 12:
        type = kFsTypeFat12;
        break;
    case 16:
        type = kFsTypeFat16;
        break;
    case 32:
        type = kFsTypeFat32;
        break;
    case kFatBitsExFat:
        type = kFsTypeExFat;
        break;
    case kFatBitsBitLocker:
        type = kFsTypeBitLocker;
        break;
    default:
        break;
    }
    if (!SetInfoDword(infos, DI_FS_TYPE, &type)) return false;
    char16_t name[128] = {};
    if (bits == kFatBitsExFat) {
        const char16_t text[] = u"exFAT";
        for (uint32_t i = 0; i < 5; ++i) name[i] = text[i];
    } else if (bits == kFatBitsBitLocker) {
        const char16_t text[] = u"BitLocker";
        for (uint32_t i = 0; i < 9; ++i) name[i] = text[i];
    } else {
        char narrow[128];
        const int n = std::snprintf(narrow, sizeof narrow, "FAT%d", int(bits));
        for (int i = 0; i < n && i < 127; ++i) name[i] = char16_t(narrow[i]);
    }
    return SetInfoWString(infos, DI_FSNAME, name, 0);
}

static IRInterface* CreateFatFsObject(void* argument, IRInfos* infos) noexcept
{
    return CreateFatEnum(argument, infos);
}

static bool FatBootFields(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept
{
    if (data.data == nullptr || data.size < sizeof(SBootGeometry)) return false;
    return FatBootGeometry(operation, static_cast<SBootGeometry*>(data.data), io, extra);
}

CRFatHandler& GetFatHandler() noexcept
{
    static constexpr SFsHandlerParts kParts{&AcceptsFat, &RecognizeFat, &NameFatVolume, &CreateFatFsObject,
                                            &FatBootFields};
    static CRFatHandler handler(kParts);
    return handler;
}
