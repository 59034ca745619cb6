#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// PDF: the end of the last "%%EOF" line of the file's chain of updates. A
// mark counts only after its trailer's "startxref" and an offset that points
// back into the file (before that "startxref"), as every part of the chain
// ends; a "%%EOF" inside a stream or in the free space after the file does
// not. The scanner keeps the find open to the next accepted start and takes
// the last mark before it as its length.
class CRFTParserPdf : public CRFTParser {
public:
    CRFTParserPdf() noexcept { endAtLastMark = true; }
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;
    // A file held in a document starts a stream's data, on the line after
    // its "stream" keyword.
    bool MayEmbedAfter(const uint8_t* before, uint32_t count) const noexcept override;

    // The search for a further mark ends this far past the last one (or the
    // start when none was seen).
    static constexpr uint64_t kReach = uint64_t(256) << 20;

private:
    uint64_t m_searched = 0;  // bytes before this were searched
    uint32_t m_match = 0;     // characters of "%%EOF" matched, 5 + the line-end bytes taken after one

    static constexpr uint32_t kTrailerReach = 64;  // bytes before a mark searched for its "startxref"
    // Whether the bytes before the mark at `markAt` (in the buffer at
    // `offset`, the held bytes of the one before it) end its trailer.
    bool TrailerBefore(uint64_t markAt, uint64_t offset, const uint8_t* bytes) const noexcept;
    void HoldTail(uint64_t offset, const uint8_t* bytes, uint64_t size) noexcept;

    uint8_t m_tail[kTrailerReach] = {};  // the last bytes before m_tailEnd
    uint32_t m_tailCount = 0;
    uint64_t m_tailEnd = 0;
};

CRFTParser* CreateParserPdf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
