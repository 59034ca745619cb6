#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// The end of the last "%%EOF" line seen; the scanner keeps the find open
// to the next accepted start and takes this as its length.
class CRFTParserPdf : public CRFTParser {
public:
    CRFTParserPdf() noexcept { endAtLastMark = true; }
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    // The search for a further mark ends this far past the last one (or the
    // start when none was seen).
    static constexpr uint64_t kReach = uint64_t(256) << 20;

private:
    uint64_t m_searched = 0;  // bytes before this were searched
    uint32_t m_match = 0;     // characters of "%%EOF" matched, 5 + the line-end bytes taken after one
};

CRFTParser* CreateParserPdf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
