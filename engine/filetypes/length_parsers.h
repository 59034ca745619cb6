// Raw parsers of the formats whose own structure states or marks where the
// file ends: the RIFF and IFF families (the form's size at 4, its chunks
// walked to that end), BMP (the file size in the header, checked against
// the picture the header describes), PNG (the chunk chain to IEND), GIF
// (the block chain to the trailer), GZip (the deflate member, inflated, and
// its trailer), Microsoft Cabinet, 7-Zip and Shockwave (sizes in a fixed
// header field), and PDF (the last end mark before the next accepted start).
//
// Every length read is bounded before use. A structure that fails its check
// sets endUnknown and stops with the type kept and no size: the scanner then
// follows the find as one without parser (to the next accepted start).
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/filetypes/ft_parser.h"

// Walks a chain of elements (chunks, blocks, header fields): Element reads
// the one at nextOffset and moves nextOffset past it. The first bytes of an
// element cut by a buffer's end are held until the next buffer.
class CRFTChainParser : public CRFTParser {
public:
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    static constexpr uint32_t kHold = 160;  // the longest element header read at once
    static constexpr uint64_t kMaxFileSize = uint64_t(1) << 40;

protected:
    // b holds the n >= 1 bytes from nextOffset on (n may be more than the
    // element). kBlockContinue: nextOffset moved on; kBlockNeedMore: the
    // element needs `need` bytes (at most kHold); kBlockLast: fileSize is
    // the end; kBlockInvalid: the structure failed (Fail was called).
    virtual uint32_t Element(const uint8_t* b, uint32_t n) noexcept = 0;

    uint32_t Fail() noexcept;
    uint32_t Need(uint32_t bytes) noexcept
    {
        need = bytes;
        return kBlockNeedMore;
    }
    // The file ends at `end`: kBlockLast, or Fail past the bound.
    uint32_t EndAt(uint64_t end) noexcept;

    uint32_t need = 0;
    uint32_t stage = 0;

private:
    uint8_t held[kHold] = {};
    uint32_t heldCount = 0;
    bool finished = false;
};

class CRFTParserRiff : public CRFTChainParser {
public:
    explicit CRFTParserRiff(bool bigEndian) noexcept : m_bigEndian(bigEndian) {}

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    bool m_bigEndian;  // IFF FORM: sizes big-endian
    uint64_t m_formEnd = 0;
};

class CRFTParserBmp : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

class CRFTParserPng : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

class CRFTParserGif : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

// Cabinet, 7-Zip and Shockwave: one header states the size.
class CRFTParserSizeField : public CRFTChainParser {
public:
    enum Kind : uint8_t { kCabinet, kSevenZip, kShockwave };
    explicit CRFTParserSizeField(Kind kind) noexcept : m_kind(kind) {}

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    Kind m_kind;
};

// Inflates the member (header, deflate data, CRC-32 and size checked by
// zlib) to its end; the output is dropped.
class CRFTParserGzip : public CRFTParser {
public:
    CRFTParserGzip() noexcept = default;
    ~CRFTParserGzip() override;
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    static constexpr uint64_t kMaxMember = uint64_t(1) << 36;

private:
    uint32_t Fail() noexcept;
    void* m_stream = nullptr;  // z_stream, made at the first feed
    uint8_t* m_out = nullptr;
    bool m_finished = false;
};

// The end of the last "%%EOF" line seen; the scanner keeps the find open
// to the next accepted start and takes this as its length.
class CRFTParserPdf : public CRFTParser {
public:
    CRFTParserPdf() noexcept { endAtLastMark = true; }
    uint32_t Feed(uint64_t offset, CBufRef buffer) noexcept override;

    // The search for a further mark ends this far past the last one (or the
    // start when none was seen).
    static constexpr uint64_t kReach = uint64_t(256) << 20;

private:
    uint64_t m_searched = 0;  // bytes before this were searched
    uint32_t m_match = 0;     // characters of "%%EOF" matched, 5 + the line-end bytes taken after one
};

CRFTParser* CreateParserRiff(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserIff(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserBmp(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserPng(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserGif(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserGzip(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserPdf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserCab(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParser7z(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserSwf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
