#include "engine/drives/raid_gf.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QM_RAID_GF_SHUFFLE 1
#endif

namespace {

// Sixteen bytes as two 64-bit lanes: the 8-byte arithmetic below runs on
// both lanes at once (plain SSE2 on x86-64, the generic vector code of the
// compiler elsewhere).
using Lanes = uint64_t __attribute__((vector_size(16)));

// Buffers are worked through in slices of this many bytes, so a routine
// that passes over its buffers twice finds them still in the first-level
// cache the second time.
constexpr uint32_t kSlice = 4096;

bool Usable(uint8_t* const* buffers, uint32_t count, uint32_t minimum, uint32_t length) noexcept
{
    if (buffers == nullptr || count < minimum || length == 0 || length % 8 != 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (buffers[i] == nullptr) return false;
    }
    return true;
}

inline uint64_t Load(const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store(uint8_t* p, uint64_t v) noexcept { std::memcpy(p, &v, 8); }

inline Lanes LoadLanes(const uint8_t* p) noexcept
{
    Lanes v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void StoreLanes(uint8_t* p, Lanes v) noexcept { std::memcpy(p, &v, sizeof v); }

// Eight field elements per 64-bit word times 2 at once.
template <class T>
inline T Times2(T x) noexcept
{
    const T high = x & uint64_t(0x8080808080808080ull);
    return ((x & uint64_t(0x7F7F7F7F7F7F7F7Full)) << 1) ^
           (((high << 1) - (high >> 7)) & uint64_t(0x1D1D1D1D1D1D1D1Dull));
}

// P' and Q' of the data buffers with the ones at skipA and skipB taken as
// zero (UINT32_MAX for none), over [from, to). Every output word depends
// only on the input words at its own position, so a target may be one of
// the skipped buffers.
void PartialSyndrome(uint8_t* const* data, uint32_t dataCount, uint32_t from, uint32_t to, uint32_t skipA,
                     uint32_t skipB, uint8_t* p, uint8_t* q) noexcept
{
    uint32_t at = from;
    for (; at + 2 * sizeof(Lanes) <= to; at += 2 * sizeof(Lanes)) {
        Lanes p0{}, p1{}, q0{}, q1{};
        for (uint32_t z = dataCount; z-- > 0;) {
            q0 = Times2(q0);
            q1 = Times2(q1);
            if (z == skipA || z == skipB) continue;
            const Lanes d0 = LoadLanes(data[z] + at);
            const Lanes d1 = LoadLanes(data[z] + at + sizeof(Lanes));
            p0 ^= d0;
            p1 ^= d1;
            q0 ^= d0;
            q1 ^= d1;
        }
        StoreLanes(p + at, p0);
        StoreLanes(p + at + sizeof(Lanes), p1);
        StoreLanes(q + at, q0);
        StoreLanes(q + at + sizeof(Lanes), q1);
    }
    for (; at < to; at += 8) {
        uint64_t pv = 0;
        uint64_t qv = 0;
        for (uint32_t z = dataCount; z-- > 0;) {
            qv = Times2(qv);
            if (z == skipA || z == skipB) continue;
            const uint64_t d = Load(data[z] + at);
            pv ^= d;
            qv ^= d;
        }
        Store(p + at, pv);
        Store(q + at, qv);
    }
}

// The byte steps of the two recoveries, for bytes [from, to). Two-data:
// px = P ^ P', qx = qmul(Q ^ Q'), D_b = bmul(px) ^ qx, D_a = D_b ^ px with
// P' in D_a and Q' in D_b. Data-and-P: D_a = qmul(Q ^ Q'), P = P' ^ D_a
// with P' in P and Q' in D_a.
void TwoDataBytes(const uint8_t* bmul, const uint8_t* qmul, const uint8_t* p, const uint8_t* q, uint8_t* da,
                  uint8_t* db, uint32_t from, uint32_t to) noexcept
{
    for (uint32_t i = from; i < to; ++i) {
        const uint8_t px = p[i] ^ da[i];
        const uint8_t valueB = bmul[px] ^ qmul[q[i] ^ db[i]];
        db[i] = valueB;
        da[i] = valueB ^ px;
    }
}

void DataAndPBytes(const uint8_t* qmul, const uint8_t* q, uint8_t* da, uint8_t* p, uint32_t from, uint32_t to) noexcept
{
    for (uint32_t i = from; i < to; ++i) {
        const uint8_t value = qmul[q[i] ^ da[i]];
        da[i] = value;
        p[i] ^= value;
    }
}

#if QM_RAID_GF_SHUFFLE
// Multiplication by a constant sixteen bytes at a time: the product of a
// byte is the XOR of the products of its low and its high nibble, each
// looked up in a 16-entry table by a byte shuffle.
struct NibbleTables {
    __m128i low;
    __m128i high;
};

NibbleTables MakeNibbleTables(const uint8_t* mul) noexcept
{
    alignas(16) uint8_t low[16];
    alignas(16) uint8_t high[16];
    for (uint32_t i = 0; i < 16; ++i) {
        low[i] = mul[i];
        high[i] = mul[i << 4];
    }
    NibbleTables t;
    std::memcpy(&t.low, low, 16);
    std::memcpy(&t.high, high, 16);
    return t;
}

__attribute__((target("ssse3"))) inline __m128i MulShuffle(const NibbleTables& t, __m128i x) noexcept
{
    const __m128i mask = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_shuffle_epi8(t.low, _mm_and_si128(x, mask));
    const __m128i high = _mm_shuffle_epi8(t.high, _mm_and_si128(_mm_srli_epi64(x, 4), mask));
    return _mm_xor_si128(low, high);
}

__attribute__((target("ssse3"))) inline __m128i Load16(const uint8_t* p) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("ssse3"))) inline void Store16(uint8_t* p, __m128i v) noexcept
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The sixteen-byte part of [from, to); answers where it stopped.
__attribute__((target("ssse3"))) uint32_t TwoDataShuffle(const NibbleTables& bmul, const NibbleTables& qmul,
                                                         const uint8_t* p, const uint8_t* q, uint8_t* da, uint8_t* db,
                                                         uint32_t from, uint32_t to) noexcept
{
    uint32_t i = from;
    for (; i + 16 <= to; i += 16) {
        const __m128i px = _mm_xor_si128(Load16(p + i), Load16(da + i));
        const __m128i qx = MulShuffle(qmul, _mm_xor_si128(Load16(q + i), Load16(db + i)));
        const __m128i valueB = _mm_xor_si128(MulShuffle(bmul, px), qx);
        Store16(db + i, valueB);
        Store16(da + i, _mm_xor_si128(valueB, px));
    }
    return i;
}

__attribute__((target("ssse3"))) uint32_t DataAndPShuffle(const NibbleTables& qmul, const uint8_t* q, uint8_t* da,
                                                          uint8_t* p, uint32_t from, uint32_t to) noexcept
{
    uint32_t i = from;
    for (; i + 16 <= to; i += 16) {
        const __m128i value = MulShuffle(qmul, _mm_xor_si128(Load16(q + i), Load16(da + i)));
        Store16(da + i, value);
        Store16(p + i, _mm_xor_si128(Load16(p + i), value));
    }
    return i;
}
#else
// Without byte shuffles the table loops do all the bytes.
struct NibbleTables {};

NibbleTables MakeNibbleTables(const uint8_t*) noexcept { return NibbleTables{}; }

uint32_t TwoDataShuffle(const NibbleTables&, const NibbleTables&, const uint8_t*, const uint8_t*, uint8_t*, uint8_t*,
                        uint32_t from, uint32_t) noexcept
{
    return from;
}

uint32_t DataAndPShuffle(const NibbleTables&, const uint8_t*, uint8_t*, uint8_t*, uint32_t from, uint32_t) noexcept
{
    return from;
}
#endif

// Calls work(from, to) for consecutive slices of [0, length).
template <class Work>
void BySlices(uint32_t length, Work work) noexcept
{
    for (uint32_t from = 0; from < length; from += kSlice) work(from, length - from < kSlice ? length : from + kSlice);
}

// Whether the byte-shuffle multiplication runs: the processor has it and
// no test has switched it off.
std::atomic<int>& ShuffleOverride() noexcept
{
    static std::atomic<int> value{-1};  // -1: as the processor allows
    return value;
}

bool UseShuffle() noexcept
{
#if QM_RAID_GF_SHUFFLE
    static const bool supported = __builtin_cpu_supports("ssse3") != 0;
    const int forced = ShuffleOverride().load(std::memory_order_relaxed);
    return supported && forced != 0;
#else
    return false;
#endif
}

}  // namespace

const RaidGfTables& GetRaidGfTables() noexcept
{
    static const RaidGfTables tables = [] {
        RaidGfTables t{};
        for (uint32_t a = 0; a < 256; ++a) {
            for (uint32_t b = 0; b < 256; ++b) {
                uint32_t x = a, y = b, product = 0;
                while (y != 0) {
                    if ((y & 1) != 0) product ^= x;
                    x = (x << 1) ^ ((x & 0x80) != 0 ? 0x11D : 0);
                    y >>= 1;
                }
                t.mul[a][b] = uint8_t(product);
            }
        }
        uint32_t x = 1;
        for (uint32_t i = 0; i < 255; ++i) {
            t.exp[i] = uint8_t(x);
            x = (x << 1) ^ ((x & 0x80) != 0 ? 0x11D : 0);
        }
        t.exp[255] = 0;
        for (uint32_t v = 0; v < 256; ++v) {
            uint32_t power = 1;  // v^254
            for (int k = 0; k < 254; ++k) power = t.mul[power][v];
            t.inv[v] = uint8_t(power);
        }
        for (uint32_t v = 0; v < 256; ++v) t.exi[v] = t.inv[t.exp[v] ^ 1];
        return t;
    }();
    return tables;
}

void SetRaidGfShuffleAllowed(bool allowed) noexcept
{
    ShuffleOverride().store(allowed ? -1 : 0, std::memory_order_relaxed);
}

bool RaidGfShuffleInUse() noexcept { return UseShuffle(); }

bool RaidXorParity(uint8_t* const* buffers, uint32_t count, uint32_t length) noexcept
{
    if (!Usable(buffers, count, 2, length)) return false;
    uint8_t* target = buffers[count - 1];
    const uint32_t sources = count - 1;
    uint32_t at = 0;
    for (; at + 4 * sizeof(Lanes) <= length; at += 4 * sizeof(Lanes)) {
        Lanes v[4] = {};
        for (uint32_t i = 0; i < sources; ++i) {
            for (uint32_t k = 0; k < 4; ++k) v[k] ^= LoadLanes(buffers[i] + at + k * sizeof(Lanes));
        }
        for (uint32_t k = 0; k < 4; ++k) StoreLanes(target + at + k * sizeof(Lanes), v[k]);
    }
    for (; at < length; at += 8) {
        uint64_t v = 0;
        for (uint32_t i = 0; i < sources; ++i) v ^= Load(buffers[i] + at);
        Store(target + at, v);
    }
    return true;
}

bool RaidGenSyndrome(uint8_t* const* buffers, uint32_t count, uint32_t length) noexcept
{
    if (!Usable(buffers, count, 4, length)) return false;
    PartialSyndrome(buffers, count - 2, 0, length, UINT32_MAX, UINT32_MAX, buffers[count - 2], buffers[count - 1]);
    return true;
}

bool RaidRecoverTwoData(uint8_t* const* buffers, uint32_t count, uint32_t length, uint32_t a, uint32_t b) noexcept
{
    if (!Usable(buffers, count, 4, length) || !(a < b && b < count - 2)) return false;
    const RaidGfTables& gf = GetRaidGfTables();
    uint8_t* da = buffers[a];
    uint8_t* db = buffers[b];
    const uint8_t* p = buffers[count - 2];
    const uint8_t* q = buffers[count - 1];
    const uint8_t* bmul = gf.mul[gf.exi[b - a]];
    const uint8_t* qmul = gf.mul[gf.inv[gf.exp[a] ^ gf.exp[b]]];
    const bool shuffle = UseShuffle();
    const NibbleTables bTables = MakeNibbleTables(bmul);
    const NibbleTables qTables = MakeNibbleTables(qmul);
    BySlices(length, [&](uint32_t from, uint32_t to) {
        PartialSyndrome(buffers, count - 2, from, to, a, b, da, db);  // P' into D_a, Q' into D_b
        const uint32_t done = shuffle ? TwoDataShuffle(bTables, qTables, p, q, da, db, from, to) : from;
        TwoDataBytes(bmul, qmul, p, q, da, db, done, to);
    });
    return true;
}

bool RaidRecoverDataAndP(uint8_t* const* buffers, uint32_t count, uint32_t length, uint32_t a) noexcept
{
    if (!Usable(buffers, count, 4, length) || a >= count - 2) return false;
    const RaidGfTables& gf = GetRaidGfTables();
    uint8_t* da = buffers[a];
    uint8_t* p = buffers[count - 2];
    const uint8_t* q = buffers[count - 1];
    const uint8_t* qmul = gf.mul[gf.inv[gf.exp[a]]];
    const bool shuffle = UseShuffle();
    const NibbleTables qTables = MakeNibbleTables(qmul);
    BySlices(length, [&](uint32_t from, uint32_t to) {
        PartialSyndrome(buffers, count - 2, from, to, a, UINT32_MAX, p, da);  // P' into P, Q' into D_a
        const uint32_t done = shuffle ? DataAndPShuffle(qTables, q, da, p, from, to) : from;
        DataAndPBytes(qmul, q, da, p, done, to);
    });
    return true;
}
