// Mail-safe packing of text: a CRC-32 over a reflected polynomial, a writer
// of one gzip member (RFC 1952) over zlib's raw deflate, and PackText, which
// compresses a UTF-16 text into such a member and answers it as Base64
// lines (base64.h).
//
// The member written has the header 1F 8B 08 00, MTIME 0, XFL 0, OS 11
// (0x0B), then the raw deflate data, then the CRC-32 of the input and the
// input size modulo 2^32, both little-endian.
#pragma once

#include <zlib.h>

#include <cstdint>

#include "engine/runtime/wide_char_array.h"

// The polynomial of the standard (zlib, gzip, PNG) CRC-32, reflected.
constexpr uint32_t kCrc32Polynomial = 0xEDB88320;

// Size of the gzip member header and trailer this writer produces.
constexpr uint32_t kGzipHeaderSize = 10;
constexpr uint32_t kGzipTrailerSize = 8;

// Fills the 256 entries of a table for a reflected CRC with the polynomial.
void BuildCrc32Table(uint32_t table[256], uint32_t polynomial) noexcept;

struct Crc32State {
    uint32_t table[256];
    uint32_t crc;
};

// Builds the table and starts the running CRC at 0xFFFFFFFF.
void Crc32Init(Crc32State* state, uint32_t polynomial) noexcept;
// Runs the bytes through the CRC; nothing for a null pointer.
void Crc32Update(Crc32State* state, const void* bytes, uint32_t count) noexcept;
// The CRC of the bytes given so far (the running value inverted).
uint32_t Crc32Final(const Crc32State* state) noexcept;

// Writes one gzip member in pieces. Each Write must be given output space
// for everything that piece produces: the header on the first call, the
// piece's deflate output flushed to a byte boundary, and the trailer with
// the finishing call. Space that turns out too small answers Z_BUF_ERROR
// (-5); once that happened after the header the member cannot be continued
// (zlib has taken part of the input) and the writer must be ended and set up
// again.
class GzipWriter {
public:
    GzipWriter() noexcept;
    ~GzipWriter();

    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // Starts a new member at the zlib level (0-9, or Z_DEFAULT_COMPRESSION).
    // An earlier stream is ended first. Answers whether deflate was set up.
    bool Init(int level) noexcept;

    // Compresses the input into the output. *outputSize gives the space in
    // bytes and receives the bytes produced. Without finish the deflate
    // output is sync-flushed; with finish the deflate stream is ended and the
    // trailer appended. Answers Z_OK (0) or a zlib error: Z_BUF_ERROR when
    // the output space is too small for the header, the piece or the
    // trailer, Z_STREAM_ERROR when the writer is not set up, others as zlib
    // gives them.
    int Write(void* output, uint32_t* outputSize, const void* input, uint32_t inputSize, bool finish) noexcept;

    // Starts a new member on the stream set up by Init, keeping its level and
    // allocating nothing (deflateReset), so a crash handler can reuse a
    // writer prepared in advance. False when the writer is not set up.
    bool Reset() noexcept;

    // Releases the deflate stream when one was set up (also on destruction).
    void End() noexcept;

    bool IsReady() const noexcept { return m_ready != 0; }

private:
    z_stream m_stream;
    uint8_t m_ready;
    uint8_t m_headerPending;
    uint32_t m_totalInput;
    Crc32State m_crc;
};

// Longest text PackText takes, in UTF-16 units.
constexpr uint32_t kPackTextMaxUnits = 0x500000;

// Replaces `result` with the Base64 text of a gzip member (level 9) of the
// text's UTF-16LE bytes (length in units, -1 for a terminated text). With a
// line width above 0 the Base64 text is cut into lines of that many
// characters joined by a line feed (none after the last line); otherwise it
// is one line of any length. No terminator is appended. An empty text gives
// an empty result. A text longer than kPackTextMaxUnits is packed from its
// first kPackTextMaxUnits units and *inputCut (when given) is set; it is
// cleared otherwise. The output space grows until the member is whole;
// failure (no memory, a zlib error) answers false with `result` empty.
bool PackText(const char16_t* text, int32_t length, uint32_t lineWidth, CWideCharArray& result,
              bool* inputCut = nullptr) noexcept;

// Test hook: PackText starts with this many bytes of output space instead of
// its normal size (0 restores the normal size), so that the growth path can
// be reached with ordinary texts.
void SetPackTextInitialOutputForTest(uint32_t bytes) noexcept;
