#include "engine/filetypes/chain_parser.h"

#include <cstring>

uint32_t CRFTChainParser::Fail() noexcept
{
    // A walk that fails before it checked anything failed on the file's
    // first element, its header: the format does not allow these bytes, and
    // the find is none (random bytes that hold a signature). One that failed
    // later was a file whose later part was overwritten or cut.
    if (verifiedEnd == 0 && !startChecked) typeId = 0;
    checkedBeforeFailure = verifiedEnd;
    fileSize = verifiedEnd = 0;
    endUnknown = true;
    finished = true;
    return kBlockInvalid;
}

uint32_t CRFTChainParser::EndAt(uint64_t end) noexcept
{
    if (end == 0 || end > kMaxFileSize) return Fail();
    fileSize = end;
    if (verifiedEnd > end) verifiedEnd = end;
    finished = true;
    return kBlockLast;
}

uint32_t CRFTChainParser::CutAt(uint64_t end) noexcept
{
    fileSize = nextOffset = end;
    if (verifiedEnd > end) verifiedEnd = end;
    endCut = true;
    finished = true;
    return kBlockInvalid;
}

uint32_t CRFTChainParser::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    if (finished) return endUnknown || endCut ? kFeedStop : kFeedEndFound;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    const uint64_t end = offset + buffer.size;
    uint8_t joined[kHold];
    while (nextOffset < end) {
        const uint8_t* at = nullptr;
        uint32_t avail = 0;
        if (nextOffset >= offset) {
            at = bytes + (nextOffset - offset);
            avail = uint32_t(end - nextOffset);
        } else {
            // The element began before this buffer: its first bytes were held.
            const uint64_t heldEnd = nextOffset + heldCount;
            if (heldCount == 0 || heldEnd < offset || heldEnd >= end) {
                Fail();
                return kFeedStop;
            }
            std::memcpy(joined, held, heldCount);
            const uint64_t more64 = end - heldEnd < kHold - heldCount ? end - heldEnd : kHold - heldCount;
            std::memcpy(joined + heldCount, bytes + (heldEnd - offset), size_t(more64));
            at = joined;
            avail = heldCount + uint32_t(more64);
        }
        if (avail < need) {
            if (at != held) std::memmove(held, at, avail < kHold ? avail : kHold);
            heldCount = avail < kHold ? avail : kHold;
            return kFeedContinue;
        }
        const uint64_t before = nextOffset;
        need = 0;
        const uint32_t answer = Element(at, avail);
        if (answer == kBlockInvalid) return kFeedStop;
        if (answer == kBlockLast) {
            endByAbsence = before >= fileSize;
            return kFeedEndFound;
        }
        if (answer == kBlockNeedMore) {
            if (need <= avail || need > kHold) {
                Fail();
                return kFeedStop;
            }
            continue;
        }
        // An element that takes no byte would be read again for ever.
        if (nextOffset <= before || nextOffset > kMaxFileSize) {
            Fail();
            return kFeedStop;
        }
        // An element that took only some of the held bytes leaves the others
        // for the next one.
        const uint64_t heldEnd = before + heldCount;
        if (at == joined && nextOffset < heldEnd) {
            std::memmove(held, held + (nextOffset - before), size_t(heldEnd - nextOffset));
            heldCount = uint32_t(heldEnd - nextOffset);
        } else {
            heldCount = 0;
        }
    }
    return kFeedContinue;
}
