#include "engine/filetypes/formats/gzip.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/filetypes/byte_order.h"

CRFTParserGzip::~CRFTParserGzip()
{
    if (m_stream != nullptr) {
        inflateEnd(static_cast<z_stream*>(m_stream));
        delete static_cast<z_stream*>(m_stream);
    }
    std::free(m_out);
}

uint32_t CRFTParserGzip::Fail() noexcept
{
    fileSize = verifiedEnd = 0;
    endUnknown = true;
    m_finished = true;
    return kFeedStop;
}

uint32_t CRFTParserGzip::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    constexpr uint32_t kOut = 64 * 1024;
    if (m_finished) return endUnknown ? kFeedStop : kFeedEndFound;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    const uint64_t end = offset + buffer.size;
    if (end <= nextOffset) return kFeedContinue;
    // zlib has taken every byte before nextOffset: a gap cannot be filled.
    if (offset > nextOffset) return Fail();
    auto* stream = static_cast<z_stream*>(m_stream);
    if (stream == nullptr) {
        stream = new (std::nothrow) z_stream{};
        m_out = static_cast<uint8_t*>(std::malloc(kOut));
        if (stream == nullptr || m_out == nullptr) {
            delete stream;
            return Fail();
        }
        // 16 + 15: a gzip member, header and trailer checked.
        if (inflateInit2(stream, 16 + 15) != Z_OK) {
            delete stream;
            return Fail();
        }
        m_stream = stream;
    }
    const uint8_t* in = bytes + (nextOffset - offset);
    uint64_t left = end - nextOffset;
    while (left > 0) {
        const uInt piece = left > (1u << 30) ? uInt(1u << 30) : uInt(left);
        stream->next_in = const_cast<Bytef*>(in);
        stream->avail_in = piece;
        int answer = Z_OK;
        while (stream->avail_in > 0) {
            stream->next_out = m_out;
            stream->avail_out = kOut;
            answer = inflate(stream, Z_NO_FLUSH);
            if (answer == Z_STREAM_END || (answer != Z_OK && answer != Z_BUF_ERROR)) break;
            if (answer == Z_BUF_ERROR && stream->avail_out != 0) break;
        }
        const uint64_t taken = piece - stream->avail_in;
        nextOffset += taken;
        in += taken;
        left -= taken;
        if (answer == Z_STREAM_END) {
            verifiedEnd = fileSize = nextOffset;
            m_finished = true;
            return kFeedEndFound;
        }
        if (answer != Z_OK && answer != Z_BUF_ERROR) return Fail();
        if (nextOffset > kMaxMember) return Fail();
        if (taken == 0) break;
    }
    verifiedEnd = nextOffset;
    return kFeedContinue;
}

CRFTParser* CreateParserGzip(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserGzip();
}
