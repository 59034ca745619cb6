// The FAT scan groups' stored forms (every format each group reads) and
// the FAT scanners over arbitrary blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/fat/fat_scanners.h"
#include "fuzz/fat_fuzz_seeds.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AddFatFuzzSeeds(argc, argv, "fat_scan_items");
    return 0;
}

namespace {

template <class Group>
void RoundTrip(Group& group, const uint8_t* data, size_t size, uint32_t format)
{
    group.Import(CBufRef(data, uint32_t(size)), format, int64_t(size) * 512);
    char16_t text[256];
    for (uint32_t i = 0; i < group.GetCount(); ++i) group.DumpItem(i, text, 256);
    std::vector<uint8_t> buffer(8192);
    SExportState state;
    // `state` is carried from round to round while the ref is rebuilt at full size, since Export
    // can shrink it. The cap of 1000 rounds, at most 8,192,000 bytes, ends the loop even if Export
    // never reports that it is done.
    for (int i = 0; i < 1000; ++i) {
        CBufRef ref(buffer.data(), uint32_t(buffer.size()));
        if (group.Export(&ref, &state) == 0 || ref.size == 0) break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024) return 0;
    {
        CSGFatFats fats;
        RoundTrip(fats, data, size, kFatFatsGroupId);
        CSGFatParts parts;
        RoundTrip(parts, data, size, kFatPartsGroupId);
        // A new group for each format, so no import meets items left by the one before.
        for (const uint32_t format : {kFatDirsGroupId, kFatDirsFormat5, kFatDirsFormat4, kFatDirsFormat2}) {
            CSGFatDirs dirs;
            RoundTrip(dirs, data, size, format);
            // The bound is `<=` so that one index past the last is asked for too; an empty group
            // is still asked for index 0.
            for (uint32_t i = 0; i <= dirs.GetCount(); ++i) {
                dirs.GetDirClusters(i);
                dirs.GetFileClusters(i);
            }
        }
    }
    // The scanners over the data as one block with a 1536-byte reserve.
    std::vector<uint8_t> block(data, data + size);
    // The zero tail keeps the block from being empty: 100 input bytes give a block of 1636, none
    // give 1536.
    block.resize(size + 1536, 0);
    CRFatScannerFat fat(u"FAT");
    CRFatScannerDirAndBootRec dirs(u"FAT");
    fat.Scan(0, block.data(), uint32_t(block.size()), 1536);
    dirs.Scan(0, block.data(), uint32_t(block.size()), 1536);
    return 0;
}
