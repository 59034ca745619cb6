#include "engine/io/lznt1.h"

#include <cstring>

#include "engine/runtime/byte_reader.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"

namespace {

constexpr size_t kChunkOutput = 4096;
constexpr uint16_t kSizeMask = 0x0FFF;
constexpr uint16_t kSignatureMask = 0x7000;
constexpr uint16_t kSignature = 0x3000;
constexpr uint16_t kCompressedFlag = 0x8000;
constexpr uint32_t kTextInvalidData = 45570;  // "Invalid data to decompress"

bool Invalid() noexcept
{
    LogText(LogMessageInfo{kLogError | kLogCategoryFile, nullptr, nullptr}, GetEngineText(kTextInvalidData));
    return false;
}

// Decodes one compressed chunk's data into out[0, kChunkOutput). A copy
// token first in the chunk, a displacement before the chunk's start or
// output beyond the chunk's 4096 bytes is invalid.
bool DecodeChunk(ByteReader& data, uint8_t* out) noexcept
{
    size_t produced = 0;
    while (data.Remaining() != 0) {
        const uint8_t flags = data.ReadU8();
        for (int bit = 0; bit < 8 && data.Remaining() != 0; ++bit) {
            if ((flags & (1u << bit)) == 0) {
                if (produced >= kChunkOutput) return false;
                out[produced++] = data.ReadU8();
                continue;
            }
            const uint16_t token = data.ReadU16();
            if (data.Failed() || produced == 0) return false;
            // The displacement field widens as the position grows: 4 bits
            // up to 16 bytes, one more bit at every doubling.
            uint32_t lengthMask = 0x0FFF;
            uint32_t displacementShift = 12;
            for (size_t p = produced - 1; p >= 0x10; p >>= 1) {
                lengthMask >>= 1;
                --displacementShift;
            }
            const size_t length = (token & lengthMask) + 3;
            const size_t displacement = (size_t(token) >> displacementShift) + 1;
            if (displacement > produced || length > kChunkOutput - produced) return false;
            // Byte by byte: a reference may overlap the bytes it produces.
            for (size_t i = 0; i < length; ++i, ++produced) out[produced] = out[produced - displacement];
        }
    }
    return !data.Failed();
}

}  // namespace

bool DecompressLznt1(const uint8_t* input, const uint8_t* end, uint8_t* output, uint32_t limit) noexcept
{
    if (output == nullptr) return limit == 0 || Invalid();
    std::memset(output, 0, limit);
    if (input == nullptr || end < input) return input == end || Invalid();
    ByteReader stored(input, size_t(end - input));
    size_t position = 0;
    while (stored.Remaining() >= 2 && position < limit) {
        const uint16_t header = stored.ReadU16();
        if ((header & kSizeMask) == 0) break;
        if ((header & kSignatureMask) != kSignature) return Invalid();
        const size_t dataSize = size_t(header & kSizeMask) + 1;
        ByteReader data = stored.SubReader(dataSize);
        if (data.Failed()) return Invalid();
        const size_t room = limit - position < kChunkOutput ? limit - position : kChunkOutput;
        if ((header & kCompressedFlag) != 0) {
            // Decoded whole, then cut: the last chunk of a short unit may
            // still expand to the full 4096 bytes.
            uint8_t chunk[kChunkOutput] = {};
            if (!DecodeChunk(data, chunk)) return Invalid();
            std::memcpy(output + position, chunk, room);
        } else {
            // An uncompressed chunk holds its output as it is.
            const size_t take = dataSize < room ? dataSize : room;
            data.ReadBytes(output + position, take);
        }
        position += kChunkOutput;
    }
    return true;
}
