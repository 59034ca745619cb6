// libFuzzer target for compressed units: the LZNT1 decoder over arbitrary
// stored bytes and output limits, and the unit loader of the chunked files
// over hostile chunk entries.
//
// Input: byte 0 selects the mode. Mode even: bytes 1-2 give the output
// limit - 1, the rest is the stored data; the decoder must stay inside its
// output and give the same result twice. Mode odd: byte 1 is the entry
// count n (up to 16), then n entries of 12 bytes (kind selector 1, parent
// offset 3, stored length 4, plain length 4) and the rest is the parent; a
// chunked file over those entries is read whole, twice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/lznt1.h"
#include "engine/io/memory_io.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/region_list.h"

namespace {

uint32_t Le(const uint8_t* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void DecodeTwice(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    const uint32_t limit = Le(data, 2) + 1;
    std::vector<uint8_t> out(limit);
    std::vector<uint8_t> again(limit);
    const bool first = DecompressLznt1(data + 2, data + size, out.data(), limit);
    const bool second = DecompressLznt1(data + 2, data + size, again.data(), limit);
    if (first != second || out != again) std::abort();
}

void ReadUnits(const uint8_t* data, size_t size)
{
    if (size < 1) return;
    const size_t count = data[0] % 17;
    if (size < 1 + 12 * count) return;
    const uint8_t* parentBytes = data + 1 + 12 * count;
    const size_t parentSize = size - 1 - 12 * count;
    IRIO* parent = CreateMemStoreIo(CBufRef(const_cast<uint8_t*>(parentBytes), parentSize), false);
    if (parent == nullptr) return;
    IRIO* file = CreateChunkedFile(parent, -1);
    if (file == nullptr) {
        parent->Release();
        return;
    }
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
    static const uint32_t kKinds[] = {kChunkCompressed, kChunkCompressedAlt, kChunkStored, kChunkZeroFilled};
    for (size_t i = 0; i < count && chunks != nullptr; ++i) {
        const uint8_t* e = data + 1 + 12 * i;
        CRFileChunk chunk{kKinds[e[0] & 3],
                          int64_t(Le(e + 1, 3)),
                          int64_t(Le(e + 4, 4) & 0x1FFFFF),
                          int64_t(Le(e + 8, 4) & 0x1FFFFF),
                          0,
                          0};
        if (chunk.type == kChunkZeroFilled) chunk.storedLength = 0;
        chunks->AppendChunk(chunk);
    }
    const int64_t end = file->GetSize();
    std::vector<uint8_t> first(size_t(end > 0 && end < (1 << 22) ? end : 0));
    std::vector<uint8_t> second(first.size());
    IoRegionsByKind tracker;
    CRIoStatus status;
    status.tracker = &tracker;
    const uint32_t got = file->Read(first.data(), 0, uint32_t(first.size()), &status);
    const uint32_t again = file->Read(second.data(), 0, uint32_t(second.size()), nullptr);
    if (got != again || (got != 0 && std::memcmp(first.data(), second.data(), got) != 0)) std::abort();
    if (chunks != nullptr) chunks->Release();
    file->Release();
    parent->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 18)) return 0;
    if ((data[0] & 1) == 0)
        DecodeTwice(data + 1, size - 1);
    else
        ReadUnits(data + 1, size - 1);
    return 0;
}
