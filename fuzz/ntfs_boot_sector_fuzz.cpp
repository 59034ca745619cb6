// The NTFS boot-sector test and the old NTFS parameter records, over
// arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/objects/dyn_infos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SNtfsParams params;
    if (TestNtfsBootSector(data, size, &params)) {
        // Accepted values are consistent with what the test promises.
        if (params.clusterSize < 256 || params.clusterSize > 65536 || params.mftRecordSize < 256 ||
            params.mftRecordSize > 16384)
            __builtin_trap();
    }
    for (bool extended : {false, true}) {
        SNtfsParams record;
        if (ReadNtfsParams(CBufRef(data, uint32_t(size > UINT32_MAX ? 0 : size)), extended, &record)) {
            if (IRInfosRW* infos = CreateDynInfos()) {
                extended ? ExchangeNtfsParamsEx(record, nullptr, infos) : ExchangeNtfsParams(record, nullptr, infos);
                SNtfsParams back;
                if (!(extended ? ExchangeNtfsParamsEx(back, infos, nullptr) : ExchangeNtfsParams(back, infos, nullptr)))
                    __builtin_trap();
                infos->Release();
            }
        }
    }
    return 0;
}
