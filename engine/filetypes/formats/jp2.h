#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// JPEG 2000: the boxes of a JP2 file (signature and file type first), to
// the first one after the codestream box that is no box of the format. A
// codestream box of length 0 runs to the file's end: its codestream is
// walked (the main header's marker segments, the tile parts by their
// stated lengths) to the end-of-codestream marker; a last tile part of
// length 0 runs to that marker, found in its data (where 0xFF is never
// followed by a byte of the markers' range).
class CRFTParserJp2 : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t Codestream(const uint8_t* b, uint32_t n) noexcept;
    uint32_t SearchEnd(const uint8_t* b, uint32_t n) noexcept;

    bool m_codestream = false;  // a codestream box was seen
    uint64_t m_tiles = 0;       // the tiles the image header states
    bool m_lastFf = false;      // the tile data searched so far ends in 0xFF
    uint32_t m_skip = 0;        // bytes of a start-of-packet segment still to pass
};

CRFTParser* CreateParserJp2(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
