#include "engine/runtime/text_packer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/base64.h"
#include "engine/runtime/string_routines.h"

namespace {

void PutLE32(unsigned char* target, uint32_t value) noexcept
{
    target[0] = static_cast<unsigned char>(value);
    target[1] = static_cast<unsigned char>(value >> 8);
    target[2] = static_cast<unsigned char>(value >> 16);
    target[3] = static_cast<unsigned char>(value >> 24);
}

// Text is fed to the writer in pieces of this many UTF-16 units, each flushed
// to a byte boundary, so every piece's output is whole when Write returns.
constexpr uint32_t kPieceUnits = 10;

constexpr uint64_t kPackMinimumOutput = 1024;

std::atomic<uint32_t> g_initialOutputForTest{0};

// Compresses the units into a complete gzip member in a buffer of `capacity`
// bytes. Answers Z_OK with *member (malloc'd) and *memberSize, Z_BUF_ERROR
// when the buffer was too small, another zlib error otherwise.
int CompressUnits(const char16_t* text, uint32_t units, uint64_t capacity, unsigned char** member,
                  uint32_t* memberSize) noexcept
{
    auto* buffer = static_cast<unsigned char*>(std::malloc(size_t(capacity)));
    if (buffer == nullptr) return Z_MEM_ERROR;
    GzipWriter writer;
    if (!writer.Init(9)) {
        std::free(buffer);
        return Z_MEM_ERROR;
    }
    uint32_t produced = 0;
    for (uint32_t position = 0; position < units; position += kPieceUnits) {
        const uint32_t n = units - position < kPieceUnits ? units - position : kPieceUnits;
        // The member holds the text as UTF-16 little-endian, whatever the
        // byte order of the machine.
        unsigned char piece[kPieceUnits * 2];
        for (uint32_t i = 0; i < n; ++i) {
            piece[2 * i] = static_cast<unsigned char>(text[position + i]);
            piece[2 * i + 1] = static_cast<unsigned char>(text[position + i] >> 8);
        }
        uint32_t size = uint32_t(capacity - produced);
        const int status = writer.Write(buffer + produced, &size, piece, n * 2, position + n == units);
        if (status != Z_OK) {
            std::free(buffer);
            return status;
        }
        produced += size;
    }
    *member = buffer;
    *memberSize = produced;
    return Z_OK;
}

}  // namespace

void BuildCrc32Table(uint32_t table[256], uint32_t polynomial) noexcept
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1) != 0 ? (value >> 1) ^ polynomial : value >> 1;
        table[i] = value;
    }
}

void Crc32Init(Crc32State* state, uint32_t polynomial) noexcept
{
    BuildCrc32Table(state->table, polynomial);
    state->crc = 0xFFFFFFFF;
}

void Crc32Update(Crc32State* state, const void* bytes, uint32_t count) noexcept
{
    if (bytes == nullptr) return;
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t crc = state->crc;
    for (uint32_t i = 0; i < count; ++i) crc = (crc >> 8) ^ state->table[(crc ^ p[i]) & 0xFF];
    state->crc = crc;
}

uint32_t Crc32Final(const Crc32State* state) noexcept { return ~state->crc; }

GzipWriter::GzipWriter() noexcept : m_ready(0), m_headerPending(1), m_totalInput(0)
{
    std::memset(&m_stream, 0, sizeof(m_stream));
    m_crc.crc = 0xFFFFFFFF;
    std::memset(m_crc.table, 0, sizeof(m_crc.table));
}

GzipWriter::~GzipWriter() { End(); }

bool GzipWriter::Init(int level) noexcept
{
    End();
    std::memset(&m_stream, 0, sizeof(m_stream));
    m_headerPending = 1;
    m_totalInput = 0;
    Crc32Init(&m_crc, kCrc32Polynomial);
    m_ready = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK ? 1 : 0;
    return m_ready != 0;
}

bool GzipWriter::Reset() noexcept
{
    if (m_ready == 0) return false;
    if (deflateReset(&m_stream) != Z_OK) {
        End();
        return false;
    }
    m_headerPending = 1;
    m_totalInput = 0;
    Crc32Init(&m_crc, kCrc32Polynomial);
    return true;
}

int GzipWriter::Write(void* output, uint32_t* outputSize, const void* input, uint32_t inputSize, bool finish) noexcept
{
    if (outputSize == nullptr) return Z_STREAM_ERROR;
    const uint32_t space = *outputSize;
    *outputSize = 0;
    if (m_ready == 0 || (input == nullptr && inputSize != 0)) return Z_STREAM_ERROR;
    auto* out = static_cast<unsigned char*>(output);
    if (out == nullptr) return Z_BUF_ERROR;

    uint32_t header = 0;
    if (m_headerPending != 0) {
        if (space < kGzipHeaderSize) return Z_BUF_ERROR;
        static constexpr unsigned char kHeader[kGzipHeaderSize] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0x0B};
        std::memcpy(out, kHeader, kGzipHeaderSize);
        header = kGzipHeaderSize;
        m_headerPending = 0;
    }

    m_stream.next_in = static_cast<Bytef*>(const_cast<void*>(input));
    m_stream.avail_in = inputSize;
    m_stream.next_out = out + header;
    m_stream.avail_out = space - header;
    const int status = deflate(&m_stream, finish ? Z_FINISH : Z_SYNC_FLUSH);
    const uint32_t consumed = inputSize - m_stream.avail_in;
    const uint32_t produced = space - m_stream.avail_out;
    m_stream.next_in = nullptr;
    m_stream.avail_in = 0;
    *outputSize = produced;
    if (status != Z_OK && status != Z_STREAM_END) return status;

    // The CRC and size cover what deflate took, so they always describe the
    // member as far as it was written.
    m_totalInput += consumed;
    Crc32Update(&m_crc, input, consumed);

    // A piece is whole only when deflate took all of it and, for a flush,
    // still had room after it (zlib may hold flush output back when the
    // space ran out exactly); a finish is whole only at the stream's end.
    // A piece that did not fit is reported, never passed on as whole.
    const bool whole = finish ? status == Z_STREAM_END : consumed == inputSize && m_stream.avail_out != 0;
    if (!whole) return Z_BUF_ERROR;
    if (finish) {
        if (space - produced < kGzipTrailerSize) return Z_BUF_ERROR;
        PutLE32(out + produced, Crc32Final(&m_crc));
        PutLE32(out + produced + 4, m_totalInput);
        *outputSize = produced + kGzipTrailerSize;
    }
    return Z_OK;
}

void GzipWriter::End() noexcept
{
    if (m_ready != 0) deflateEnd(&m_stream);
    m_ready = 0;
}

bool PackText(const char16_t* text, int32_t length, uint32_t lineWidth, CWideCharArray& result, bool* inputCut) noexcept
{
    result.Clear();
    uint32_t units = 0;
    if (text != nullptr) units = length < 0 ? SafeWideLength(text) : uint32_t(length);
    const bool cut = units > kPackTextMaxUnits;
    if (cut) units = kPackTextMaxUnits;
    if (inputCut != nullptr) *inputCut = cut;
    if (units == 0) return true;

    // The output starts at twice the text's bytes (at least 1 KB); when a
    // piece does not fit, the member is compressed again into twice the
    // space, so the result is always a whole member.
    uint64_t capacity = uint64_t(units) * 2;
    if (capacity < kPackMinimumOutput) capacity = kPackMinimumOutput;
    if (const uint32_t forced = g_initialOutputForTest.load(); forced != 0) capacity = forced;
    unsigned char* member = nullptr;
    uint32_t memberSize = 0;
    for (;;) {
        const int status = CompressUnits(text, units, capacity, &member, &memberSize);
        if (status == Z_OK) break;
        if (status != Z_BUF_ERROR || capacity * 2 > UINT32_MAX) return false;
        capacity *= 2;
    }

    bool made;
    if (lineWidth == 0 || Base64EncodedLength(memberSize) <= lineWidth) {
        made = Base64EncodeToText(member, memberSize, result);
    } else {
        CWideCharArray flat;
        made = Base64EncodeToText(member, memberSize, flat);
        const uint32_t total = flat.GetCount();
        const uint64_t lines = (uint64_t(total) + lineWidth - 1) / lineWidth;
        if (made && uint64_t(total) + lines - 1 > UINT32_MAX) made = false;
        const char16_t lineFeed = u'\n';
        for (uint32_t start = 0; made && start < total; start += lineWidth) {
            const uint32_t n = total - start < lineWidth ? total - start : lineWidth;
            if (start != 0) made = result.AppendChar(&lineFeed);
            if (made) made = result.InsertAt(flat.ItemAt(start), result.GetCount(), n);
        }
    }
    std::free(member);
    if (!made) result.Clear();
    return made;
}

void SetPackTextInitialOutputForTest(uint32_t bytes) noexcept { g_initialOutputForTest.store(bytes); }
