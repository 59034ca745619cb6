#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// The RIFF and IFF families: the form's size at 4 (little-endian for RIFF,
// big-endian for an IFF FORM), its chunks walked to that end.
class CRFTParserRiff : public CRFTChainParser {
public:
    explicit CRFTParserRiff(bool bigEndian) noexcept : m_bigEndian(bigEndian) {}

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    bool m_bigEndian;  // IFF FORM: sizes big-endian
    uint64_t m_formEnd = 0;
    bool m_wave = false;       // a WAVE form: its data chunk holds samples
    uint64_t m_samplesAt = 0;  // where a WAVE form's samples start, 0 before its data chunk
};

CRFTParser* CreateParserRiff(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserIff(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
