#include "engine/drives/raid_gf.h"

#include <cstring>

namespace {

bool Usable(uint8_t* const* buffers, uint32_t count, uint32_t minimum, uint32_t length) noexcept
{
    if (buffers == nullptr || count < minimum || length == 0 || length % 8 != 0)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (buffers[i] == nullptr)
            return false;
    }
    return true;
}

inline uint64_t Load(const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void Store(uint8_t* p, uint64_t v) noexcept
{
    std::memcpy(p, &v, 8);
}

// Eight field elements times 2 at once.
inline uint64_t Times2(uint64_t x) noexcept
{
    const uint64_t high = x & 0x8080808080808080ull;
    return ((x & 0x7F7F7F7F7F7F7F7Full) << 1) ^ (((high << 1) - (high >> 7)) & 0x1D1D1D1D1D1D1D1Dull);
}

// P' and Q' of the data buffers with the ones named in `skip` taken as zero
// (skipA and skipB, UINT32_MAX for none).
void PartialSyndrome(uint8_t* const* data, uint32_t dataCount, uint32_t length, uint32_t skipA, uint32_t skipB,
                     uint8_t* p, uint8_t* q) noexcept
{
    for (uint32_t at = 0; at < length; at += 8) {
        uint64_t pv = 0;
        uint64_t qv = 0;
        for (uint32_t z = dataCount; z-- > 0;) {
            qv = Times2(qv);
            if (z == skipA || z == skipB)
                continue;
            const uint64_t d = Load(data[z] + at);
            pv ^= d;
            qv ^= d;
        }
        Store(p + at, pv);
        Store(q + at, qv);
    }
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
                    if ((y & 1) != 0)
                        product ^= x;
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
            for (int k = 0; k < 254; ++k)
                power = t.mul[power][v];
            t.inv[v] = uint8_t(power);
        }
        for (uint32_t v = 0; v < 256; ++v)
            t.exi[v] = t.inv[t.exp[v] ^ 1];
        return t;
    }();
    return tables;
}

bool RaidXorParity(uint8_t* const* buffers, uint32_t count, uint32_t length) noexcept
{
    if (!Usable(buffers, count, 2, length))
        return false;
    uint8_t* target = buffers[count - 1];
    for (uint32_t at = 0; at < length; at += 8) {
        uint64_t v = 0;
        for (uint32_t i = 0; i + 1 < count; ++i)
            v ^= Load(buffers[i] + at);
        Store(target + at, v);
    }
    return true;
}

bool RaidGenSyndrome(uint8_t* const* buffers, uint32_t count, uint32_t length) noexcept
{
    if (!Usable(buffers, count, 4, length))
        return false;
    PartialSyndrome(buffers, count - 2, length, UINT32_MAX, UINT32_MAX, buffers[count - 2], buffers[count - 1]);
    return true;
}

bool RaidRecoverTwoData(uint8_t* const* buffers, uint32_t count, uint32_t length, uint32_t a, uint32_t b) noexcept
{
    if (!Usable(buffers, count, 4, length) || !(a < b && b < count - 2))
        return false;
    const RaidGfTables& gf = GetRaidGfTables();
    uint8_t* da = buffers[a];
    uint8_t* db = buffers[b];
    const uint8_t* p = buffers[count - 2];
    const uint8_t* q = buffers[count - 1];
    PartialSyndrome(buffers, count - 2, length, a, b, da, db);  // P' into D_a, Q' into D_b
    const uint8_t* pbmul = gf.mul[gf.exi[b - a]];
    const uint8_t* qmul = gf.mul[gf.inv[gf.exp[a] ^ gf.exp[b]]];
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t px = p[i] ^ da[i];
        const uint8_t qx = qmul[q[i] ^ db[i]];
        const uint8_t valueB = pbmul[px] ^ qx;
        db[i] = valueB;
        da[i] = valueB ^ px;
    }
    return true;
}

bool RaidRecoverDataAndP(uint8_t* const* buffers, uint32_t count, uint32_t length, uint32_t a) noexcept
{
    if (!Usable(buffers, count, 4, length) || a >= count - 2)
        return false;
    const RaidGfTables& gf = GetRaidGfTables();
    uint8_t* da = buffers[a];
    uint8_t* p = buffers[count - 2];
    const uint8_t* q = buffers[count - 1];
    PartialSyndrome(buffers, count - 2, length, a, UINT32_MAX, p, da);  // P' into P, Q' into D_a
    const uint8_t* qmul = gf.mul[gf.inv[gf.exp[a]]];
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t value = qmul[q[i] ^ da[i]];
        da[i] = value;
        p[i] ^= value;
    }
    return true;
}
