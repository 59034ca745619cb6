// libFuzzer target for the info-record importer: arbitrary bytes are cut
// into buffers, as a scan information file or disk image hands them over,
// and imported one after the other into one importer. Each buffer is copied
// into a block of exactly its size, so a read past it is caught. Afterwards
// every value of every set must be readable at the size the set reports, a
// DI_ACCESS_MODE must not grant writing, and no set may exist for an index
// at or above the maximum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/info_importer.h"

namespace {

void Check(bool condition)
{
    if (!condition) std::abort();
}

uint32_t Take(const uint8_t*& data, size_t& size, unsigned width)
{
    uint32_t value = 0;
    for (unsigned i = 0; i < width && size > 0; ++i, --size) value |= uint32_t(*data++) << (8 * i);
    return value;
}

void CheckSet(IRInfos* infos)
{
    const uint32_t listSize = infos->GetInfoSize(kInfoDescIdsFlagsSizes);
    Check(listSize != kInfoSizeAbsent && listSize % 16 == 0);
    std::vector<uint8_t> list(listSize);
    Check(infos->GetInfo(kInfoDescIdsFlagsSizes, CBufRef(list.data(), listSize)));
    for (size_t at = 0; at < list.size(); at += 16) {
        InfoId id = 0;
        uint32_t size = 0;
        std::memcpy(&id, &list[at], 8);
        std::memcpy(&size, &list[at + 12], 4);
        Check(infos->GetInfoSize(id) == size);
        std::vector<uint8_t> value(size);
        Check(infos->GetInfo(id, CBufRef(value.data(), size)));
        if (id == DI_ACCESS_MODE && size > 0) Check((value[0] & 0x6) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536) return 0;
    // First byte: the maximum object count (0 to 255 keeps indices both
    // below and above it likely); then buffers, each behind a 16-bit length.
    const uint32_t maxObjects = Take(data, size, 1);
    CRInfosImporter importer(maxObjects);
    while (size > 0) {
        size_t length = Take(data, size, 2);
        if (length > size) length = size;
        auto* block = static_cast<uint8_t*>(std::malloc(length ? length : 1));
        Check(block != nullptr);
        std::memcpy(block, data, length);
        data += length;
        size -= length;
        bool end = true;
        const int64_t first = importer.ImportRecords(CBufRef(block, uint32_t(length)), &end);
        std::free(block);
        Check(first >= -1 && first < int64_t(maxObjects));
    }
    for (uint32_t index = 0; index < maxObjects; ++index) {
        IRInfosRW* infos = importer.GetInfos(index);
        Check(infos != nullptr);
        CheckSet(infos);
    }
    Check(importer.GetInfos(maxObjects) == nullptr);
    return 0;
}
