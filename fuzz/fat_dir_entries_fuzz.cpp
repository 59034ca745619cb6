// FAT and exFAT directory data: the entry decoders, the directory-cluster
// evaluators in every mode and both directory parsers over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/fat/fat_dir_entry.h"
#include "engine/fat/fat_dir_parser.h"
#include "engine/fat/fat_dir_quality.h"
#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "fuzz/fat_fuzz_seeds.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    AddFatFuzzSeeds(argc, argv, "fat_dir_entries");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 256 * 1024) return 0;
    for (size_t at = 0; at + 32 <= size && at < 4096; at += 32) {
        SFatShortEntry e;
        DecodeShortEntry(data + at, &e, true);
        if (e.nameLength > 12) __builtin_trap();
        SFatLfnSlot slot;
        if (DecodeLfnSlot(data + at, &slot) && slot.count > 13) __builtin_trap();
    }
    for (const uint32_t bits : {32u, 64u})
        for (const bool fast : {false, true}) {
            CFatDirQuality quality(bits, 0x0FFFFFFF, fast);
            uint8_t label[kFatLabelOutSize] = {};
            CClusterList files, dirs;
            quality.Evaluate(data, uint32_t(size), !fast, label, &files, 256, &dirs, 256);
            quality.Quality();
            if (files.Count() > 256 || dirs.Count() > 256 || label[1] > kFatLabelOutSize - 2) __builtin_trap();
        }
    IRIO* io = CreateMemRefIo(CBufRef(data, uint32_t(size)), false);
    if (io == nullptr) return 0;
    for (const uint32_t bits : {12u, 32u, 64u}) {
        std::unique_ptr<CRFatDirParserBase> parser(CreateFatDirParser(io, bits, 100000, -1000, -100, 1));
        if (parser == nullptr) continue;
        for (int pass = 0; pass < 2; ++pass) {
            uint32_t n = 0;
            while (parser->Next() && n < 100000) {
                if (parser->Entry().nameLength > kFatMaxNameUnits) __builtin_trap();
                FatEntryHash(parser->Entry());
                ++n;
            }
            parser->Reset();
        }
    }
    io->Release();
    return 0;
}
