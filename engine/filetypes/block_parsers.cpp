#include "engine/filetypes/block_parsers.h"

#include "engine/runtime/byte_order.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace {

bool Starts(const uint8_t* b, uint32_t n, const char* text, uint32_t length) noexcept
{
    return n >= length && std::memcmp(b, text, length) == 0;
}

// The blocks (a tag, frames) of an MPEG audio stream that make it one: a
// chain that breaks off before them was no stream (the check's short chain).
constexpr uint32_t kMpegStreamBlocks = 3;
constexpr uint8_t kDescriptorSignature[4] = {0x50, 0x4B, 0x07, 0x08};

// ZIP local file header ("PK\3\4"), then the name and the extra field.
constexpr uint32_t kZipLocalFlags = 6;            // u16 kZipFlag* bits below
constexpr uint16_t kZipFlagEncrypted = 0x1;       // the data is enciphered
constexpr uint32_t kZipLocalCrc = 14;             // u32, CRC-32 of the uncompressed data
constexpr uint32_t kZipLocalMethod = 8;           // u16, 0 stored
constexpr uint32_t kZipLocalCompressed = 18;      // u32, all ones: the ZIP64 extra field holds it
constexpr uint16_t kZipFlagDescriptor = 0x8;      // the sizes are in a data descriptor after the data
constexpr uint32_t kZipLocalUncompressed = 22;    // u32, the same
constexpr uint32_t kZipLocalNameLength = 26;      // u16
constexpr uint32_t kZipLocalExtraLength = 28;     // u16
constexpr uint32_t kZipLocalHeaderSize = 30;      // the name follows
constexpr uint32_t kZipExtraSize = 2;             // u16 of an extra field's entry, after its u16 id
constexpr uint32_t kZipDescriptorCompressed = 8;  // u32 or, ZIP64, u64, after the signature and the CRC-32
// ZIP central directory entry ("PK\1\2"): name, extra field and comment follow.
constexpr uint32_t kZipCentralNameLength = 28;     // u16
constexpr uint32_t kZipCentralExtraLength = 30;    // u16
constexpr uint32_t kZipCentralCommentLength = 32;  // u16
constexpr uint32_t kZipCentralHeaderSize = 46;
// ZIP64 end of central directory record ("PK\6\6").
constexpr uint32_t kZip64EndSize = 4;  // u64 bytes of the record after this field
constexpr uint32_t kZip64EndSizeEnd = 12;
// End of central directory record ("PK\5\6"), then the comment.
constexpr uint32_t kZipEndCommentLength = 20;  // u16
constexpr uint32_t kZipEndSize = 22;

// RAR 1.5-4 block header: u16 CRC, u8 kind, u16 flags, u16 size, and when
// kRarFlagLongBlock is set a u32 of data after the header.
constexpr uint32_t kRarKind = 2;
constexpr uint32_t kRarFlags = 3;
constexpr uint16_t kRarFlagLongBlock = 0x8000;
constexpr uint32_t kRarHeaderSize = 5;
constexpr uint32_t kRarDataSize = 7;

// ID3v2 tag header: "ID3", u8 major version, u8 revision, u8 flags, and the
// tag's size after the header in four 7-bit bytes.
constexpr uint32_t kId3Version = 3;
constexpr uint32_t kId3Revision = 4;
constexpr uint32_t kId3Size = 6;
constexpr uint32_t kId3HeaderSize = 10;

struct NameRow {
    uint64_t bit;
    const char* text;
};
constexpr NameRow kNameRows[] = {
    {0x1, "[Content_Types].xml"},
    {0x2, "_rels/.rels"},
    {0x4, "docProps/app.xml"},
    {0x8, "docProps/core.xml"},
    {0x10, "word/"},
    {0x20, "ppt/"},
    {0x40, "xl/"},
    {0x80, "template/database/"},
    {0x100, "buildVersionHistory.plist"},
    {0x200, "QuickLook/"},
    {0x400, "index.xml"},
    {0x800, "index.apxl"},
    {0x1000, "QuickLook/Preview.pdf"},
    {0x10000, "content.xml"},
    {0x20000, "mimetype"},
    {0x40000, "settings.xml"},
    {0x80000, "META-INF/manifest.xml"},
    {0x100000, "database/"},
    {0x200000, "manifest.rdf"},
};

struct TypeRow {
    uint64_t mask;
    uint32_t typeId;
};
// An Office Open XML package's kind: its content types part and the folder
// of its main part (the document properties are optional, and some writers
// leave them out), in whatever order its members lie.
const TypeRow kTypeRows[] = {
    {0xF, FileTypeId("_XML")},     {0x11, FileTypeId("_XMN")},     {0x21, FileTypeId("_XMO")},
    {0x41, FileTypeId("_XMM")},    {0x81, FileTypeId("_XMP")},     {0x300, FileTypeId("WORK")},
    {0xB00, FileTypeId("NOTF")},   {0x700, FileTypeId("BERS")},    {0x1700, FileTypeId("AGES")},
    {0xF0000, FileTypeId("_DOC")}, {0x1F0000, FileTypeId("BASE")}, {0x2F0000, FileTypeId("ITER")},
};

bool IsOdfType(uint32_t id) noexcept
{
    return id == FileTypeId("_DOC") || id == FileTypeId("BASE") || id == FileTypeId("ITER");
}

bool EndsWith(const uint8_t* text, uint32_t length, const char* suffix) noexcept
{
    const uint32_t n = uint32_t(std::strlen(suffix));
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

constexpr uint32_t kMimetypeLimit = 255;

// The bytes of a member's deflate data that must decode from its start
// without error for a member cut inside its data to check out: random
// bytes break off within some 100 (none of 200,000 random runs got to 128).
constexpr uint32_t kZipDecodedFloor = 512;
constexpr uint16_t kZipStored = 0, kZipDeflated = 8;

// Whether a first member's data, the `n` bytes after its header held here,
// agrees with its header: a stored member's CRC-32, a deflate stream that
// ends at the stated sizes and CRC-32 or decodes kZipDecodedFloor bytes on.
bool MemberDataChecks(const uint8_t* header, const uint8_t* data, uint32_t n, uint64_t compressed) noexcept
{
    const uint16_t flags = Le16(header + kZipLocalFlags), method = Le16(header + kZipLocalMethod);
    const bool sized = (flags & kZipFlagDescriptor) == 0;
    const uint32_t crc = Le32(header + kZipLocalCrc), uncompressed = Le32(header + kZipLocalUncompressed);
    if ((flags & kZipFlagEncrypted) != 0) return false;
    if (method == kZipStored)
        return sized && compressed == uncompressed && compressed <= n && crc32(0, data, uInt(compressed)) == crc;
    if (method != kZipDeflated) return false;
    const uint64_t limit = sized && compressed < n ? compressed : n;
    const uInt fed = uInt(limit < kZipDecodedFloor ? limit : kZipDecodedFloor);
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    uint8_t out[16384];
    uLong sum = crc32(0, nullptr, 0);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = fed;
    int answer = Z_OK;
    while (answer == Z_OK) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        answer = inflate(&stream, Z_NO_FLUSH);
        sum = crc32(sum, out, uInt(sizeof out - stream.avail_out));
        if (answer == Z_BUF_ERROR && stream.avail_in == 0) break;  // all it was given decoded
    }
    const uLong taken = stream.total_in, made = stream.total_out;
    inflateEnd(&stream);
    if (answer == Z_STREAM_END) return !sized || (taken == compressed && made == uncompressed && sum == crc);
    return (answer == Z_OK || answer == Z_BUF_ERROR) && taken >= kZipDecodedFloor;
}

}  // namespace

void CRFTBlockParserZip::NoteName(const uint8_t* name, uint32_t length) noexcept
{
    for (const NameRow& row : kNameRows) {
        const uint32_t n = uint32_t(std::strlen(row.text));
        if ((seenNames & row.bit) != 0 || length < n || std::memcmp(name, row.text, n) != 0) continue;
        seenNames |= row.bit;
        bestType = 0;
        uint64_t bestMask = 0;
        for (const TypeRow& type : kTypeRows)
            if ((seenNames & type.mask) == type.mask && type.mask > bestMask) {
                bestMask = type.mask;
                bestType = type.typeId;
            }
        break;
    }
    // The OpenDocument kinds share their members; a stored "mimetype"
    // member's content says which one this is.
    if (odfType != 0 && IsOdfType(bestType)) bestType = odfType;
    if (bestType != 0) typeId = bestType;
}

uint32_t CRFTBlockParserZip::LocalHeader(uint64_t offset, const uint8_t* b, uint32_t n) noexcept
{
    if (offset != 0 || stage > 1) return kBlockInvalid;
    const bool first = stage == 0;
    stage = 1;
    if (n < kZipLocalHeaderSize) return kBlockNeedMore;
    const uint32_t nameLength = Le16(b + kZipLocalNameLength), extraLength = Le16(b + kZipLocalExtraLength);
    const uint32_t header = kZipLocalHeaderSize + nameLength + extraLength;
    if (n < header) return kBlockNeedMore;
    // A member has a name, of no control character (the bytes after a cut
    // member's header, where the next one should stand, have none such).
    if (nameLength == 0) return kBlockInvalid;
    for (uint32_t k = 0; k < nameLength; ++k)
        if (b[kZipLocalHeaderSize + k] < 0x20) return kBlockInvalid;
    uint64_t compressed = Le32(b + kZipLocalCompressed);
    const uint32_t uncompressed32 = Le32(b + kZipLocalUncompressed);
    zip64Descriptor = false;
    // ZIP64: the 8-byte sizes stand in the extra field 0x0001, uncompressed
    // first, each only when its 32-bit field is all ones.
    for (uint32_t at = kZipLocalHeaderSize + nameLength; at + 4 <= header;) {
        const uint32_t id = Le16(b + at), size = Le16(b + at + kZipExtraSize);
        if (at + 4 + uint64_t(size) > header) break;
        if (id == 0x0001) {
            zip64Descriptor = true;
            uint32_t field = at + 4;
            if (uncompressed32 == 0xFFFFFFFF) field += 8;
            if (Le32(b + kZipLocalCompressed) == 0xFFFFFFFF && field + 8 <= at + 4 + size) compressed = Le64(b + field);
        }
        at += 4 + size;
    }
    const bool stored = Le16(b + kZipLocalMethod) == 0;
    if (nameLength == 8 && std::memcmp(b + kZipLocalHeaderSize, "mimetype", 8) == 0 && stored &&
        compressed <= kMimetypeLimit && odfType == 0) {
        if (n < header + compressed) return kBlockNeedMore;
        const uint8_t* content = b + header;
        const uint32_t length = uint32_t(compressed);
        odfType = EndsWith(content, length, ".text")   ? FileTypeId("ITER")
                  : EndsWith(content, length, ".base") ? FileTypeId("BASE")
                                                       : FileTypeId("_DOC");
    }
    NoteName(b + kZipLocalHeaderSize, nameLength);
    if (first) startChecked = MemberDataChecks(b, b + header, n - header, compressed);
    if ((Le16(b + kZipLocalFlags) & kZipFlagDescriptor) == 0) {
        verifiedEnd = header;
        fileSize = nextOffset = header + compressed;
        return kBlockDone;
    }
    signatureMatch = 0;
    descriptorSearchStart = header;
    return SearchDescriptor(offset, b, n);
}

uint32_t CRFTBlockParserZip::SearchDescriptor(uint64_t offset, const uint8_t* b, uint32_t n) noexcept
{
    const uint64_t start = descriptorSearchStart;
    if (offset > 0x20000000 || stage != 1) {
        descriptorSearchStart = 0;
        return kBlockInvalid;
    }
    const uint32_t before = signatureMatch;
    const uint32_t descriptor = zip64Descriptor ? 24 : 16;
    for (uint64_t i = offset < start ? start - offset : 0; i < n; ++i) {
        if (b[i] == kDescriptorSignature[signatureMatch]) {
            if (++signatureMatch < 4) continue;
        } else {
            // The byte that broke a partial match may begin a new one.
            signatureMatch = b[i] == kDescriptorSignature[0] ? 1 : 0;
            continue;
        }
        const uint64_t signature = offset + i - 3;
        if (i + 1 + (descriptor - 4) > n) {
            signatureMatch = before;
            return kBlockNeedMore;
        }
        const uint8_t* record = b + i + 1 - sizeof kDescriptorSignature;
        const uint64_t compressed =
            zip64Descriptor ? Le64(record + kZipDescriptorCompressed) : Le32(record + kZipDescriptorCompressed);
        if (start + compressed == signature) {
            descriptorSearchStart = 0;
            signatureMatch = 0;
            verifiedEnd = fileSize = nextOffset = signature + descriptor;
            return kBlockDone;
        }
        // Those bytes were data that looked like a signature: search on.
        signatureMatch = 0;
    }
    nextOffset = offset + n;
    return kBlockContinue;
}

uint32_t CRFTBlockParserZip::ParseBlock(uint64_t offset, CBufRef buffer) noexcept
{
    const uint32_t answer = Block(offset, static_cast<const uint8_t*>(buffer.data), buffer.size);
    if (answer == kBlockInvalid && stage != 0) {
        // An archive ends with its central directory and end record: one
        // that breaks off before them was cut (the bytes where its next
        // record should stand are another file's or random ones), and the
        // last member's data is only as long as its header stated.
        fileSize = verifiedEnd = nextOffset = 0;
        endCut = true;
    }
    return answer;
}

uint32_t CRFTBlockParserZip::Block(uint64_t offset, const uint8_t* b, uint32_t n) noexcept
{
    if (descriptorSearchStart != 0) return SearchDescriptor(offset, b, n);
    if (n < 4) return kBlockNeedMore;
    if (Starts(b, n, "PK\x03\x04", 4)) return LocalHeader(offset, b, n);
    if (Starts(b, n, "PK\x01\x02", 4)) {
        if (stage > 2) return kBlockInvalid;
        stage = 2;
        if (n < kZipCentralHeaderSize) return kBlockNeedMore;
        verifiedEnd = fileSize = nextOffset = uint64_t(kZipCentralHeaderSize) + Le16(b + kZipCentralNameLength) +
                                              Le16(b + kZipCentralExtraLength) + Le16(b + kZipCentralCommentLength);
        return kBlockDone;
    }
    if (Starts(b, n, "PK\x06\x06", 4)) {  // ZIP64 end of central directory record
        if (stage > 2) return kBlockInvalid;
        stage = 2;
        if (n < kZip64EndSizeEnd) return kBlockNeedMore;
        const uint64_t size = Le64(b + kZip64EndSize);
        if (size < 44 || size > 0xFFFFFFFFull) return kBlockInvalid;
        verifiedEnd = fileSize = nextOffset = kZip64EndSizeEnd + size;
        return kBlockDone;
    }
    if (Starts(b, n, "PK\x06\x07", 4)) {  // ZIP64 end of central directory locator
        if (stage != 2) return kBlockInvalid;
        verifiedEnd = fileSize = nextOffset = 20;
        return kBlockDone;
    }
    if (Starts(b, n, "PK\x05\x06", 4)) {
        if (stage == 3) return kBlockInvalid;
        // Asked again with the record whole, the stage must not already say
        // that an end record was seen.
        if (n < kZipEndSize) return kBlockNeedMore;
        stage = 3;
        // The comment's bytes are no structure: the record is checked, the
        // comment only stated.
        verifiedEnd = kZipEndSize;
        fileSize = nextOffset = uint64_t(kZipEndSize) + Le16(b + kZipEndCommentLength);
        return kBlockLast;
    }
    return kBlockInvalid;
}

uint32_t CRFTBlockParserRar::ParseBlock(uint64_t, CBufRef buffer) noexcept
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
    const uint32_t n = buffer.size;
    if (n < 7) return kBlockNeedMore;
    const uint8_t kind = b[kRarKind];
    if (kind < 0x70 || kind > 0x7F) return kBlockInvalid;
    uint64_t length = Le16(b + kRarHeaderSize);
    if ((Le16(b + kRarFlags) & kRarFlagLongBlock) != 0) {
        if (n < 11) return kBlockNeedMore;
        length += Le32(b + kRarDataSize);
        verifiedEnd = 11;
    } else {
        verifiedEnd = 7;
    }
    fileSize = length;
    if (length < verifiedEnd) return kBlockInvalid;
    nextOffset = length;
    // The end-of-archive block is the last one.
    return kind == 0x7B ? kBlockLast : kBlockDone;
}

void DecodeMpegFrameHeader(uint32_t h, uint32_t* length, uint32_t* typeId) noexcept
{
    static const uint16_t kMpeg1[3][16] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // Layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // Layer III
    };
    static const uint16_t kMpeg2[2][16] = {
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // Layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // Layers II and III
    };
    static const uint32_t kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    *length = 0;
    *typeId = 0;
    const uint32_t version = h >> 19 & 3, layer = h >> 17 & 3, bitrateIndex = h >> 12 & 15, rateIndex = h >> 10 & 3;
    if ((h & 0xFFE00000) != 0xFFE00000 || version == 1 || layer == 0 || bitrateIndex == 15 || rateIndex == 3 ||
        (h & 3) == 2)
        return;
    const bool mpeg1 = version == 3;
    const uint32_t layerNumber = 4 - layer;  // 1, 2 or 3
    const uint32_t bitrate =
        mpeg1 ? kMpeg1[layerNumber - 1][bitrateIndex] : kMpeg2[layerNumber == 1 ? 0 : 1][bitrateIndex];
    const uint32_t rate = kRates[mpeg1 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const uint32_t padding = h >> 9 & 1;
    if (layerNumber == 1)
        *length = (12000 * bitrate / rate + padding) * 4;
    else if (layerNumber == 3 && !mpeg1)
        *length = 72000 * bitrate / rate + padding;
    else
        *length = 144000 * bitrate / rate + padding;
    *typeId = layerNumber == 1 ? FileTypeId("_MPG") : layerNumber == 2 ? FileTypeId("MP2") : FileTypeId("PURE");
}

bool ReadId3v2TagSize(const uint8_t* d, uint32_t n, uint32_t* length) noexcept
{
    if (d == nullptr || n < kId3HeaderSize || std::memcmp(d, "ID3", 3) != 0 || d[kId3Version] > 10 ||
        d[kId3Revision] == 0xFF)
        return false;
    // The size: seven bits a byte, high first, each byte's top bit clear.
    uint32_t size = 0;
    for (uint32_t i = kId3Size; i < kId3HeaderSize; ++i) {
        if (d[i] >= 0x80) return false;
        size = size << 7 | d[i];
    }
    *length = size + kId3HeaderSize;
    return true;
}

uint32_t CRFTBlockParserMpeg::ParseBlock(uint64_t offset, CBufRef buffer) noexcept
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
    const uint32_t n = buffer.size;
    if (blockCount == 0) typeId = 0;
    // A tag header cut by the first buffer's end waits for its ten bytes.
    if (blockCount == 0 && offset == 0 && n < 10 && std::memcmp(b, "ID3", n < 3 ? n : 3) == 0) return kBlockNeedMore;
    if (n < 4) return kBlockNeedMore;
    if (blockCount != 0 && std::memcmp(b, "TAG", 3) == 0) {
        fileSize = nextOffset = 128;
        verifiedEnd = 3;
        return kBlockLast;
    }
    uint32_t tag = 0;
    if (blockCount == 0 && offset == 0 && ReadId3v2TagSize(b, n, &tag)) {
        blockCount = 1;
        afterTag = true;
        fileSize = nextOffset = tag;
        verifiedEnd = 10;
        return kBlockDone;
    }
    if (afterTag && !syncFound && blockCount == 1 && offset < 0x4000) {
        const uint32_t scan = uint32_t(0x4000 - offset < n ? 0x4000 - offset : n);
        uint32_t i = 0;
        for (; i < scan; ++i) {
            if (b[i] != 0xFF) continue;
            if (uint64_t(i) + 4 >= n) return kBlockNeedMore;
            if ((b[i + 1] & 0xE0) == 0xE0) break;
        }
        if (i == scan) {
            fileSize = nextOffset = offset + scan;
            return offset + n < 0x4000 ? kBlockContinue : kBlockDone;
        }
        syncFound = true;
        fileSize = nextOffset = offset + i;
        if (fileSize != 0) return kBlockDone;
    }
    uint32_t length = 0, frameType = 0;
    DecodeMpegFrameHeader(Be32(b), &length, &frameType);
    if (frameType == 0 || length == 0 || (typeId != 0 && typeId != frameType)) {
        if (blockCount < kMpegStreamBlocks) {
            typeId = 0;
            verifiedEnd = 0;
        }
        return kBlockInvalid;
    }
    ++blockCount;
    typeId = frameType;
    fileSize = nextOffset = length;
    verifiedEnd = 4;
    return kBlockDone;
}

CRFTParser* CreateBlockParserZip(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CTFTBlockParser<CRFTBlockParserZip>();
}
CRFTParser* CreateBlockParserRar(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CTFTBlockParser<CRFTBlockParserRar>();
}
CRFTParser* CreateBlockParserMpeg(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CTFTBlockParser<CRFTBlockParserMpeg>();
}
