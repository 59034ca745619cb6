// Smacker video: the header states the frame count, the size of the
// Huffman trees and, in a table after it, every frame's size; the file ends
// after the last frame (and the ring frame a looping video adds).
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserSmacker : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_tables = 0;     // frames in the tables (the ring frame counted)
    uint64_t m_sizesRead = 0;  // entries of the frame-size table summed
    uint64_t m_frameBytes = 0;
    uint64_t m_trees = 0;
};

// The row's check: a header whose picture, frame count, rate, flags and
// tables a Smacker file can have.
bool CheckSmackerHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserSmacker(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
