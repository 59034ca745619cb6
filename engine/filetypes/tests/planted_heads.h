// A head list's fixed leaves written into a span, for the tests that need
// a block every type's signatures find.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/filetypes/signature_list.h"

// A span of spaces with every fixed leaf of the head list planted (any-of
// alternatives overwrite each other; the later ones win, which still
// exercises the sets).
inline std::vector<uint8_t> PlantHead(const SignatureList& head, size_t size)
{
    std::vector<uint8_t> planted(size, 0x20);
    const uint8_t* records = head.Records();
    std::function<void(uint32_t, uint32_t)> plant = [&](uint32_t begin, uint32_t end) {
        for (uint32_t pos = begin; pos < end;) {
            const auto h = SignatureList::ReadHeader(records + pos);
            if (h.kind == signature_record::kLeaf) {
                const int64_t at = int32_t(h.a) - int64_t(head.WindowStart());
                const uint8_t* pattern = SignatureList::LeafPattern(records + pos);
                const uint32_t m = (h.flags & 1) ? (h.length - 1024) / 5 : h.length;
                if (at >= 0 && uint64_t(at) + m <= planted.size()) std::memcpy(&planted[size_t(at)], pattern, m);
            } else {
                plant(pos + 16, pos + 16 + h.length);
            }
            pos += 16 + h.length;
        }
    };
    plant(0, head.RecordBytes());
    return planted;
}
