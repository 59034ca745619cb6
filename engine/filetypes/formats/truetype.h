// TrueType fonts: the table directory lists every table's place and
// length; the font ends after its farthest table, padded to four bytes as
// the tables are. The directory's records are checked (printable tags in
// ascending order, tables on four-byte boundaries after the directory) and
// the font header table's magic number where the directory places it.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserTrueType : public CRFTChainParser {
public:
    static constexpr uint32_t kMaxTables = 256;

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t Record(const uint8_t* b, uint32_t n) noexcept;

    uint32_t m_tables = 0, m_read = 0;
    uint64_t m_end = 0, m_head = 0;  // the farthest table's end; the font header's place, 0: none
    uint8_t m_lastTag[4] = {};
};

CRFTParser* CreateParserTrueType(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
