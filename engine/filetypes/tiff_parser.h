// CRTiffParser: the size of a TIFF file, or of a camera raw file built on
// TIFF structures, found in raw data; its type refined from the camera make
// and the tags met, and the picture's date taken as the content time. The
// directories point anywhere, so the parser keeps a sorted list of regions
// still to visit and parses each when the scan reaches it, and records every
// region the file references: the largest end gives the size, overlapping
// references expose data that is not a TIFF file. In Exif mode it reads the
// Exif block of a JPEG, held whole in memory.
#pragma once

#include <cstdint>

#include "engine/filetypes/camera_raw.h"
#include "engine/filetypes/file_type.h"
#include "engine/filetypes/ft_parser.h"
#include "engine/runtime/dyn_array.h"

class CRTiffParser : public CRFTStoringParser {
public:
    explicit CRTiffParser(bool exif = false) noexcept : exifMode(exif) {}
    uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept override;

    struct Region {
        uint32_t start, length;
    };
    struct Pending {
        uint32_t offset, kind;  // kind: 0 main IFD, 1 other IFD, 2 Panasonic data, 3 MRW header, 4 Sony data
    };

    bool exifMode;
    bool bigEndian = false;
    bool headerRead = false;
    bool mainChainEnded = false;
    CADynArray<Region> regions;
    CADynArray<Pending> pendingRegions;
    uint32_t rawWidth = 0, rawHeight = 0;
    bool panasonicMode = false;
    bool panasonicReady = false, sonyReady = false;
    char make[256] = {};
    char model[256] = {};
    bool sawTiffTags = false, sawSubIfd = false, sawExifTags = false, sawDngVersion = false;

    bool CheckRegion(uint32_t start, uint64_t length) noexcept;
    bool AddPendingRegion(Pending entry, uint64_t bufferStart) noexcept;

private:
    uint32_t ParseIfd(bool mainChain, const uint8_t* d, uint64_t n, uint32_t o, uint64_t s, bool checkOnly) noexcept;
    uint32_t ParseMrwHeader(const uint8_t* d, uint64_t n) noexcept;
    uint32_t TakeRawResult(RawResult result, uint32_t kind, uint32_t o, uint64_t n) noexcept;
    void Queue(Pending entry) noexcept;
    bool InsideRegion(uint32_t offset) const noexcept;
    uint32_t Read16(const uint8_t* p) const noexcept;
    uint32_t Read32(const uint8_t* p) const noexcept;
    uint32_t ReadValue(const uint8_t* p, uint32_t size) const noexcept;
    void RefineType() noexcept;

    PanasonicRawDecoder m_panasonic;
    SonyRawDecoder m_sony;
};

CRFTParser* CreateTiffParser(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
