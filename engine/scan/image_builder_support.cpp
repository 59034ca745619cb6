/*
 * Supplies fixed id lists, starting archive parameters, a common volume type and a locked pair of
 * error accessors. The lists are constant arrays handed out by pointer, so callers walk them up to
 * the closing 0 and must not free them. The setter and the getter of the error take the same
 * progress lock, which keeps state and detail matched.
 */
#include "engine/scan/image_builder_support.h"

#include <cstring>

namespace {

constexpr InfoId kExcludedIds[] = {
    DI_FLAGS,
    DI_OBJ_TYPE,
    DI_OS_DRIVE_TYPE,
    DI_ARR_IDX,
    DI_COMPUTERS,
    DI_PARENTS,
    DI_CHILDREN,
    DI_EQUALS,
    DI_REL_RULES,
    DI_PART_SIZE,
    DI_PART_PAR_OFS,
    DI_PART_PAR_NUM_SYS,
    DI_PART_PAR_NUM_UNIX,
    DI_PART_PAR_NUM_NT,
    DI_PART_CORE_CREATED,
    DI_PART_WARNS,
    DI_PART_LAYOUT_SEC_SIZE,
    DI_PART_LAYOUTS,
    DI_PART_LAYOUT_DETECT,
    DI_PART_LAYOUT_FORCE,
    DI_PART_LAYOUT_BY,
    DI_PART_VOL_OFS,
    DI_PART_VOL_NUM,
    DI_PART_BASIC_SYSCODE,
    DI_PART_BSD_TYPE,
    DI_PART_APPLE_TYPE,
    DI_PART_GPT_GUID,
    DI_PART_GPT_TYPE_GUID,
    DI_PART_GPT_ATTRS,
    DI_PART_IS_DIRECT,
    DI_PART_BASIC_TYPE,
    DI_PART_MBR_CHS_BEG,
    DI_PART_MBR_CHS_END,
    DI_PART_MBR_OFS_TABLE,
    DI_PART_SCAN_UID,
    DI_PART_BOOTCODE_CRCS,
    DI_PART_LAYOUT_REGS,
    DI_BOOT_SEC_BIN_HDD,
    DI_BOOT_SEC_BIN_VOL,
    DI_LDM_OBJ_TYPE,
    0,
};
// 40 ids and the closing 0: a new id goes before the 0, and this count rises with it.
static_assert(std::size(kExcludedIds) == 41);

// DI_OS_DRIVE_TYPE, DI_PART_PAR_OFS, DI_PART_SIZE and DI_PART_BASIC_TYPE stand in both lists, so
// neither list can be derived from the other.
constexpr InfoId kIdentityIds[] = {
    DI_OS_OBJ_NAME, DI_OS_DRIVE_TYPE, DI_SIZE,      DI_IDENTIFY,        DI_IDE_ADDR,
    DI_SCSI_ADDR,   DI_PART_PAR_OFS,  DI_PART_SIZE, DI_PART_BASIC_TYPE, 0,
};
static_assert(std::size(kIdentityIds) == 10);

}  // namespace

void InitNewArchiveParams(SArchiveParams& params, uint64_t volumeSizeLimit) noexcept
{
    // Every field is assigned, so params may arrive uninitialised.
    params.formatVersion = 3;
    params.formatValue1 = 2;
    params.dataFormat = 3;
    params.formatValue2 = 16;
    params.archiveId = 0;
    params.newArchiveId = true;
    params.volumeSizeLimit = volumeSizeLimit;
}

const InfoId* GetImageExcludedInfoIds() noexcept { return kExcludedIds; }
const InfoId* GetImageIdentityInfoIds() noexcept { return kIdentityIds; }

uint32_t NormalizeVolumeObjType(uint32_t type) noexcept
{
    // 17 maps to itself, so normalising twice gives the same type.
    switch (type) {
    case 17:
    case 32:
    case 33:
    case 34:
    case 37:
    case 40:
        return 17;
    default:
        return type;
    }
}

void SetImageBuilderError(CRProgressSimplePart& progress, SImageErrorDetail& lastError, uint32_t code,
                          const SImageErrorDetail* detail) noexcept
{
    // The lock spans both writes; otherwise a reader could pair the new code with the old detail.
    ScopedSpinLock lock(progress.GetLock());
    if (detail != nullptr)
        std::memcpy(&lastError, detail, sizeof lastError);
    else
        std::memset(&lastError, 0, sizeof lastError);
    progress.SetStateHeld(code);
}

uint32_t GetImageBuilderError(CRProgressSimplePart& progress, const SImageErrorDetail& lastError,
                              SImageErrorDetail* detail) noexcept
{
    uint32_t state;
    {
        ScopedSpinLock lock(progress.GetLock());
        // A null detail reads the state alone.
        if (detail != nullptr) std::memcpy(detail, &lastError, sizeof *detail);
        state = progress.GetStateHeld();
    }
    return state;
}
