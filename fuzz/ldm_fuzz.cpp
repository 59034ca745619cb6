// libFuzzer target for the dynamic-disk database: the private header, the
// configuration walk with its block reassembly, single blocks and single
// records, all over arbitrary bytes; and the dynamic-disk scanner's
// database step over a memory drive of 1 MiB (the least it reads) whose
// MBR names one dynamic-disk partition and whose last bytes are the input,
// so that the private header sits in the input's last sector.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/drives/ldm_database.h"
#include "fuzz/fuzz_memory_drive.h"

namespace {

struct NullSink final : LdmRecordSink {
    void OnRecord(const LdmRecord& record) noexcept override { sum += record.objectId + record.extraLength; }
    void OnMessage(uint32_t textId, uint32_t, uint32_t) noexcept override { sum += textId; }
    uint64_t sum = 0;
};

constexpr size_t kDiskSize = 1 << 20;

void ScanDynamicDisk(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> disk(kDiskSize, 0);
    const size_t tail = size < kDiskSize - 512 ? size : kDiskSize - 512;
    std::memcpy(disk.data() + kDiskSize - tail, data + size - tail, tail);
    uint8_t* entry = disk.data() + 0x1BE;
    entry[4] = 0x42;
    const uint32_t first = 1, count = uint32_t(kDiskSize / 512 - 1);
    std::memcpy(entry + 8, &first, 4);
    std::memcpy(entry + 12, &count, 4);
    disk[510] = 0x55;
    disk[511] = 0xAA;
    fuzz_drive::Enumerate(disk.data(), disk.size(), kLayoutLdmMbr | kLayoutLdmGpt, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20)) return 0;
    NullSink sink;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    if ((data[0] & 4) != 0) {
        ScanDynamicDisk(data + 1, size - 1);
        return 0;
    }
    switch (data[0] & 3) {
    case 0: {
        LdmPrivateHeader header;
        ParseLdmPrivateHeader(body, length, &header);
        uint8_t guid[16];
        ParseGuidText(body, length, guid);
        break;
    }
    case 1: {
        LdmDatabase db;
        db.WalkConfiguration(body, length, &sink);
        db.WalkConfiguration(body, length, &sink);  // pending groups carried over
        break;
    }
    case 2: {
        // A run of blocks of one size: the first byte after the selector.
        if (length < 1) break;
        const uint32_t blockSize = 64 + (body[0] % 193);
        LdmDatabase db;
        for (size_t at = 1; at + blockSize <= length; at += blockSize)
            db.AssembleVblk(body + at, blockSize, 0x100000, &sink);
        break;
    }
    default:
        ParseVblkRecord(body, uint32_t(length), &sink);
        break;
    }
    return 0;
}
