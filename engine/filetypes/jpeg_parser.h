// CRFTBlockParserJpeg: JPEG segments as blocks; the entropy-coded data after
// a start-of-scan segment is walked to the marker that ends it. An Exif APP1
// segment is read whole by an embedded TIFF parser in Exif mode for the
// picture's date.
#pragma once

#include <cstdint>

#include "engine/filetypes/ft_parser.h"
#include "engine/filetypes/tiff_parser.h"

class CRFTBlockParserJpeg : public CRFTStoringParser {
public:
    CRFTBlockParserJpeg() noexcept : exifParser(true) {}
    uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept override;

    uint32_t segmentCount = 0;
    uint32_t scanOffset = ~uint32_t(0);  // all ones between segments
    // A sequential frame's components, 0 for another frame or none yet; and
    // whether a scan of all of them was seen: the frame's only scan, after
    // which only the picture's end may follow.
    uint8_t sequentialComponents = 0;
    bool lastScanSeen = false;
    // The restart interval a DRI segment set (0: none, no restart marker
    // may stand in the scan data), the number of the scan's next restart
    // marker, and how far into the scan data's block they were counted (the
    // data is read again from its start when a buffer ends inside it).
    uint32_t restartInterval = 0;
    uint32_t nextRestart = 0;
    uint64_t restartsCounted = 0;
    CRTiffParser exifParser;

private:
    uint32_t ScanData(uint64_t offset, const uint8_t* b, uint32_t n) noexcept;
};

CRFTParser* CreateBlockParserJpeg(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
