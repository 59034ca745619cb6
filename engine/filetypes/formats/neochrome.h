// NEOchrome animation: a 22-byte header states the picture's width in bytes
// (a multiple of 8), its height in lines, its size in bytes plus 10 and the
// number of frames; the frames' screen memory follows, one picture each, and
// the file ends after the last.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserNeochrome : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

// The row's check: a header whose picture size is its width times its
// height and which has a frame.
bool CheckNeochromeAnimation(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserNeochrome(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
