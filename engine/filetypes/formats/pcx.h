// ZSoft PCX pictures: the header states the picture (planes, bytes a line,
// the window's rows); the run-length coded data is decoded to that many
// bytes, and an 8-bit picture of one plane ends with its 769-byte palette
// (0x0C and 256 colours) where that mark follows.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserPcx : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t Data(const uint8_t* b, uint32_t n) noexcept;

    uint64_t m_total = 0, m_decoded = 0;
    uint32_t m_repeat = 0;  // a run's count whose value byte is still to come
    bool m_palette = false;
};

// The row's check: a header whose picture the format holds (raises the
// weight of a header that passes).
bool CheckPcxImage(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserPcx(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
