// Uncompressed Shockwave Flash: the header states the file's length.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserSwf : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserSwf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
