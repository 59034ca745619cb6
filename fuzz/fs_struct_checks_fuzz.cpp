// The nine raw structure checks (the FAT boot check first) over arbitrary
// bytes, at the head and not.
#include <cstddef>
#include <cstdint>

#include "engine/fat/fs_struct_checks.h"
#include "fuzz/fat_fuzz_seeds.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AddFatFuzzSeeds(argc, argv, "fs_struct_checks");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 70000) return 0;
    static const FileTypeCheckFn kChecks[] = {&CheckFatBootSector, &CheckFatTable,         &CheckFatDirEntry,
                                              &CheckExtSuperBlock, &CheckUfsSuperBlock,    &CheckHfsVolumeHeader,
                                              &CheckHfsBTreeNode,  &CheckMasterBootRecord, &CheckBsdSliceTable};
    for (FileTypeCheckFn check : kChecks) {
        // A new match for each check, so a type id set by an earlier check cannot pass for this
        // one's.
        FileTypeMatch match;
        // Away from the head no check may accept, whatever the bytes. At the head a check may
        // accept or refuse, but accepting obliges it to fill in a type id other than 0.
        if (check(CBufRef(data, uint32_t(size)), &match, false)) __builtin_trap();
        if (check(CBufRef(data, uint32_t(size)), &match, true) && match.typeId == 0) __builtin_trap();
    }
    return 0;
}
