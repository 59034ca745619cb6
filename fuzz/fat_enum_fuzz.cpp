// The FAT enumerator over a crafted volume: the handler recognises it, the
// enumerator lists every entry and reads every entry's data, in bounded
// time and memory. The first byte chooses a boot sector (FAT12, FAT16,
// FAT32, exFAT) written over the input, or the input as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/fat/fat_handler.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "fs_enum_fuzz_walk.h"

namespace {

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// A BPB of 512-byte sectors, one sector per cluster, over `sectors`.
void FatBoot(uint8_t* b, uint32_t bits, uint32_t sectors)
{
    b[0] = 0xEB, b[1] = 0x3C, b[2] = 0x90;
    std::memcpy(b + 3, "MSDOS5.0", 8);
    Put16(b + 11, 512);
    b[13] = 1;
    Put16(b + 14, bits == 32 ? 32 : 1);
    b[16] = 2;
    Put16(b + 17, bits == 32 ? 0 : 64);
    if (sectors < 65536 && bits != 32)
        Put16(b + 19, uint16_t(sectors));
    else
        Put32(b + 32, sectors);
    b[21] = 0xF8;
    const uint32_t fatSectors = bits == 12 ? 2 : bits == 16 ? 4 : 8;
    if (bits == 32) {
        Put32(b + 36, fatSectors);
        Put32(b + 44, 2);
        Put16(b + 48, 1);
        b[66] = 0x29;
        std::memcpy(b + 82, "FAT32   ", 8);
    } else {
        Put16(b + 22, uint16_t(fatSectors));
        b[38] = 0x29;
        std::memcpy(b + 54, bits == 12 ? "FAT12   " : "FAT16   ", 8);
    }
    b[510] = 0x55, b[511] = 0xAA;
}

void ExFatBoot(uint8_t* b, uint32_t sectors)
{
    b[0] = 0xEB, b[1] = 0x76, b[2] = 0x90;
    std::memcpy(b + 3, "EXFAT   ", 8);
    uint64_t length = sectors;
    std::memcpy(b + 72, &length, 8);
    Put32(b + 80, 24);  // FAT offset
    Put32(b + 84, 8);   // FAT length
    Put32(b + 88, 32);  // cluster heap offset
    Put32(b + 92, sectors - 32);
    Put32(b + 96, 4);       // root cluster
    Put16(b + 104, 0x100);  // revision 1.0
    b[108] = 9;             // 512-byte sectors
    b[109] = 0;             // one sector per cluster
    b[110] = 1;             // one FAT
    b[112] = 0x80;
    b[510] = 0x55, b[511] = 0xAA;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) return 0;
    const uint8_t mode = data[0] % 5;
    std::vector<uint8_t> volume;
    if (mode == 4) {
        volume.assign(data + 1, data + size);
        if (volume.size() < 512) return 0;
    } else {
        const uint32_t sectors = mode == 2 ? 66000 : 2048;
        volume.assign(size_t(sectors) * 512 > (1u << 20) ? (1u << 20) : size_t(sectors) * 512, 0);
        std::memcpy(volume.data() + 512, data + 1, std::min(size - 1, volume.size() - 512));
        if (mode == 3) {
            ExFatBoot(volume.data(), sectors);
        } else {
            const uint32_t bits = mode == 0 ? 12 : mode == 1 ? 16 : 32;
            FatBoot(volume.data(), bits, sectors);
            // The FAT's first entry, which recognition looks for where the
            // record puts the FAT: the rest of the table is the input's.
            const size_t fat = bits == 32 ? 32 * 512 : 512;
            volume[fat] = 0xF8;
            volume[fat + 1] = 0xFF;
        }
    }
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(volume.data(), uint32_t(volume.size())), false));
    if (!io) return 0;
    if_ptr<IRInfosRW> infos(new fuzz_enum::CVolumeInfos(io.get()));
    if (!GetFatHandler().Recognize(infos.get(), io.get())) return 0;
    GetFatHandler().AfterRecognize(infos.get());
    if_ptr<IRFsEnum> e(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, infos.get())));
    if (e) fuzz_enum::WalkAndRead(e.get(), int64_t(volume.size()), 20000);
    return 0;
}
