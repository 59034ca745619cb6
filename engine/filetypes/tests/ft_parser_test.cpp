#include "engine/filetypes/ft_parser.h"

#include <gtest/gtest.h>

#include <memory>

#include "feed_support.h"

namespace {

// Blocks of a toy format: a kind byte and a length byte, then the body.
// 'B' a block, 'L' the last block, 'Z' a block that ends at 0, 'S' a block
// that goes on without consuming anything, anything else is invalid.
class ToyBlocks : public CRFTStoringParser {
public:
    uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept override
    {
        ++calls;
        lastOffset = offset;
        lastSize = buffer.size;
        const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
        if (offset != 0) {  // inside a body: take what is there
            nextOffset = offset + buffer.size;
            return kBlockContinue;
        }
        if (buffer.size < 2) return kBlockNeedMore;
        verifiedEnd = 2;
        switch (b[0]) {
        case 'B':
            fileSize = nextOffset = b[1];
            return kBlockDone;
        case 'L':
            fileSize = nextOffset = b[1];
            return kBlockLast;
        case 'Z':
            nextOffset = 0;
            return kBlockDone;
        case 'S':
            return kBlockContinue;
        default:
            return kBlockInvalid;
        }
    }
    int calls = 0;
    uint64_t lastOffset = 0;
    uint32_t lastSize = 0;
};

const ParserMaker ToyMaker = [] { return new CTFTBlockParser<ToyBlocks>(); };

Bytes Blocks(std::initializer_list<std::pair<char, uint8_t>> list)
{
    Bytes b;
    for (auto [kind, length] : list) {
        b.push_back(uint8_t(kind));
        b.push_back(length);
        b.resize(b.size() + (length > 2 ? length - 2 : 0), 0xAB);
    }
    return b;
}

TEST(BlockWalk, SplitHeadersAndManySmallBlocks)
{
    const Bytes file = Blocks({{'B', 10}, {'B', 2}, {'B', 200}, {'B', 7}, {'L', 40}});
    Bytes padded = file;
    padded.resize(file.size() + 300, 'X');
    const FeedResult r = ExpectSplitInvariant(ToyMaker, 1, padded, 1, 40);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, file.size());

    // One buffer holding several blocks, the last running past its end.
    CTFTBlockParser<ToyBlocks> parser;
    EXPECT_EQ(parser.Feed(0, CBufRef(static_cast<const void*>(file.data()), 30)), kFeedContinue);
    EXPECT_EQ(parser.blockBase, 212u) << "the third block's header was read, its body lies ahead";
    EXPECT_EQ(parser.nextOffset, 212u);
    EXPECT_EQ(parser.fileSize, 212u);
}

TEST(BlockWalk, LaterFailureAndBlocksWithoutProgress)
{
    struct Case {
        const char* what;
        Bytes data;
        uint64_t size;
    } cases[] = {
        {"invalid third block", Blocks({{'B', 10}, {'B', 5}, {'X', 9}}), 15},
        {"block ending at 0", Blocks({{'B', 10}, {'Z', 0}}), 10},
        {"block that never moves", Blocks({{'B', 4}, {'S', 0}, {'B', 4}}), 4},
    };
    for (const Case& c : cases) {
        CTFTBlockParser<ToyBlocks> parser;
        EXPECT_EQ(parser.Feed(0, Span(c.data)), kFeedStop) << c.what;
        EXPECT_EQ(parser.fileSize, c.size) << c.what;
        EXPECT_LT(parser.inner.calls, 10) << c.what;
    }
    CTFTBlockParser<ToyBlocks> parser;
    EXPECT_EQ(parser.Feed(0, CBufRef()), kFeedStop);
}

TEST(StoringParser, HeldChunksAreJoinedOrRefused)
{
    const Bytes file = Blocks({{'B', 10}});
    ToyBlocks p;
    // One byte of header: held, then parsed again joined at the same offset.
    EXPECT_EQ(p.Feed(0, CBufRef(static_cast<const void*>(file.data()), 1)), kFeedContinue);
    EXPECT_EQ(p.storedChunk.size, 1u);
    EXPECT_EQ(p.nextOffset, 1u);
    EXPECT_EQ(p.Feed(1, CBufRef(static_cast<const void*>(file.data() + 1), 9)), kBlockDone);
    EXPECT_EQ(p.lastOffset, 0u);
    EXPECT_EQ(p.lastSize, 10u);
    EXPECT_EQ(p.storedChunk.data, nullptr);

    ToyBlocks gap;
    gap.Feed(0, CBufRef(static_cast<const void*>(file.data()), 1));
    EXPECT_EQ(gap.Feed(5, CBufRef(static_cast<const void*>(file.data() + 5), 5)), kFeedStop) << "a gap";
    ToyBlocks inside;
    inside.Feed(0, CBufRef(static_cast<const void*>(file.data()), 1));
    EXPECT_EQ(inside.Feed(0, CBufRef(static_cast<const void*>(file.data()), 1)), kFeedStop) << "nothing new";
}

}  // namespace
