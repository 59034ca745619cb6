#include "engine/ntfs/ntfs_library.h"

#include "engine/ntfs/ntfs_params.h"
#include "engine/objects/info_importer.h"

namespace {

bool WriteOldRecord(CBufRef record, IRInfosRW* target, bool extended) noexcept
{
    SNtfsParams params;
    if (target == nullptr || !ReadNtfsParams(record, extended, &params))
        return false;
    return extended ? ExchangeNtfsParamsEx(params, nullptr, target) : ExchangeNtfsParams(params, nullptr, target);
}

bool WriteOldNtfsParams(CBufRef record, IRInfosRW* target) noexcept { return WriteOldRecord(record, target, false); }
bool WriteOldNtfsParamsEx(CBufRef record, IRInfosRW* target) noexcept { return WriteOldRecord(record, target, true); }

}  // namespace

bool RegisterNtfsLibrary() noexcept
{
    SetOldParamsRecordWriter(OldParamsRecordKind::Ntfs, &WriteOldNtfsParams);
    SetOldParamsRecordWriter(OldParamsRecordKind::NtfsEx, &WriteOldNtfsParamsEx);
    return true;
}
