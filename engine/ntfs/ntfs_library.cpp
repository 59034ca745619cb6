/*
 * Plugs the NTFS readers and checks into the engine through function pointers; nothing is parsed
 * until the importer or a file-type check calls back.
 */
#include "engine/ntfs/ntfs_library.h"

#include "engine/filetypes/builtin_check_slots.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/ntfs/ntfs_scan_items.h"
#include "engine/objects/info_importer.h"

namespace {

// Shared body of both writers: the flag picks the layout to read as well as the matching exchange
// call, so the two cannot drift apart. A null target fails before the record is read, and an
// unreadable record never reaches the target.
bool WriteOldRecord(CBufRef record, IRInfosRW* target, bool extended) noexcept
{
    SNtfsParams params;
    if (target == nullptr || !ReadNtfsParams(record, extended, &params)) return false;
    return extended ? ExchangeNtfsParamsEx(params, nullptr, target) : ExchangeNtfsParams(params, nullptr, target);
}

bool WriteOldNtfsParams(CBufRef record, IRInfosRW* target) noexcept { return WriteOldRecord(record, target, false); }
bool WriteOldNtfsParamsEx(CBufRef record, IRInfosRW* target) noexcept { return WriteOldRecord(record, target, true); }

}  // namespace

bool RegisterNtfsLibrary() noexcept
{
    SetOldParamsRecordWriter(OldParamsRecordKind::Ntfs, &WriteOldNtfsParams);
    SetOldParamsRecordWriter(OldParamsRecordKind::NtfsEx, &WriteOldNtfsParamsEx);
    // The checks of the built-in rows for NTFS structures.
    SetBuiltinFileTypeCheck(FileTypeId("_SEE"), &CheckNtfsBootSector);
    SetBuiltinFileTypeCheck(FileTypeId("_RED"), &CheckMftRecord);
    SetBuiltinFileTypeCheck(FileTypeId("NTRY"), &CheckIndexRecord);
    RegisterNtfsScanIdentityChecks();
    return true;
}
