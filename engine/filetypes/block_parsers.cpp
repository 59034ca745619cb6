#include "engine/filetypes/block_parsers.h"

#include "engine/filetypes/byte_order.h"

#include <cstring>
#include <new>

namespace {

bool Starts(const uint8_t* b, uint32_t n, const char* text, uint32_t length) noexcept
{
    return n >= length && std::memcmp(b, text, length) == 0;
}

constexpr uint8_t kDescriptorSignature[4] = {0x50, 0x4B, 0x07, 0x08};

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
const TypeRow kTypeRows[] = {
    {0xF, FileTypeId("_XML")},     {0x1F, FileTypeId("_XMN")},     {0x2F, FileTypeId("_XMO")},
    {0x4F, FileTypeId("_XMM")},    {0x8F, FileTypeId("_XMP")},     {0x300, FileTypeId("WORK")},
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
    stage = 1;
    if (n < 30) return kBlockNeedMore;
    const uint32_t nameLength = Le16(b + 26), extraLength = Le16(b + 28);
    const uint32_t header = 30 + nameLength + extraLength;
    if (n < header) return kBlockNeedMore;
    uint64_t compressed = Le32(b + 18);
    const uint32_t uncompressed32 = Le32(b + 22);
    zip64Descriptor = false;
    // ZIP64: the 8-byte sizes stand in the extra field 0x0001, uncompressed
    // first, each only when its 32-bit field is all ones.
    for (uint32_t at = 30 + nameLength; at + 4 <= header;) {
        const uint32_t id = Le16(b + at), size = Le16(b + at + 2);
        if (at + 4 + uint64_t(size) > header) break;
        if (id == 0x0001) {
            zip64Descriptor = true;
            uint32_t field = at + 4;
            if (uncompressed32 == 0xFFFFFFFF) field += 8;
            if (Le32(b + 18) == 0xFFFFFFFF && field + 8 <= at + 4 + size) compressed = Le64(b + field);
        }
        at += 4 + size;
    }
    const bool stored = Le16(b + 8) == 0;
    if (nameLength == 8 && std::memcmp(b + 30, "mimetype", 8) == 0 && stored && compressed <= kMimetypeLimit &&
        odfType == 0) {
        if (n < header + compressed) return kBlockNeedMore;
        const uint8_t* content = b + header;
        const uint32_t length = uint32_t(compressed);
        odfType = EndsWith(content, length, ".text")   ? FileTypeId("ITER")
                  : EndsWith(content, length, ".base") ? FileTypeId("BASE")
                                                       : FileTypeId("_DOC");
    }
    NoteName(b + 30, nameLength);
    if ((Le16(b + 6) & 0x8) == 0) {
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
        const uint64_t compressed = zip64Descriptor ? Le64(b + i + 5) : Le32(b + i + 5);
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
    const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
    const uint32_t n = buffer.size;
    if (descriptorSearchStart != 0) return SearchDescriptor(offset, b, n);
    if (n < 4) return kBlockNeedMore;
    if (Starts(b, n, "PK\x03\x04", 4)) return LocalHeader(offset, b, n);
    if (Starts(b, n, "PK\x01\x02", 4)) {
        if (stage > 2) return kBlockInvalid;
        stage = 2;
        if (n < 46) return kBlockNeedMore;
        verifiedEnd = fileSize = nextOffset = 46ull + Le16(b + 28) + Le16(b + 30) + Le16(b + 32);
        return kBlockDone;
    }
    if (Starts(b, n, "PK\x06\x06", 4)) {  // ZIP64 end of central directory record
        if (stage > 2) return kBlockInvalid;
        stage = 2;
        if (n < 12) return kBlockNeedMore;
        const uint64_t size = Le64(b + 4);
        if (size < 44 || size > 0xFFFFFFFFull) return kBlockInvalid;
        verifiedEnd = fileSize = nextOffset = 12 + size;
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
        if (n < 22) return kBlockNeedMore;
        stage = 3;
        verifiedEnd = fileSize = nextOffset = 22ull + Le16(b + 20);
        return kBlockLast;
    }
    return kBlockInvalid;
}

uint32_t CRFTBlockParserRar::ParseBlock(uint64_t, CBufRef buffer) noexcept
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
    const uint32_t n = buffer.size;
    if (n < 7) return kBlockNeedMore;
    const uint8_t kind = b[2];
    if (kind < 0x70 || kind > 0x7F) return kBlockInvalid;
    uint64_t length = Le16(b + 5);
    if ((Le16(b + 3) & 0x8000) != 0) {
        if (n < 11) return kBlockNeedMore;
        length += Le32(b + 7);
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
    if (d == nullptr || n < 10 || std::memcmp(d, "ID3", 3) != 0 || d[3] > 10 || d[4] == 0xFF) return false;
    for (int i = 6; i < 10; ++i)
        if (d[i] >= 0x80) return false;
    *length = (uint32_t(d[6]) << 21 | uint32_t(d[7]) << 14 | uint32_t(d[8]) << 7 | d[9]) + 10;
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
        if (blockCount < 4) {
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
