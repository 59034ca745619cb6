#include "engine/filetypes/formats/gzip.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/byte_order.h"

namespace gzip {
constexpr uint32_t kMethod = 2, kFlags = 3, kExtraFlags = 8, kHeader = 10;
constexpr uint8_t kDeflate = 8, kReservedFlags = 0xE0;
constexpr uint8_t kLevelNone = 0, kLevelBest = 2, kLevelFast = 4;
}  // namespace gzip

bool CheckGzipHeader(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, gzip::kHeader);
    if (d == nullptr) return false;
    // No writer sets the reserved flag bits (a reader must refuse them), and
    // the extra flags mark only the best or the fastest level.
    const uint8_t level = d[gzip::kExtraFlags];
    return d[gzip::kMethod] == gzip::kDeflate && (d[gzip::kFlags] & gzip::kReservedFlags) == 0 &&
           (level == gzip::kLevelNone || level == gzip::kLevelBest || level == gzip::kLevelFast);
}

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
    m_finished = true;
    if (nextOffset >= kGuessFloor) {
        // What zlib took before the break decoded: the member's start.
        fileSize = verifiedEnd = nextOffset;
        endCut = true;
        return kFeedStop;
    }
    // Deflate data breaks off within a few bytes of random ones.
    fileSize = verifiedEnd = 0;
    endUnknown = true;
    typeId = 0;
    return kFeedStop;
}

uint32_t CRFTParserGzip::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    constexpr uint32_t kOut = 64 * 1024;
    if (m_finished) return endUnknown || endCut ? kFeedStop : kFeedEndFound;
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
        // 16 + 15: a gzip member, header and trailer checked.
        if (stream == nullptr || m_out == nullptr || inflateInit2(stream, 16 + 15) != Z_OK) {
            // Short of memory: the find is followed without its structure.
            delete stream;
            fileSize = verifiedEnd = 0;
            endUnknown = m_finished = true;
            return kFeedStop;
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
    // Deflate data checks nothing until the member's end: the trailer's CRC
    // and length. Bytes that overwrote a member's later data decode for a
    // while, across whatever files follow; the decoded bytes are the
    // member's only once its trailer checks them, and the scan looks for
    // starts among them until then.
    verifiedEnd = nextOffset < gzip::kHeader ? nextOffset : gzip::kHeader;
    return kFeedContinue;
}

CRFTParser* CreateParserGzip(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserGzip();
}
