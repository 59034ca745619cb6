#include "engine/filetypes/tiff_parser.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/time_calendar.h"

namespace {

// TIFF header: "II" or "MM", u16 42, u32 offset of the first IFD.
constexpr uint32_t kTiffByteOrder = 0;  // u16
constexpr uint32_t kTiffLittle = 0x4949;
constexpr uint32_t kTiffBig = 0x4D4D;
constexpr uint32_t kTiffFirstIfd = 4;  // u32
constexpr uint32_t kRawFirstIfdReach = 64 << 10;
// An IFD: u16 count of entries, the 12-byte entries, u32 offset of the next.
constexpr uint32_t kIfdEntries = 2;
constexpr uint32_t kIfdEntrySize = 12;
constexpr uint32_t kIfdNextSize = 4;
constexpr uint32_t kEntryType = 2;   // u16, after the u16 tag
constexpr uint32_t kEntryCount = 4;  // u32
constexpr uint32_t kEntryValue = 8;  // u32, the value itself when it fits in four bytes
// Minolta MRW: the signature, u32 bytes of the blocks after these eight;
// each block a 4-byte name, u32 bytes after its eight; in the "\0PRD"
// block the sensor's u16 height and width.
constexpr uint32_t kMrwMagic = 0;
constexpr uint32_t kMrwLength = 4;
constexpr uint32_t kMrwBlockLength = 4;
constexpr uint32_t kMrwPrdHeight = 16;
constexpr uint32_t kMrwPrdWidth = 18;
constexpr uint32_t kLastFieldType = 13;  // IFD, the last of the field types TIFF and TIFF/EP define
// A first directory past the data at hand (libtiff writes it after the
// strips): the strip data right after the header checks the start when it
// decodes as LZW or deflate data over this many bytes (random bytes break
// either within a few codes).
constexpr uint32_t kStripCheckBytes = 4096;
constexpr uint32_t kLzwClear = 256, kLzwEnd = 257, kLzwFirst = 258, kLzwMaxBits = 12;

// The bytes of one value of each field type: BYTE, ASCII, SHORT, LONG,
// RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, and
// IFD (an offset, as libtiff writes the SubIFDs tag).
uint32_t TypeSize(uint32_t type) noexcept
{
    static const uint8_t kSizes[kLastFieldType + 1] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type >= 1 && type <= kLastFieldType ? kSizes[type] : 0;
}

bool IsDataTag(uint32_t tag) noexcept
{
    switch (tag) {
    case 273:
    case 279:
    case 324:
    case 325:
    case 288:
    case 289:
    case 0xBCC0:
    case 0xBCC1:
    case 0xBCC2:
    case 0xBCC3:
    case 306:
    case 36867:
    case 36868:
    case 271:
    case 272:
    case 40962:
    case 40963:
    // Sub-directory lists are waited for too: a list cut by the buffer's end
    // would otherwise lose directories depending on where the cut falls.
    case 330:
    case 34665:
    case 40965:
        return true;
    default:
        return false;
    }
}

bool IsIgnoredTag(uint32_t tag) noexcept
{
    switch (tag) {
    case 33424:
    case 34310:
    case 42240:
    case 50341:
    case 50648:
    case 50649:
    case 50656:
    case 50752:
    case 56128:
        return true;
    default:
        return false;
    }
}

// Offset tag -> index of its pair, length tag -> index + 8.
int PairSlot(uint32_t tag) noexcept
{
    static const uint32_t kPairs[5][2] = {{273, 279}, {324, 325}, {288, 289}, {0xBCC0, 0xBCC1}, {0xBCC2, 0xBCC3}};
    for (int i = 0; i < 5; ++i) {
        if (kPairs[i][0] == tag) return i;
        if (kPairs[i][1] == tag) return i + 8;
    }
    return -1;
}

struct MakeRow {
    const char* prefix;
    uint32_t typeId;
};
const MakeRow kMakes[] = {
    {"Canon", FileTypeId("_CR2")},     {"SEIKO EPSON", FileTypeId("_ERF")}, {"EPSON", FileTypeId("_ERF")},
    {"Kodak", FileTypeId("ODAK")},     {"KODAK", FileTypeId("ODAK")},       {"Leica", FileTypeId("EICA")},
    {"Mamiya", FileTypeId("_MEF")},    {"NIKON", FileTypeId("_NEG")},       {"OLYMPUS", FileTypeId("_ORF")},
    {"Panasonic", FileTypeId("_RW2")}, {"PENTAX", FileTypeId("_PEF")},      {"RICOH", FileTypeId("ICOH")},
    {"SAMSUNG", FileTypeId("SUNG")},   {"SONY", FileTypeId("TIFF")},
};

bool StartsWith(const char* text, const char* prefix) noexcept
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void CopyText(char* target, const uint8_t* value, uint64_t size) noexcept
{
    uint64_t i = 0;
    for (; i < size && i < 255 && value[i] != 0; ++i) target[i] = char(value[i]);
    target[i] = 0;
}

bool Digits(const uint8_t* p, int count, int* value) noexcept
{
    *value = 0;
    for (int i = 0; i < count; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        *value = *value * 10 + (p[i] - '0');
    }
    return true;
}

// "YYYY:MM:DD HH:MM:SS" as a local time; 0 when not all are digits.
uint32_t ParseDate(const uint8_t* v) noexcept
{
    int year, month, day, hour, minute, second;
    if (!Digits(v, 4, &year) || !Digits(v + 5, 2, &month) || !Digits(v + 8, 2, &day) || !Digits(v + 11, 2, &hour) ||
        !Digits(v + 14, 2, &minute) || !Digits(v + 17, 2, &second))
        return 0;
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    const int64_t seconds = MakeTime64(&t);
    if (seconds < 0 || seconds > 0xFFFFFFFFll) return 0;
    return seconds == 0 ? 1 : uint32_t(seconds);
}

// The bytes of TIFF LZW data (codes of 9 to 12 bits, high bit first, the
// width growing one code early; each strip a clear code first and an end
// code last, padded to a byte) `data` starts with: `size` when every code
// in them is one such a stream holds, else the bytes before the first that
// is not.
uint32_t LzwStripBytes(const uint8_t* data, uint32_t size) noexcept
{
    uint32_t width = 9, next = kLzwFirst, bits = 0, held = 0, at = 0, good = 0;
    bool cleared = false, first = true;
    for (;;) {
        while (held < width) {
            if (at == size) return size;
            bits = (bits << 8) | data[at++];
            held += 8;
        }
        held -= width;
        const uint32_t code = (bits >> held) & ((1u << width) - 1);
        if (code == kLzwClear) {
            width = 9;
            next = kLzwFirst;
            cleared = first = true;
        } else if (!cleared || code > next || (first && code >= kLzwClear)) {
            return good;
        } else if (code == kLzwEnd) {
            // The next strip starts afresh at the next byte.
            width = 9;
            next = kLzwFirst;
            cleared = false;
            held -= held % 8;
        } else {
            if (!first && next < (1u << kLzwMaxBits)) ++next;
            if (next >= (1u << width) - 1 && width < kLzwMaxBits) ++width;
            first = false;
        }
        good = at;
    }
}

// The bytes of zlib-wrapped deflate data (a stream a strip, one after the
// other) `data` starts with that decode without error, up to `size`.
uint32_t DeflateStripBytes(const uint8_t* data, uint32_t size) noexcept
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return 0;
    uint8_t out[16384];
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = size;
    uint32_t good = 0;
    int answer = Z_OK;
    while (stream.avail_in > 0) {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        answer = inflate(&stream, Z_NO_FLUSH);
        if (answer == Z_STREAM_END) {
            // A strip's stream ended: the next strip's starts at the next byte.
            good = size - stream.avail_in;
            if (inflateReset(&stream) != Z_OK) break;
        } else if (answer != Z_OK) {
            break;
        }
    }
    if (stream.avail_in == 0 && (answer == Z_OK || answer == Z_STREAM_END || answer == Z_BUF_ERROR)) good = size;
    inflateEnd(&stream);
    return good;
}

}  // namespace

uint32_t CRTiffParser::Read16(const uint8_t* p) const noexcept { return bigEndian ? Be16(p) : Le16(p); }
uint32_t CRTiffParser::Read32(const uint8_t* p) const noexcept { return bigEndian ? Be32(p) : Le32(p); }
uint32_t CRTiffParser::ReadValue(const uint8_t* p, uint32_t size) const noexcept
{
    return size == 1 ? p[0] : size == 2 ? Read16(p) : size == 4 ? Read32(p) : 0;
}

bool CRTiffParser::InsideRegion(uint32_t offset) const noexcept
{
    uint32_t lo = 0, hi = regions.Count();
    while (lo < hi) {  // the first region starting after the offset
        const uint32_t mid = (lo + hi) / 2;
        if (regions[mid].start <= offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo > 0 && uint64_t(offset) < uint64_t(regions[lo - 1].start) + regions[lo - 1].length;
}

bool CRTiffParser::CheckRegion(uint32_t start, uint64_t length) noexcept
{
    if (panasonicMode && (start == 0 || start == 0xFFFFFFFF)) return true;
    const uint64_t end = uint64_t(start) + length;
    if (end > 0xFFFFFFFFull) return false;
    uint32_t lo = 0, hi = regions.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (regions[mid].start <= start)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo: the first region starting after the new one's start.
    if (length != 0) {
        if (lo < regions.Count() && regions[lo].start < end) return false;
        if (lo > 0 && uint64_t(regions[lo - 1].start) + regions[lo - 1].length > start) return false;
    }
    uint32_t at = lo;
    Region merged{start, uint32_t(length)};
    if (at > 0 && uint64_t(regions[at - 1].start) + regions[at - 1].length == start) {
        --at;
        merged.start = regions[at].start;
        merged.length = uint32_t(end - merged.start);
        regions.RemoveItems(at, 1);
    }
    if (at < regions.Count() && regions[at].start == end) {
        merged.length = uint32_t(uint64_t(regions[at].start) + regions[at].length - merged.start);
        regions.RemoveItems(at, 1);
    }
    if (merged.length != 0) regions.InsertItems(&merged, at, 1);
    if (end > fileSize) fileSize = end;
    return true;
}

void CRTiffParser::Queue(Pending entry) noexcept
{
    uint32_t at = 0;
    while (at < pendingRegions.Count() && pendingRegions[at].offset <= entry.offset) ++at;
    pendingRegions.InsertItems(&entry, at, 1);
}

bool CRTiffParser::AddPendingRegion(Pending entry, uint64_t bufferStart) noexcept
{
    if (entry.offset == 0) return true;
    if (InsideRegion(entry.offset)) return false;
    if (entry.offset >= bufferStart) Queue(entry);
    return true;
}

void CRTiffParser::RefineType() noexcept
{
    if (panasonicMode) return;
    for (const MakeRow& row : kMakes)
        if (StartsWith(make, row.prefix)) {
            typeId = row.typeId;
            return;
        }
    if (sawExifTags)
        typeId = FileTypeId("ERIC");
    else if (sawDngVersion)
        typeId = FileTypeId("DNG");
}

uint32_t CRTiffParser::ParseIfd(bool mainChain, const uint8_t* d, uint64_t n, uint32_t o, uint64_t s,
                                bool checkOnly) noexcept
{
    if (d == nullptr) return kBlockInvalid;
    if (n < 2) return kBlockNeedMore;
    const uint32_t k = Read16(d);
    if (!mainChain && k > 256 && StartsWith(model, "DSLR-A100")) {
        if (!checkOnly) Queue({o, 4});
        return kBlockContinue;
    }
    if (k > 1024) return kBlockInvalid;
    const uint32_t size = k * 12 + 6;
    if (!checkOnly && !CheckRegion(o, size)) return kBlockInvalid;
    if (!exifMode && n < size) return kBlockNeedMore;
    // An IFD of the main chain is sane: it has entries, most of them of a
    // TIFF field type (1 to 13). Four bytes of a signature in random data
    // ("IIR" and any) point at an IFD of random entries.
    if (mainChain) {
        if (k == 0) return kBlockInvalid;
        uint32_t unknown = 0, seen = 0;
        for (uint32_t i = 0; i < k && 14ull + 12ull * i <= n; ++i, ++seen) {
            const uint32_t type = Read16(d + kIfdEntries + kIfdEntrySize * i + kEntryType);
            unknown += type == 0 || type > kLastFieldType ? 1 : 0;
        }
        if (2 * unknown > seen) return kBlockInvalid;
    }
    const bool unsortedAllowed = StartsWith(make, "SONY") || StartsWith(make, "Mamiya");
    CADynArray<uint32_t> pairValues[5][2];
    uint32_t previousTag = 0;
    for (uint32_t i = 0; i < k; ++i) {
        if (n < 14ull + 12ull * i) return kBlockNeedMore;
        const uint8_t* e = d + kIfdEntries + kIfdEntrySize * i;
        const uint32_t tag = Read16(e), type = Read16(e + kEntryType), count = Read32(e + kEntryCount),
                       field = Read32(e + kEntryValue);
        if (i > 0 && tag <= previousTag && !unsortedAllowed) return kBlockInvalid;
        previousTag = tag;
        if (IsIgnoredTag(tag)) continue;
        const uint32_t typeSize = TypeSize(type);
        // 64-bit: a crafted count must not wrap to a small inline value.
        const uint64_t byteSize = uint64_t(typeSize) * count;
        if (byteSize == 0 || byteSize > 0xFFFFFFFFull) continue;
        const uint8_t* value = nullptr;
        if (byteSize <= 4) {
            value = e + kEntryValue;
        } else {
            if (!checkOnly && !CheckRegion(field, byteSize)) return kBlockInvalid;
            const uint64_t valueEnd = uint64_t(field) + byteSize;
            if (field >= s && valueEnd <= uint64_t(o) + n) {
                // The value may lie before its IFD, within the data at hand.
                value = d + (int64_t(field) - int64_t(o));
            } else if (field >= s) {
                if (IsDataTag(tag) && checkOnly && valueEnd - (uint64_t(o) + n) < 0x40000) return kBlockNeedMore;
                continue;
            } else {
                continue;
            }
        }
        if (tag == 271) CopyText(make, value, byteSize);
        if (checkOnly) continue;
        if (tag == 330 || tag == 34665 || tag == 40965) {
            sawSubIfd = true;
            for (uint64_t v = 0; v < count; ++v) {
                const uint32_t pointer = ReadValue(value + v * typeSize, typeSize);
                if (pointer == 0) continue;
                if (InsideRegion(pointer)) return kBlockInvalid;
                if (pointer >= s) Queue({pointer, 1});
            }
        }
        const int slot = PairSlot(tag);
        if (slot >= 0) {
            CADynArray<uint32_t>& list = pairValues[slot & 7][slot >> 3];
            for (uint64_t v = 0; v < count; ++v) list.Append(ReadValue(value + v * typeSize, typeSize));
            CADynArray<uint32_t>& offsets = pairValues[slot & 7][0];
            CADynArray<uint32_t>& lengths = pairValues[slot & 7][1];
            if (offsets.Count() != 0 && lengths.Count() != 0) {
                const uint32_t both = offsets.Count() < lengths.Count() ? offsets.Count() : lengths.Count();
                for (uint32_t r = 0; r < both; ++r)
                    if (!CheckRegion(offsets[r], lengths[r])) return kBlockInvalid;
                offsets.RemoveAll();
                lengths.RemoveAll();
            }
        }
        if ((tag == 306 || tag == 36867 || tag == 36868) && byteSize >= 20) {
            const uint32_t time = ParseDate(value);
            if (time != 0) contentTime = time;
        }
        if (tag == 272) {
            CopyText(model, value, byteSize);
            sawTiffTags = true;
        }
        if (tag >= 256 && tag <= 351) sawTiffTags = true;
        if (tag == 50706 && byteSize >= 4) sawDngVersion = true;
        if (tag >= 37377 && tag <= 37386) sawExifTags = true;
        if (panasonicMode) {
            if (tag == 2 && byteSize <= 4) rawWidth = field;
            if (tag == 3 && byteSize <= 4) rawHeight = field;
            if (tag == 280 && rawWidth != 0 && rawHeight != 0 && !AddPendingRegion({ReadValue(value, typeSize), 2}, s))
                return kBlockInvalid;
        }
        if (tag == 50740 && byteSize <= 4 && !sawDngVersion && !AddPendingRegion({field, 3}, s)) return kBlockInvalid;
    }
    if (checkOnly) return kBlockContinue;
    if (uint64_t(o) + size > verifiedEnd) verifiedEnd = uint64_t(o) + size;
    if (n < size) return kBlockContinue;
    const uint32_t next = Read32(d + size - kIfdNextSize);
    if (next != 0 && next >= s)
        Queue({next, mainChain ? 0u : 1u});
    else if (mainChain)
        mainChainEnded = true;
    return kBlockContinue;
}

uint32_t CRTiffParser::ParseMrwHeader(const uint8_t* d, uint64_t n) noexcept
{
    if (n < 8) return kBlockNeedMore;
    // The signature "\0MRM" (big-endian) or "\0MRI", a byte at a time.
    const uint32_t magic = Be32(d + kMrwMagic);
    if ((magic >> 24) != 0 && (magic >> 16 & 0xFF) != 'M' && (magic >> 8 & 0xFF) != 'I') return kBlockContinue;
    const bool big = (magic & 0xFF) == 'M';
    auto read32 = [big](const uint8_t* p) { return big ? Be32(p) : Le32(p); };
    auto read16 = [big](const uint8_t* p) { return uint32_t(big ? Be16(p) : Le16(p)); };
    const uint32_t h = read32(d + kMrwLength);
    if (h > 4096) return kBlockInvalid;
    if (n < uint64_t(h) + 8) return kBlockNeedMore;
    for (uint64_t at = 8; at + 8 <= uint64_t(h) + 8;) {
        const uint32_t length = read32(d + at + kMrwBlockLength);
        const uint64_t next = at + length + 8;
        if (next > uint64_t(h) + 8) return kBlockInvalid;
        if (d[at] == 0 && d[at + 1] == 'P' && d[at + 2] == 'R' && d[at + 3] == 'D') {
            if (length < 12) return kBlockInvalid;
            rawHeight = read16(d + at + kMrwPrdHeight);
            rawWidth = read16(d + at + kMrwPrdWidth);
        }
        at = next;
    }
    return kBlockContinue;
}

uint32_t CRTiffParser::TakeRawResult(RawResult result, uint32_t kind, uint32_t o, uint64_t n) noexcept
{
    if (result.status == kRawInvalid) return kBlockInvalid;
    if (result.status == kRawMoreData && result.consumed == 0) return n <= 0x40000 ? kBlockNeedMore : kBlockInvalid;
    fileSize = verifiedEnd = uint64_t(o) + result.consumed;
    if (result.status == kRawDone) return kBlockDone;
    const uint64_t next = uint64_t(o) + result.consumed;
    if (next > 0xFFFFFFFFull) return kBlockInvalid;
    Queue({uint32_t(next), kind});
    return kBlockContinue;
}

uint32_t CRTiffParser::ParseBlock(uint64_t a, CBufRef buffer) noexcept
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
    const uint64_t n = buffer.size;
    if (a == 0 && !headerRead) {
        const uint32_t order = b != nullptr && n >= 8 ? Be16(b + kTiffByteOrder) : 0;
        if (order != kTiffLittle && order != kTiffBig) return kBlockInvalid;
        bigEndian = order == kTiffBig;
        const uint32_t first = Read32(b + kTiffFirstIfd);
        if (first < 8) return kBlockInvalid;
        // The raws of their own signature (Olympus, Panasonic) put it right
        // after the header; one far off in such a header is random bytes,
        // whose claim would run to the disk's end.
        if ((typeId == FileTypeId("_ORF") || typeId == FileTypeId("_RW2")) && first > kRawFirstIfdReach) {
            typeId = 0;
            return kBlockInvalid;
        }
        Queue({first, 0});
        if (typeId == FileTypeId("_RW2")) panasonicMode = true;
        headerRead = true;
        if (first >= n) {
            const uint32_t reach = n - 8 < kStripCheckBytes ? uint32_t(n - 8) : kStripCheckBytes;
            const uint32_t strips = std::max(LzwStripBytes(b + 8, reach), DeflateStripBytes(b + 8, reach));
            if (strips == kStripCheckBytes) verifiedEnd = 8 + strips;
        }
    }
    if (a > 0xFFFFFFFFull) return kBlockInvalid;
    uint32_t answer = kBlockInvalid;
    for (;;) {
        uint32_t at = 0;
        while (at < pendingRegions.Count() && pendingRegions[at].offset < a) ++at;
        if (at == pendingRegions.Count()) return kBlockInvalid;
        const Pending region = pendingRegions[at];
        const uint64_t d = region.offset - a;
        if (d >= n) {
            nextOffset = region.offset;
            return kBlockContinue;
        }
        const bool ifd = region.kind == 0 || region.kind == 1;
        if (ifd && !exifMode) {
            const uint32_t check = ParseIfd(region.kind == 0, b + d, n - d, region.offset, a, true);
            if (check == kBlockNeedMore) return kBlockNeedMore;
        }
        pendingRegions.RemoveItems(at, 1);
        if (ifd) {
            panasonicReady = false;
            answer = ParseIfd(region.kind == 0, b + d, n - d, region.offset, a, false);
        } else if (region.kind == 2) {
            if (!panasonicReady) {
                m_panasonic.Init(uint16_t(rawWidth), uint16_t(rawHeight));
                panasonicReady = true;
            }
            answer = TakeRawResult(m_panasonic.Validate(b + d, uint32_t(n - d)), 2, region.offset, n - d);
        } else if (region.kind == 4) {
            if (!sonyReady) {
                if (rawHeight == 0 || rawWidth == 0) {
                    answer = kBlockInvalid;
                    goto judged;
                }
                m_sony.Init(uint16_t(rawHeight), uint16_t(rawWidth), StartsWith(model, "DSLR-A100"));
                sonyReady = true;
            }
            answer = TakeRawResult(m_sony.Validate(b + d, uint32_t(n - d)), 4, region.offset, n - d);
        } else if (region.kind == 3) {
            answer = ParseMrwHeader(b + d, n - d);
        } else {
            answer = kBlockInvalid;
        }
        if (answer == kBlockNeedMore) {
            if (!exifMode && !ifd) Queue(region);
            if (exifMode) answer = kBlockContinue;
        }
    judged:
        if (answer != kBlockInvalid) RefineType();
        if (mainChainEnded && pendingRegions.Count() == 0 && answer == kBlockContinue) answer = kBlockDone;
        if (answer != kBlockContinue) break;
    }
    if (answer == kBlockNeedMore) return answer;
    if (!sawTiffTags && !sawSubIfd && !sawExifTags && !sawDngVersion) {
        // No evidence of a TIFF: no file of this type (a type id no row
        // has would leave a find without a name).
        typeId = 0;
        fileSize = 0;
        return kBlockInvalid;
    }
    if (answer == kBlockInvalid) fileSize = 0;
    return answer;
}

CRFTParser* CreateTiffParser(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CRTiffParser(false);
}
