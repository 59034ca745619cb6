// A framed object's index and data frames are outside data: any bytes must
// open to a reader that reads within bounds, or end in a status.
#include <cstdint>
#include <vector>

#include <cstring>

#include "engine/images/framed_object_reader.h"
#include "fuzz/fuzz_img_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Seven bytes are settings and at least one must remain as the archive, or the modulo below
    // would divide by zero.
    if (size < 8) return 0;
    const uint8_t kind = uint8_t(16 + data[0] % 3);
    const uint32_t limit = (data[1] & 1) ? 256 : kReaderNoLimit;
    uint32_t indexAt = 0;
    std::memcpy(&indexAt, data + 2, 4);
    const bool skipMacs = (data[6] & 1) != 0;
    fuzz_img::FuzzSource archive(data + 7, size - 7);
    const uint64_t archiveSize = size - 7;
    // Brings the index start inside the archive, so the length passed with it is at least 1: with
    // 100 archive bytes, 250 becomes 50 and leaves 50.
    indexAt = uint32_t(indexAt % archiveSize);
    uint8_t key[40] = {};
    ImgStatus status;
    CRFramedObjectReader* reader = CreateFramedObjectReader(
        &status, &archive, kind, {indexAt, uint32_t(archiveSize - indexAt)}, key, skipMacs, limit);
    if (reader == nullptr) return 0;
    std::vector<uint8_t> out(70000);
    uint8_t bits[64];
    const uint64_t objectSize = reader->GetSize();
    // Reads from the start, the middle and the last 100 bytes; the last asks for 70000 bytes and
    // so runs past the object's end.
    for (uint64_t offset : {uint64_t(0), objectSize / 2, objectSize > 100 ? objectSize - 100 : 0}) {
        ImgReadStatusEx extended;
        reader->ReadEx(out.data(), int64_t(offset), uint32_t(out.size()), {bits, sizeof bits}, &extended);
        reader->Read(out.data(), offset, 4096, &status);
    }
    // The cap of 64 bounds the work when the index has very many entries.
    for (uint32_t i = 0; i < reader->GetIndexCount() && i < 64; ++i) {
        ObjectIndexEntry entry;
        reader->GetIndexEntry(i, &entry);
    }
    uint32_t volumes[4];
    reader->CollectVolumes(volumes, 4);
    delete reader;
    return 0;
}
