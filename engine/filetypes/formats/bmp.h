#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// BMP: the file size in the header, checked against the picture the header
// describes; the header and palette are checked, the pixels only stated.
class CRFTParserBmp : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserBmp(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
