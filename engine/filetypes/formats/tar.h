#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// TAR: 512-byte headers (checksums checked) and their members, to the two
// zero blocks and the zeros that fill their record.
class CRFTParserTar : public CRFTChainParser {
public:
    static constexpr uint64_t kRecord = 10240;  // 20 blocks, as tar writes them

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_zeroBlocks = 0;
};

CRFTParser* CreateParserTar(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
