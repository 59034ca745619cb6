// Inner loops: the cipher runs over every byte of an encrypted image.
#include "engine/images/gost.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/images/image_constants.h"
#include "engine/runtime/byte_order.h"

namespace {

// Row 0 of the DES S-boxes (S1 .. S8), as printed in the DES standard.
constexpr uint8_t kDesRow0[8][16] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},  // S1
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},  // S2
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},  // S3
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},  // S4
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},  // S5
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},  // S6
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},  // S7
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},  // S8
};

struct BuiltinBoxes {
    uint8_t boxes[8][16];
    GostTables tables;
    BuiltinBoxes() noexcept
    {
        // Box 1 (lowest nibble) is S8's row, box 8 (highest) S1's.
        for (int i = 0; i < 8; ++i) std::memcpy(boxes[i], kDesRow0[7 - i], 16);
        GostBuildTables(boxes, &tables);
    }
};

// Built on first use. The language runs the initialisation of a local static just once, even if
// several threads get here together.
const BuiltinBoxes& Builtin() noexcept
{
    static const BuiltinBoxes builtin;
    return builtin;
}

inline void Store32(uint8_t* p, uint32_t v) noexcept
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Each lookup does the substitution of two nibbles and the rotation in one step. The four results
// occupy different bits, so XOR simply joins them.
inline uint32_t F(const GostTables* t, uint32_t x) noexcept
{
    return t->t[0][x & 0xFF] ^ t->t[1][(x >> 8) & 0xFF] ^ t->t[2][(x >> 16) & 0xFF] ^ t->t[3][x >> 24];
}

struct KeyWords {
    uint32_t k[8];
};

// Reads the key as eight little-endian words, whatever the byte order of the machine.
inline KeyWords LoadKey(const uint8_t key[32]) noexcept
{
    KeyWords words;
    for (int i = 0; i < 8; ++i) words.k[i] = Le32(key + 4 * i);
    return words;
}

// The 32 rounds on two words: K0..K7 three times, then K7..K0.
inline void Rounds(const GostTables* t, const KeyWords& kw, uint32_t* n1p, uint32_t* n2p) noexcept
{
    uint32_t n1 = *n1p;
    uint32_t n2 = *n2p;
    const uint32_t* k = kw.k;
    // The rounds are macros that read as statements: kept as laid out.
    // clang-format off
#define QM_GOST_PAIR(a, b)        \
    n2 ^= F(t, n1 + k[a]);        \
    n1 ^= F(t, n2 + k[b]);
// Two rounds make a pair that changes n2 and then n1, so the halves need no swap in between. One
// QM_GOST_UP is 8 rounds, and three of them plus the 8 in falling order give 32.
#define QM_GOST_UP                                                             \
    QM_GOST_PAIR(0, 1) QM_GOST_PAIR(2, 3) QM_GOST_PAIR(4, 5) QM_GOST_PAIR(6, 7)
    QM_GOST_UP
    QM_GOST_UP
    QM_GOST_UP
    QM_GOST_PAIR(7, 6) QM_GOST_PAIR(5, 4) QM_GOST_PAIR(3, 2) QM_GOST_PAIR(1, 0)
#undef QM_GOST_UP
#undef QM_GOST_PAIR
    // The output block is N2 then N1.
    *n1p = n2;
    *n2p = n1;
}
// clang-format on

// One counter step, then the gamma block into g.
inline void NextGamma(const GostTables* t, const KeyWords& kw, GostGammaState* state, uint32_t g[2]) noexcept
{
    // The counters step before they are encrypted, so the starting values from GostGammaInit are
    // not used as gamma input themselves. Rounds works on the copy in g and leaves the counters as
    // they are.
    state->n3 = GostCounterAdd(state->n3, kGostCounterC3);
    state->n4 = GostCounterAdd(state->n4, kGostCounterC4);
    g[0] = state->n3;
    g[1] = state->n4;
    Rounds(t, kw, &g[0], &g[1]);
}

// XORs the data with the gamma. src and dst may be the same buffer, as each word is read before it
// is stored.
void ApplyWith(GostGammaState* state, const uint8_t* src, uint8_t* dst, size_t n) noexcept
{
    const GostTables* t = &Builtin().tables;
    KeyWords kw = LoadKey(state->key);
    uint32_t g[2];
    while (n >= 8) {
        NextGamma(t, kw, state, g);
        Store32(dst, Le32(src) ^ g[0]);
        Store32(dst + 4, Le32(src + 4) ^ g[1]);
        src += 8;
        dst += 8;
        n -= 8;
    }
    // A short tail uses up a whole gamma block, and the rest of it is discarded. Only the last
    // call on a stream may therefore have a length that isn't a multiple of 8: 5 bytes and then 3
    // differ from 8 at once.
    if (n > 0) {
        NextGamma(t, kw, state, g);
        uint8_t gamma[8];
        Store32(gamma, g[0]);
        Store32(gamma + 4, g[1]);
        for (size_t i = 0; i < n; ++i) dst[i] = uint8_t(src[i] ^ gamma[i]);
        OPENSSL_cleanse(gamma, sizeof gamma);
    }
    // OPENSSL_cleanse is used because a plain memset of locals that are about to go away may be
    // optimised out.
    OPENSSL_cleanse(&kw, sizeof kw);
    OPENSSL_cleanse(g, sizeof g);
}

// The key derivation's generator.
struct Lcg {
    uint32_t state;
    uint8_t Next() noexcept
    {
        // The arithmetic wraps at 32 bits, and the byte handed out is bits 16 to 23 of the new
        // state.
        state = state * kFrameKeyLcgMultiplier + kFrameKeyLcgIncrement;
        return uint8_t(state >> 16);
    }
};

}  // namespace

void GostBuildTables(const uint8_t boxes[8][16], GostTables* tables) noexcept
{
    for (int byte = 0; byte < 4; ++byte) {
        const uint8_t* low = boxes[2 * byte];
        const uint8_t* high = boxes[2 * byte + 1];
        for (uint32_t v = 0; v < 256; ++v) {
            // Input byte 0 uses boxes 0 and 1, byte 3 boxes 6 and 7. For value 0 in byte 0 the
            // built-in boxes give 13 and 4, so s is 0x4D, and rotated left by 11 it is stored as
            // 0x26800.
            const uint32_t s = (uint32_t(high[v >> 4]) << 4 | low[v & 0xF]) << (8 * byte);
            tables->t[byte][v] = (s << 11) | (s >> 21);
        }
    }
}

const uint8_t (*GostBuiltinBoxes() noexcept)[16] { return Builtin().boxes; }

const GostTables* GostBuiltinTables() noexcept { return &Builtin().tables; }

void GostEncryptBlockWith(const GostTables* tables, const uint8_t in[8], uint8_t out[8], const uint8_t key[32]) noexcept
{
    KeyWords kw = LoadKey(key);
    // Both halves are loaded before anything is stored, so in and out may be the same block.
    uint32_t n1 = Le32(in);
    uint32_t n2 = Le32(in + 4);
    Rounds(tables, kw, &n1, &n2);
    Store32(out, n1);
    Store32(out + 4, n2);
    OPENSSL_cleanse(&kw, sizeof kw);
}

void GostEncryptBlock(const uint8_t in[8], uint8_t out[8], const uint8_t key[32]) noexcept
{
    GostEncryptBlockWith(&Builtin().tables, in, out, key);
}

// The counters start from the encrypted synchro, not from the synchro itself. The state keeps a
// copy of the key until GostGammaWipe clears it.
void GostGammaInit(GostGammaState* state, const uint8_t synchro[8], const uint8_t key[32]) noexcept
{
    std::memcpy(state->key, key, 32);
    uint8_t block[8];
    GostEncryptBlock(synchro, block, key);
    state->n3 = Le32(block);
    state->n4 = Le32(block + 4);
    OPENSSL_cleanse(block, sizeof block);
}

void GostGammaApply(GostGammaState* state, const void* src, void* dst, size_t n) noexcept
{
    if (n == 0) return;
    ApplyWith(state, static_cast<const uint8_t*>(src), static_cast<uint8_t*>(dst), n);
}

void GostGammaWipe(GostGammaState* state) noexcept { OPENSSL_cleanse(state, sizeof *state); }

// Enciphers and deciphers alike, because applying the same gamma twice gives back the input.
void GostGammaCrypt(const void* src, void* dst, size_t n, const uint8_t synchro[8], const uint8_t key[32]) noexcept
{
    GostGammaState state;
    GostGammaInit(&state, synchro, key);
    GostGammaApply(&state, src, dst, n);
    GostGammaWipe(&state);
}

uint32_t PasswordHash33(const uint8_t* bytes, size_t n) noexcept
{
    uint32_t h = kFrameKeyLcgSeed;
    // Bytes are taken as signed on every platform: 0xFF adds -1, not 255. Changing that would
    // change the keys of short passwords with bytes above 0x7F.
    for (size_t i = 0; i < n; ++i) h = h * 33u + uint32_t(int32_t(int8_t(bytes[i])));
    return h;
}

void DefaultFrameKey(uint8_t out[40]) noexcept
{
    Lcg lcg{kFrameKeyLcgSeed};
    for (uint32_t i = 0; i < kFrameKeyMaterialSize; ++i) out[i] = lcg.Next();
}

void DeriveFrameKey(const void* password, ptrdiff_t length, uint8_t out[40]) noexcept
{
    if (password == nullptr || length == 0) {
        DefaultFrameKey(out);
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(password);
    // A negative length means a string that ends with a zero byte. An empty one gets the default
    // key, just like a null password.
    size_t n = length < 0 ? std::strlen(static_cast<const char*>(password)) : size_t(length);
    if (n == 0) {
        DefaultFrameKey(out);
        return;
    }
    // The internal key (output bytes 1..32) and synchro (33..40).
    uint8_t internalKey[32];
    uint8_t internalSynchro[8];
    Lcg lcg{kFrameKeyLcgSeed};
    // Key and synchro come from one running generator, so the key must be drawn first.
    for (uint8_t& b : internalKey) b = lcg.Next();
    for (uint8_t& b : internalSynchro) b = lcg.Next();

    uint8_t block[40];
    // The block takes at most the first 40 bytes of the password. A shorter one is filled up by a
    // generator seeded with its hash: 8 bytes are followed by 32 generated ones.
    const size_t taken = n < 40 ? n : 40;
    std::memcpy(block, bytes, taken);
    if (taken < 40) {
        Lcg pad{PasswordHash33(bytes, n)};
        for (size_t i = taken; i < 40; ++i) block[i] = pad.Next();
    }
    GostGammaCrypt(block, out, 40, internalSynchro, internalKey);
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(internalKey, sizeof internalKey);
    OPENSSL_cleanse(internalSynchro, sizeof internalSynchro);
    OPENSSL_cleanse(&lcg, sizeof lcg);
}
