#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// Inflates the member (header, deflate data, CRC-32 and size checked by
// zlib) to its end; the output is dropped.
class CRFTParserGzip : public CRFTParser {
public:
    CRFTParserGzip() noexcept = default;
    ~CRFTParserGzip() override;
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    static constexpr uint64_t kMaxMember = uint64_t(1) << 36;

private:
    uint32_t Fail() noexcept;
    void* m_stream = nullptr;  // z_stream, made at the first feed
    uint8_t* m_out = nullptr;
    bool m_finished = false;
};

CRFTParser* CreateParserGzip(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
