#include "engine/ntfs/run_pair.h"

namespace {

// A mapping pair's header byte: the length's bytes in its low nibble, the
// offset's in its high one; the two values follow it.
constexpr uint32_t kRunHeaderBytes = 1;

// Bytes for a signed value (two's complement, sign kept).
uint32_t SignedBytes(int64_t v) noexcept
{
    uint32_t n = 1;
    while (n < 8) {
        const int64_t low = -(int64_t(1) << (8 * n - 1));
        const int64_t high = (int64_t(1) << (8 * n - 1)) - 1;
        if (v >= low && v <= high) break;
        ++n;
    }
    return n;
}

// Bytes for a run length read as a non-negative signed value; lengths with
// the top bit of 64 set take all 8.
uint32_t LengthBytes(uint64_t v) noexcept { return v > uint64_t(INT64_MAX) ? 8 : SignedBytes(int64_t(v)); }

}  // namespace

int8_t DecodeRunPair(SRunCursor cursor, SRunPair* pair) noexcept
{
    SRunPair out;
    if (pair != nullptr) *pair = out;
    if (cursor.bytes == nullptr || cursor.remaining == 0) return -1;
    const uint8_t header = cursor.bytes[0];
    const uint32_t l = header & 0xF;
    const uint32_t o = header >> 4;
    if (l == 0) return 0;
    const uint32_t total = kRunHeaderBytes + l + o;
    if (total > cursor.remaining || pair == nullptr) return int8_t(total);
    const uint8_t* p = cursor.bytes + kRunHeaderBytes;
    const uint32_t lRead = l < 8 ? l : 8;
    for (uint32_t i = 0; i < lRead; ++i) out.length |= uint64_t(p[i]) << (8 * i);
    p += l;
    const uint32_t oRead = o < 8 ? o : 8;
    uint64_t delta = 0;
    for (uint32_t i = 0; i < oRead; ++i) delta |= uint64_t(p[i]) << (8 * i);
    if (oRead != 0 && oRead < 8 && (p[oRead - 1] & 0x80) != 0) delta |= ~uint64_t(0) << (8 * oRead);
    out.delta = int64_t(delta);
    out.sparse = o == 0;
    out.overLong = l > 8 || o > 8;
    *pair = out;
    return int8_t(total);
}

uint32_t EncodeRunPair(SRunWriteCursor cursor, int64_t delta, uint64_t length, bool sparse) noexcept
{
    const uint32_t l = LengthBytes(length);
    const uint32_t o = sparse ? 0 : SignedBytes(delta);
    const uint32_t total = kRunHeaderBytes + l + o;
    if (cursor.bytes == nullptr || cursor.remaining < total) return total;
    uint8_t* p = cursor.bytes;
    *p++ = uint8_t(o << 4 | l);
    for (uint32_t i = 0; i < l; ++i) *p++ = uint8_t(length >> (8 * i));
    for (uint32_t i = 0; i < o; ++i) *p++ = uint8_t(uint64_t(delta) >> (8 * i));
    return total;
}
