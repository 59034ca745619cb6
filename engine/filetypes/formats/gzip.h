#pragma once

#include <cstdint>

#include "engine/filetypes/chain_parser.h"

// Inflates the member (header, deflate data, CRC-32 and size checked by
// zlib) to its end; the output is dropped. Deflate data that breaks off
// after kGuessFloor bytes decoded cuts the file there, as a guess; one that
// breaks off sooner (random bytes after a header) is no gzip member.
class CRFTParserGzip : public CRFTParser {
public:
    CRFTParserGzip() noexcept = default;
    ~CRFTParserGzip() override;
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    static constexpr uint64_t kMaxMember = uint64_t(1) << 36;
    static constexpr uint64_t kGuessFloor = 4096;

private:
    uint32_t Fail() noexcept;
    void* m_stream = nullptr;  // z_stream, made at the first feed
    uint8_t* m_out = nullptr;
    bool m_finished = false;
};

// The row's check: a header whose fields gzip allows (method 8, the
// reserved flag bits clear, a known compression level mark).
bool CheckGzipHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept;

CRFTParser* CreateParserGzip(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
