// What the enumerator fuzz targets share: an infos object that answers
// IRIO with the volume, and the walk that lists every entry and reads the
// data of each.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/io/fs_enum.h"
#include "engine/io/held_length.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/fs_enum_base.h"
#include "engine/scan/tests/fs_enum_listing.h"

namespace fuzz_enum {

using enum_tests::CVolumeInfos;

// Lists at most `limit` entries, opening and reading (a bounded part of)
// the data of every one; the volume size bounds what any range may hold.
inline void WalkAndRead(IRFsEnum* e, int64_t volumeSize, uint32_t limit)
{
    const auto* info = static_cast<const SFsEnumInfo*>(e->GetEnumInfo());
    std::vector<uint8_t> buffer(65536);
    e->Rewind();
    for (uint32_t n = 0; n < limit && e->Next(); ++n) {
        const auto* name = static_cast<const SFsEnumName*>(e->GetName());
        if (name->length != 0 && name->chars == nullptr) __builtin_trap();
        IRIO* data = e->OpenData(nullptr, nullptr, e->GetLocator(), info->locatorSize, nullptr);
        if (data == nullptr) continue;
        const int64_t size = data->GetSize();
        // A size field may claim more, but what a FAT range holds lies
        // inside the volume.
        if (HeldLength(data) > volumeSize && (info->flags & 2) != 0) __builtin_trap();
        for (int64_t at = 0; at < size && at < (1 << 20); at += int64_t(buffer.size()))
            data->Read(buffer.data(), at, uint32_t(buffer.size()), nullptr);
        data->Release();
    }
}

}  // namespace fuzz_enum
