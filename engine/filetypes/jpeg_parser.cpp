#include "engine/filetypes/jpeg_parser.h"

#include <cstring>
#include <new>

#include "engine/filetypes/file_type.h"
#include "engine/runtime/byte_order.h"

namespace {

// A marker segment after its marker: u16 length (itself included), then the
// data; an APP1 segment of "Exif\0\0" holds a TIFF file after those six.
constexpr uint32_t kSegmentData = 2;
constexpr uint32_t kExifTiffHeader = kSegmentData + 6;
constexpr uint8_t kStartOfImage = 0xD8, kFirstReservedMarker = 0x02, kLastReservedMarker = 0xBF;
constexpr uint8_t kEndOfImage = 0xD9, kStartOfScan = 0xDA, kNumberOfLines = 0xDC, kRestartInterval = 0xDD;
// Baseline and extended sequential frames (Huffman coded): each component
// is coded in one scan. The frame header: u16 length, precision, u16 lines,
// u16 samples a line, then the component count; the scan header: u16
// length, then its component count.
constexpr uint8_t kBaselineFrame = 0xC0, kSequentialFrame = 0xC1;
constexpr uint32_t kFrameComponents = kSegmentData + 5, kScanComponents = kSegmentData;
constexpr uint32_t kRestartIntervalValue = kSegmentData;  // u16, of a DRI segment

}  // namespace

uint32_t CRFTBlockParserJpeg::ScanData(uint64_t a, const uint8_t* b, uint32_t n) noexcept
{
    const uint64_t s = scanOffset;
    if (a > s || a + n <= s) return kBlockInvalid;
    uint32_t i = 0;
    bool ended = false;
    for (; i < n; ++i) {
        if (b[i] != 0xFF) continue;
        if (i + 1 == n) return kBlockNeedMore;
        const uint8_t next = b[i + 1];
        if (next >= 0xD0 && next <= 0xD7 && a + i >= restartsCounted) {
            // Restart markers come only where an interval was set, numbered
            // 0 to 7 in turn: another one is random bytes after cut data.
            if (restartInterval == 0 || next != 0xD0 + nextRestart) {
                fileSize = verifiedEnd = nextOffset = a + i;
                endCut = true;
                return kBlockInvalid;
            }
            nextRestart = (nextRestart + 1) & 7;
            restartsCounted = a + i + 1;
        }
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
            ++i;
            continue;
        }
        if (next == kStartOfImage || (next >= kFirstReservedMarker && next <= kLastReservedMarker) ||
            (lastScanSeen && next != kEndOfImage && next != kNumberOfLines)) {
            // The data ends at no marker a picture has there (another
            // picture's start, a reserved one, a segment after a sequential
            // frame's only scan): random bytes after a cut, which broke the
            // data somewhere before; no byte of it was checked.
            fileSize = nextOffset = a + i;
            verifiedEnd = 0;
            endCut = true;
            return kBlockInvalid;
        }
        ended = true;
        break;
    }
    const uint64_t reached = a + i;
    if (reached > 0xFFFFFFFEull) return kBlockInvalid;
    nextOffset = reached;
    // (the data checks nothing: the marker that ends it may be another
    // file's bytes, where random ones after a cut led the walk)
    lookedFrom = 0;
    lookedTo = reached;
    if (ended) {
        fileSize = reached;
        scanOffset = ~uint32_t(0);
        return kBlockDone;
    }
    scanOffset = uint32_t(reached);
    return kBlockContinue;
}

uint32_t CRFTBlockParserJpeg::ParseBlock(uint64_t a, CBufRef buffer) noexcept
{
    const uint8_t* b = static_cast<const uint8_t*>(buffer.data);
    const uint32_t n = buffer.size;
    if (scanOffset != ~uint32_t(0)) return ScanData(a, b, n);
    uint32_t fill = 0;
    while (fill < n && fill < 256 && b[fill] == 0xFF) ++fill;
    if (fill == n) return kBlockNeedMore;
    // Where a segment should start, bytes that start none: within the first
    // three segments no picture, later a cut one (random bytes after its
    // cut data), which ends before them.
    auto reject = [this]() {
        if (segmentCount < 3) {
            typeId = 0;
        } else {
            fileSize = verifiedEnd = nextOffset = 0;
            endCut = true;
        }
        return kBlockInvalid;
    };
    if (fill == 0 || fill >= 256) return reject();
    const uint8_t marker = b[fill];
    const uint32_t p = fill + 1;
    // Markers 0x02 to 0xBF are reserved: no writer puts one between
    // segments (random bytes after a picture's cut data do).
    if (marker == 0x00 || (marker >= kFirstReservedMarker && marker <= kLastReservedMarker)) return reject();
    if (marker == kStartOfImage && segmentCount != 0) {
        // Another picture's start: this one's data was cut before it.
        fileSize = verifiedEnd = nextOffset = 0;
        endCut = true;
        return kBlockInvalid;
    }
    if (lastScanSeen && marker != kEndOfImage && marker != kNumberOfLines) {
        // A scan of all a sequential frame's components was its only one:
        // another segment after its data is random bytes after a cut one.
        fileSize = verifiedEnd = nextOffset = 0;
        endCut = true;
        return kBlockInvalid;
    }
    uint32_t length = 0;
    const bool alone = marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
    if (!alone) {
        if (uint64_t(p) + 2 > n) return kBlockNeedMore;
        length = Be16(b + p);
    }
    if (marker == 0xE1 && length >= kExifTiffHeader) {
        if (uint64_t(p) + length > n) return kBlockNeedMore;
        if (std::memcmp(b + p + kSegmentData, "Exif\0\0", 6) == 0) {
            typeId = FileTypeId("EXIF");
            const uint32_t answer = exifParser.Feed(
                0, CBufRef(static_cast<const void*>(b + p + kExifTiffHeader), length - kExifTiffHeader));
            if (answer != kFeedStop && exifParser.contentTime != 0) contentTime = exifParser.contentTime;
        }
    }
    if (marker == kBaselineFrame || marker == kSequentialFrame) {
        if (uint64_t(p) + kFrameComponents + 1 > n) return kBlockNeedMore;
        sequentialComponents = b[p + kFrameComponents];
    }
    if (marker == kStartOfScan) {
        if (uint64_t(p) + kScanComponents + 1 > n) return kBlockNeedMore;
        lastScanSeen = sequentialComponents != 0 && b[p + kScanComponents] == sequentialComponents;
        scanOffset = 0;
        nextRestart = 0;
        restartsCounted = 0;
    }
    if (marker == kRestartInterval) {
        if (uint64_t(p) + 4 > n) return kBlockNeedMore;
        restartInterval = Be16(b + p + kRestartIntervalValue);
    }
    ++segmentCount;
    fileSize = nextOffset = uint64_t(p) + length;
    verifiedEnd = alone ? p : uint64_t(p) + 2;
    return marker == kEndOfImage ? kBlockLast : kBlockDone;
}

CRFTParser* CreateBlockParserJpeg(const CRFileTypeDescriptor*, CBufRef, uint64_t) noexcept
{
    return new (std::nothrow) CTFTBlockParser<CRFTBlockParserJpeg>();
}
