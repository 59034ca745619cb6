#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// MPEG program streams: packs and packets to the end code.
class CRFTParserMpegPs : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParserMpegPs(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
