// True Audio (TTA1): a 22-byte header ("TTA1", the audio format, channels,
// bits per sample, sample rate, the stream's samples, a CRC-32 of the 18
// bytes before it), then a seek table of one 32-bit size per frame and its
// own CRC-32, then the frames. A frame holds 256/245 seconds of samples, so
// the header's rate and samples count the frames; the file ends after the
// frames the table sizes, and after an APEv2 tag where one follows.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserTta : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_frames = 0;      // the seek table's entries left to read
    uint32_t m_tableCrc = 0;    // the running CRC-32 of the entries read
    uint64_t m_frameBytes = 0;  // their sum
};

// The row's check: a header whose CRC-32 holds and whose fields a stream has.
bool CheckTtaHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserTta(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
