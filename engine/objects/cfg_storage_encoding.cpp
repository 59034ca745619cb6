#include "engine/objects/cfg_storage_encoding.h"

#include <cstring>

#include "engine/runtime/byte_order.h"
#include "engine/runtime/text_packer.h"

namespace {

constexpr uint8_t kMark[4] = {'Q', 'M', 'C', '1'};

// The header before the encoded bytes: the mark, their length and their
// CRC-32, kHeaderSize bytes in all.
namespace checksum_header {
constexpr uint32_t kMarkAt = 0;
constexpr uint32_t kLength = 4;
constexpr uint32_t kCrc = 8;
static_assert(kCrc + 4 == CCfgChecksumEncoding::kHeaderSize);
}  // namespace checksum_header

uint32_t Crc32Of(const uint8_t* bytes, uint32_t count) noexcept
{
    Crc32State state;
    Crc32Init(&state, kCrc32Polynomial);
    Crc32Update(&state, bytes, count);
    return Crc32Final(&state);
}

}  // namespace

bool CCfgChecksumEncoding::Transform(uint32_t direction, const void* input, uint32_t inputLength, void* output,
                                     uint32_t* outLength) noexcept
{
    if (outLength == nullptr || input == nullptr) return false;
    const auto* in = static_cast<const uint8_t*>(input);
    auto* out = static_cast<uint8_t*>(output);
    if (direction == kCfgEncode) {
        if (inputLength == 0 || inputLength > UINT32_MAX - kHeaderSize) return false;
        const uint32_t needed = inputLength + kHeaderSize;
        if (out == nullptr) {
            *outLength = needed;
            return true;
        }
        if (*outLength < needed) return false;
        std::memcpy(out + checksum_header::kMarkAt, kMark, 4);
        PutLe32(out + checksum_header::kLength, inputLength);
        PutLe32(out + checksum_header::kCrc, Crc32Of(in, inputLength));
        std::memcpy(out + kHeaderSize, in, inputLength);
        *outLength = needed;
        return true;
    }
    if (direction != kCfgDecode || inputLength < kHeaderSize ||
        std::memcmp(in + checksum_header::kMarkAt, kMark, 4) != 0)
        return false;
    const uint32_t length = Le32(in + checksum_header::kLength);
    if (length == 0 || length > inputLength - kHeaderSize) return false;
    if (Le32(in + checksum_header::kCrc) != Crc32Of(in + kHeaderSize, length)) return false;
    if (out == nullptr) {
        *outLength = length;
        return true;
    }
    if (*outLength < length) return false;
    std::memcpy(out, in + kHeaderSize, length);
    *outLength = length;
    return true;
}

CCfgEncodingLayer* GetCfgFileEncoding() noexcept
{
    static CCfgChecksumEncoding encoding;
    return &encoding;
}
