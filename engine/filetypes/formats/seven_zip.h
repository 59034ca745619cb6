// 7-Zip: the start header (its own CRC-32 checked) states where the next header lies and its length; the archive ends after it.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParser7z : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

CRFTParser* CreateParser7z(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
