// The MBR and EBR chain reader of the platform's disk layout query over a
// disk image made of the input: the first two bytes choose the sector size
// (512 to 4096), the rest is the disk. Every whole sector carries the boot
// signature, so that the inputs reach the tables rather than stop at it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win32/disk_query_api.h"

namespace {

struct Image {
    const uint8_t* data;
    size_t size;
};

bool ReadImage(void* context, uint64_t offset, uint32_t size, uint8_t* out) noexcept
{
    const auto* image = static_cast<const Image*>(context);
    if (offset > image->size || image->size - offset < size) return false;
    std::memcpy(out, image->data + offset, size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const uint32_t sectorSize = 512u << ((data[0] ^ data[1]) % 4);
    std::vector<uint8_t> disk(data + 2, data + size);
    for (size_t at = 0; at + sectorSize <= disk.size(); at += sectorSize) {
        disk[at + 510] = 0x55;
        disk[at + 511] = 0xAA;
    }
    Image image{disk.data(), disk.size()};
    PartitionTableEntry entries[kMaxPartitionTableEntries];
    const uint32_t count = ReadPartitionTableTypes(ReadImage, &image, sectorSize, entries, kMaxPartitionTableEntries);
    if (count > kMaxPartitionTableEntries) __builtin_trap();
    return 0;
}
