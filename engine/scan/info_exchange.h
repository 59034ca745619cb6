// Moving parameter-record fields between a record and an object's infos,
// as the NTFS and FAT parameter exchanges do field by field.
#pragma once

#include <cstring>

#include "engine/objects/infos.h"

// From the source (when given) into the value: the info must be there with
// exactly the value's size, else false; then from the value to the target
// (when given).
template <class T>
bool ExchangeInfoValue(T& value, InfoId id, IRInfos* from, IRInfosRW* to) noexcept
{
    if (from != nullptr) {
        if (from->GetInfoSize(id) != sizeof(T)) return false;
        T read{};
        if (!from->GetInfo(id, CBufRef(&read, sizeof read))) return false;
        value = read;
    }
    if (to != nullptr) to->SetInfo(id, CBufRef(&value, sizeof value), 0, 0);
    return true;
}

// Appends a field's bytes to a record being written (the engine runs
// little-endian only).
inline void PutRecordField(uint8_t*& out, const void* value, uint32_t size) noexcept
{
    std::memcpy(out, value, size);
    out += size;
}
