/*
 * Joins buffers for parsers that need whole headers and walks files built of blocks.
 * CRFTStoringParser::Feed hands data to ParseBlock and, when that asks for more, keeps a copy to
 * be parsed again together with the next buffer. WalkBlocks calls that Feed at block-relative
 * offsets, carries the results over to the outer parser by adding blockBase, and resets the inner
 * parser's offsets once a block is done.
 */
#include "engine/filetypes/ft_parser.h"

uint32_t CRFTStoringParser::Hold(uint64_t offset, const uint8_t* bytes, uint32_t size) noexcept
{
    // At least one byte is allocated: Feed tells a held chunk by its non-null pointer, so even an
    // empty one needs an address.
    void* copy = std::malloc(size == 0 ? 1 : size);
    if (copy == nullptr) return kFeedStop;
    std::memcpy(copy, bytes, size);
    FreeChunk();
    storedOffset = offset;
    storedChunk = CBufRef(copy, size);
    return kFeedContinue;
}

uint32_t CRFTStoringParser::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    const uint64_t before = nextOffset;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (storedChunk.data == nullptr) {
        const uint32_t answer = ParseBlock(offset, buffer);
        if (answer != kBlockNeedMore) return answer;
        // A ParseBlock that moved nextOffset itself wants bytes further on, so nothing is kept;
        // one that left it alone needs these bytes again with more behind them.
        if (nextOffset == before) {
            if (Hold(offset, bytes, buffer.size) == kFeedStop) return kFeedStop;
            nextOffset += buffer.size;
        }
        return kFeedContinue;
    }
    const uint64_t chunkEnd = storedOffset + storedChunk.size;
    // The buffer must touch or overlap the held chunk and reach past it. With 100 bytes held from
    // 0, one of 50 bytes at 90 gives a skip of 10 and 140 joined bytes.
    if (offset > chunkEnd || offset + buffer.size <= chunkEnd) return kFeedStop;
    const uint64_t skip = chunkEnd - offset;
    const uint64_t joinedSize = storedChunk.size + (buffer.size - skip);
    if (joinedSize > 0xFFFFFFFFull) return kFeedStop;
    uint8_t* joined = static_cast<uint8_t*>(std::realloc(storedChunk.data, size_t(joinedSize)));
    if (joined == nullptr) return kFeedStop;
    std::memcpy(joined + storedChunk.size, bytes + skip, size_t(buffer.size - skip));
    // realloc has released or moved the old block, so the reference is replaced before anything
    // can return.
    storedChunk = CBufRef(joined, uint32_t(joinedSize));
    const uint32_t answer = ParseBlock(storedOffset, storedChunk);
    if (answer == kBlockNeedMore && nextOffset == before) {
        nextOffset = storedOffset + storedChunk.size;
        return kFeedContinue;
    }
    FreeChunk();
    return answer == kBlockNeedMore ? kFeedContinue : answer;
}

uint32_t WalkBlocks(CRFTParser* outer, uint64_t* blockBase, CRFTStoringParser* inner, uint64_t offset,
                    CBufRef buffer) noexcept
{
    if (buffer.data == nullptr || buffer.size == 0) return kFeedStop;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    while (offset + buffer.size > outer->nextOffset) {
        const uint64_t skip = outer->nextOffset > offset ? outer->nextOffset - offset : 0;
        const uint64_t before = outer->nextOffset;
        inner->typeId = outer->typeId;
        inner->contentTime = outer->contentTime;
        // Feed's own stop and continue have the values of kBlockInvalid and kBlockContinue, so a
        // failed Hold ends the walk as an invalid block does.
        const uint32_t answer =
            inner->Feed(offset + skip - *blockBase, CBufRef(bytes + skip, uint32_t(buffer.size - skip)));
        // (a block that broke the walk off checked nothing: what the walk
        // checked before stays, the blocks after it were only claimed)
        if (answer != kBlockInvalid || !inner->endCut) outer->verifiedEnd = *blockBase + inner->verifiedEnd;
        outer->fileSize = *blockBase + inner->fileSize;
        outer->typeId = inner->typeId;
        outer->contentTime = inner->contentTime;
        outer->nextOffset = *blockBase + inner->nextOffset;
        outer->endCut = inner->endCut;
        outer->startChecked = outer->startChecked || inner->startChecked;
        if (inner->lookedTo > inner->lookedFrom) {
            // (the walk's looked-at stretches as one, from its first on)
            if (outer->lookedTo <= outer->lookedFrom) outer->lookedFrom = *blockBase + inner->lookedFrom;
            outer->lookedTo = *blockBase + inner->lookedTo;
            inner->lookedFrom = inner->lookedTo = 0;
        }
        if (answer != kBlockInvalid && answer != kBlockLast &&
            (inner->nextOffset == 0 || inner->nextOffset >= 0x7FFFFFFFFFFFFFFFull))
            return kFeedStop;
        // A block that goes on without taking a byte would be fed the same
        // bytes for ever.
        if (answer == kBlockContinue && outer->nextOffset <= before) return kFeedStop;
        if (answer == kBlockDone || answer == kBlockLast) {
            *blockBase = outer->nextOffset;
            inner->nextOffset = 0;
            inner->verifiedEnd = 0;
            inner->fileSize = 0;
            inner->storedOffset = 0;
            inner->FreeChunk();
        }
        // Tested after the copying above, so that the outer parser keeps the size and cut mark the
        // inner one left.
        if (answer == kBlockInvalid) return kFeedStop;
        if (answer == kBlockLast) return kFeedEndFound;
    }
    return kFeedContinue;
}
