// FAT, exFAT and BitLocker boot sectors in both modes, and the old FAT
// parameter records, over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_params.h"
#include "engine/objects/dyn_infos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    for (bool strict : {true, false}) {
        SFatParams params;
        if (ParseFatBootSector(&params, CBufRef(data, uint32_t(size)), strict)) {
            if (params.sectorSize == 0 || params.clusterSize == 0 || params.volumeSize == 0) __builtin_trap();
        }
    }
    for (bool full : {false, true}) {
        SFatParams record;
        if (ReadFatParams(CBufRef(data, uint32_t(size)), full, &record)) {
            if (IRInfosRW* infos = CreateDynInfos()) {
                full ? ExchangeFatParamsEx(record, nullptr, infos) : ExchangeFatParams(record, nullptr, infos);
                SFatParams back;
                if (!(full ? ExchangeFatParamsEx(back, infos, nullptr) : ExchangeFatParams(back, infos, nullptr)))
                    __builtin_trap();
                infos->Release();
            }
        }
    }
    return 0;
}
