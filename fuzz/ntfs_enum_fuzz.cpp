// The NTFS enumerator over a crafted volume: the handler recognises it, the
// enumerator lists every record, extra name and journal name and reads
// every entry's data, in bounded time and memory. The first byte chooses
// a boot sector (512-byte clusters, 1 KiB records, $MFT at 8 KiB) written
// over the input, or the input as it is.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/ntfs_handler.h"
#include "engine/objects/if_ptr.h"
#include "fs_enum_fuzz_walk.h"

namespace {

void NtfsBoot(uint8_t* b, uint64_t sectors)
{
    b[0] = 0xEB, b[1] = 0x52, b[2] = 0x90;
    std::memcpy(b + 3, "NTFS    ", 8);
    const uint16_t bytes = 512;
    std::memcpy(b + 11, &bytes, 2);
    b[13] = 1;
    b[21] = 0xF8;
    const uint64_t total = sectors - 1;
    std::memcpy(b + 40, &total, 8);
    const uint64_t mft = 16, mirror = 4;
    std::memcpy(b + 48, &mft, 8);
    std::memcpy(b + 56, &mirror, 8);
    b[64] = 0xF6;  // 1024-byte records
    b[68] = 0x01;  // one cluster per index block
    b[510] = 0x55, b[511] = 0xAA;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) return 0;
    std::vector<uint8_t> volume;
    if ((data[0] & 1) != 0) {
        volume.assign(data + 1, data + size);
        if (volume.size() < 512) return 0;
    } else {
        volume.assign(256 * 1024, 0);
        std::memcpy(volume.data() + 512, data + 1, std::min(size - 1, volume.size() - 512));
        NtfsBoot(volume.data(), volume.size() / 512);
    }
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(volume.data(), uint32_t(volume.size())), false));
    if (!io) return 0;
    if_ptr<IRInfosRW> infos(new fuzz_enum::CVolumeInfos(io.get()));
    if (!GetNtfsHandler().Recognize(infos.get(), io.get())) return 0;
    GetNtfsHandler().AfterRecognize(infos.get());
    if_ptr<IRFsEnum> e(static_cast<IRFsEnum*>(GetNtfsHandler().CreateFsObject(nullptr, infos.get())));
    if (e) fuzz_enum::WalkAndRead(e.get(), int64_t(volume.size()), 20000);
    return 0;
}
