#include "engine/filetypes/length_parsers.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/filetypes/byte_order.h"

namespace {

bool Printable4(const uint8_t* b) noexcept
{
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
    return true;
}

bool Letters4(const uint8_t* b) noexcept
{
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = uint8_t(b[i] | 0x20);
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

uint32_t Be32At(const uint8_t* b, bool big) noexcept { return big ? Be32(b) : Le32(b); }

}  // namespace

// ---- the chain walk ----

uint32_t CRFTChainParser::Fail() noexcept
{
    fileSize = verifiedEnd = 0;
    endUnknown = true;
    finished = true;
    return kBlockInvalid;
}

uint32_t CRFTChainParser::EndAt(uint64_t end) noexcept
{
    if (end == 0 || end > kMaxFileSize) return Fail();
    fileSize = end;
    if (verifiedEnd > end) verifiedEnd = end;
    finished = true;
    return kBlockLast;
}

uint32_t CRFTChainParser::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    if (finished) return endUnknown ? kFeedStop : kFeedEndFound;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    const uint64_t end = offset + buffer.size;
    uint8_t joined[kHold];
    while (nextOffset < end) {
        const uint8_t* at = nullptr;
        uint32_t avail = 0;
        if (nextOffset >= offset) {
            at = bytes + (nextOffset - offset);
            avail = uint32_t(end - nextOffset);
        } else {
            // The element began before this buffer: its first bytes were held.
            const uint64_t heldEnd = nextOffset + heldCount;
            if (heldCount == 0 || heldEnd < offset || heldEnd >= end) {
                Fail();
                return kFeedStop;
            }
            std::memcpy(joined, held, heldCount);
            const uint64_t more64 = end - heldEnd < kHold - heldCount ? end - heldEnd : kHold - heldCount;
            std::memcpy(joined + heldCount, bytes + (heldEnd - offset), size_t(more64));
            at = joined;
            avail = heldCount + uint32_t(more64);
        }
        if (avail < need) {
            if (at != held) std::memmove(held, at, avail < kHold ? avail : kHold);
            heldCount = avail < kHold ? avail : kHold;
            return kFeedContinue;
        }
        const uint64_t before = nextOffset;
        need = 0;
        const uint32_t answer = Element(at, avail);
        if (answer == kBlockInvalid) return kFeedStop;
        if (answer == kBlockLast) return kFeedEndFound;
        if (answer == kBlockNeedMore) {
            if (need <= avail || need > kHold) {
                Fail();
                return kFeedStop;
            }
            continue;
        }
        // An element that takes no byte would be read again for ever.
        if (nextOffset <= before || nextOffset > kMaxFileSize) {
            Fail();
            return kFeedStop;
        }
        heldCount = 0;
    }
    return kFeedContinue;
}

// ---- RIFF and IFF ----

uint32_t CRFTParserRiff::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (stage == 0) {
        if (n < 12) return Need(12);
        // A size of 0 or all ones is written by streaming writers that
        // never came back to fill it in.
        const uint32_t size = Be32At(b + 4, m_bigEndian);
        if (size < 4 || size == 0xFFFFFFFF || !Printable4(b + 8)) return Fail();
        m_formEnd = 8 + uint64_t(size);
        stage = 1;
        verifiedEnd = nextOffset = 12;
        return nextOffset >= m_formEnd ? EndAt(m_formEnd) : kBlockContinue;
    }
    if (n < 8) return Need(8);
    if (!Printable4(b)) return Fail();
    const uint32_t size = Be32At(b + 4, m_bigEndian);
    uint64_t chunkEnd = nextOffset + 8 + uint64_t(size) + (size & 1);
    // The pad byte of an odd last chunk may be left out of the form.
    if (chunkEnd == m_formEnd + 1 && (size & 1) != 0) chunkEnd = m_formEnd;
    if (chunkEnd > m_formEnd) return Fail();
    verifiedEnd = nextOffset + 8;
    nextOffset = chunkEnd;
    return nextOffset == m_formEnd ? EndAt(m_formEnd) : kBlockContinue;
}

// ---- BMP ----

namespace {

// The file header, then the picture's header (its size first).
constexpr uint32_t kBmpFileSize = 2;       // u32 bytes of the file
constexpr uint32_t kBmpPixelsOffset = 10;  // u32 where the pixels begin
constexpr uint32_t kBmpHeader = 14;        // u32 size of the picture's header
// The 12-byte core header.
constexpr uint32_t kBmpCoreWidth = 18;   // u16
constexpr uint32_t kBmpCoreHeight = 20;  // u16
constexpr uint32_t kBmpCorePlanes = 22;  // u16
constexpr uint32_t kBmpCoreBits = 24;    // u16
// The 40-byte and longer headers.
constexpr uint32_t kBmpWidth = 18;        // i32
constexpr uint32_t kBmpHeight = 22;       // i32, negative for top-down rows
constexpr uint32_t kBmpPlanes = 26;       // u16
constexpr uint32_t kBmpBits = 28;         // u16
constexpr uint32_t kBmpCompression = 30;  // u32
constexpr uint32_t kBmpImageSize = 34;    // u32
// The version 5 header's colour space and embedded profile size.
constexpr uint32_t kBmpV5ColourSpace = kBmpHeader + 56;   // u32
constexpr uint32_t kBmpV5ProfileSize = kBmpHeader + 116;  // u32

}  // namespace

uint32_t CRFTParserBmp::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < 18) return Need(18);
    if (std::memcmp(b, "BM", 2) != 0) return Fail();
    const uint32_t header = Le32(b + kBmpHeader);
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return Fail();
    const uint32_t wanted = header == 124 ? 14 + 120 : header == 12 ? 14 + 12 : 14 + 40;
    if (n < wanted) return Need(wanted);
    const uint64_t fileField = Le32(b + kBmpFileSize), pixels = Le32(b + kBmpPixelsOffset);
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0;
    uint64_t imageSize = 0;
    if (header == 12) {
        width = Le16(b + kBmpCoreWidth);
        height = Le16(b + kBmpCoreHeight);
        planes = Le16(b + kBmpCorePlanes);
        bits = Le16(b + kBmpCoreBits);
    } else {
        width = int32_t(Le32(b + kBmpWidth));
        height = int32_t(Le32(b + kBmpHeight));
        planes = Le16(b + kBmpPlanes);
        bits = Le16(b + kBmpBits);
        compression = Le32(b + kBmpCompression);
        imageSize = Le32(b + kBmpImageSize);
    }
    if (height < 0) height = -height;
    if (planes != 1 || width <= 0 || height <= 0 || width > (1 << 20) || height > (1 << 20)) return Fail();
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return Fail();
    if (pixels < 14 + uint64_t(header) || pixels > fileField) return Fail();
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t plain = rowBytes * uint64_t(height);
    uint64_t data = 0;
    if (compression == 0 || compression == 3 || compression == 6) {
        // Uncompressed (or with bit fields): the rows fill the picture; a
        // stated image size may carry a little padding, never less.
        if (imageSize != 0 && (imageSize < plain || imageSize > plain + 4)) return Fail();
        data = plain;
    } else if (compression <= 5) {
        if (imageSize == 0) return Fail();
        data = imageSize;
    } else {
        return Fail();
    }
    // After the pixels only an embedded colour profile (version 5 headers)
    // and a little padding may follow.
    uint64_t slack = 4096;
    if (header == 124 && Le32(b + kBmpV5ColourSpace) == 0x4D424544) slack += uint64_t(Le32(b + kBmpV5ProfileSize));
    if (fileField < pixels + data || fileField > pixels + data + slack) return Fail();
    verifiedEnd = 14 + uint64_t(header);
    nextOffset = fileField;
    return EndAt(fileField);
}

// ---- PNG ----

namespace {

constexpr uint32_t kPngSignatureSize = 8;
// A chunk: u32 length, four letters of type, the data, u32 CRC-32.
constexpr uint32_t kPngChunkLength = 0;
constexpr uint32_t kPngChunkType = 4;

}  // namespace

uint32_t CRFTParserPng::Element(const uint8_t* b, uint32_t n) noexcept
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (stage == 0) {
        if (n < 16) return Need(16);
        // The first chunk is the 13-byte header.
        const uint8_t* first = b + kPngSignatureSize;
        if (std::memcmp(b, kSignature, kPngSignatureSize) != 0 || Be32(first + kPngChunkLength) != 13 ||
            std::memcmp(first + kPngChunkType, "IHDR", 4) != 0)
            return Fail();
        stage = 1;
        verifiedEnd = nextOffset = 8;
        return kBlockContinue;
    }
    if (n < 8) return Need(8);
    const uint32_t length = Be32(b + kPngChunkLength);
    if (length > 0x7FFFFFFF || !Letters4(b + kPngChunkType)) return Fail();
    const bool last = std::memcmp(b + kPngChunkType, "IEND", 4) == 0;
    if (last && length != 0) return Fail();
    verifiedEnd = nextOffset + 8;
    nextOffset += 12 + uint64_t(length);
    return last ? EndAt(nextOffset) : kBlockContinue;
}

// ---- GIF ----

namespace {

constexpr uint32_t kGifScreenFlags = 10;  // u8 of the header's screen descriptor: colour table and its size
constexpr uint32_t kGifImageFlags = 9;    // u8 of an image descriptor, the same

}  // namespace

uint32_t CRFTParserGif::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kBlock = 1, kSubBlocks = 2, kCodeSize = 3 };
    switch (stage) {
    case kHeader: {
        if (n < 13) return Need(13);
        if (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0) return Fail();
        const uint8_t flags = b[kGifScreenFlags];
        const uint32_t table = (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
        verifiedEnd = 13;
        nextOffset = 13 + uint64_t(table);
        stage = kBlock;
        return kBlockContinue;
    }
    case kBlock:
        if (b[0] == 0x3B) {
            verifiedEnd = nextOffset + 1;
            return EndAt(nextOffset + 1);
        }
        if (b[0] == 0x21) {
            if (n < 2) return Need(2);
            nextOffset += 2;
            stage = kSubBlocks;
            return kBlockContinue;
        }
        if (b[0] == 0x2C) {
            if (n < 10) return Need(10);
            const uint8_t flags = b[kGifImageFlags];
            const uint32_t table = (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
            verifiedEnd = nextOffset + 10;
            nextOffset += 10 + uint64_t(table);
            stage = kCodeSize;
            return kBlockContinue;
        }
        return Fail();
    case kCodeSize:
        if (b[0] < 1 || b[0] > 11) return Fail();
        nextOffset += 1;
        stage = kSubBlocks;
        return kBlockContinue;
    default: {
        // Data sub-blocks, each a length byte and its bytes, to an empty one.
        uint64_t p = 0;
        while (p < n) {
            const uint8_t length = b[p];
            if (length == 0) {
                nextOffset += p + 1;
                stage = kBlock;
                return kBlockContinue;
            }
            p += 1 + uint64_t(length);
        }
        nextOffset += p;
        return kBlockContinue;
    }
    }
}

// ---- header size fields ----

namespace {

// Cabinet header.
constexpr uint32_t kCabReserved = 4;       // u32, 0
constexpr uint32_t kCabSize = 8;           // u32 bytes of the cabinet
constexpr uint32_t kCabFiles = 16;         // u32 offset of the first file entry
constexpr uint32_t kCabVersionMajor = 25;  // u8
constexpr uint32_t kCabFolders = 26;       // u16
// 7z signature header.
constexpr uint32_t kSevenZipVersionMajor = 6;  // u8
constexpr uint32_t kSevenZipStartCrc = 8;      // u32 CRC-32 of the start header
constexpr uint32_t kSevenZipStartHeader = 12;  // u64 next header's offset, u64 its length, u32 its CRC-32
constexpr uint32_t kSevenZipStartHeaderSize = 20;
constexpr uint32_t kSevenZipNextLength = 20;  // u64
// Uncompressed Shockwave Flash header.
constexpr uint32_t kSwfFileLength = 4;  // u32 bytes of the file
constexpr uint32_t kSwfFrameRect = 8;   // the frame rectangle, its field width in the first 5 bits

}  // namespace

uint32_t CRFTParserSizeField::Element(const uint8_t* b, uint32_t n) noexcept
{
    uint64_t size = 0;
    switch (m_kind) {
    case kCabinet: {
        if (n < 36) return Need(36);
        // Reserved word zero, format version 1.x, the file table inside.
        const uint32_t total = Le32(b + kCabSize), files = Le32(b + kCabFiles);
        if (std::memcmp(b, "MSCF", 4) != 0 || Le32(b + kCabReserved) != 0 || b[kCabVersionMajor] != 1 || total < 36 ||
            files < 36 || files >= total || Le16(b + kCabFolders) == 0)
            return Fail();
        size = total;
        verifiedEnd = 36;
        break;
    }
    case kSevenZip: {
        if (n < 32) return Need(32);
        // The start header carries its own CRC-32.
        if (b[kSevenZipVersionMajor] != 0 ||
            uint32_t(crc32(0, b + kSevenZipStartHeader, kSevenZipStartHeaderSize)) != Le32(b + kSevenZipStartCrc))
            return Fail();
        const uint64_t offset = Le64(b + kSevenZipStartHeader), length = Le64(b + kSevenZipNextLength);
        if (offset > kMaxFileSize || length > kMaxFileSize || (length == 0) != (offset == 0)) return Fail();
        size = 32 + offset + length;
        verifiedEnd = 32;
        break;
    }
    case kShockwave: {
        if (n < 9) return Need(9);
        if (std::memcmp(b, "FWS", 3) != 0) return Fail();
        // The header (8 bytes, a frame rectangle, rate and count) comes first.
        size = Le32(b + kSwfFileLength);
        const uint32_t rectBits = 5 + 4 * uint32_t(b[kSwfFrameRect] >> 3);
        if (size < 8 + (rectBits + 7) / 8 + 4) return Fail();
        verifiedEnd = 8;
        break;
    }
    }
    nextOffset = size;
    return EndAt(size);
}

// ---- GZip ----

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

// ---- PDF ----

uint32_t CRFTParserPdf::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    static const char kMark[] = "%%EOF";
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    nextOffset = offset;
    const uint64_t end = offset + buffer.size;
    if (end <= m_searched) return kFeedContinue;
    // A gap loses a mark cut by it, nothing else.
    if (offset > m_searched) {
        m_searched = offset;
        m_match = 0;
    }
    for (uint64_t i = m_searched - offset; i < buffer.size; ++i) {
        const uint8_t c = bytes[i];
        if (m_match >= 5) {
            // The line end after a mark belongs to the file: CR, LF or CR LF.
            if ((c == '\n' && m_match <= 6) || (c == '\r' && m_match == 5)) {
                fileSize = offset + i + 1;
                m_match = c == '\n' ? 0 : 6;
                continue;
            }
            m_match = 0;
        }
        if (m_match == 0) {
            const void* percent = std::memchr(bytes + i, '%', size_t(buffer.size - i));
            if (percent == nullptr) break;
            i = uint64_t(static_cast<const uint8_t*>(percent) - bytes);
            m_match = 1;
            continue;
        }
        if (c == uint8_t(kMark[m_match])) {
            if (++m_match == 5) fileSize = offset + i + 1;
        } else {
            // "%%%" still ends in "%%"; a '%' after "%%E" or "%%EO" begins anew.
            m_match = c == '%' ? (m_match == 2 ? 2 : 1) : 0;
        }
    }
    m_searched = end;
    if (m_searched > (fileSize != 0 ? fileSize : 0) + kReach) {
        if (fileSize == 0) {
            endUnknown = true;
            return kFeedStop;
        }
        verifiedEnd = fileSize;
        return kFeedEndFound;
    }
    return kFeedContinue;
}

// ---- creators ----

CRFTParser* CreateParserRiff(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserRiff(false);
}
CRFTParser* CreateParserIff(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserRiff(true);
}
CRFTParser* CreateParserBmp(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserBmp();
}
CRFTParser* CreateParserPng(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPng();
}
CRFTParser* CreateParserGif(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserGif();
}
CRFTParser* CreateParserGzip(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserGzip();
}
CRFTParser* CreateParserPdf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPdf();
}
CRFTParser* CreateParserCab(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserSizeField(CRFTParserSizeField::kCabinet);
}
CRFTParser* CreateParser7z(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserSizeField(CRFTParserSizeField::kSevenZip);
}
CRFTParser* CreateParserSwf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserSizeField(CRFTParserSizeField::kShockwave);
}
