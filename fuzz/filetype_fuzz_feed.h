// Shared by the file-type parser fuzz targets: the input's first four bytes
// choose how the rest is cut into buffers, which are fed as the scanner
// feeds them until the parser stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/filetypes/ft_parser.h"

inline void FeedInPieces(CRFTParser* parser, const uint8_t* data, size_t size) noexcept
{
    if (size < 4) return;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    data += 4;
    size -= 4;
    uint32_t answer = kFeedContinue;
    for (size_t at = 0; at < size && answer == kFeedContinue;) {
        seed = seed * 1103515245u + 12345u;
        size_t piece = (seed >> 16) % 4 == 0 ? size - at : 1 + (seed >> 8) % 700;
        if (piece > size - at) piece = size - at;
        answer = parser->Feed(at, CBufRef(static_cast<const void*>(data + at), uint32_t(piece)));
        at += piece;
    }
    // Fields stay within what was fed or claimed; reading them must be safe.
    volatile uint64_t sink = parser->fileSize + parser->verifiedEnd + parser->typeId + parser->contentTime;
    (void)sink;
}
