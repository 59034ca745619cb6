#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// ASF (WMA, WMV): the header object (its file properties state the file's
// size), the data object and the index objects after it.
class CRFTParserAsf : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_headerEnd = 0;
    uint64_t m_statedSize = 0;  // 0: none (or a broadcast file's)
    bool m_data = false;
};

CRFTParser* CreateParserAsf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
