#include "engine/io/written_side_files.h"

bool WrittenSideFiles::Add(const char16_t* path, uint32_t units, const uint8_t digest[kMd5DigestSize]) noexcept
{
    const uint32_t at = m_bytes.Count();
    if (path == nullptr || units > (kMaxBytes - kEntryHead) / 2 || at > kMaxBytes - kEntryHead - 2 * units)
        return false;
    const uint32_t length = kEntryHead + 2 * units;
    if (!m_bytes.MakeRoom(at, length)) return false;
    uint8_t* entry = m_bytes.Items() + at;
    for (uint32_t i = 0; i < kMd5DigestSize; ++i) entry[i] = digest[i];
    for (uint32_t i = 0; i < 4; ++i) entry[kMd5DigestSize + i] = uint8_t(units >> (8 * i));
    for (uint32_t i = 0; i < units; ++i) {
        entry[kEntryHead + 2 * i] = uint8_t(path[i]);
        entry[kEntryHead + 2 * i + 1] = uint8_t(path[i] >> 8);
    }
    return true;
}
