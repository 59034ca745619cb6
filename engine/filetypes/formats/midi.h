#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// Standard MIDI files: the header chunk, then chunks to the last track.
class CRFTParserMidi : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_tracks = 0, m_chunks = 0;
};

CRFTParser* CreateParserMidi(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
