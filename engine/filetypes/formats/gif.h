#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// GIF: the block chain to the trailer.
class CRFTParserGif : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserGif(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
