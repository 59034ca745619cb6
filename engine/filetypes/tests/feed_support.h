// Feeding a parser a sample whole or in random pieces, as the scanner does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <random>

#include "bytes_support.h"
#include "engine/filetypes/ft_parser.h"

struct FeedResult {
    uint32_t answer = 0;
    uint64_t fileSize = 0, verifiedEnd = 0;
    uint32_t typeId = 0, contentTime = 0;
    bool operator==(const FeedResult&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const FeedResult& r)
{
    return out << "{answer " << r.answer << ", size " << r.fileSize << ", verified " << r.verifiedEnd << ", type "
               << std::hex << r.typeId << std::dec << ", time " << r.contentTime << "}";
}

using ParserMaker = std::function<CRFTParser*()>;

// Pieces of 1 byte to 128 KiB (the first at least `firstMinimum`); the
// whole sample when seed is 0. Feeding stops at the first answer other than
// continue.
inline FeedResult FeedSample(const ParserMaker& make, uint32_t initialType, const Bytes& data, uint32_t seed,
                             uint32_t firstMinimum = 1)
{
    std::unique_ptr<CRFTParser> parser(make());
    parser->typeId = initialType;
    std::mt19937 random(seed);
    FeedResult result;
    result.answer = kFeedContinue;
    for (size_t at = 0; at < data.size() && result.answer == kFeedContinue;) {
        size_t piece = data.size() - at;
        if (seed != 0) {
            // Mostly small pieces, now and then a large one.
            const size_t limit = random() % 4 == 0 ? 131072 : 600;
            piece = std::min(piece, size_t(1 + random() % limit));
            if (at == 0) piece = std::min(data.size(), std::max<size_t>(piece, firstMinimum));
        }
        result.answer = parser->Feed(at, CBufRef(static_cast<const void*>(data.data() + at), uint32_t(piece)));
        at += piece;
    }
    result.fileSize = parser->fileSize;
    result.verifiedEnd = parser->verifiedEnd;
    result.typeId = parser->typeId;
    result.contentTime = parser->contentTime;
    return result;
}

// The same result whole and in pieces for several seeds (logged).
inline FeedResult ExpectSplitInvariant(const ParserMaker& make, uint32_t initialType, const Bytes& data,
                                       uint32_t firstMinimum = 1, int rounds = 12)
{
    const FeedResult whole = FeedSample(make, initialType, data, 0);
    for (int round = 1; round <= rounds; ++round) {
        const uint32_t seed = 1000 + uint32_t(round) * 7919;
        EXPECT_EQ(FeedSample(make, initialType, data, seed, firstMinimum), whole) << "seed " << seed;
    }
    return whole;
}
