#include "engine/images/aes.h"
#include "engine/runtime/byte_order.h"

#include <cstring>

namespace {

inline uint8_t XTime(uint8_t b) noexcept { return uint8_t((b << 1) ^ ((b & 0x80) ? 0x1B : 0)); }

inline uint8_t Multiply(uint8_t a, uint8_t b) noexcept
{
    uint8_t product = 0;
    while (b != 0) {
        if (b & 1) product ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return product;
}

// The S-box from its definition (multiplicative inverse in GF(2^8), then
// the affine map) and the four round tables. Words are big-endian columns:
// byte 0 of a column is its most significant byte.
struct AesTables {
    uint8_t sbox[256];
    uint32_t te[4][256];

    AesTables() noexcept
    {
        for (int x = 0; x < 256; ++x) {
            uint8_t inverse = 0;
            if (x != 0) {
                for (int y = 1; y < 256; ++y) {
                    if (Multiply(uint8_t(x), uint8_t(y)) == 1) {
                        inverse = uint8_t(y);
                        break;
                    }
                }
            }
            uint8_t s = inverse;
            uint8_t r = inverse;
            for (int i = 0; i < 4; ++i) {
                r = uint8_t((r << 1) | (r >> 7));
                s ^= r;
            }
            sbox[x] = uint8_t(s ^ 0x63);
        }
        for (int x = 0; x < 256; ++x) {
            const uint8_t s = sbox[x];
            const uint32_t word =
                uint32_t(Multiply(s, 2)) << 24 | uint32_t(s) << 16 | uint32_t(s) << 8 | uint32_t(Multiply(s, 3));
            te[0][x] = word;
            te[1][x] = (word >> 8) | (word << 24);
            te[2][x] = (word >> 16) | (word << 16);
            te[3][x] = (word >> 24) | (word << 8);
        }
    }
};

const AesTables& Tables() noexcept
{
    static const AesTables tables;
    return tables;
}

inline void StoreBE(uint8_t* p, uint32_t v) noexcept
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

inline uint32_t SubWord(const uint8_t* sbox, uint32_t w) noexcept
{
    return uint32_t(sbox[w >> 24]) << 24 | uint32_t(sbox[(w >> 16) & 0xFF]) << 16 |
           uint32_t(sbox[(w >> 8) & 0xFF]) << 8 | sbox[w & 0xFF];
}

}  // namespace

uint32_t AesSetEncryptKey(uint32_t* roundKeys, const uint8_t* key, uint32_t bits) noexcept
{
    uint32_t nk;
    uint32_t rounds;
    switch (bits) {
    case 128:
        nk = 4;
        rounds = 10;
        break;
    case 192:
        nk = 6;
        rounds = 12;
        break;
    case 256:
        nk = 8;
        rounds = 14;
        break;
    default:
        return 0;
    }
    const uint8_t* sbox = Tables().sbox;
    for (uint32_t i = 0; i < nk; ++i) roundKeys[i] = Be32(key + 4 * i);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < 4 * (rounds + 1); ++i) {
        uint32_t temp = roundKeys[i - 1];
        if (i % nk == 0) {
            temp = SubWord(sbox, (temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(sbox, temp);
        }
        roundKeys[i] = roundKeys[i - nk] ^ temp;
    }
    return rounds;
}

void AesEncryptBlock(const uint32_t* rk, uint32_t rounds, const uint8_t in[16], uint8_t out[16]) noexcept
{
    const AesTables& t = Tables();
    uint32_t s0 = Be32(in) ^ rk[0];
    uint32_t s1 = Be32(in + 4) ^ rk[1];
    uint32_t s2 = Be32(in + 8) ^ rk[2];
    uint32_t s3 = Be32(in + 12) ^ rk[3];
    for (uint32_t round = 1; round < rounds; ++round) {
        rk += 4;
        const uint32_t t0 =
            t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xFF] ^ t.te[2][(s2 >> 8) & 0xFF] ^ t.te[3][s3 & 0xFF] ^ rk[0];
        const uint32_t t1 =
            t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xFF] ^ t.te[2][(s3 >> 8) & 0xFF] ^ t.te[3][s0 & 0xFF] ^ rk[1];
        const uint32_t t2 =
            t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xFF] ^ t.te[2][(s0 >> 8) & 0xFF] ^ t.te[3][s1 & 0xFF] ^ rk[2];
        const uint32_t t3 =
            t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xFF] ^ t.te[2][(s1 >> 8) & 0xFF] ^ t.te[3][s2 & 0xFF] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    const uint8_t* sb = t.sbox;
    auto last = [sb](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(sb[a >> 24]) << 24 | uint32_t(sb[(b >> 16) & 0xFF]) << 16 |
                uint32_t(sb[(c >> 8) & 0xFF]) << 8 | sb[d & 0xFF]) ^
               k;
    };
    StoreBE(out, last(s0, s1, s2, s3, rk[0]));
    StoreBE(out + 4, last(s1, s2, s3, s0, rk[1]));
    StoreBE(out + 8, last(s2, s3, s0, s1, rk[2]));
    StoreBE(out + 12, last(s3, s0, s1, s2, rk[3]));
}
