#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// ISO base media (MP4, QuickTime, 3GPP, M4A, HEIF): the top-level boxes,
// to the first one that is not a top-level type (after a movie or meta box).
class CRFTParserIsoMedia : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    bool m_described = false;  // a moov, moof or meta box was seen
    bool m_brands = false;     // the ftyp box's fields are a file type box's
};

CRFTParser* CreateParserIsoMedia(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
