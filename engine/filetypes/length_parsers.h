// Raw parsers of the formats whose own structure states or marks where the
// file ends: the RIFF and IFF families (the form's size at 4, its chunks
// walked to that end), BMP (the file size in the header, checked against
// the picture the header describes), PNG (the chunk chain to IEND), GIF
// (the block chain to the trailer), GZip (the deflate member, inflated, and
// its trailer), Microsoft Cabinet, 7-Zip and Shockwave (sizes in a fixed
// header field), PDF (the last end mark before the next accepted start),
// ISO base media (the top-level boxes), Ogg (the pages to the end of every
// stream), ASF (the header's file size over the top-level objects), FLV
// (the tags and their back sizes), MPEG program streams (the packs to the
// end code), icons (the directory), MIDI (the header's tracks), Photoshop
// (the sections and the image data), TAR (the members to the end blocks),
// FLAC (the metadata, the frames, the last one decoded), BZip2 (the
// bit-aligned end-of-stream mark) and JPEG 2000 (the boxes, and the
// codestream's tile parts to its end marker where the last box runs to the
// file's end).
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

    static constexpr uint32_t kHold = 512;  // the longest element header read at once (a TAR header)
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

// ISO base media (MP4, QuickTime, 3GPP, M4A, HEIF): the top-level boxes,
// to the first one that is not a top-level type (after a movie or meta box).
class CRFTParserIsoMedia : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    bool m_described = false;  // a moov, moof or meta box was seen
};

// Ogg: the pages, to the one that ends the last open logical stream.
class CRFTParserOgg : public CRFTChainParser {
public:
    static constexpr uint32_t kMaxStreams = 32;

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    struct Stream {
        uint32_t serial;
        uint32_t nextPage;
        bool ended;
    };
    Stream m_streams[kMaxStreams] = {};
    uint32_t m_count = 0, m_open = 0;
};

// ASF (WMA, WMV): the header object (its file properties state the file's
// size), the data object and the index objects after it.
class CRFTParserAsf : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_headerEnd = 0;
    uint64_t m_statedSize = 0;  // 0: none (or a broadcast file's)
    bool m_data = false;
};

// FLV: the header, then tags, each followed by its size; a tag whose back
// size disagrees ends the file before it.
class CRFTParserFlv : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_lastEnd = 0;  // after the last back size that agreed
    uint32_t m_tagSize = 0;  // the size the next back size must state
    uint32_t m_tags = 0;
};

// MPEG program streams: packs and packets to the end code.
class CRFTParserMpegPs : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;
};

// Windows icons and cursors: the directory's images, checked where they
// begin; the file ends after the last one.
class CRFTParserIcon : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_count = 0, m_read = 0;
    uint64_t m_first = 0, m_end = 0, m_bytes = 0;
};

// Standard MIDI files: the header chunk, then chunks to the last track.
class CRFTParserMidi : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_tracks = 0, m_chunks = 0;
};

// Photoshop: the header, three sized sections and the image data (raw, or
// run-length coded with a table of row sizes).
class CRFTParserPsd : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_rows = 0, m_rowBytes = 0, m_rowsLeft = 0, m_packed = 0;
};

// TAR: 512-byte headers (checksums checked) and their members, to the two
// zero blocks and the zeros that fill their record.
class CRFTParserTar : public CRFTChainParser {
public:
    static constexpr uint64_t kRecord = 10240;  // 20 blocks, as tar writes them

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t m_zeroBlocks = 0;
};

// FLAC: the metadata blocks, then the frames, each header found by its sync
// code, CRC-8 and number; the last frame (by the stream's sample count) is
// decoded to its end and its CRC-16 checked.
class CRFTParserFlac : public CRFTChainParser {
public:
    ~CRFTParserFlac() override;
    static constexpr uint64_t kMaxFrame = uint64_t(1) << 24;

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    struct FrameHeader {
        uint32_t length = 0;  // bytes, CRC-8 included
        uint32_t blockSize = 0, channels = 0, assignment = 0, bits = 0;
        uint64_t number = 0;
        bool variable = false;
    };
    // 1: a header of `length` bytes; 0: none; kNeedMore: more bytes needed.
    static constexpr int kNeedMore = -1;
    int ReadFrameHeader(const uint8_t* b, uint32_t n, FrameHeader* h) const noexcept;
    bool Expected(const FrameHeader& h) const noexcept;
    // The frame's length without its CRC-16; 0: cut (more bytes needed);
    // kBad: not a frame.
    static constexpr uint64_t kBad = ~uint64_t(0);
    uint64_t DecodedLength(const uint8_t* frame, uint64_t size) const noexcept;

    uint32_t m_minBlock = 0, m_maxBlock = 0, m_maxFrame = 0, m_bits = 0, m_channels = 0;
    uint64_t m_samples = 0;      // the stream's total, 0: unknown
    uint64_t m_next = 0;         // the first sample of the next frame
    uint64_t m_frames = 0;       // frames seen
    uint64_t m_frameAt = 0;      // where the current frame began
    FrameHeader m_last;          // the last frame's header
    uint8_t* m_frame = nullptr;  // the last frame's bytes, collected
    uint64_t m_have = 0, m_limit = 0;
};

// BZip2: the end-of-stream mark (48 bits, at any bit position) and the
// stream CRC after it; a stream that follows at once continues the file.
class CRFTParserBzip2 : public CRFTChainParser {
public:
    static constexpr uint64_t kMaxBlock = uint64_t(2) << 20;  // compressed bytes between two marks

protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint64_t m_register = 0;
    uint64_t m_bits = 0;      // bits shifted into the register in this stream
    uint64_t m_lastMark = 0;  // byte offset of the last block or end mark
    uint64_t m_end = 0;       // the end of the last complete stream
};

// JPEG 2000: the boxes of a JP2 file (signature and file type first), to
// the first one after the codestream box that is no box of the format. A
// codestream box of length 0 runs to the file's end: its codestream is
// walked (the main header's marker segments, the tile parts by their
// stated lengths) to the end-of-codestream marker; a last tile part of
// length 0 runs to that marker, found in its data (where 0xFF is never
// followed by a byte of the markers' range).
class CRFTParserJp2 : public CRFTChainParser {
protected:
    uint32_t Element(const uint8_t* b, uint32_t n) noexcept override;

private:
    uint32_t Codestream(const uint8_t* b, uint32_t n) noexcept;
    uint32_t SearchEnd(const uint8_t* b, uint32_t n) noexcept;

    bool m_codestream = false;  // a codestream box was seen
    uint64_t m_tiles = 0;       // the tiles the image header states
    bool m_lastFf = false;      // the tile data searched so far ends in 0xFF
    uint32_t m_skip = 0;        // bytes of a start-of-packet segment still to pass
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
CRFTParser* CreateParserIsoMedia(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserOgg(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserAsf(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserFlv(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserMpegPs(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserIcon(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserMidi(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserPsd(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserTar(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserFlac(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserBzip2(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
CRFTParser* CreateParserJp2(const CRFileTypeDescriptor* type, CBufRef span, uint64_t startOffset) noexcept;
