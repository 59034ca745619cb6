/*
 * Plugs the FAT code into the engine: writers that turn old FAT parameter records into info values
 * go to the importer, one per record kind, and the structure and scan identity checks are
 * registered beside them.
 */
#include "engine/fat/fat_library.h"

#include "engine/fat/fat_params.h"
#include "engine/fat/fat_scanners.h"
#include "engine/fat/fs_struct_checks.h"
#include "engine/objects/info_importer.h"

namespace {

bool WriteOldRecord(CBufRef record, IRInfosRW* target, bool full) noexcept
{
    SFatParams params;
    // The target is tested first, and a record that does not parse leaves it untouched.
    if (target == nullptr || !ReadFatParams(record, full, &params)) return false;
    return full ? ExchangeFatParamsEx(params, nullptr, target) : ExchangeFatParams(params, nullptr, target);
}

bool WriteOldFatParams(CBufRef record, IRInfosRW* target) noexcept { return WriteOldRecord(record, target, false); }
bool WriteOldFatParamsEx(CBufRef record, IRInfosRW* target) noexcept { return WriteOldRecord(record, target, true); }

}  // namespace

bool RegisterFatLibrary() noexcept
{
    SetOldParamsRecordWriter(OldParamsRecordKind::Fat, &WriteOldFatParams);
    SetOldParamsRecordWriter(OldParamsRecordKind::FatEx, &WriteOldFatParamsEx);
    RegisterFsStructChecks();
    RegisterFatScanIdentityChecks();
    return true;
}
