#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// FLV: the header, then tags, each followed by its size; a tag whose back
// size disagrees ends the file before it.
class CRFTParserFlv : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_lastEnd = 0;  // after the last back size that agreed
    uint32_t m_tagSize = 0;  // the size the next back size must state
    uint32_t m_tags = 0;
};

CRFTParser* CreateParserFlv(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
