#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// Photoshop: the header, three sized sections and the image data (raw, or
// run-length coded with a table of row sizes).
class CRFTParserPsd : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_rows = 0, m_rowBytes = 0, m_rowsLeft = 0, m_packed = 0;
};

CRFTParser* CreateParserPsd(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
