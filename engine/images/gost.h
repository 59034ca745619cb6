// GOST 28147-89: the block cipher, its counter (gamma) mode in a one-shot and
// a streaming form, and the derivation of frame key material from a
// password.
//
// Blocks are two 32-bit little-endian words, keys eight. The substitution
// table is built in: box 1 (lowest nibble) .. box 8 (highest nibble) are
// row 0 of the DES S-boxes S8 .. S1. Both counter words advance modulo
// 2^32 - 1 (a sum that wraps past 0xFFFFFFFF gets one more), as stored
// images require.
//
// Frame key material is 40 bytes: the 8-byte synchro, then the 32-byte key.
// The derivation has no salt and no iteration count: it protects against
// casual reading, not against an attacker.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kGostBlockSize = 8;
constexpr uint32_t kGostKeySize = 32;
constexpr uint32_t kFrameKeyMaterialSize = 40;  // synchro + key
constexpr uint32_t kFrameSynchroSize = 8;       // the synchro, at the material's start
constexpr uint32_t kFrameKeyAt = 8;             // the key, after the synchro

// The eight 4-bit boxes folded into four byte tables with the rotation by
// 11 applied: f(x) = t[0][x & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ ...
struct GostTables {
    uint32_t t[4][256];
};

// The tables of a substitution table given as box 1..8 (box 1 serves bits
// 0..3). Tests use it to run the cipher under published parameter sets.
void GostBuildTables(const uint8_t boxes[8][16], GostTables* tables) noexcept;
// The built-in boxes (row 0 of DES S8 .. S1) and their tables.
const uint8_t (*GostBuiltinBoxes() noexcept)[16];
const GostTables* GostBuiltinTables() noexcept;

// One block under the given tables, or the built-in ones.
void GostEncryptBlockWith(const GostTables* tables, const uint8_t in[8], uint8_t out[8],
                          const uint8_t key[32]) noexcept;
void GostEncryptBlock(const uint8_t in[8], uint8_t out[8], const uint8_t key[32]) noexcept;

// Adds a counter constant modulo 2^32 - 1.
constexpr uint32_t GostCounterAdd(uint32_t word, uint32_t constant) noexcept
{
    const uint32_t sum = word + constant;
    return sum < word ? sum + 1 : sum;
}
constexpr uint32_t kGostCounterC3 = 0x01010101;  // added to N3
constexpr uint32_t kGostCounterC4 = 0x01010104;  // added to N4

// Streaming gamma state: the counter (N3, N4) and the key.
struct GostGammaState {
    uint32_t n3;
    uint32_t n4;
    uint8_t key[32];
};
static_assert(sizeof(GostGammaState) == 40);

// Gamma mode from the synchro over n bytes (src and dst may be the same).
void GostGammaCrypt(const void* src, void* dst, size_t n, const uint8_t synchro[8], const uint8_t key[32]) noexcept;
// Copies the key and sets the counter to the enciphered synchro.
void GostGammaInit(GostGammaState* state, const uint8_t synchro[8], const uint8_t key[32]) noexcept;
// Continues the gamma over n more bytes: whole groups of 8, then a final
// partial group (which consumes one more counter step).
void GostGammaApply(GostGammaState* state, const void* src, void* dst, size_t n) noexcept;
// Wipes a state (key and counter).
void GostGammaWipe(GostGammaState* state) noexcept;

// The 32-bit hash used by the derivation: h = seed; h = h * 33 + (signed) b.
uint32_t PasswordHash33(const uint8_t* bytes, size_t n) noexcept;
// The material used without a password.
void DefaultFrameKey(uint8_t out[40]) noexcept;
// Password bytes to frame key material. A negative length takes the password
// as a zero-terminated string; a null password or length 0 gives the
// default material. Only the first 40 bytes count.
void DeriveFrameKey(const void* password, ptrdiff_t length, uint8_t out[40]) noexcept;
