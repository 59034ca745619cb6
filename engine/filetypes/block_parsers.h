// Storing parsers of the four formats made of self-describing blocks: ZIP
// records, RAR blocks, MPEG audio frames with their ID3 tags, and JPEG
// segments (jpeg_parser.h). Each ParseBlock reads one block at an offset
// inside it; CTFTBlockParser chains the blocks. Fields named here survive
// from block to block.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/ft_parser.h"

class CRFTBlockParserZip : public CRFTStoringParser {
public:
    uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept override;

    uint32_t stage = 0;                  // 0 nothing yet, 1 local headers, 2 central directory, 3 end record
    uint64_t descriptorSearchStart = 0;  // block offset of an entry's data while its descriptor is searched
    uint32_t signatureMatch = 0;         // bytes of the descriptor signature matched so far
    uint64_t seenNames = 0;
    uint32_t bestType = 0;
    bool zip64Descriptor = false;  // the entry's descriptor carries 8-byte sizes
    uint32_t odfType = 0;          // decided by a stored "mimetype" member

private:
    uint32_t Block(uint64_t offset, const uint8_t* b, uint32_t n) noexcept;
    uint32_t LocalHeader(uint64_t offset, const uint8_t* b, uint32_t n) noexcept;
    uint32_t SearchDescriptor(uint64_t offset, const uint8_t* b, uint32_t n) noexcept;
    void NoteName(const uint8_t* name, uint32_t length) noexcept;
};

class CRFTBlockParserRar : public CRFTStoringParser {
public:
    uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept override;
};

class CRFTBlockParserMpeg : public CRFTStoringParser {
public:
    uint32_t ParseBlock(uint64_t offset, CBufRef buffer) noexcept override;

    uint32_t blockCount = 0;
    bool afterTag = false;
    bool syncFound = false;
};

// Frame length in bytes and the layer's type (_MPG Layer I, MP2 Layer II,
// PURE Layer III); type 0 for an invalid header.
void DecodeMpegFrameHeader(uint32_t header, uint32_t* length, uint32_t* typeId) noexcept;
// Whether the data starts with an ID3v2 header; its total length with the
// 10-byte header. Any 28-bit size is accepted.
bool ReadId3v2TagSize(const uint8_t* data, uint32_t size, uint32_t* length) noexcept;

CRFTParser* CreateBlockParserZip(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateBlockParserRar(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateBlockParserMpeg(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
