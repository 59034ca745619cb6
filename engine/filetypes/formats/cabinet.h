// Microsoft Cabinet: the header states the cabinet's size.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserCab : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserCab(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
