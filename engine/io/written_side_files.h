// The files a recovery writes beside a found file's own data: its named
// data streams (the target path, ":" and the stream's name) and its side
// files (the target path with ".$data." and a stream's name, ".$sec",
// ".$ea" or ".$efs"), each with the MD5 digest of the bytes written.
//
// A single-file recoverer answers the list as info DI_REC_SIDE_FILES (when
// it computes digests) in this byte form, little-endian, without padding:
// for each file its 16 digest bytes, the length of its path in UTF-16 units
// (32-bit) and those units.
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/md5.h"

constexpr InfoId DI_REC_SIDE_FILES = MakeInfoId("ROPI", 0x75);

class WrittenSideFiles {
public:
    // Adds one file; false when memory is short or the list would pass
    // kMaxBytes (the file is then left out).
    bool Add(const char16_t* path, uint32_t units, const uint8_t digest[kMd5DigestSize]) noexcept;
    uint32_t Size() const noexcept { return m_bytes.Count(); }
    const uint8_t* Bytes() const noexcept { return m_bytes.Items(); }

    // Calls visit(path, units, digest) for each file of the byte form, in
    // order; false when the bytes end inside an entry (the entries before it
    // were visited).
    template <class Visit>
    static bool ForEach(const uint8_t* bytes, uint32_t size, Visit&& visit) noexcept;

    static constexpr uint32_t kMaxBytes = 16u << 20;
    // An entry's head: the digest, then the path's length in units.
    static constexpr uint32_t kEntryDigest = 0;
    static constexpr uint32_t kEntryUnits = kMd5DigestSize;
    static constexpr uint32_t kEntryHead = kEntryUnits + 4;

private:
    CADynArray<uint8_t> m_bytes;
};

template <class Visit>
bool WrittenSideFiles::ForEach(const uint8_t* bytes, uint32_t size, Visit&& visit) noexcept
{
    uint32_t at = 0;
    CADynArray<char16_t> path;
    while (at < size) {
        if (size - at < kEntryHead) return false;
        const uint8_t* head = bytes + at;
        const uint32_t units = Le32(head + kEntryUnits);
        const uint32_t rest = size - at - kEntryHead;
        if (units > rest / 2) return false;
        path.RemoveAll();
        if (!path.MakeRoom(0, units + 1)) return false;
        for (uint32_t i = 0; i < units; ++i) path[i] = char16_t(Le16(head + kEntryHead + 2 * i));
        path[units] = 0;
        visit(static_cast<const char16_t*>(path.Items()), units, head + kEntryDigest);
        at += kEntryHead + 2 * units;
    }
    return true;
}
