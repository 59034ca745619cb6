// libFuzzer target for the dynamic-disk database: the private header, the
// configuration walk with its block reassembly, single blocks and single
// records, all over arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "engine/drives/ldm_database.h"

namespace {

struct NullSink final : LdmRecordSink {
    void OnRecord(const LdmRecord& record) noexcept override { sum += record.objectId + record.extraLength; }
    void OnMessage(uint32_t textId, uint32_t, uint32_t) noexcept override { sum += textId; }
    uint64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    NullSink sink;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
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
        if (length < 1)
            break;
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
