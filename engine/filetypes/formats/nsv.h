// Nullsoft video: an 'NSVf' header states its own size, the file's size
// (all ones when the writer did not know it), the metadata's size and the
// table of contents' room; the frames follow it, each starting with a sync
// ('NSVs' and the stream's formats, or the short 0xBEEF) and the sizes of
// its video and audio parts. The file ends at the size the header states,
// or where no frame follows the last one.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserNsv : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_stated = 0;  // the file's size the header states, 0 when unknown
};

// The row's check: a header whose sizes fit in each other.
bool CheckNsvHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserNsv(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
