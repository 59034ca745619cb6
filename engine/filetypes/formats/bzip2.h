#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// BZip2: the end-of-stream mark (48 bits, at any bit position) and the
// stream CRC after it; a stream that follows at once continues the file.
class CRFTParserBzip2 : public CRFTChainParser {
public:
    static constexpr uint64_t kMaxBlock = uint64_t(2) << 20;  // compressed bytes between two marks

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_register = 0;
    uint64_t m_bits = 0;      // bits shifted into the register in this stream
    uint64_t m_lastMark = 0;  // byte offset of the last block or end mark
    uint64_t m_end = 0;       // the end of the last complete stream
};

CRFTParser* CreateParserBzip2(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
