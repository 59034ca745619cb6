// FAT tables and chains: the piece test and the table readers over
// arbitrary bytes, and the FAT file and the filler over a memory volume
// whose layout the first bytes choose.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/fat/fat_chain.h"
#include "engine/fat/fat_filler.h"
#include "engine/fat/fat_sequencer.h"
#include "engine/fat/fat_table.h"
#include "engine/fat/smart_fat_file.h"
#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "fuzz/fat_fuzz_seeds.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AddFatFuzzSeeds(argc, argv, "fat_chain");
    return 0;
}

namespace {

template <class Rules>
void WalkPiece(const uint8_t* data, size_t size)
{
    CTFatParser<Rules, CFatParser> parser(data, size);
    SFatStats stats;
    parser.GetStats(&stats, 4);
    uint64_t index = 0;
    for (int i = 0; i < 10000; ++i) {
        SFatRunInfo info;
        parser.GetRunInfo(&info, index);
        if (info.length == 0) break;
        index += info.length;
    }
    for (uint32_t c = 0; c < 64; ++c) {
        SFatRun run{c, 0};
        parser.GetRun(&run);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8 || size > 128 * 1024) return 0;
    for (const bool strict : {true, false}) {
        SFatPieceResult result;
        if (TestFatPiece(&result, data, size, strict) && result.bits != 12 && result.bits != 16 && result.bits != 32)
            __builtin_trap();
    }
    WalkPiece<CRFat12Rules>(data, size);
    WalkPiece<CRFat16Rules>(data, size);
    WalkPiece<CRFat32Rules>(data, size);

    // The layout: bits, copies, cluster size and FAT size from the first
    // bytes; the FAT copies follow the 8 header bytes.
    static const uint32_t kBits[4] = {12, 16, 32, 64};
    SFatParams p;
    p.bits = kBits[data[0] & 3];
    p.fatCount = 1 + (data[1] & 3);
    p.activeFat = (data[1] & 4) != 0 ? 2 + (data[1] >> 3 & 1) : 0;
    p.clusterSize = 512u << (data[2] & 3);
    p.fatPosition = 8;
    p.fatSize = int64_t(512) * (1 + (data[3] & 7));
    p.zeroClusterOffset = int64_t(data[4]) * 512 - 2 * int64_t(p.clusterSize);
    std::vector<uint8_t> volume(data, data + size);
    IRIO* io = CreateMemRefIo(CBufRef(volume.data(), uint32_t(volume.size())), false);
    if (io == nullptr) return 0;
    if (IRIO* fat = CreateFatFile(io, p)) {
        std::vector<uint8_t> copy(size_t(p.fatSize));
        CRIoStatus status;
        fat->Read(copy.data(), 0, uint32_t(copy.size()), &status);
        if (CFatFiller* filler = CreateFatFiller(io, p.clusterSize, fat, p.zeroClusterOffset, p.bits, p.fatCount)) {
            for (uint32_t i = 0; i < 4; ++i) {
                const uint32_t first = data[5 + (i % 3)] + i;
                const int64_t fileSize = i == 3 ? -1 : int64_t(data[(i + 6) % size]) * 700;
                if (IRIO* file = filler->CreateFileIO(first, fileSize, true, nullptr)) {
                    std::vector<uint8_t> bytes(4096);
                    file->Read(bytes.data(), 0, uint32_t(bytes.size()), &status);
                    file->Release();
                }
                filler->IsBadRun(first);
            }
            uint8_t bitmap[64] = {};
            filler->FillBitmap(data[7] & 1, data[6], 500, CBufRef(bitmap, sizeof bitmap));
            delete filler;
        }
        fat->Release();
    }
    io->Release();
    uint8_t shifted[16] = {};
    std::memcpy(shifted, data, 8);
    ShiftBitmap(shifted, 16, data[7]);
    return 0;
}
