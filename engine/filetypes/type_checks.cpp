#include "engine/filetypes/type_checks.h"

#include "engine/runtime/byte_order.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/filetypes/block_parsers.h"
#include "engine/runtime/text_ref_array.h"

namespace {

// The frames of an MPEG audio stream whose chain need not reach the data's end.
constexpr uint32_t kMpegChainFloor = 8;
// A shorter chain (a stream of a fraction of a second) counts from this many
// frames when every frame keeps the first one's version, layer, sample rate
// and channel mode, as an encoder keeps them through a stream.
constexpr uint32_t kMpegShortChain = 3;
constexpr uint32_t kMpegStreamFields = 0xFFFE0CC0;

// The headers the checks read, field by field.
namespace pcd {
constexpr uint32_t kImagePackName = 2048;  // "PCD_IPI"
}  // namespace pcd

// An MPEG program stream's pack header and a video sequence header, after
// their start code 00 00 01.
namespace mpeg {
constexpr uint32_t kStartCode = 3;       // u8, 0xBA for a pack
constexpr uint32_t kPackClock = 4;       // u8, the clock reference's first byte, after the version bits
constexpr uint32_t kPackClock2 = 6;      // u8, a marker bit
constexpr uint32_t kPackClock4 = 8;      // u8, a marker bit
constexpr uint32_t kPackClock5 = 9;      // u8, a marker bit (MPEG-2 after the extension)
constexpr uint32_t kPack1MuxEnd = 11;    // u8, MPEG-1: the mux rate's last byte and its marker
constexpr uint32_t kPack2MuxEnd = 12;    // u8, MPEG-2: the mux rate's last byte and its markers
constexpr uint32_t kSeqWidth = 4;        // u8, the width's high eight bits
constexpr uint32_t kSeqSize = 5;         // u8, the width's low four bits and the height's high four
constexpr uint32_t kSeqHeight = 6;       // u8, the height's low eight bits
constexpr uint32_t kSeqAspectRate = 7;   // u8, aspect ratio and frame rate codes
constexpr uint32_t kSeqBitRateEnd = 10;  // u8, the marker bit after the bit rate
// A pack's version bits ('01' MPEG-2; '0010' MPEG-1, with the clock's first
// marker bit), and the marker bits each version puts after the clock's
// parts, its extension and the mux rate.
constexpr uint8_t kPack2VersionMask = 0xC0, kPack2Version = 0x40;
constexpr uint8_t kPack1VersionMask = 0xF1, kPack1Version = 0x21;
constexpr uint8_t kPack2ClockMarker = 0x04, kPack2ExtensionMarker = 0x01, kPack2MuxMarkers = 0x03;
constexpr uint8_t kPack1ClockMarker = 0x01, kPack1MuxStartMarker = 0x80, kPack1MuxEndMarker = 0x01;
// The low four bits of kSeqSize (the height's high four) and of
// kSeqAspectRate (the frame rate code); the bit rate's marker bit.
constexpr uint8_t kSeqLowFour = 0x0F, kSeqBitRateMarker = 0x20;
}  // namespace mpeg

// A TrueVision (TGA) image's 18-byte header.
namespace tga {
constexpr uint32_t kIdLength = 0;     // u8
constexpr uint32_t kMapType = 1;      // u8
constexpr uint32_t kImageType = 2;    // u8, the kind and the compression bit
constexpr uint32_t kMapFirst = 3;     // u16
constexpr uint32_t kMapLength = 5;    // u16
constexpr uint32_t kMapBits = 7;      // u8
constexpr uint32_t kWidth = 12;       // u16
constexpr uint32_t kHeight = 14;      // u16
constexpr uint32_t kDepth = 16;       // u8
constexpr uint32_t kDescriptor = 17;  // u8
// kImageType: the kind (1 colour-mapped, 2 true colour, 3 grey) and the
// run-length bit; kDescriptor: the interleaving bits and the alpha bits.
constexpr uint8_t kKindMask = 7, kRunLength = 8;
constexpr uint8_t kInterleaving = 0xC0, kAlphaBits = 0x0F;
}  // namespace tga

// A dBase table's header.
namespace dbase {
constexpr uint32_t kMonth = 2;        // u8, of the last update
constexpr uint32_t kDay = 3;          // u8
constexpr uint32_t kRecords = 4;      // u32
constexpr uint32_t kHeaderSize = 8;   // u16
constexpr uint32_t kRecordSize = 10;  // u16
}  // namespace dbase

// A DOS executable's header, a relocation of its table, and a Portable
// Executable's COFF header (at kNewHeader), section header and data
// directory entry.
namespace mz {
constexpr uint32_t kLastPage = 2;            // u16, the bytes used in the last page
constexpr uint32_t kPages = 4;               // u16, of 512 bytes
constexpr uint32_t kRelocations = 6;         // u16
constexpr uint32_t kHeaderParagraphs = 8;    // u16, of 16 bytes
constexpr uint32_t kEntryOffset = 0x14;      // u16
constexpr uint32_t kEntrySegment = 0x16;     // u16
constexpr uint32_t kRelocationTable = 0x18;  // u16
constexpr uint32_t kNewHeader = 0x3C;        // u32
constexpr uint32_t kRelocationSegment = 2;   // u16, after the u16 offset
}  // namespace mz

namespace coff {
constexpr uint32_t kSections = 6;                // u16
constexpr uint32_t kSymbolTable = 12;            // u32
constexpr uint32_t kSymbols = 16;                // u32
constexpr uint32_t kOptionalSize = 20;           // u16
constexpr uint32_t kCharacteristics = 22;        // u16
constexpr uint32_t kOptional = 24;               // the optional header, its u16 magic first
constexpr uint32_t kSectionRawSize = 16;         // u32, in a section header
constexpr uint32_t kSectionRawAt = 20;           // u32
constexpr uint32_t kDirectorySize = 4;           // u32, after the u32 address
constexpr uint16_t kCharacteristicDll = 0x2000;  // kCharacteristics: the image is a DLL
}  // namespace coff

bool IsClass(uint8_t b) noexcept { return int8_t(b) < 0x20 && (b & 7) >= 1 && (b & 7) <= 4; }

bool ClassAccepts(uint8_t cls, uint8_t c) noexcept
{
    bool accepted = false;
    switch (cls & 7) {
    case 1:
        accepted = true;
        break;
    case 2:
        accepted = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        break;
    case 3:
        accepted = c >= '0' && c <= '9';
        break;
    case 4:
        accepted = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        break;
    default:
        break;
    }
    return (cls & 0x08) != 0 ? !accepted : accepted;
}

// Whether the pattern from i matches the text from j depends on (i, j)
// alone, so a pair that failed once fails again: the matcher notes such
// pairs and does not try them twice. Without the note a pattern of several
// classes tried every split of the text again for each split before it,
// and a dozen classes over a few hundred characters ran for hours.
struct FailedPairs {
    uint64_t* bits = nullptr;  // pn x (tn + 1) bits; null: none noted
    uint32_t columns = 0;
    bool Has(uint32_t i, uint32_t j) const noexcept
    {
        const uint64_t at = uint64_t(i) * columns + j;
        return bits != nullptr && (bits[at / 64] >> (at % 64) & 1) != 0;
    }
    void Note(uint32_t i, uint32_t j) noexcept
    {
        const uint64_t at = uint64_t(i) * columns + j;
        if (bits != nullptr) bits[at / 64] |= uint64_t(1) << (at % 64);
    }
};

bool MatchFrom(CADynArray<PatternPiece>* pieces, const char* t, uint32_t tn, uint32_t j, const char* p, uint32_t pn,
               uint32_t i, FailedPairs* failed) noexcept
{
    for (; i < pn; ++i, ++j) {
        const uint8_t pc = uint8_t(p[i]);
        if (!IsClass(pc)) {
            if (j >= tn || uint8_t(t[j]) != pc) return false;
            continue;
        }
        if (j >= tn || !ClassAccepts(pc, uint8_t(t[j]))) return false;
        const bool capture = (pc & 0x10) != 0;
        uint32_t piece = 0;
        if (capture && pieces != nullptr) {
            piece = pieces->Count();
            if (!pieces->Append(PatternPiece{t + j, 1})) return false;
        }
        const bool last = i + 1 == pn;
        for (uint32_t k = j + 1; k < tn; ++k) {
            if (last) {
                if (!ClassAccepts(pc, uint8_t(t[k]))) return true;
                if (capture && pieces != nullptr) (*pieces)[piece].length = k - j + 1;
                continue;
            }
            if (!failed->Has(i + 1, k)) {
                const uint32_t kept = pieces != nullptr ? pieces->Count() : 0;
                if (MatchFrom(pieces, t, tn, k, p, pn, i + 1, failed)) {
                    if (capture && pieces != nullptr) (*pieces)[piece].length = k - j;
                    return true;
                }
                if (pieces != nullptr) pieces->RemoveItems(kept, pieces->Count() - kept);
                failed->Note(i + 1, k);
            }
            if (!ClassAccepts(pc, uint8_t(t[k]))) return false;
        }
        return last;
    }
    return true;
}

}  // namespace

int64_t FindBytes(const uint8_t* data, uint32_t size, const char* text, uint32_t length) noexcept
{
    if (data == nullptr || length == 0 || length > size) return -1;
    for (uint32_t i = 0; i + length <= size; ++i)
        if (data[i] == uint8_t(text[0]) && std::memcmp(data + i, text, length) == 0) return i;
    return -1;
}

bool MatchPattern(CADynArray<PatternPiece>* pieces, const char* text, int32_t textLength, const char* pattern,
                  int32_t patternLength) noexcept
{
    if (pattern == nullptr) return true;
    const uint32_t pn = patternLength < 0 ? uint32_t(std::strlen(pattern)) : uint32_t(patternLength);
    if (pn == 0) return true;
    if (text == nullptr) return false;
    const uint32_t tn = textLength < 0 ? uint32_t(std::strlen(text)) : uint32_t(textLength);
    if (tn == 0 || pn > tn) return false;
    // Only a class that is not the pattern's last tries more than one
    // split; with at most one such class nothing is tried twice.
    uint32_t splitting = 0;
    for (uint32_t i = 0; i + 1 < pn; ++i) splitting += IsClass(uint8_t(pattern[i])) ? 1 : 0;
    FailedPairs failed;
    std::unique_ptr<uint64_t[]> bits;
    if (splitting > 1) {
        failed.columns = tn + 1;
        const uint64_t words = (uint64_t(pn) * failed.columns + 63) / 64;
        bits.reset(new (std::nothrow) uint64_t[words]());
        if (bits == nullptr) return false;
        failed.bits = bits.get();
    }
    const uint32_t kept = pieces != nullptr ? pieces->Count() : 0;
    if (MatchFrom(pieces, text, tn, 0, pattern, pn, 0, &failed)) return true;
    if (pieces != nullptr) pieces->RemoveItems(kept, pieces->Count() - kept);
    return false;
}

bool CheckPhotoCd(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, 37);
    if (d == nullptr) return false;
    // An image pack names itself at 2048, after the ones of its first
    // sector; a bitmap or table sector of all ones does not.
    return span.size < pcd::kImagePackName + 7 || std::memcmp(d + pcd::kImagePackName, "PCD_IPI", 7) == 0;
}

bool CheckMatroska(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, 8);
    if (d == nullptr) return false;
    const uint32_t n = span.size < 512 ? span.size : 512;
    // EBML numbers: the first byte's leading zeros give the length (1 to 8
    // bytes); a size drops the length's marker bit, an id keeps it.
    auto number = [&](uint32_t& at, bool id, uint64_t* value) {
        uint32_t length = 1;
        while (length <= 8 && (d[at] & (0x80u >> (length - 1))) == 0) ++length;
        if (length > 8 || (id && length > 4) || at + length > n) return false;
        uint64_t v = id ? d[at] : d[at] & (0xFFu >> length);
        for (uint32_t k = 1; k < length; ++k) v = v << 8 | d[at + k];
        at += length;
        *value = v;
        return true;
    };
    // The EBML header element, its children read to DocType: "matroska"
    // or "webm" (the signature's fixed bytes are one writer's header).
    uint32_t at = 0;
    uint64_t id = 0, size = 0;
    if (!number(at, true, &id) || id != 0x1A45DFA3 || at >= n || !number(at, false, &size) || size > n - at)
        return false;
    const uint32_t end = at + uint32_t(size);
    bool named = false;
    while (at < end && !named) {
        uint64_t childSize = 0;
        if (!number(at, true, &id) || at >= end || !number(at, false, &childSize) || childSize > end - at) return false;
        if (id == 0x4282) {
            if ((childSize != 8 || std::memcmp(d + at, "matroska", 8) != 0) &&
                (childSize != 4 || std::memcmp(d + at, "webm", 4) != 0))
                return false;
            named = true;
        }
        at += uint32_t(childSize);
    }
    // (the row's parser walks the Segment: its stated size is no claim
    // past where the walk breaks off)
    return named;
}

bool CheckMpegStream(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, 13);
    if (d == nullptr) return false;
    // Four bytes of start code are found inside many other files (tables of
    // 32-bit offsets hold 00 00 01 BA); what follows them must be the
    // header the code starts, with its fixed marker bits.
    if (d[mpeg::kStartCode] == 0xBA) {
        // A pack: MPEG-2 '01' and markers after the clock reference's parts,
        // after its extension and after the mux rate; MPEG-1 '0010' and
        // markers after each part of the clock and around the mux rate.
        using namespace mpeg;
        if ((d[kPackClock] & kPack2VersionMask) == kPack2Version)
            return (d[kPackClock] & kPack2ClockMarker) != 0 && (d[kPackClock2] & kPack2ClockMarker) != 0 &&
                   (d[kPackClock4] & kPack2ClockMarker) != 0 && (d[kPackClock5] & kPack2ExtensionMarker) != 0 &&
                   (d[kPack2MuxEnd] & kPack2MuxMarkers) == kPack2MuxMarkers;
        return (d[kPackClock] & kPack1VersionMask) == kPack1Version && (d[kPackClock2] & kPack1ClockMarker) != 0 &&
               (d[kPackClock4] & kPack1ClockMarker) != 0 && (d[kPackClock5] & kPack1MuxStartMarker) != 0 &&
               (d[kPack1MuxEnd] & kPack1MuxEndMarker) != 0;
    }
    // A sequence header: a picture of some width and height, an aspect
    // ratio and a frame rate of the defined codes, and the marker bit after
    // the bit rate.
    const uint32_t width = uint32_t(d[mpeg::kSeqWidth]) << 4 | d[mpeg::kSeqSize] >> 4,
                   height = uint32_t(d[mpeg::kSeqSize] & mpeg::kSeqLowFour) << 8 | d[mpeg::kSeqHeight];
    const uint32_t aspect = d[mpeg::kSeqAspectRate] >> 4, rate = d[mpeg::kSeqAspectRate] & mpeg::kSeqLowFour;
    return width != 0 && height != 0 && aspect >= 1 && aspect <= 14 && rate >= 1 && rate <= 8 &&
           (d[mpeg::kSeqBitRateEnd] & mpeg::kSeqBitRateMarker) != 0;
}

bool CheckTrueVisionImage(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = HeadCheckBytes(span, result, head, 18);
    if (d == nullptr) return false;
    // The header's picture must be one the format can hold: a width and a
    // height, a pixel depth of its kind, a colour map where one is used and
    // no interleaving; sectors of file-system structures that begin with the
    // signature's zeros fail here.
    const uint32_t kind = d[tga::kImageType] & tga::kKindMask, mapType = d[tga::kMapType],
                   mapLength = Le16(d + tga::kMapLength), mapBits = d[tga::kMapBits];
    const uint32_t width = Le16(d + tga::kWidth), height = Le16(d + tga::kHeight), depth = d[tga::kDepth],
                   descriptor = d[tga::kDescriptor];
    if (width == 0 || height == 0 || (descriptor & tga::kInterleaving) != 0 || (descriptor & tga::kAlphaBits) > 8)
        return false;
    if (kind == 1) {
        if (mapType != 1 || mapLength == 0 || Le16(d + tga::kMapFirst) >= mapLength ||
            (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) || (depth != 8 && depth != 16))
            return false;
    } else if (kind == 2) {
        if (mapType != 0 || (depth != 15 && depth != 16 && depth != 24 && depth != 32)) return false;
    } else if (kind == 3) {
        if (mapType != 0 || (depth != 8 && depth != 16)) return false;
    } else {
        return false;
    }
    // An uncompressed picture states its size.
    if ((d[tga::kImageType] & tga::kRunLength) == 0)
        result->size = 18 + uint64_t(d[tga::kIdLength]) + uint64_t(mapType == 1 ? mapLength : 0) * ((mapBits + 7) / 8) +
                       uint64_t(width) * height * ((depth + 7) / 8);
    return true;
}

bool CheckDbaseTable(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = static_cast<const uint8_t*>(span.data);
    const uint32_t n = span.size;
    if (d == nullptr || result == nullptr) return false;
    if (!head) return n >= 1 && d[n - 1] == 0x1A;
    if (n < 32) return false;
    const uint32_t h = Le16(d + dbase::kHeaderSize);
    if (h < 32) return false;
    uint32_t errors = 0, fields = 0, printable = 0;
    if (d[dbase::kMonth] <= 12)
        result->weight = MultiplyWeight(result->weight, 21);
    else
        ++errors;
    if (d[dbase::kDay] <= 31)
        result->weight = MultiplyWeight(result->weight, 8);
    else
        ++errors;
    if (h <= n && d[h - 1] != 0x0D) ++errors;
    const uint32_t limit = n < h ? n : h;
    for (uint32_t at = 32; at + 32 <= limit; at += 32) {
        ++fields;
        for (uint32_t i = 0; i < 10 && d[at + i] != 0; ++i) {
            if (d[at + i] < 0x20)
                ++errors;
            else
                ++printable;
        }
        if (d[at] == 0) ++errors;
        if (std::strchr("CDFGLMNP", d[at + 11]) != nullptr && d[at + 11] != 0)
            result->weight = MultiplyWeight(result->weight, 36);
        else
            ++errors;
    }
    const uint32_t records = Le32(d + dbase::kRecords);
    if (fields == 0) {
        if (records != 0) ++errors;
        if (h < n && d[h] != 0x1A) ++errors;
    }
    const uint64_t size = uint64_t(records) * Le16(d + dbase::kRecordSize) + h + 1;
    result->size = size;
    if (size <= n && d[size - 1] != 0x1A) ++errors;
    if (errors > (fields < 3 ? fields : 3)) return false;
    result->weight = AddWeightExponent(result->weight, printable / 5);
    return true;
}

namespace {

// A Portable Executable's size: the end of its last section's data, of the
// certificate table that signed files append after them, or of a COFF
// symbol table; 0 when the tables are not all in the data.
uint64_t PortableExecutableSize(const uint8_t* d, uint32_t n, uint32_t q) noexcept
{
    const uint32_t sections = Le16(d + q + coff::kSections), optional = Le16(d + q + coff::kOptionalSize);
    const uint64_t table = uint64_t(q) + coff::kOptional + optional;
    if (sections == 0 || sections > 96 || table + uint64_t(sections) * 40 > n) return 0;
    uint64_t end = table + uint64_t(sections) * 40;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint8_t* s = d + table + uint64_t(i) * 40;
        const uint64_t raw = Le32(s + coff::kSectionRawSize), at = Le32(s + coff::kSectionRawAt);
        if (raw != 0 && at + raw > end) end = at + raw;
    }
    // The certificate table, data directory 4, holds a file offset.
    const uint32_t magic = optional >= 2 ? Le16(d + q + coff::kOptional) : 0;
    const uint64_t directories = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
    if (directories != 0 && directories + 5 * 8 <= optional) {
        const uint8_t* entry = d + q + coff::kOptional + directories + 4 * 8;
        const uint64_t at = Le32(entry), size = Le32(entry + coff::kDirectorySize);
        if (size != 0 && at + size > end) end = at + size;
    }
    // A COFF symbol table (GNU ld keeps it) and its string table, whose
    // first four bytes give its size, come last.
    const uint64_t symbols = Le32(d + q + coff::kSymbolTable), count = Le32(d + q + coff::kSymbols);
    if (symbols != 0) {
        const uint64_t strings = symbols + count * 18;
        if (strings + 4 > n) return 0;
        const uint64_t stringsEnd = strings + Le32(d + strings);
        if (stringsEnd > end) end = stringsEnd;
    }
    return end;
}

}  // namespace

bool CheckDosExecutable(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = static_cast<const uint8_t*>(span.data);
    const uint32_t n = span.size;
    if (!head || d == nullptr || result == nullptr || n < 28) return false;
    if (n >= 64) {
        const uint32_t q = Le32(d + mz::kNewHeader);
        if (q < n && uint64_t(q) + coff::kOptional < n && std::memcmp(d + q, "PE\0\0", 4) == 0) {
            result->typeId = (Le16(d + q + coff::kCharacteristics) & coff::kCharacteristicDll) != 0
                                 ? FileTypeId("PEDL")
                                 : FileTypeId("PEEX");
            const uint64_t size = PortableExecutableSize(d, n, q);
            if (size != 0) result->size = size;
            return true;
        }
    }
    const uint32_t lastPage = Le16(d + mz::kLastPage), image = uint32_t(Le16(d + mz::kPages)) * 512;
    const uint32_t relocations = Le16(d + mz::kRelocations), header = uint32_t(Le16(d + mz::kHeaderParagraphs)) * 16;
    const uint32_t table = Le16(d + mz::kRelocationTable);
    if (lastPage > 512 || image > 0x100000 || table < 28) return false;
    if (relocations != 0 && uint64_t(table) + uint64_t(relocations) * 4 > header) return false;
    if (header > image) return false;
    // The entry point and the relocated words lie in the load module, the
    // image after its header, where the loader puts its segments.
    const uint32_t module = image - header;
    const uint32_t entry = (uint32_t(Le16(d + mz::kEntrySegment)) * 16 + Le16(d + mz::kEntryOffset)) & 0xFFFFF;
    if (entry > module) return false;
    // Linkers put the relocation table right after the header's fixed
    // fields; one the data given does not reach leaves the header's few
    // numbers as all there is to check, which random bytes pass.
    if (relocations != 0 && uint64_t(table) + 4 > n) return false;
    const uint64_t tableEnd = uint64_t(table) + uint64_t(relocations) * 4;
    uint32_t outside = 0;
    for (uint64_t at = table; at + 4 <= n && at + 4 <= tableEnd; at += 4)
        if (uint32_t(Le16(d + at + mz::kRelocationSegment)) * 16 + Le16(d + at) > module) ++outside;
    return outside <= 2;
}

bool CheckMpegAudio(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = static_cast<const uint8_t*>(span.data);
    const uint32_t n = span.size;
    if (!head || d == nullptr || result == nullptr || n < 4) return false;
    result->typeId = 0;
    result->weight = kNeutralWeight;
    uint32_t tag = 0;
    if (ReadId3v2TagSize(d, n, &tag)) {
        result->typeId = FileTypeId("PURE");
        result->weight = MakeWeight(1, 13);
        result->size = kUnknownFileSize;
        return true;
    }
    // A stream without a tag: a chain of frames of one layer, to the data's
    // end or, after kMpegChainFloor frames, to whatever follows the stream's
    // last frame (the data given runs on past a file's end).
    uint32_t frames = 0, fields = 0;
    bool uniform = true;
    for (uint64_t at = 0; at + 4 <= n; ++frames) {
        uint32_t length = 0, type = 0;
        const uint32_t header = Be32(d + at);
        DecodeMpegFrameHeader(header, &length, &type);
        const bool broken = type == 0 || length == 0 || (result->typeId != 0 && result->typeId != type);
        if (broken && (frames >= kMpegChainFloor || (uniform && frames >= kMpegShortChain))) break;
        if (broken) return false;
        if (frames == 0) fields = header & kMpegStreamFields;
        uniform = uniform && (header & kMpegStreamFields) == fields;
        result->typeId = type;
        // One factor 2^14 per frame, the exponent held at 255.
        result->weight = AddWeightExponent(result->weight, 14);
        at += length;
    }
    result->size = kUnknownFileSize;
    return true;
}

bool CheckPdfDocument(CBufRef span, FileTypeMatch* result, bool head) noexcept
{
    const uint8_t* d = static_cast<const uint8_t*>(span.data);
    const uint32_t n = span.size;
    // A document's end is the last end mark of its chain of updates (the
    // PDF parser's): the linearization dictionary's length (/L) is the
    // first part's, which updates append to and writers state wrongly, so
    // it states no size here.
    return head && d != nullptr && result != nullptr && n >= 16;
}
