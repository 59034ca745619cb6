// Matroska and WebM: an EBML header, then one Segment whose children are
// EBML elements (an id of 1 to 4 bytes, a size of 1 to 8, the body): the
// metadata (seek head, info, tracks, cues, tags...) and the clusters, whose
// children are the blocks of the frames. A writer that could seek back
// stated the Segment's and each cluster's size; a live one leaves them
// unknown (all ones), and the file then ends where no element follows.
// The walk reads every element's header, the blocks' one at a time, so a
// file cut inside its frames breaks off where the bytes that overwrote it
// hold no element, and its stated size is no claim past there.
#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

class CRFTParserMatroska : public CRFTChainParser {
public:
    // A walk that breaks off after this many bytes is a cut file, as a
    // guess; before, no find.
    static constexpr uint64_t kGuessFloor = 512;

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t Break() noexcept;
    uint32_t Advance(uint64_t to) noexcept;  // the next element at `to`; the file's end at the Segment's

    static constexpr uint64_t kOpen = ~uint64_t(0);  // an end not stated
    uint64_t m_segmentEnd = 0;                       // the Segment's end; kOpen when unknown
    uint64_t m_clusterEnd = 0;                       // 0 outside a cluster; kOpen for one of unknown size
    bool m_walked = false;                           // an element of the Segment but a cluster's header was read
};

CRFTParser* CreateParserMatroska(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
