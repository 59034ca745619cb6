#include "engine/objects/info_id_names.h"

#include <cstring>

#include "engine/runtime/bounded_printf.h"

const char* FindInfoIdName(InfoId id) noexcept
{
    uint32_t low = 0;
    uint32_t high = kInfoIdNameTableCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        const InfoId found = kInfoIdNameTable[middle].id;
        if (found == id) return kInfoIdNameTable[middle].name;
        if (found < id)
            low = middle + 1;
        else
            high = middle;
    }
    return nullptr;
}

const char16_t* GetInfoIdName(InfoId id) noexcept
{
    // One array per thread instead of one per process: the dumps of parallel
    // workers would otherwise overwrite each other's names.
    thread_local char16_t result[kInfoIdNameCapacity];
    std::memset(result, 0, sizeof(result));

    if (const char* name = FindInfoIdName(id)) {
        for (uint32_t i = 0; i + 1 < kInfoIdNameCapacity && name[i] != '\0'; ++i)
            result[i] = static_cast<unsigned char>(name[i]);
        return result;
    }
    SnprintfW(result, kInfoIdNameCapacity, u"[%c%c%c%c:%x]", unsigned((id >> 56) & 0xFF), unsigned((id >> 48) & 0xFF),
              unsigned((id >> 40) & 0xFF), unsigned((id >> 32) & 0xFF), unsigned(id & 0xFFFFFFFF));
    return result;
}
