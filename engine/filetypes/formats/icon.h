#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// Windows icons and cursors: the directory's images, checked where they
// begin; the file ends after the last one.
class CRFTParserIcon : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_count = 0, m_read = 0;
    uint64_t m_first = 0, m_end = 0, m_bytes = 0;
};

CRFTParser* CreateParserIcon(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
