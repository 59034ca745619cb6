#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// Ogg: the pages, to the one that ends the last open logical stream.
class CRFTParserOgg : public CRFTChainParser {
public:
    static constexpr uint32_t kMaxStreams = 32;

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    struct Stream {
        uint32_t serial;
        uint32_t nextPage;
        bool ended;
    };
    Stream m_streams[kMaxStreams] = {};
    uint32_t m_count = 0, m_open = 0;
};

CRFTParser* CreateParserOgg(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
