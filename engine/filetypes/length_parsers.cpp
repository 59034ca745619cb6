/*
 * Finds where a file ends by stepping through its headers and length fields. CRFTChainParser::Feed
 * drives most formats: it calls Element with the bytes at nextOffset, and Element asks for more
 * through Need, moves nextOffset past what it has read, or ends the walk through EndAt or Fail.
 * The stage field carries the position in the format from one call to the next. GZip and PDF bring
 * their own Feed, one inflating the data, the other searching for end marks. The functions at the
 * end create the parsers.
 */
#include "engine/filetypes/length_parsers.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/filetypes/byte_order.h"

namespace {

bool Printable4(const uint8_t* b) noexcept
{
    // The space counts as printable, so names padded with one, such as "fmt ", pass.
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return false;
    return true;
}

bool Letters4(const uint8_t* b) noexcept
{
    for (int i = 0; i < 4; ++i) {
        // Setting bit 0x20 folds upper case to lower: 'I' (0x49) becomes 'i' (0x69). No byte that
        // is not a letter lands between 'a' and 'z' this way.
        const uint8_t c = uint8_t(b[i] | 0x20);
        if (c < 'a' || c > 'z') return false;
    }
    return true;
}

// Despite its name it reads little-endian when `big` is false; the RIFF parser serves both byte
// orders through it.
uint32_t Be32At(const uint8_t* b, bool big) noexcept { return big ? Be32(b) : Le32(b); }

}  // namespace

// ---- the chain walk ----

uint32_t CRFTChainParser::Fail() noexcept
{
    // Drops any size found so far. The value returned lets an Element end with `return Fail()`,
    // and finished together with endUnknown makes each later Feed answer kFeedStop.
    fileSize = verifiedEnd = 0;
    endUnknown = true;
    finished = true;
    return kBlockInvalid;
}

uint32_t CRFTChainParser::EndAt(uint64_t end) noexcept
{
    // An end of 0 or one beyond kMaxFileSize counts as a broken structure, so callers may pass a
    // computed end without checking it first.
    if (end == 0 || end > kMaxFileSize) return Fail();
    fileSize = end;
    // The verified part may not reach past the file's own end.
    if (verifiedEnd > end) verifiedEnd = end;
    finished = true;
    return kBlockLast;
}

// Between calls, held keeps the first heldCount bytes of an unfinished element, and they start at
// nextOffset. An element larger than the buffer costs nothing: nextOffset jumps ahead and buffers
// that end before it are passed over without a look.
uint32_t CRFTChainParser::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    // The result stays the same however often data is still fed after the end.
    if (finished) return endUnknown ? kFeedStop : kFeedEndFound;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    const uint64_t end = offset + buffer.size;
    uint8_t joined[kHold];
    // Element gets at least one byte: either nextOffset lies inside the buffer, or at least one
    // held byte comes first. Elements that test only b[0] rely on this.
    while (nextOffset < end) {
        const uint8_t* at = nullptr;
        uint32_t avail = 0;
        if (nextOffset >= offset) {
            at = bytes + (nextOffset - offset);
            avail = uint32_t(end - nextOffset);
        } else {
            // The element began before this buffer: its first bytes were held.
            const uint64_t heldEnd = nextOffset + heldCount;
            // The buffer must continue the held bytes without a gap and bring at least one new
            // one. With nextOffset 100 and 5 bytes held, it has to start at 105 or before and end
            // after 105.
            if (heldCount == 0 || heldEnd < offset || heldEnd >= end) {
                Fail();
                return kFeedStop;
            }
            std::memcpy(joined, held, heldCount);
            // Fills the joined copy up to kHold bytes at most, which may be more than the element
            // needs; what it leaves over is sorted out after the call.
            const uint64_t more64 = end - heldEnd < kHold - heldCount ? end - heldEnd : kHold - heldCount;
            std::memcpy(joined + heldCount, bytes + (heldEnd - offset), size_t(more64));
            at = joined;
            avail = heldCount + uint32_t(more64);
        }
        // need still has the value of the last Need, even from an earlier Feed, so an element is
        // not tried again before enough bytes are there.
        if (avail < need) {
            // memmove, since the source can be the buffer or the joined copy; from here on held
            // starts at nextOffset again.
            if (at != held) std::memmove(held, at, avail < kHold ? avail : kHold);
            heldCount = avail < kHold ? avail : kHold;
            return kFeedContinue;
        }
        const uint64_t before = nextOffset;
        // Cleared before each call, so that a request left from the element before cannot pass for
        // a new one.
        need = 0;
        const uint32_t answer = Element(at, avail);
        if (answer == kBlockInvalid) return kFeedStop;
        if (answer == kBlockLast) return kFeedEndFound;
        if (answer == kBlockNeedMore) {
            // A request must exceed what was given, or the loop would repeat it for ever, and must
            // fit into held, or it could not be met across buffers.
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
        // An element that took only some of the held bytes leaves the others
        // for the next one.
        const uint64_t heldEnd = before + heldCount;
        // With 10 bytes held from 100 and an element that took 4, nextOffset is 104: the 6 bytes
        // from held + 4 move to the front and heldCount becomes 6.
        if (at == joined && nextOffset < heldEnd) {
            std::memmove(held, held + (nextOffset - before), size_t(heldEnd - nextOffset));
            heldCount = uint32_t(heldEnd - nextOffset);
        } else {
            // The next element starts at or after the end of the held bytes, so it can be read
            // straight from this buffer or a later one.
            heldCount = 0;
        }
    }
    return kFeedContinue;
}

// ---- RIFF and IFF ----

uint32_t CRFTParserRiff::Element(const uint8_t* b, uint32_t n) noexcept
{
    // Stage 0 reads the form header of 12 bytes: the name, the size and the form type. From then
    // on each call reads one chunk header and jumps over the chunk's data.
    if (stage == 0) {
        if (n < 12) return Need(12);
        // A size of 0 or all ones is written by streaming writers that
        // never came back to fill it in.
        const uint32_t size = Be32At(b + 4, m_bigEndian);
        // The size counts the four bytes of the form type, so less than 4 is impossible.
        if (size < 4 || size == 0xFFFFFFFF || !Printable4(b + 8)) return Fail();
        // The size field leaves out the name and itself: a stated size of 36 ends the form at 44.
        m_formEnd = 8 + uint64_t(size);
        stage = 1;
        verifiedEnd = nextOffset = 12;
        // A form of size 4 holds its type and no chunk, so it ends right here at 12.
        return nextOffset >= m_formEnd ? EndAt(m_formEnd) : kBlockContinue;
    }
    if (n < 8) return Need(8);
    // Bytes that are no chunk name mean the walk has lost the chain, and the whole form is given
    // up rather than ended there.
    if (!Printable4(b)) return Fail();
    const uint32_t size = Be32At(b + 4, m_bigEndian);
    // Chunks are padded to an even length: one of 5 data bytes at 12 ends at 12 + 8 + 5 + 1 = 26.
    uint64_t chunkEnd = nextOffset + 8 + uint64_t(size) + (size & 1);
    // The pad byte of an odd last chunk may be left out of the form.
    if (chunkEnd == m_formEnd + 1 && (size & 1) != 0) chunkEnd = m_formEnd;
    // A chunk may not run out of its form; the form ends only where a chunk ends exactly on
    // m_formEnd.
    if (chunkEnd > m_formEnd) return Fail();
    // Only the chunk's header has been looked at, so the verified part stops before its data.
    verifiedEnd = nextOffset + 8;
    nextOffset = chunkEnd;
    return nextOffset == m_formEnd ? EndAt(m_formEnd) : kBlockContinue;
}

// ---- BMP ----

namespace {

// The file header, then the picture's header (its size first).
constexpr uint32_t kBmpFileSize = 2;       // u32 bytes of the file
constexpr uint32_t kBmpPixelsOffset = 10;  // u32 where the pixels begin
// It ends at byte 18, which is why the first request below is for 18 bytes: the size read here
// decides how many more are needed.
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
// The last field read of a version 5 header ends at 14 + 120 = 134, the number of bytes requested
// for it.
constexpr uint32_t kBmpV5ProfileSize = kBmpHeader + 116;  // u32

}  // namespace

// Judges the whole file by its headers in a single element: the stated file size is accepted only
// if it agrees with the picture's dimensions. There is no second stage, so each return is a
// request, a failure or the end.
uint32_t CRFTParserBmp::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < 18) return Need(18);
    if (std::memcmp(b, "BM", 2) != 0) return Fail();
    const uint32_t header = Le32(b + kBmpHeader);
    // Only these header sizes are taken; the field offsets used below hold for them, with 12
    // having its own layout.
    if (header != 12 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return Fail();
    // Headers of 40 to 108 bytes are read to their first 40 bytes only, as no later field is used
    // for them.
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
        // Read as signed, since a negative height marks rows stored from the top down.
        height = int32_t(Le32(b + kBmpHeight));
        planes = Le16(b + kBmpPlanes);
        bits = Le16(b + kBmpBits);
        compression = Le32(b + kBmpCompression);
        imageSize = Le32(b + kBmpImageSize);
    }
    // height is 64 bits wide, so even the lowest 32-bit value can be negated without overflow.
    if (height < 0) height = -height;
    // The limit of 1 << 20 on both sides also keeps the size computed below small: at most 8 MiB a
    // row times 1 << 20 rows.
    if (planes != 1 || width <= 0 || height <= 0 || width > (1 << 20) || height > (1 << 20)) return Fail();
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return Fail();
    // The pixels cannot begin inside the headers nor after the stated end of the file.
    if (pixels < 14 + uint64_t(header) || pixels > fileField) return Fail();
    // Rows are padded to four bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so
    // 12 bytes.
    const uint64_t rowBytes = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t plain = rowBytes * uint64_t(height);
    uint64_t data = 0;
    if (compression == 0 || compression == 3 || compression == 6) {
        // Uncompressed (or with bit fields): the rows fill the picture; a
        // stated image size may carry a little padding, never less.
        if (imageSize != 0 && (imageSize < plain || imageSize > plain + 4)) return Fail();
        data = plain;
    } else if (compression <= 5) {
        // The length of compressed pixels does not follow from the dimensions, so these pictures
        // must state it.
        if (imageSize == 0) return Fail();
        data = imageSize;
    } else {
        return Fail();
    }
    // After the pixels only an embedded colour profile (version 5 headers)
    // and a little padding may follow.
    uint64_t slack = 4096;
    // The profile's stated size widens the room after the pixels only where the colour space field
    // marks an embedded one.
    if (header == 124 && Le32(b + kBmpV5ColourSpace) == 0x4D424544) slack += uint64_t(Le32(b + kBmpV5ProfileSize));
    // For a plain picture with 54 bytes of headers and 1200 of pixels, file sizes from 1254 to
    // 1254 + 4096 are accepted.
    if (fileField < pixels + data || fileField > pixels + data + slack) return Fail();
    // The headers alone count as verified; the pixels carry nothing that could be checked.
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

// Walks from chunk to chunk up to IEND. The CRC of a chunk is stepped over with its data, so the
// proof lies in the chain of lengths and type names.
uint32_t CRFTParserPng::Element(const uint8_t* b, uint32_t n) noexcept
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (stage == 0) {
        if (n < 16) return Need(16);
        // The first chunk is the 13-byte header.
        const uint8_t* first = b + kPngSignatureSize;
        // 16 bytes hold the signature and the length and type of the first chunk.
        if (std::memcmp(b, kSignature, kPngSignatureSize) != 0 || Be32(first + kPngChunkLength) != 13 ||
            std::memcmp(first + kPngChunkType, "IHDR", 4) != 0)
            return Fail();
        stage = 1;
        // nextOffset stops after the signature, so the header chunk is read once more as an
        // ordinary one by the code below.
        verifiedEnd = nextOffset = 8;
        return kBlockContinue;
    }
    if (n < 8) return Need(8);
    const uint32_t length = Be32(b + kPngChunkLength);
    // A type is made of letters only, and a length uses 31 bits; other values show that the chain
    // has run into foreign data.
    if (length > 0x7FFFFFFF || !Letters4(b + kPngChunkType)) return Fail();
    const bool last = std::memcmp(b + kPngChunkType, "IEND", 4) == 0;
    // The end chunk carries no data; one with a length is not taken for the end.
    if (last && length != 0) return Fail();
    verifiedEnd = nextOffset + 8;
    // Length, type and CRC take 12 bytes: the header chunk at 8 with its 13 bytes of data ends at
    // 33.
    nextOffset += 12 + uint64_t(length);
    return last ? EndAt(nextOffset) : kBlockContinue;
}

// ---- GIF ----

namespace {

constexpr uint32_t kGifScreenFlags = 10;  // u8 of the header's screen descriptor: colour table and its size
// Counted from the descriptor's introducer byte, so ten bytes cover the whole descriptor.
constexpr uint32_t kGifImageFlags = 9;    // u8 of an image descriptor, the same

}  // namespace

// Moves between four stages: after the header comes a block; an image goes through its code size
// to the sub-blocks, an extension goes there directly, and an empty sub-block leads back to the
// next block.
uint32_t CRFTParserGif::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kBlock = 1, kSubBlocks = 2, kCodeSize = 3 };
    switch (stage) {
    case kHeader: {
        if (n < 13) return Need(13);
        if (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0) return Fail();
        const uint8_t flags = b[kGifScreenFlags];
        // The low three bits give the table's size: 2 to the power of them plus one colours, of 3
        // bytes each. A value of 7 gives 3 << 8 = 768 bytes, a value of 0 gives 6.
        const uint32_t table = (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
        verifiedEnd = 13;
        nextOffset = 13 + uint64_t(table);
        stage = kBlock;
        return kBlockContinue;
    }
    case kBlock:
        // The trailer byte is the last one of the file.
        if (b[0] == 0x3B) {
            verifiedEnd = nextOffset + 1;
            return EndAt(nextOffset + 1);
        }
        // An extension is its introducer and a label, whatever the label is; its content follows
        // as sub-blocks.
        if (b[0] == 0x21) {
            if (n < 2) return Need(2);
            nextOffset += 2;
            stage = kSubBlocks;
            return kBlockContinue;
        }
        if (b[0] == 0x2C) {
            if (n < 10) return Need(10);
            const uint8_t flags = b[kGifImageFlags];
            // An image may bring its own colour table, coded like the one for the whole screen and
            // placed between the descriptor and the code size.
            const uint32_t table = (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
            verifiedEnd = nextOffset + 10;
            nextOffset += 10 + uint64_t(table);
            stage = kCodeSize;
            return kBlockContinue;
        }
        return Fail();
    case kCodeSize:
        // The byte before the image data is the starting code size of its LZW coding; values
        // outside 1 to 11 are refused.
        if (b[0] < 1 || b[0] > 11) return Fail();
        nextOffset += 1;
        stage = kSubBlocks;
        return kBlockContinue;
    default: {
        // Data sub-blocks, each a length byte and its bytes, to an empty one.
        uint64_t p = 0;
        // p may step past n when a sub-block goes on in a later buffer: with n = 10 and a first
        // length of 20, p becomes 21 and the walk resumes there.
        while (p < n) {
            const uint8_t length = b[p];
            if (length == 0) {
                // The empty sub-block's own length byte is taken as well, hence the one added.
                nextOffset += p + 1;
                stage = kBlock;
                return kBlockContinue;
            }
            p += 1 + uint64_t(length);
        }
        // p has passed every byte given, so nextOffset moves by at least n and the walk cannot
        // stall.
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
// The last header field read ends at byte 28; the parser asks for the header's full 36 bytes all
// the same.
constexpr uint32_t kCabFolders = 26;       // u16
// 7z signature header.
constexpr uint32_t kSevenZipVersionMajor = 6;  // u8
constexpr uint32_t kSevenZipStartCrc = 8;      // u32 CRC-32 of the start header
constexpr uint32_t kSevenZipStartHeader = 12;  // u64 next header's offset, u64 its length, u32 its CRC-32
constexpr uint32_t kSevenZipStartHeaderSize = 20;
// The second field of the start header; together the header's fields reach byte 32, where packed
// data or the next header can begin.
constexpr uint32_t kSevenZipNextLength = 20;  // u64
// Uncompressed Shockwave Flash header.
constexpr uint32_t kSwfFileLength = 4;  // u32 bytes of the file
constexpr uint32_t kSwfFrameRect = 8;   // the frame rectangle, its field width in the first 5 bits

}  // namespace

// Serves formats whose header states the total size. Each case sets size and verifiedEnd after
// checking the other fields, and the shared lines at the end turn the size into the file's end.
uint32_t CRFTParserSizeField::Element(const uint8_t* b, uint32_t n) noexcept
{
    uint64_t size = 0;
    switch (m_kind) {
    case kCabinet: {
        if (n < 36) return Need(36);
        // Reserved word zero, format version 1.x, the file table inside.
        const uint32_t total = Le32(b + kCabSize), files = Le32(b + kCabFiles);
        // The stated size alone proves little, so the fields around it must agree: the file table
        // has to start after the 36 header bytes and before the end, and there must be at least
        // one folder.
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
        // The next header is the last thing in the archive, and its offset is counted from the end
        // of the 32-byte signature header.
        const uint64_t offset = Le64(b + kSevenZipStartHeader), length = Le64(b + kSevenZipNextLength);
        // An empty archive has both fields zero; one zero without the other fits no archive.
        if (offset > kMaxFileSize || length > kMaxFileSize || (length == 0) != (offset == 0)) return Fail();
        // An offset of 1000 and a length of 200 give a file of 32 + 1000 + 200 = 1232 bytes.
        size = 32 + offset + length;
        verifiedEnd = 32;
        break;
    }
    case kShockwave: {
        if (n < 9) return Need(9);
        if (std::memcmp(b, "FWS", 3) != 0) return Fail();
        // The header (8 bytes, a frame rectangle, rate and count) comes first.
        size = Le32(b + kSwfFileLength);
        // The rectangle is a 5-bit width and four numbers of that width. For a width of 15 it
        // takes 5 + 60 = 65 bits.
        const uint32_t rectBits = 5 + 4 * uint32_t(b[kSwfFrameRect] >> 3);
        // Rounded up, 65 bits are 9 bytes, so with the 8 bytes before and the 4 of rate and count
        // the file must have at least 21.
        if (size < 8 + (rectBits + 7) / 8 + 4) return Fail();
        verifiedEnd = 8;
        break;
    }
    }
    // EndAt repeats the range check, so a size of 0 or one above the limit ends as a failure even
    // though a case let it pass.
    nextOffset = size;
    return EndAt(size);
}

// ---- GZip ----

CRFTParserGzip::~CRFTParserGzip()
{
    // m_stream is set only after inflateInit2 has succeeded, so whatever is found here can be
    // passed to inflateEnd. The output buffer may exist without it and is freed on its own.
    if (m_stream != nullptr) {
        inflateEnd(static_cast<z_stream*>(m_stream));
        delete static_cast<z_stream*>(m_stream);
    }
    std::free(m_out);
}

uint32_t CRFTParserGzip::Fail() noexcept
{
    // The chain walk's failure with this class's own flag; it returns a Feed result, since there
    // is no Element here.
    fileSize = verifiedEnd = 0;
    endUnknown = true;
    m_finished = true;
    return kFeedStop;
}

// Inflates the member only to learn where it ends: the output is thrown away and nextOffset counts
// the input bytes zlib has taken. The state lives in m_stream between calls, so the data must
// arrive without gaps; overlapping buffers are fine.
uint32_t CRFTParserGzip::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    constexpr uint32_t kOut = 64 * 1024;
    if (m_finished) return endUnknown ? kFeedStop : kFeedEndFound;
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    const uint64_t end = offset + buffer.size;
    // A buffer that lies wholly in the part already inflated brings nothing new.
    if (end <= nextOffset) return kFeedContinue;
    // zlib has taken every byte before nextOffset: a gap cannot be filled.
    if (offset > nextOffset) return Fail();
    auto* stream = static_cast<z_stream*>(m_stream);
    if (stream == nullptr) {
        // The braces zero the structure, and null allocator fields make zlib use its default ones.
        stream = new (std::nothrow) z_stream{};
        m_out = static_cast<uint8_t*>(std::malloc(kOut));
        if (stream == nullptr || m_out == nullptr) {
            // m_stream is still null, so the destructor would not find this object; m_out is a
            // member already and stays for the destructor to free.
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
    // Skips the overlap, since feeding a byte twice would corrupt the running decompression.
    const uint8_t* in = bytes + (nextOffset - offset);
    uint64_t left = end - nextOffset;
    while (left > 0) {
        // avail_in is a uInt, while the count left is kept in 64 bits; pieces of at most 1 GiB fit
        // it.
        const uInt piece = left > (1u << 30) ? uInt(1u << 30) : uInt(left);
        stream->next_in = const_cast<Bytef*>(in);
        stream->avail_in = piece;
        int answer = Z_OK;
        while (stream->avail_in > 0) {
            // The same 64 KiB are overwritten in each round. zlib keeps its own window, so earlier
            // output is not needed again.
            stream->next_out = m_out;
            stream->avail_out = kOut;
            answer = inflate(stream, Z_NO_FLUSH);
            if (answer == Z_STREAM_END || (answer != Z_OK && answer != Z_BUF_ERROR)) break;
            // Z_BUF_ERROR means no progress was possible. With output room left it can only be a
            // lack of input, so the loop ends; with none left, another round with a fresh buffer
            // goes on.
            if (answer == Z_BUF_ERROR && stream->avail_out != 0) break;
        }
        // Whatever zlib left in avail_in was not used: after the stream's end those bytes belong
        // to whatever follows the member.
        const uint64_t taken = piece - stream->avail_in;
        nextOffset += taken;
        in += taken;
        left -= taken;
        if (answer == Z_STREAM_END) {
            // zlib reports the stream's end only after the trailer's CRC-32 and length have
            // matched, so the whole member is verified.
            verifiedEnd = fileSize = nextOffset;
            m_finished = true;
            return kFeedEndFound;
        }
        if (answer != Z_OK && answer != Z_BUF_ERROR) return Fail();
        if (nextOffset > kMaxMember) return Fail();
        // No byte was taken, so another round would be the same again.
        if (taken == 0) break;
    }
    // Everything inflated without an error counts as verified, although the trailer's check is
    // still to come.
    verifiedEnd = nextOffset;
    return kFeedContinue;
}

// ---- PDF ----

uint32_t CRFTParserPdf::Feed(uint64_t offset, CBufRef buffer) noexcept
{
    // A file may hold several of these marks, one for each time it was extended, so each later
    // mark replaces the size found before. m_match is the number of characters matched; 5 stands
    // for a full mark and 6 for a mark with its CR.
    static const char kMark[] = "%%EOF";
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer.data);
    if (bytes == nullptr || buffer.size == 0) return kFeedContinue;
    nextOffset = offset;
    const uint64_t end = offset + buffer.size;
    if (end <= m_searched) return kFeedContinue;
    // A gap loses a mark cut by it, nothing else.
    if (offset > m_searched) {
        // The search resumes at the new buffer, and a half-matched mark is dropped, since its
        // other characters are lost.
        m_searched = offset;
        m_match = 0;
    }
    // Starts behind the bytes already searched, so an overlap does not disturb the match carried
    // over.
    for (uint64_t i = m_searched - offset; i < buffer.size; ++i) {
        const uint8_t c = bytes[i];
        if (m_match >= 5) {
            // The line end after a mark belongs to the file: CR, LF or CR LF.
            if ((c == '\n' && m_match <= 6) || (c == '\r' && m_match == 5)) {
                // The size grows by the line end: after a mark ending at 1000, a CR gives 1001 and
                // an LF behind it 1002.
                fileSize = offset + i + 1;
                // After a CR one LF may still follow, so that state is kept; after an LF the line
                // end is complete.
                m_match = c == '\n' ? 0 : 6;
                continue;
            }
            // The byte after the mark was no line end, so it is looked at below as the possible
            // start of a new mark.
            m_match = 0;
        }
        if (m_match == 0) {
            // Jumps to the next '%', which skips long stretches of stream data without stepping
            // through the match for each byte.
            const void* percent = std::memchr(bytes + i, '%', size_t(buffer.size - i));
            if (percent == nullptr) break;
            i = uint64_t(static_cast<const uint8_t*>(percent) - bytes);
            m_match = 1;
            continue;
        }
        if (c == uint8_t(kMark[m_match])) {
            // The size is set at once, without waiting for a line end, since the mark may be the
            // last thing in the file.
            if (++m_match == 5) fileSize = offset + i + 1;
        } else {
            // "%%%" still ends in "%%"; a '%' after "%%E" or "%%EO" begins anew.
            m_match = c == '%' ? (m_match == 2 ? 2 : 1) : 0;
        }
    }
    m_searched = end;
    // The end is settled only when kReach bytes after the last mark, or after the file's start if
    // there was none, have brought no further one.
    if (m_searched > (fileSize != 0 ? fileSize : 0) + kReach) {
        if (fileSize == 0) {
            endUnknown = true;
            return kFeedStop;
        }
        // Everything up to the last mark is reported as verified only now, when the search is
        // over.
        verifiedEnd = fileSize;
        return kFeedEndFound;
    }
    return kFeedContinue;
}

// ---- ISO base media ----

namespace iso {
// The 32-bit size and the type come first; the 64-bit size follows them only where the short one
// is 1.
constexpr uint32_t kSize = 0, kType = 4, kLargeSize = 8;  // box header fields
constexpr uint32_t kHeader = 8, kLargeHeader = 16;
}  // namespace iso

namespace {

// Compares exactly four bytes, so the data needs no terminating zero.
bool IsFourCc(const uint8_t* b, const char* text) noexcept { return std::memcmp(b, text, 4) == 0; }

// The box types that stand at a file's top level ("ftyp" only first).
bool TopLevelBox(const uint8_t* type) noexcept
{
    static const char* const kTypes[] = {"moov", "mdat", "free", "skip", "wide", "uuid", "meta", "moof",
                                         "mfra", "styp", "sidx", "ssix", "prft", "emsg", "pdin", "pnot"};
    for (const char* known : kTypes)
        if (IsFourCc(type, known)) return true;
    // An unknown type ends or breaks the walk, so a box missing from the list would cut a file
    // short at that place.
    return false;
}

}  // namespace

// Goes from box to box by their sizes without entering them. No field states the file's size, so
// the end shows only in the header that follows the last box and has no known type.
uint32_t CRFTParserIsoMedia::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < iso::kHeader) return Need(iso::kHeader);
    const uint8_t* type = b + iso::kType;
    // The first box may be "ftyp" or one of the listed types, as some files start without the
    // former.
    const bool first = stage == 0;
    if (!(first && IsFourCc(type, "ftyp")) && !TopLevelBox(type)) {
        // What follows the last box is no box of the file.
        if (first || !m_described) return Fail();
        // The file ends where the unknown type's header starts. That is accepted only after a box
        // that describes the media; a lone "mdat" followed by something else is no complete file.
        return EndAt(nextOffset);
    }
    uint64_t size = Be32(b + iso::kSize);
    if (size == 1) {
        if (n < iso::kLargeHeader) return Need(iso::kLargeHeader);
        // The 64-bit size counts its own 16 header bytes, so a smaller value cannot be right.
        size = Be64(b + iso::kLargeSize);
        if (size < iso::kLargeHeader) return Fail();
    } else if (size < iso::kHeader) {
        // 0 runs to the file's end, which is what is looked for.
        return Fail();
    }
    // Written as a subtraction because the sum could wrap for a 64-bit size. nextOffset is no
    // larger than kMaxFileSize here, since Feed has checked it.
    if (size > kMaxFileSize - nextOffset) return Fail();
    if (IsFourCc(type, "moov") || IsFourCc(type, "moof") || IsFourCc(type, "meta")) m_described = true;
    stage = 1;
    // The type and the short size are what was checked; a long size field and the content lie
    // after it.
    verifiedEnd = nextOffset + iso::kHeader;
    nextOffset += size;
    return kBlockContinue;
}

// ---- Ogg ----

namespace ogg {
// Byte positions within a page header; the number of entries in the segment table is its last
// byte, at 26.
constexpr uint32_t kCapture = 0, kVersion = 4, kFlags = 5, kSerial = 14, kSequence = 18, kSegments = 26;
constexpr uint32_t kHeader = 27;  // the segment table follows
constexpr uint8_t kFirstPage = 0x02, kLastPage = 0x04, kAllFlags = 0x07;
}  // namespace ogg

// Follows the pages and keeps, for each logical stream, the page number expected next. The file
// ends with the page that closes the last open stream, so interleaved streams such as sound and
// picture are seen through to the end of both.
uint32_t CRFTParserOgg::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < ogg::kHeader) return Need(ogg::kHeader);
    const uint8_t flags = b[ogg::kFlags];
    if (!IsFourCc(b + ogg::kCapture, "OggS") || b[ogg::kVersion] != 0 || (flags & ~ogg::kAllFlags) != 0) return Fail();
    const uint32_t segments = b[ogg::kSegments];
    // The table has up to 255 entries, so a page header can take 27 + 255 = 282 bytes.
    if (n < ogg::kHeader + segments) return Need(ogg::kHeader + segments);
    uint64_t body = 0;
    // The page's body is the sum of the table's entries: 255, 255 and 10 give 520 bytes.
    for (uint32_t i = 0; i < segments; ++i) body += b[ogg::kHeader + i];
    const uint32_t serial = Le32(b + ogg::kSerial), sequence = Le32(b + ogg::kSequence);
    Stream* stream = nullptr;
    for (uint32_t i = 0; i < m_count; ++i)
        if (m_streams[i].serial == serial) stream = &m_streams[i];
    // m_open falls below m_count with the first stream that ends, and from then on no new stream
    // is let in.
    if ((flags & ogg::kFirstPage) != 0) {
        // A stream begins once, with its page 0, before the first stream ends.
        if (stream != nullptr || m_count == kMaxStreams || sequence != 0 || (m_count > 0 && m_open < m_count))
            return Fail();
        // The check above keeps the count below kMaxStreams, so the slot exists.
        stream = &m_streams[m_count++];
        *stream = Stream{serial, 0, false};
        ++m_open;
    } else if (stream == nullptr || stream->ended) {
        return Fail();
    }
    // A page out of turn means that pages are missing or belong to another file with the same
    // serial number; either way the chain is broken.
    if (sequence != stream->nextPage) return Fail();
    stream->nextPage = sequence + 1;
    stage = 1;
    verifiedEnd = nextOffset + ogg::kHeader + segments;
    nextOffset += ogg::kHeader + segments + body;
    if ((flags & ogg::kLastPage) != 0) {
        stream->ended = true;
        // The last open stream has ended, so the file ends after this page's body.
        if (--m_open == 0) return EndAt(nextOffset);
    }
    return kBlockContinue;
}

// ---- ASF ----

namespace asf {
// Each object starts with 16 bytes of identifier and a 64-bit size that counts these 24 bytes too.
constexpr uint32_t kGuid = 0, kSize = 16;  // every object
constexpr uint32_t kObject = 24;
constexpr uint32_t kHeaderObject = 30;                              // the header object: its count and reserved bytes
constexpr uint32_t kFileSize = 40, kFlags = 88, kProperties = 104;  // file properties
// The least size a data object can have; the packets come after it.
constexpr uint32_t kDataObject = 50;                                // the data object's fixed part
constexpr uint32_t kBroadcast = 1;
const uint8_t kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                             0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                     0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
// The objects that may follow the data object: the simple index, index,
// media object index and timecode index objects.
const uint8_t kIndexes[4][16] = {
    {0x90, 0x08, 0x00, 0x33, 0xB1, 0xE5, 0xCF, 0x11, 0x89, 0xF4, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xCB},
    {0xD3, 0x29, 0xE2, 0xD6, 0xDA, 0x35, 0xD1, 0x11, 0x90, 0x34, 0x00, 0xA0, 0xC9, 0x03, 0x49, 0xBE},
    {0xF8, 0x03, 0xB1, 0xFE, 0xAD, 0x12, 0x64, 0x4C, 0x84, 0x0F, 0x2A, 0x1D, 0x2F, 0x7A, 0xD4, 0x8C},
    {0xD0, 0x3F, 0xB7, 0x3C, 0x4A, 0x0C, 0x03, 0x48, 0x95, 0x3D, 0xED, 0xF7, 0xB6, 0x22, 0x8F, 0x0C},
};
}  // namespace asf

// Three stages: the header object, the objects inside it, and the objects after it. The size
// stated among the file properties, where there is one, has to agree with the place where the
// objects end.
uint32_t CRFTParserAsf::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kChild = 1, kTop = 2 };
    const uint32_t wanted = stage == kHeader ? asf::kHeaderObject : asf::kObject;
    if (n < wanted) return Need(wanted);
    const uint8_t* guid = b + asf::kGuid;
    const uint64_t size = Le64(b + asf::kSize);
    // A size below the object's own header would not move the walk properly; the upper check is a
    // subtraction so that a huge 64-bit size cannot wrap.
    if (size < asf::kObject || size > kMaxFileSize - nextOffset) return Fail();
    const uint64_t end = nextOffset + size;
    if (stage == kHeader) {
        if (std::memcmp(guid, asf::kHeader, 16) != 0 || size < asf::kHeaderObject) return Fail();
        m_headerEnd = end;
        // nextOffset goes only past the header object's fixed part, not to its end, so the objects
        // inside are read one after another.
        verifiedEnd = nextOffset = asf::kHeaderObject;
        stage = kChild;
        // A header object of exactly 30 bytes holds nothing, so the top level begins at once.
        if (nextOffset == m_headerEnd) stage = kTop;
        return kBlockContinue;
    }
    if (stage == kChild) {
        // An inner object may not reach beyond the header object around it.
        if (end > m_headerEnd) return Fail();
        if (std::memcmp(guid, asf::kFileProperties, 16) == 0) {
            if (size < asf::kProperties) return Fail();
            if (n < asf::kProperties) return Need(asf::kProperties);
            const bool broadcast = (Le32(b + asf::kFlags) & asf::kBroadcast) != 0;
            // A file written as a broadcast does not know its size, so the field is ignored; 0
            // stands for no stated size from here on.
            m_statedSize = broadcast ? 0 : Le64(b + asf::kFileSize);
        }
        verifiedEnd = nextOffset + asf::kObject;
        nextOffset = end;
        if (nextOffset == m_headerEnd) stage = kTop;
        return kBlockContinue;
    }
    // The top level: the data object first, then index objects.
    bool known = !m_data && std::memcmp(guid, asf::kData, 16) == 0;
    // Index objects are recognised only after the data object, and a second data object is not.
    if (m_data)
        for (const uint8_t* index : asf::kIndexes) known = known || std::memcmp(guid, index, 16) == 0;
    if (!known) {
        // The stated size must be where the objects end.
        if (!m_data || (m_statedSize != 0 && m_statedSize != nextOffset)) return Fail();
        // The object at nextOffset is foreign, so the file ends in front of it.
        return EndAt(nextOffset);
    }
    if (!m_data && size < asf::kDataObject) return Fail();
    // An object that runs past the stated size contradicts the header.
    if (m_statedSize != 0 && end > m_statedSize) return Fail();
    m_data = true;
    verifiedEnd = nextOffset + asf::kObject;
    nextOffset = end;
    // With a stated size the file ends as soon as it is reached. Without one m_statedSize is 0,
    // which nextOffset cannot equal here, and the walk goes on to the first unknown object.
    return nextOffset == m_statedSize ? EndAt(nextOffset) : kBlockContinue;
}

// ---- FLV ----

namespace flv {
constexpr uint32_t kVersion = 3, kFlags = 4, kDataOffset = 5, kHeader = 9;
// Positions within a tag's header of 11 bytes; the size at 1 and the stream id at 8 are three
// bytes wide each.
constexpr uint32_t kType = 0, kDataSize = 1, kStreamId = 8, kTagHeader = 11;
constexpr uint32_t kBackSize = 4;
constexpr uint8_t kAudio = 8, kVideo = 9, kScript = 18, kTypeBits = 0x1F, kFiltered = 0x20;
}  // namespace flv

// Tags alternate with back sizes, each of which repeats the length of the tag before it. A tag
// counts only when its back size matches, and m_lastEnd remembers the end of the last such pair as
// the place to end the file.
uint32_t CRFTParserFlv::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kBackSize = 1, kTag = 2 };
    if (stage == kHeader) {
        if (n < flv::kHeader) return Need(flv::kHeader);
        const uint32_t offset = Be32(b + flv::kDataOffset);
        // Only bits 0 and 2 of the flags may be set, and the data offset allows a header longer
        // than 9 bytes, up to 1024.
        if (std::memcmp(b, "FLV", 3) != 0 || b[flv::kVersion] != 1 || (b[flv::kFlags] & ~0x05) != 0 ||
            offset < flv::kHeader || offset > 1024)
            return Fail();
        verifiedEnd = nextOffset = offset;
        stage = kBackSize;
        return kBlockContinue;
    }
    if (stage == kBackSize) {
        if (n < flv::kBackSize) return Need(flv::kBackSize);
        // The back size counts the tag's header as well: a tag with 100 bytes of data is followed
        // by the number 111.
        if (Be32(b) != m_tagSize) {
            // The tag before was no tag of the file.
            if (m_tags <= 1) return Fail();
            // The tag just disproved is left out: the file ends after the back size before it.
            // With no more than that one tag counted, nothing would remain.
            return EndAt(m_lastEnd);
        }
        nextOffset += flv::kBackSize;
        // The verified part moves only here, after a back size has confirmed the tag.
        m_lastEnd = verifiedEnd = nextOffset;
        stage = kTag;
        return kBlockContinue;
    }
    if (n < flv::kTagHeader) return Need(flv::kTagHeader);
    const uint8_t type = b[flv::kType] & flv::kTypeBits;
    if ((b[flv::kType] & ~(flv::kTypeBits | flv::kFiltered)) != 0 ||
        (type != flv::kAudio && type != flv::kVideo && type != flv::kScript) || Be24(b + flv::kStreamId) != 0) {
        if (m_tags == 0) return Fail();
        // What stands here is no tag header, while the back size before it was right, so the file
        // ends between the two.
        return EndAt(m_lastEnd);
    }
    const uint32_t size = Be24(b + flv::kDataSize);
    // Kept for the comparison with the back size in the next stage.
    m_tagSize = flv::kTagHeader + size;
    ++m_tags;
    nextOffset += m_tagSize;
    stage = kBackSize;
    return kBlockContinue;
}

// ---- MPEG program streams ----

namespace mpeg {
// The identifier is the fourth byte, after the three bytes 0, 0 and 1 of the start code.
constexpr uint32_t kStreamId = 3, kStartCode = 4, kPacketLength = 4, kPacketHeader = 6;
constexpr uint32_t kPack1 = 12, kPack2 = 14, kPack2Stuffing = 13;
constexpr uint8_t kPack = 0xBA, kEnd = 0xB9, kSystemHeader = 0xBB;
}  // namespace mpeg

// Steps over packs and packets by their lengths, ending at an end code or, without one, at the
// first place where no start code stands.
uint32_t CRFTParserMpegPs::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < mpeg::kStartCode) return Need(mpeg::kStartCode);
    // The stream begins with a pack; many writers leave out the end code,
    // and then the packs end where no start code follows.
    const bool startCode = Be24(b) == 1;
    // Anything but a pack at the start is refused. From then on stage is 1, and a missing start
    // code means the end instead.
    if (stage == 0 && (!startCode || b[mpeg::kStreamId] != mpeg::kPack)) return Fail();
    if (!startCode) return EndAt(nextOffset);
    const uint8_t id = b[mpeg::kStreamId];
    stage = 1;
    uint64_t size = 0;
    if (id == mpeg::kPack) {
        if (n < mpeg::kPack1) return Need(mpeg::kPack1);
        if ((b[mpeg::kStartCode] & 0xC0) == 0x40) {
            if (n < mpeg::kPack2) return Need(mpeg::kPack2);
            // A pack header of the second version has 14 bytes and up to 7 of stuffing, counted by
            // the low three bits of byte 13: a count of 2 gives 16.
            size = mpeg::kPack2 + (b[mpeg::kPack2Stuffing] & 7);
        } else if ((b[mpeg::kStartCode] & 0xF0) == 0x20) {
            // The first version's pack header has a fixed length and is told by the bits 0010 at
            // its start.
            size = mpeg::kPack1;
        } else {
            return Fail();
        }
    } else if (id == mpeg::kEnd) {
        verifiedEnd = nextOffset + mpeg::kStartCode;
        // The four bytes of the end code belong to the file.
        return EndAt(nextOffset + mpeg::kStartCode);
    } else if (id >= mpeg::kSystemHeader) {
        if (n < mpeg::kPacketHeader) return Need(mpeg::kPacketHeader);
        // The length counts the bytes after itself, so the six before are added.
        size = mpeg::kPacketHeader + uint64_t(Be16(b + mpeg::kPacketLength));
    } else {
        // Identifiers below the end code belong inside a packet's data, not between packets.
        return Fail();
    }
    verifiedEnd = nextOffset + mpeg::kStartCode;
    nextOffset += size;
    return kBlockContinue;
}

// ---- icons ----

namespace ico {
constexpr uint32_t kReserved = 0, kType = 2, kCount = 4, kDirectory = 6;       // the header
constexpr uint32_t kEntryReserved = 3, kBytes = 8, kOffset = 12, kEntry = 16;  // a directory entry
constexpr uint32_t kMaxImages = 256;
// Caps a single image at 16 MiB; a larger size in the directory is taken as a sign of random
// bytes.
constexpr uint64_t kMaxImage = uint64_t(1) << 24;
constexpr uint32_t kBitmapHeader = 40;  // a BITMAPINFOHEADER begins an image that is no PNG
}  // namespace ico

// Reads the directory entry by entry, gathers the lowest start, the highest end and the sum of the
// sizes, then looks at the first image. The header is only weakly marked, so these checks together
// decide whether it is an icon at all.
uint32_t CRFTParserIcon::Element(const uint8_t* b, uint32_t n) noexcept
{
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    enum { kHeader = 0, kEntries = 1, kImage = 2 };
    if (stage == kHeader) {
        if (n < ico::kDirectory) return Need(ico::kDirectory);
        const uint16_t type = Le16(b + ico::kType);
        m_count = Le16(b + ico::kCount);
        // Type 1 is an icon and type 2 a cursor; both share this layout.
        if (Le16(b + ico::kReserved) != 0 || (type != 1 && type != 2) || m_count == 0 || m_count > ico::kMaxImages)
            return Fail();
        verifiedEnd = nextOffset = ico::kDirectory;
        stage = kEntries;
        return kBlockContinue;
    }
    // Three images give 6 + 3 * 16 = 54, the lowest offset an image can have.
    const uint64_t directoryEnd = ico::kDirectory + uint64_t(m_count) * ico::kEntry;
    if (stage == kEntries) {
        if (n < ico::kEntry) return Need(ico::kEntry);
        const uint64_t bytes = Le32(b + ico::kBytes), offset = Le32(b + ico::kOffset);
        if (b[ico::kEntryReserved] != 0 || bytes == 0 || bytes > ico::kMaxImage || offset < directoryEnd ||
            offset > kMaxFileSize)
            return Fail();
        // The entries need not be in the order of the images, so the lowest offset is searched
        // for; the first entry sets it whatever m_first held.
        m_first = m_read == 0 || offset < m_first ? offset : m_first;
        m_end = offset + bytes > m_end ? offset + bytes : m_end;
        // Images that overlap make this sum too large: two of 100 bytes, both at 38, end at 138,
        // which leaves 100 bytes after the directory for a sum of 200.
        m_bytes += bytes;
        nextOffset += ico::kEntry;
        verifiedEnd = nextOffset;
        if (++m_read == m_count) {
            // The images lie side by side after the directory.
            if (m_bytes > m_end - directoryEnd) return Fail();
            // The walk continues at the first image, so the gap that may lie after the directory
            // is skipped.
            nextOffset = m_first;
            stage = kImage;
        }
        return kBlockContinue;
    }
    if (n < 8) return Need(8);
    // Only the image that comes first in the file is looked at: it must begin as a PNG or with the
    // size of a bitmap header.
    if (std::memcmp(b, kPng, 8) != 0 && Le32(b) != ico::kBitmapHeader) return Fail();
    nextOffset = m_end;
    return EndAt(m_end);
}

// ---- MIDI ----

namespace midi {
constexpr uint32_t kId = 0, kLength = 4, kFormat = 8, kTracks = 10, kHeader = 14;
constexpr uint32_t kChunk = 8;
// Limits the chunks that are not tracks, so that printable random data cannot keep the walk going
// for long.
constexpr uint32_t kMaxOtherChunks = 64;
}  // namespace midi

// The header says how many tracks there are, and the file ends after the last one; chunks of other
// names may stand between them and are skipped.
uint32_t CRFTParserMidi::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (stage == 0) {
        if (n < midi::kHeader) return Need(midi::kHeader);
        const uint32_t length = Be32(b + midi::kLength);
        const uint16_t format = Be16(b + midi::kFormat);
        m_tracks = Be16(b + midi::kTracks);
        // Format 0 has exactly one track by definition, so any other count contradicts it.
        if (!IsFourCc(b + midi::kId, "MThd") || length < 6 || length > 256 || format > 2 || m_tracks == 0 ||
            (format == 0 && m_tracks != 1))
            return Fail();
        verifiedEnd = midi::kHeader;
        // The header's length field is respected rather than assumed: 6 leads to 14, and a longer
        // header is skipped to its own end.
        nextOffset = midi::kChunk + uint64_t(length);
        stage = 1;
        return kBlockContinue;
    }
    if (n < midi::kChunk) return Need(midi::kChunk);
    if (!Printable4(b + midi::kId)) return Fail();
    const bool track = IsFourCc(b + midi::kId, "MTrk");
    if (!track && ++m_chunks > midi::kMaxOtherChunks) return Fail();
    verifiedEnd = nextOffset + midi::kChunk;
    nextOffset += midi::kChunk + uint64_t(Be32(b + midi::kLength));
    // Counts down the tracks still to come; the end of the last is the end of the file.
    if (track && --m_tracks == 0) return EndAt(nextOffset);
    return kBlockContinue;
}

// ---- Photoshop ----

namespace psd {
constexpr uint32_t kSignature = 0, kVersion = 4, kReserved = 6, kChannels = 12, kHeight = 14, kWidth = 18, kDepth = 22,
                   kMode = 24, kHeader = 26;
constexpr uint32_t kSectionLength = 4, kCompression = 2, kRowSize = 2;
constexpr uint16_t kRaw = 0, kPackBits = 1;
// The largest side of the version read here, which is the only one the header check lets through.
constexpr uint32_t kMaxSide = 30000, kMaxChannels = 56;
}  // namespace psd

// Steps over three sections that state their lengths, then computes the size of the picture data:
// directly for raw rows, or from the table of row sizes for packed ones.
uint32_t CRFTParserPsd::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kHeader = 0, kColourModeData = 1, kResources = 2, kLayers = 3, kImageData = 4, kRowSizes = 5 };
    switch (stage) {
    case kHeader: {
        if (n < psd::kHeader) return Need(psd::kHeader);
        static const uint8_t kZeros[6] = {};
        const uint32_t channels = Be16(b + psd::kChannels), height = Be32(b + psd::kHeight),
                       width = Be32(b + psd::kWidth), depth = Be16(b + psd::kDepth), mode = Be16(b + psd::kMode);
        if (!IsFourCc(b + psd::kSignature, "8BPS") || Be16(b + psd::kVersion) != 1 ||
            std::memcmp(b + psd::kReserved, kZeros, 6) != 0 || channels == 0 || channels > psd::kMaxChannels ||
            height == 0 || height > psd::kMaxSide || width == 0 || width > psd::kMaxSide ||
            (depth != 1 && depth != 8 && depth != 16 && depth != 32) || mode > 9 || mode == 5 || mode == 6)
            return Fail();
        // Each channel is stored as a full picture of its own, so 3 channels of 100 lines make 300
        // rows.
        m_rows = uint64_t(channels) * height;
        // Rounded up to whole bytes, which matters for a depth of 1: 10 pixels take 2 bytes.
        m_rowBytes = (uint64_t(width) * depth + 7) / 8;
        verifiedEnd = nextOffset = psd::kHeader;
        stage = kColourModeData;
        return kBlockContinue;
    }
    case kColourModeData:
    case kResources:
    case kLayers: {
        if (n < psd::kSectionLength) return Need(psd::kSectionLength);
        const uint64_t length = Be32(b);
        // The resources are blocks that each begin with their signature.
        if (stage == kResources && length != 0) {
            // A resource block needs at least 12 bytes, so a section with less cannot hold one; an
            // empty section is allowed.
            if (length < 12) return Fail();
            if (n < psd::kSectionLength + 4) return Need(psd::kSectionLength + 4);
            if (!IsFourCc(b + psd::kSectionLength, "8BIM")) return Fail();
        }
        verifiedEnd = nextOffset + psd::kSectionLength;
        nextOffset += psd::kSectionLength + length;
        // Works because the three sections have consecutive stage numbers and the picture data has
        // the one after them.
        ++stage;
        return kBlockContinue;
    }
    case kImageData: {
        if (n < psd::kCompression) return Need(psd::kCompression);
        const uint16_t compression = Be16(b);
        verifiedEnd = nextOffset += psd::kCompression;
        // Raw data is the end of the file, and its size follows from the header alone.
        if (compression == psd::kRaw) return EndAt(nextOffset + m_rows * m_rowBytes);
        // Other compressions state no size.
        if (compression != psd::kPackBits) return Fail();
        // The table has one entry per row of every channel, all of them in front of the packed
        // data.
        m_rowsLeft = m_rows;
        stage = kRowSizes;
        return kBlockContinue;
    }
    default: {
        if (n < psd::kRowSize) return Need(psd::kRowSize);
        // A packed row holds a few header bytes more than the row (one per
        // 128 bytes at best, writers take more).
        const uint64_t most = m_rowBytes + m_rowBytes / 32 + 16;
        uint64_t taken = 0;
        // Takes as many whole entries as the bytes allow; a single odd byte stays for the next
        // call. The check above ensures that at least one is read.
        while (taken + psd::kRowSize <= n && m_rowsLeft > 0) {
            const uint64_t row = Be16(b + taken);
            // For rows of 640 bytes the limit is 640 + 20 + 16 = 676; a greater entry is no row
            // size.
            if (row > most) return Fail();
            m_packed += row;
            --m_rowsLeft;
            taken += psd::kRowSize;
        }
        verifiedEnd = nextOffset += taken;
        // The packed rows follow the table directly, so their sum added to its end gives the
        // file's end.
        return m_rowsLeft == 0 ? EndAt(nextOffset + m_packed) : kBlockContinue;
    }
    }
}

// ---- TAR ----

namespace tar {
// The size field has 12 bytes and the checksum 8, both usually written as octal digits.
constexpr uint32_t kSize = 124, kSizeLength = 12, kChecksum = 148, kChecksumLength = 8, kType = 156;
constexpr uint32_t kBlock = 512;
}  // namespace tar

namespace {

bool AllZero(const uint8_t* b, uint32_t n) noexcept
{
    // Used on a whole header block to recognise the zero blocks that close an archive.
    for (uint32_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// An octal field (spaces before, a space or NUL after); false for anything else.
bool OctalField(const uint8_t* b, uint32_t length, uint64_t* value) noexcept
{
    uint32_t i = 0;
    while (i < length && b[i] == ' ') ++i;
    uint64_t v = 0;
    uint32_t digits = 0;
    // Each digit adds three bits: "644" gives 6 * 64 + 4 * 8 + 4 = 420. The longest field has 12
    // digits, so 36 bits at most.
    for (; i < length && b[i] >= '0' && b[i] <= '7'; ++i, ++digits) v = v << 3 | uint64_t(b[i] - '0');
    for (; i < length; ++i)
        if (b[i] != ' ' && b[i] != 0) return false;
    *value = v;
    // A field without a digit is refused, so a blank checksum or size does not pass as 0.
    return digits > 0;
}

}  // namespace

// Walks from header to header in steps of 512 bytes. Each header must match its own checksum, and
// the archive ends after its zero blocks, either at the end of a record or at the first block that
// is not zero.
uint32_t CRFTParserTar::Element(const uint8_t* b, uint32_t n) noexcept
{
    if (n < tar::kBlock) return Need(tar::kBlock);
    if (AllZero(b, tar::kBlock)) {
        // Two zero blocks end the archive; zeros to the record's end belong to it.
        if (stage == 0) return Fail();
        // The count stops at 2; further zero blocks are still taken as padding until nextOffset is
        // a multiple of kRecord.
        if (m_zeroBlocks < 2) ++m_zeroBlocks;
        nextOffset += tar::kBlock;
        return m_zeroBlocks == 2 && nextOffset % kRecord == 0 ? EndAt(nextOffset) : kBlockContinue;
    }
    // The padding ended early, and this block belongs to something else.
    if (m_zeroBlocks == 2) return EndAt(nextOffset);
    // A single zero block between two members does not end the archive; the count starts again.
    m_zeroBlocks = 0;
    uint64_t stated = 0, sum = 0;
    if (!OctalField(b + tar::kChecksum, tar::kChecksumLength, &stated)) return Fail();
    // The checksum is the sum of all 512 bytes with its own field read as eight spaces, since that
    // is how it stood when the sum was formed.
    for (uint32_t i = 0; i < tar::kBlock; ++i)
        sum += i >= tar::kChecksum && i < tar::kChecksum + tar::kChecksumLength ? uint8_t(' ') : b[i];
    if (sum != stated) return Fail();
    uint64_t size = 0;
    if ((b[tar::kSize] & 0x80) != 0) {
        // Base 256: the other bits and bytes are the size, big-endian.
        if ((b[tar::kSize] & 0x7F) != 0 || b[tar::kSize + 1] != 0 || b[tar::kSize + 2] != 0 || b[tar::kSize + 3] != 0)
            return Fail();
        // The check above has made sure that the first four bytes hold nothing but the mark, so
        // the remaining eight are the full number.
        size = Be64(b + tar::kSize + 4);
    } else if (!OctalField(b + tar::kSize, tar::kSizeLength, &size)) {
        return Fail();
    }
    // Links, devices, folders and pipes store no data.
    const uint8_t type = b[tar::kType];
    // Such entries may still state the size of what they point to, which must not be skipped over.
    if (type >= '1' && type <= '6') size = 0;
    // Tested before the rounding below, which could wrap around for a base 256 size close to the
    // 64-bit limit.
    if (size > kMaxFileSize) return Fail();
    stage = 1;
    verifiedEnd = nextOffset + tar::kBlock;
    // Data is padded to full blocks: 1000 bytes take 1024, so the next header is 1536 after this
    // one.
    nextOffset += tar::kBlock + (size + tar::kBlock - 1) / tar::kBlock * tar::kBlock;
    return kBlockContinue;
}

// ---- FLAC ----

namespace flac {
constexpr uint32_t kMarker = 4, kBlockHeader = 4, kStreamInfo = 34;
// STREAMINFO, from the block's data.
constexpr uint32_t kMinBlock = 0, kMaxBlock = 2, kMaxFrame = 7, kRateChannelsBits = 10, kSamples = 14;
constexpr uint8_t kLastBlock = 0x80, kBlockType = 0x7F, kInvalidBlock = 127;
// The longest header: 4 fixed bytes, up to 7 for the number, 2 for the block size, 2 for the rate
// and the CRC-8 make 16.
constexpr uint32_t kMaxFrameHeader = 16;
// A frame header: the sync code with the blocking bit, block size and rate
// codes, channels and sample size, then the coded number.
constexpr uint32_t kSync = 0, kSizeRate = 2, kFormat = 3, kNumber = 4;
constexpr uint32_t kLpcShiftBits = 5;
}  // namespace flac

namespace {

uint8_t Crc8(const uint8_t* b, uint32_t n) noexcept
{
    // The checksum of frame headers: polynomial 0x07, starting from 0, highest bit first.
    uint8_t crc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= b[i];
        for (int bit = 0; bit < 8; ++bit) crc = uint8_t((crc & 0x80) != 0 ? crc << 1 ^ 0x07 : crc << 1);
    }
    return crc;
}

uint16_t Crc16(const uint8_t* b, uint64_t n) noexcept
{
    uint16_t crc = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // The shift binds tighter than the exclusive or, so the byte goes into the upper half of
        // the register.
        crc = uint16_t(crc ^ b[i] << 8);
        for (int bit = 0; bit < 8; ++bit) crc = uint16_t((crc & 0x8000) != 0 ? crc << 1 ^ 0x8005 : crc << 1);
    }
    return crc;
}

// Reads bits most significant first; a read past the end sets `cut`.
struct BitReader {
    const uint8_t* data;
    uint64_t size;    // bytes
    // Counted from the first bit of data and kept at or below size * 8, which Skip relies on for
    // its subtraction.
    uint64_t at = 0;  // bits
    bool cut = false;

    uint32_t Read(uint32_t bits) noexcept
    {
        // A read that does not fit gives 0 and leaves the position alone, so a caller has to look
        // at cut before trusting a value.
        if (at + bits > size * 8) {
            cut = true;
            return 0;
        }
        uint32_t v = 0;
        // at >> 3 is the byte and at & 7 the bit within it, counted from the top: bit 10 is in
        // byte 1, shifted down by 5.
        for (uint32_t i = 0; i < bits; ++i, ++at) v = v << 1 | ((data[at >> 3] >> (7 - (at & 7))) & 1);
        return v;
    }
    void Skip(uint64_t bits) noexcept
    {
        if (bits > size * 8 - at) {
            cut = true;
            // Moves to the end, so that later reads are cut as well.
            at = size * 8;
            return;
        }
        at += bits;
    }
    // The zeros before the next one bit (which is taken).
    uint64_t Unary(uint64_t most) noexcept
    {
        uint64_t zeros = 0;
        // Stops once there are more than `most` zeros, and the caller tells that from the count.
        // The bits 0001 give 3 and move the position by 4.
        while (!cut && zeros <= most) {
            if (at >= size * 8) {
                cut = true;
                break;
            }
            const bool one = ((data[at >> 3] >> (7 - (at & 7))) & 1) != 0;
            ++at;
            if (one) return zeros;
            ++zeros;
        }
        return zeros;
    }
};

}  // namespace

CRFTParserFlac::~CRFTParserFlac() { std::free(m_frame); }

// Gives 1 for a header that is whole, passes its CRC-8 and fits the stream, 0 for anything else,
// and kNeedMore when it is cut. The header is filled in only after the CRC-8 has matched.
int CRFTParserFlac::ReadFrameHeader(const uint8_t* b, uint32_t n, FrameHeader* h) const noexcept
{
    if (n < 4) return kNeedMore;
    const uint16_t sync = Be16(b + flac::kSync);
    const uint8_t sizeRate = b[flac::kSizeRate], format = b[flac::kFormat];
    // The lowest bit tells fixed from variable block sizes and is left out of the comparison.
    if ((sync & 0xFFFE) != 0xFFF8) return 0;
    const uint32_t sizeCode = sizeRate >> 4, rateCode = sizeRate & 15, assignment = format >> 4,
                   bitsCode = (format >> 1) & 7;
    // Refuses the reserved codes before the checksum is tried, which throws out most false sync
    // codes early.
    if (sizeCode == 0 || rateCode == 15 || assignment > 10 || bitsCode == 3 || (format & 1) != 0) return 0;
    // The frame or sample number, coded as UTF-8 is (up to 36 bits).
    uint32_t at = flac::kNumber;
    const uint8_t lead = b[at];
    uint32_t more = 0;
    uint64_t number = 0;
    if (lead < 0x80) {
        number = lead;
    } else if (lead >= 0xC0 && lead < 0xFF) {
        while ((lead << (more + 1) & 0x80) != 0) ++more;
        // The lead byte's leading ones tell how many bytes follow. 0xC4 has one more and leaves 4;
        // with 0x80 behind it the number is 4 << 6 = 256.
        number = lead & (0x3F >> more);
    } else {
        return 0;
    }
    if (n < at + 1 + more + 4) return n < flac::kMaxFrameHeader ? kNeedMore : 0;
    for (uint32_t i = 1; i <= more; ++i) {
        if ((b[at + i] & 0xC0) != 0x80) return 0;
        number = number << 6 | (b[at + i] & 0x3F);
    }
    at += 1 + more;
    uint32_t blockSize = 0;
    if (sizeCode == 1) {
        blockSize = 192;
    } else if (sizeCode <= 5) {
        // Codes 2 to 5 stand for 576, 1152, 2304 and 4608 samples; codes 8 to 15 further down run
        // from 256 to 32768.
        blockSize = 576u << (sizeCode - 2);
    } else if (sizeCode == 6) {
        blockSize = b[at++] + 1u;
    } else if (sizeCode == 7) {
        blockSize = Be16(b + at) + 1u;
        at += 2;
    } else {
        blockSize = 256u << (sizeCode - 8);
    }
    // The rate itself is not needed, but its extra bytes have to be passed to reach the CRC-8.
    if (rateCode == 12) at += 1;
    if (rateCode == 13 || rateCode == 14) at += 2;
    // The extra bytes can take 4, which makes the CRC-8 a fifth byte that the earlier test did not
    // count.
    if (n < at + 1) return kNeedMore;
    if (Crc8(b, at) != b[at]) return 0;
    static const uint32_t kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
    h->length = at + 1;
    h->blockSize = blockSize;
    h->assignment = assignment;
    // Assignments 8 to 10 are the stereo forms with a side channel, so they have two channels.
    h->channels = assignment < 8 ? assignment + 1 : 2;
    // Code 0 refers to the sample size in STREAMINFO; 3 was refused above, so the other 0 in the
    // table is not reached.
    h->bits = bitsCode == 0 ? m_bits : kBits[bitsCode];
    h->number = number;
    h->variable = (sync & 1) != 0;
    // A header that contradicts STREAMINFO is treated as a chance match in the audio data.
    return h->bits != 0 && h->channels == m_channels && blockSize <= m_maxBlock ? 1 : 0;
}

bool CRFTParserFlac::Expected(const FrameHeader& h) const noexcept
{
    // With variable blocks the header holds the number of its first sample, otherwise the number
    // of the frame; both are counted along in Element.
    return h.variable ? h.number == m_next : h.number == m_frames;
}

// Walks the bits of the last frame without rebuilding any sample, as only the length matters. The
// result is the number of bytes before the CRC-16, 0 if the data ends too early, or kBad if the
// bits cannot be a frame.
uint64_t CRFTParserFlac::DecodedLength(const uint8_t* frame, uint64_t size) const noexcept
{
    BitReader r{frame, size};
    r.Skip(uint64_t(m_last.length) * 8);
    const uint32_t block = m_last.blockSize;
    for (uint32_t channel = 0; channel < m_last.channels; ++channel) {
        // The side channel of a stereo pair carries one bit more.
        const bool side = (m_last.assignment == 8 && channel == 1) || (m_last.assignment == 9 && channel == 0) ||
                          (m_last.assignment == 10 && channel == 1);
        uint32_t bits = m_last.bits + (side ? 1 : 0);
        // Each subframe starts with a zero bit.
        if (r.Read(1) != 0) return kBad;
        const uint32_t type = r.Read(6);
        if (r.Read(1) != 0) {
            // The count of unused low bits is written as zeros and a one, less one. They are
            // missing from each sample below, so at least one bit must remain.
            const uint64_t wasted = r.Unary(bits) + 1;
            if (wasted >= bits) return kBad;
            bits -= uint32_t(wasted);
        }
        // Reads past the end have given zeros, so type means nothing when the data was cut; this
        // has to come before it is used.
        if (r.cut) return 0;
        uint32_t order = 0;
        // A constant subframe stores one sample for the whole block.
        if (type == 0) {
            r.Skip(bits);
            continue;
        }
        // A verbatim subframe stores every sample in full.
        if (type == 1) {
            r.Skip(uint64_t(bits) * block);
            continue;
        }
        if (type >= 8 && type <= 12) {
            // The fixed predictors store as many starting samples as their order, 0 to 4.
            order = type - 8;
            r.Skip(uint64_t(order) * bits);
        } else if (type >= 32) {
            // Types 32 to 63 stand for orders 1 to 32. After the starting samples come the
            // precision, the shift and one coefficient per order.
            order = type - 31;
            r.Skip(uint64_t(order) * bits);
            const uint32_t precision = r.Read(4);
            if (precision == 15) return kBad;
            // The precision is stored less one: with order 8 and a stored 13, this passes 5 + 8 *
            // 14 = 117 bits.
            r.Skip(flac::kLpcShiftBits + uint64_t(order) * (precision + 1));
        } else {
            return kBad;
        }
        if (order > block) return kBad;
        // The residual: Rice-coded partitions.
        const uint32_t method = r.Read(2);
        if (method > 1) return kBad;
        // The parameter with all bits set, 15 or 31, is the escape to samples stored without Rice
        // coding.
        const uint32_t parameterBits = method == 0 ? 4 : 5, escape = (1u << parameterBits) - 1;
        const uint32_t partitionOrder = r.Read(4);
        const uint32_t partitions = 1u << partitionOrder;
        if (r.cut) return 0;
        // The block must divide evenly, and the first partition must have room for the starting
        // samples that it leaves out.
        if (block % partitions != 0 || block / partitions < order) return kBad;
        for (uint32_t p = 0; p < partitions && !r.cut; ++p) {
            // A block of 4096 in 8 partitions has 512 samples in each; with order 2 the first one
            // codes 510.
            const uint32_t samples = block / partitions - (p == 0 ? order : 0);
            const uint32_t parameter = r.Read(parameterBits);
            if (parameter == escape) {
                // Five bits give the width of the plain samples; a width of 0 means that all of
                // them are zero and takes no further bits.
                r.Skip(uint64_t(r.Read(5)) * samples);
                continue;
            }
            for (uint32_t i = 0; i < samples && !r.cut; ++i) {
                // A Rice code is a quotient in unary and then `parameter` low bits. The quotient
                // has no limit here, as the end of the data stops it.
                r.Unary(~uint64_t(0));
                r.Skip(parameter);
            }
        }
        if (r.cut) return 0;
    }
    if (r.cut) return 0;
    // The last subframe is padded to a full byte, and the CRC-16 comes right after it.
    return (r.at + 7) / 8;
}

// Frames do not state their length, so the end of one shows only in the header of the next. The
// last frame has none after it; it is recognised by the sample count, collected into m_frame and
// measured by DecodedLength.
uint32_t CRFTParserFlac::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kMarker = 0, kMetadata = 1, kFrame = 2, kSearch = 3, kLastFrame = 4 };
    switch (stage) {
    case kMarker:
        if (n < flac::kMarker) return Need(flac::kMarker);
        if (!IsFourCc(b, "fLaC")) return Fail();
        verifiedEnd = nextOffset = flac::kMarker;
        stage = kMetadata;
        return kBlockContinue;
    case kMetadata: {
        if (n < flac::kBlockHeader) return Need(flac::kBlockHeader);
        const uint8_t kind = b[0] & flac::kBlockType;
        const uint32_t length = Be24(b + 1);
        const bool first = nextOffset == flac::kMarker;
        // The first block must be STREAMINFO, of type 0, and no later block may be one.
        if (kind == flac::kInvalidBlock || first != (kind == 0)) return Fail();
        if (first) {
            if (length != flac::kStreamInfo) return Fail();
            if (n < flac::kBlockHeader + flac::kStreamInfo) return Need(flac::kBlockHeader + flac::kStreamInfo);
            const uint8_t* info = b + flac::kBlockHeader;
            m_minBlock = Be16(info + flac::kMinBlock);
            m_maxBlock = Be16(info + flac::kMaxBlock);
            m_maxFrame = Be24(info + flac::kMaxFrame);
            const uint32_t packed = Be32(info + flac::kRateChannelsBits);
            // The 32 bits hold the rate in 20, the channels less one in 3, the sample size less
            // one in 5, and the top 4 bits of the sample count.
            m_channels = ((packed >> 9) & 7) + 1;
            m_bits = ((packed >> 4) & 31) + 1;
            // The count has 36 bits; 0 means that the writer did not know it.
            m_samples = uint64_t(packed & 15) << 32 | Be32(info + flac::kSamples);
            if (m_maxBlock < 16 || m_minBlock > m_maxBlock || (packed >> 12) == 0 || m_bits < 4) return Fail();
        }
        verifiedEnd = nextOffset + flac::kBlockHeader;
        nextOffset += flac::kBlockHeader + uint64_t(length);
        if ((b[0] & flac::kLastBlock) != 0) stage = kFrame;
        return kBlockContinue;
    }
    case kFrame: {
        FrameHeader h;
        const int got = ReadFrameHeader(b, n, &h);
        if (got == kNeedMore) return Need(flac::kMaxFrameHeader);
        if (got == 0 || !Expected(h)) return Fail();
        // The start of the current frame, from which the search measures how far it may go.
        m_frameAt = nextOffset;
        verifiedEnd = nextOffset + h.length;
        ++m_frames;
        // m_next is the number of samples before this frame. With 10000 samples and blocks of
        // 4096, the third frame starts at 8192 and reaches the total. Without a stated count this
        // branch is not taken.
        if (m_samples != 0 && m_next + h.blockSize >= m_samples) {
            // The last frame: collected whole and decoded.
            m_last = h;
            // No frame is longer than its samples stored verbatim (a side
            // channel has a bit more) with the subframe headers.
            const uint64_t verbatim =
                h.length + uint64_t(h.channels) * ((uint64_t(h.blockSize) * (h.bits + 1) + 7) / 8 + 64) + 2;
            m_limit = m_maxFrame != 0 && m_maxFrame < verbatim ? m_maxFrame : verbatim;
            if (m_limit > kMaxFrame) return Fail();
            // Belongs to the object and is freed by the destructor, so the failures further on
            // need no cleanup.
            m_frame = static_cast<uint8_t*>(std::malloc(size_t(m_limit)));
            if (m_frame == nullptr) return Fail();
            m_have = 0;
            stage = kLastFrame;
            // nextOffset has not moved, so the new stage sees the same bytes and copies the frame
            // from its header on.
            return Element(b, n);
        }
        m_next += h.blockSize;
        // Steps over this header, so that the search does not find it again.
        nextOffset += h.length;
        stage = kSearch;
        return kBlockContinue;
    }
    case kSearch: {
        // The next frame's header: its sync code, CRC-8 and number.
        const uint64_t reach = m_maxFrame != 0 ? m_maxFrame : kMaxFrame;
        uint32_t i = 0;
        for (; i + 1 < n; ++i) {
            // Leaves out the last byte, since a sync code needs two.
            const void* sync = std::memchr(b + i, 0xFF, n - 1 - i);
            if (sync == nullptr) {
                // The last byte may be the first half of a sync code, so it is not taken and comes
                // first in the next call.
                i = n - 1;
                break;
            }
            i = uint32_t(static_cast<const uint8_t*>(sync) - b);
            if ((b[i + 1] & 0xFE) != 0xF8) continue;
            FrameHeader h;
            const int got = ReadFrameHeader(b + i, n - i, &h);
            if (got == kNeedMore) {
                // A cut header at the very start can only wait for more bytes; one further on
                // first becomes the start by taking the bytes before it.
                if (i == 0) return Need(flac::kMaxFrameHeader);
                break;
            }
            // The audio data can hold a sync code with a fitting CRC-8 by chance; requiring the
            // next number in turn makes that far less likely.
            if (got == 1 && Expected(h)) {
                nextOffset += i;
                if (nextOffset - m_frameAt > reach) return Fail();
                stage = kFrame;
                // nextOffset already stands on the header, so the frame stage can read it in the
                // same call.
                return Element(b + i, n - i);
            }
        }
        // i is 0 only when a single byte was given, and returning without moving would count as a
        // stall.
        if (i == 0) return Need(2);
        nextOffset += i;
        return nextOffset - m_frameAt > reach ? Fail() : kBlockContinue;
    }
    default: {
        // Collects no more than m_limit bytes, the size of the allocation.
        const uint64_t take = m_limit - m_have < n ? m_limit - m_have : n;
        std::memcpy(m_frame + m_have, b, size_t(take));
        m_have += take;
        nextOffset += take;
        // Measured from the frame's start each time, since no position within the bits is kept
        // between calls.
        const uint64_t length = DecodedLength(m_frame, m_have);
        if (length == kBad) return Fail();
        // The two bytes of the CRC-16 must be there as well before the frame can be checked.
        if (length == 0 || length + 2 > m_have) {
            if (m_have == m_limit) return Fail();
            return kBlockContinue;
        }
        if (Crc16(m_frame, length) != Be16(m_frame + length)) return Fail();
        // More may have been collected than the frame holds; nextOffset goes back to its true end.
        verifiedEnd = nextOffset = m_frameAt + length + 2;
        return EndAt(nextOffset);
    }
    }
}

// ---- BZip2 ----

namespace bzip2 {
constexpr uint32_t kLevel = 3, kBlockMagic = 4, kHeader = 10;
// The marks are 48 bits long and, apart from the first, need not start on a byte, so they are
// searched for bit by bit.
constexpr uint64_t kBlockMark = 0x314159265359, kEndMark = 0x177245385090, kMask = 0xFFFFFFFFFFFF;
constexpr uint64_t kCrcBits = 32;
}  // namespace bzip2

// Alternates between a stream's header and the search for its end mark. After an end mark another
// stream may follow directly, and all streams in a row make up one file.
uint32_t CRFTParserBzip2::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kStreamHeader = 0, kMarks = 1 };
    if (stage == kStreamHeader) {
        if (n < bzip2::kHeader) return Need(bzip2::kHeader);
        static const uint8_t kBlock[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
        const bool stream = std::memcmp(b, "BZh", 3) == 0 && b[bzip2::kLevel] >= '1' && b[bzip2::kLevel] <= '9' &&
                            std::memcmp(b + bzip2::kBlockMagic, kBlock, 6) == 0;
        // m_end is the end of the stream before. Without one, this was the file's first header and
        // the file is refused.
        if (!stream) return m_end != 0 ? EndAt(m_end) : Fail();
        // The first block mark is taken; the search goes on after it.
        m_register = 0;
        m_bits = 0;
        // Every mark found sets this, and a stretch longer than kMaxBlock without one ends the
        // walk as broken.
        m_lastMark = nextOffset;
        verifiedEnd = nextOffset += bzip2::kHeader;
        stage = kMarks;
        return kBlockContinue;
    }
    for (uint32_t i = 0; i < n; ++i) {
        m_register = m_register << 8 | b[i];
        m_bits += 8;
        for (uint32_t shift = 0; shift < 8; ++shift) {
            // Fewer than 48 + shift bits have come in since the header, so the window would
            // include the zeros it began with.
            if (m_bits < 48 + shift) break;
            // shift is the number of bits in the newest byte that lie behind the mark.
            const uint64_t word = (m_register >> shift) & bzip2::kMask;
            if (word == bzip2::kBlockMark) {
                m_lastMark = nextOffset + i;
            } else if (word == bzip2::kEndMark) {
                // The stream's CRC follows the mark; the last byte is padded.
                const uint64_t markEnd = (nextOffset + i + 1) * 8 - shift;
                // If the mark's last byte is the hundredth and shift is 3, the mark ends at bit
                // 797; 32 bits of CRC lead to 829, so the stream has 104 bytes.
                m_end = (markEnd + bzip2::kCrcBits + 7) / 8;
                // The CRC may lie beyond the bytes given, and then the walk waits there for the
                // next header.
                verifiedEnd = nextOffset = m_end;
                stage = kStreamHeader;
                return kBlockContinue;
            }
        }
    }
    nextOffset += n;
    // The register keeps the last bytes across calls, so a mark cut by a buffer's end is still
    // found.
    if (nextOffset - m_lastMark > kMaxBlock) return Fail();
    return kBlockContinue;
}

// ---- JPEG 2000 ----

namespace jp2 {
constexpr uint32_t kLength = 0, kType = 4, kLargeLength = 8;  // box header fields
constexpr uint32_t kHeader = 8, kLargeHeader = 16;
constexpr uint32_t kSignature = 8, kSignatureBox = 12;  // the signature box's content and size
// Holds line end characters on purpose, so a transfer that changed them would show in the
// signature.
constexpr uint32_t kSignatureValue = 0x0D0A870A;
}  // namespace jp2

namespace j2k {
// A marker, and a marker segment's length (which counts itself, not the marker).
constexpr uint32_t kMarker = 0, kLength = 2, kMarkerSize = 2, kSegmentHead = 4;
// The start of the codestream and the image and tile size segment after it.
constexpr uint32_t kSizMarker = 2, kSizLength = 4, kXsiz = 8, kYsiz = 12, kXOsiz = 16, kYOsiz = 20, kXTsiz = 24,
                   kYTsiz = 28, kXTOsiz = 32, kYTOsiz = 36, kCsiz = 40, kSizFixed = 42;
// The segment has 38 bytes and 3 for each component, so three components give a stated length of
// 47.
constexpr uint32_t kSizBase = 38, kComponentBytes = 3, kMaxComponents = 16384;
// The start of a tile part: its tile, its length from the marker on, its
// number among the tile's parts and the number of parts.
constexpr uint32_t kLsot = 2, kIsot = 4, kPsot = 6, kTPsot = 10, kTNsot = 11, kSot = 12;
// The least tile part is its 12-byte start segment and the 2-byte marker before the data.
constexpr uint32_t kSotLength = 10, kMinTilePart = 14;
constexpr uint32_t kSopSegment = 4;  // the length and packet number after a start-of-packet marker
constexpr uint16_t kSoc = 0xFF4F, kSiz = 0xFF51, kSotMarker = 0xFF90, kSod = 0xFF93, kEoc = 0xFFD9;
constexpr uint16_t kFirstSegment = 0xFF50, kLastSegment = 0xFF7F;  // the marker segments of the headers
constexpr uint8_t kSop = 0x91, kEph = 0x92, kEocLow = 0xD9;
// The coder keeps 0xFF from being followed by such a byte, which is why markers can be found by a
// plain search.
constexpr uint8_t kFirstMarkerLow = 0x90;  // data never holds 0xFF followed by this or more
constexpr uint64_t kMaxTiles = 65535;
}  // namespace j2k

namespace {

// The boxes that may follow a JP2 or JPX file's codestream.
bool Jp2BoxAfterCodestream(const uint8_t* type) noexcept
{
    static const char* const kTypes[] = {"jp2c", "jp2i", "xml ", "uuid", "uinf", "free", "asoc", "nlst",
                                         "lbl ", "mdat", "ftbl", "cref", "jpch", "jplh", "drep", "mp7b"};
    for (const char* known : kTypes)
        if (IsFourCc(type, known)) return true;
    // Only asked after the codestream; before it any printable type is let through.
    return false;
}

bool HeaderSegment(uint16_t marker) noexcept
{
    // The size segment is left out because it stands once, right after the start marker, and is
    // read there.
    return marker >= j2k::kFirstSegment && marker <= j2k::kLastSegment && marker != j2k::kSiz;
}

}  // namespace

// Goes through the boxes by their sizes. A codestream box without a size is the exception: its
// stages start at 3, and Codestream then reads every further element.
uint32_t CRFTParserJp2::Element(const uint8_t* b, uint32_t n) noexcept
{
    enum { kSignature = 0, kFileType = 1, kBoxes = 2, kCodestream = 3 };
    if (stage >= kCodestream) return Codestream(b, n);
    if (n < jp2::kHeader) return Need(jp2::kHeader);
    const uint8_t* type = b + jp2::kType;
    uint64_t size = Be32(b + jp2::kLength);
    if (stage == kSignature) {
        if (n < jp2::kSignatureBox) return Need(jp2::kSignatureBox);
        // The first box has fixed content, so all of its 12 bytes are compared.
        if (size != jp2::kSignatureBox || !IsFourCc(type, "jP  ") || Be32(b + jp2::kSignature) != jp2::kSignatureValue)
            return Fail();
        verifiedEnd = nextOffset = jp2::kSignatureBox;
        stage = kFileType;
        return kBlockContinue;
    }
    // After the codestream, what is no box of the format is no part of the
    // file; before it, a box of any name may stand.
    if (m_codestream && !Jp2BoxAfterCodestream(type)) return EndAt(nextOffset);
    // The second box must be "ftyp"; after that a printable name is enough.
    if (stage == kFileType ? !IsFourCc(type, "ftyp") : !Printable4(type)) return Fail();
    const bool codestream = IsFourCc(type, "jp2c");
    uint32_t header = jp2::kHeader;
    if (size == 1) {
        if (n < jp2::kLargeHeader) return Need(jp2::kLargeHeader);
        size = Be64(b + jp2::kLargeLength);
        header = jp2::kLargeHeader;
        if (size < header) return Fail();
    } else if (size == 0) {
        // The last box runs to the file's end: only a codestream tells where that is.
        if (!codestream) return Fail();
        // The walk enters the box instead of skipping it, and the end of the codestream becomes
        // the end of the file.
        verifiedEnd = nextOffset += jp2::kHeader;
        stage = kCodestream;
        return kBlockContinue;
    } else if (size < header) {
        return Fail();
    }
    if (codestream) {
        if (n < header + j2k::kSegmentHead) return Need(header + j2k::kSegmentHead);
        // The content must start with the two fixed markers of a codestream before the box counts
        // as one.
        if (Be16(b + header + j2k::kMarker) != j2k::kSoc || Be16(b + header + j2k::kSizMarker) != j2k::kSiz)
            return Fail();
        // From here on an unknown box type ends the file instead of being skipped.
        m_codestream = true;
    }
    if (size > kMaxFileSize - nextOffset) return Fail();
    verifiedEnd = nextOffset + header;
    nextOffset += size;
    stage = kBoxes;
    return kBlockContinue;
}

// Reads the size segment, then the header segments, then tile parts until the end marker. Its
// stage numbers continue those of Element, so kStart must stay equal to kCodestream there.
uint32_t CRFTParserJp2::Codestream(const uint8_t* b, uint32_t n) noexcept
{
    enum { kStart = 3, kMainHeader = 4, kTileHeader = 5, kTileData = 6, kAfterTile = 7 };
    if (stage == kTileData) return SearchEnd(b, n);
    if (stage == kStart) {
        if (n < j2k::kSizFixed) return Need(j2k::kSizFixed);
        const uint32_t components = Be16(b + j2k::kCsiz), sizLength = Be16(b + j2k::kSizLength);
        const uint64_t width = Be32(b + j2k::kXsiz), height = Be32(b + j2k::kYsiz), left = Be32(b + j2k::kXOsiz),
                       top = Be32(b + j2k::kYOsiz), tileWidth = Be32(b + j2k::kXTsiz),
                       tileHeight = Be32(b + j2k::kYTsiz), tileLeft = Be32(b + j2k::kXTOsiz),
                       tileTop = Be32(b + j2k::kYTOsiz);
        // The segment's length must fit the component count, the image must not be empty, and the
        // first tile must contain the image's upper left corner.
        if (Be16(b + j2k::kMarker) != j2k::kSoc || Be16(b + j2k::kSizMarker) != j2k::kSiz || components == 0 ||
            components > j2k::kMaxComponents || sizLength != j2k::kSizBase + j2k::kComponentBytes * components ||
            tileWidth == 0 || tileHeight == 0 || left >= width || top >= height || tileLeft > left || tileTop > top ||
            tileLeft + tileWidth <= left || tileTop + tileHeight <= top)
            return Fail();
        // The tile grid starts at the tile origin and covers the image area.
        const uint64_t across = (width - tileLeft + tileWidth - 1) / tileWidth;
        // Rounded up, so a partly filled tile counts: a height of 1000 from 0 with tiles of 512
        // gives 2.
        const uint64_t down = (height - tileTop + tileHeight - 1) / tileHeight;
        if (across > j2k::kMaxTiles || down > j2k::kMaxTiles || across * down > j2k::kMaxTiles) return Fail();
        m_tiles = across * down;
        // The start marker, the size marker and the segment: with a length of 47 that is 2 + 2 +
        // 47 = 51 bytes.
        verifiedEnd = nextOffset += j2k::kSizMarker + j2k::kMarkerSize + sizLength;
        stage = kMainHeader;
        return kBlockContinue;
    }
    if (n < j2k::kMarkerSize) return Need(j2k::kMarkerSize);
    const uint16_t marker = Be16(b + j2k::kMarker);
    // The end marker is accepted only where a tile part has just ended.
    if (stage == kAfterTile && marker == j2k::kEoc) return EndAt(nextOffset + j2k::kMarkerSize);
    if (stage == kTileHeader && marker == j2k::kSod) {
        verifiedEnd = nextOffset += j2k::kMarkerSize;
        // A 0xFF before this marker is no part of the data, so the search starts without one.
        m_lastFf = false;
        stage = kTileData;
        return kBlockContinue;
    }
    if (marker == j2k::kSotMarker && stage != kTileHeader) {
        if (n < j2k::kSot) return Need(j2k::kSot);
        const uint32_t tilePart = Be32(b + j2k::kPsot), parts = b[j2k::kTNsot];
        // The tile must exist in the grid computed from the size segment, and the part's number
        // must lie below the number of parts where that is given.
        if (Be16(b + j2k::kLsot) != j2k::kSotLength || Be16(b + j2k::kIsot) >= m_tiles ||
            (parts != 0 && b[j2k::kTPsot] >= parts))
            return Fail();
        verifiedEnd = nextOffset + j2k::kSot;
        if (tilePart == 0) {
            // The last tile part runs to the end marker.
            nextOffset += j2k::kSot;
            stage = kTileHeader;
            return kBlockContinue;
        }
        if (tilePart < j2k::kMinTilePart) return Fail();
        // The length counts from the start marker, so the next marker is found without looking at
        // the data.
        nextOffset += tilePart;
        stage = kAfterTile;
        return kBlockContinue;
    }
    // After a tile part only another one or the end marker can stand, and in a header only known
    // segments.
    if (stage == kAfterTile || !HeaderSegment(marker)) return Fail();
    if (n < j2k::kSegmentHead) return Need(j2k::kSegmentHead);
    const uint32_t length = Be16(b + j2k::kLength);
    if (length < j2k::kMarkerSize) return Fail();
    verifiedEnd = nextOffset + j2k::kSegmentHead;
    // The length counts itself but not the marker, whose two bytes are added.
    nextOffset += j2k::kMarkerSize + length;
    return kBlockContinue;
}

// The tile data: arithmetic-coded bytes, in which 0xFF is always followed
// by less than 0x90, and the start-of-packet and end-of-packet-header
// markers; the end marker ends the codestream.
uint32_t CRFTParserJp2::SearchEnd(const uint8_t* b, uint32_t n) noexcept
{
    uint32_t i = 0;
    for (; i < n; ++i) {
        // m_skip and m_lastFf keep their values between calls, so a marker or its segment may be
        // cut by a buffer's end.
        if (m_skip > 0) {
            --m_skip;
            continue;
        }
        const uint8_t c = b[i];
        if (m_lastFf && c >= j2k::kFirstMarkerLow) {
            if (c == j2k::kEocLow) {
                verifiedEnd = nextOffset + i + 1;
                return EndAt(verifiedEnd);
            }
            // Any other marker in the data means that foreign bytes have taken over.
            if (c != j2k::kSop && c != j2k::kEph) return Fail();
            // The length and packet number after this marker are plain numbers and could look like
            // a marker themselves, so they are passed unread.
            if (c == j2k::kSop) m_skip = j2k::kSopSegment;
            m_lastFf = false;
            continue;
        }
        m_lastFf = c == 0xFF;
    }
    verifiedEnd = nextOffset += n;
    return kBlockContinue;
}

// ---- creators ----

CRFTParser* CreateParserRiff(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    // Like the other creators it gives null when memory runs out, as the allocation does not
    // throw; the object belongs to the caller. `false` selects little-endian sizes.
    return new (std::nothrow) CRFTParserRiff(false);
}
CRFTParser* CreateParserIff(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    // The same chunk walk with big-endian sizes.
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
    // The kind given here picks the case in Element; the three formats share one class, as each
    // ends where a header field says.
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
CRFTParser* CreateParserIsoMedia(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserIsoMedia();
}
CRFTParser* CreateParserOgg(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserOgg();
}
CRFTParser* CreateParserAsf(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserAsf();
}
CRFTParser* CreateParserFlv(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserFlv();
}
CRFTParser* CreateParserMpegPs(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserMpegPs();
}
CRFTParser* CreateParserIcon(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserIcon();
}
CRFTParser* CreateParserMidi(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserMidi();
}
CRFTParser* CreateParserPsd(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserPsd();
}
CRFTParser* CreateParserTar(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserTar();
}
CRFTParser* CreateParserFlac(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserFlac();
}
CRFTParser* CreateParserBzip2(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserBzip2();
}
CRFTParser* CreateParserJp2(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRFTParserJp2();
}
