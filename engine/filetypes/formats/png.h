#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// PNG: the chunk chain to IEND.
class CRFTParserPng : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserPng(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
