/*
 * Computes VHASH-128 by running the same three-layer hash twice over a message under different
 * keys. NH shrinks each block of up to 128 bytes to 126 bits, a polynomial modulo 2^127 - 1 chains
 * those values, and L3Hash folds the final accumulator and the tail's bit length into 64 bits.
 * VhashSetKey must fill a context before its first use; Vhash128 then starts from the accumulator
 * stored there and resets it at the end, so one context serves message after message, but not two
 * threads at once.
 */
#include "engine/images/vhash.h"

#include <cstring>

#include "engine/images/aes.h"
#include "engine/runtime/byte_order.h"

namespace {

using u128 = unsigned __int128;

// Clears the top three bits of each 32-bit half; PolyStep needs key words this small for its
// middle term to fit in 128 bits.
constexpr uint64_t kPolyMask = 0x1FFFFFFF1FFFFFFFull;
constexpr uint64_t kP64 = 0xFFFFFFFFFFFFFEFFull;  // 2^64 - 257
constexpr uint64_t kM62 = 0x3FFFFFFFFFFFFFFFull;
constexpr u128 kP127 = (u128(1) << 127) - 1;

inline u128 Make(uint64_t high, uint64_t low) noexcept { return u128(high) << 64 | low; }

// NH over `words` 64-bit message words (a multiple of 2) with the key
// starting at k; the sum modulo 2^128 with its top two bits cleared.
u128 Nh(const uint8_t* m, uint32_t words, const uint64_t* k) noexcept
{
    u128 sum = 0;
    for (uint32_t j = 0; j < words; j += 2) {
        // Both additions wrap modulo 2^64, while the product below keeps its full 128 bits.
        const uint64_t a = Le64(m + 8 * j) + k[j];
        const uint64_t b = Le64(m + 8 * j + 8) + k[j + 1];
        sum += u128(a) * b;
    }
    // Leaves a value below 2^126, small enough to be added to the masked starting key without
    // reaching 2^127.
    return sum & Make(kM62, ~0ull);
}

// x modulo 2^127 - 1, given x plus `carries` overflows past 2^128
// (each worth 2, since 2^128 = 2 modulo 2^127 - 1).
u128 Reduce127(u128 x, uint64_t carries) noexcept
{
    while (carries != 0) {
        const u128 add = u128(carries) * 2;
        carries = 0;
        x += add;
        // Adding the carries' worth can itself overflow, which makes a new carry, so the loop runs
        // until none is left.
        if (x < add) ++carries;
    }
    // One fold can still leave 2^127 (from x = 2^128 - 1), which the second turns into 1. The
    // modulus itself is then mapped to 0, so each residue has a single form.
    x = (x & kP127) + (x >> 127);
    x = (x & kP127) + (x >> 127);
    return x == kP127 ? 0 : x;
}

inline void AddCarry(u128* acc, u128 v, uint64_t* carries) noexcept
{
    *acc += v;
    // An unsigned sum is smaller than its addend exactly when it wrapped.
    if (*acc < v) ++*carries;
}

// acc * key + m modulo 2^127 - 1, acc kept fully reduced.
u128 PolyStep(u128 acc, uint64_t kh, uint64_t kl, u128 m) noexcept
{
    // Reduction keeps the high word below 2^63, which the bound on the middle term relies on.
    acc = Reduce127(acc, 0);
    const uint64_t ah = uint64_t(acc >> 64);
    const uint64_t al = uint64_t(acc);
    // ah * kh * 2^128 = 2 * ah * kh; the middle term's high half also
    // lands at 2^128.
    const u128 high = u128(ah) * kh;
    const u128 middle = u128(ah) * kl + u128(al) * kh;  // below 2^128 for masked keys
    uint64_t carries = 0;
    u128 sum = u128(al) * kl;
    // The middle term stands at 2^64: its low half goes into the upper word, and its high half
    // passes 2^128 and so counts twice.
    AddCarry(&sum, u128(uint64_t(middle)) << 64, &carries);
    AddCarry(&sum, u128(uint64_t(middle >> 64)) * 2, &carries);
    AddCarry(&sum, high, &carries);
    AddCarry(&sum, high, &carries);
    AddCarry(&sum, m, &carries);
    return Reduce127(sum, carries);
}

uint64_t L3Hash(uint64_t p1, uint64_t p2, uint64_t k1, uint64_t k2, uint64_t len) noexcept
{
    // Full reduction of (p1, p2) + len * 2^64 modulo 2^127 - 1.
    u128 p = Reduce127(Make(p1, p2), 0);
    uint64_t carries = 0;
    AddCarry(&p, u128(len) << 64, &carries);
    p = Reduce127(p, carries);
    p1 = uint64_t(p >> 64);
    p2 = uint64_t(p);
    // Quotient and remainder by 2^64 - 2^32.
    const u128 divisor = (u128(1) << 64) - (u128(1) << 32);
    // The value is below 2^127, so the quotient fits in 64 bits. For 2^64, for example, the
    // quotient is 1 and the remainder 2^32.
    uint64_t q = uint64_t(p / divisor);
    uint64_t r = uint64_t(p % divisor);
    p1 = q;
    p2 = r;
    // (p1 + k1) mod p64, (p2 + k2) mod p64, their product mod p64.
    const uint64_t a = uint64_t((u128(p1) + k1) % kP64);
    const uint64_t b = uint64_t((u128(p2) + k2) % kP64);
    return uint64_t((u128(a) * b) % kP64);
}

// Lets VhashDeriveL3Keys call AES through its plain function pointer. It borrows the round keys,
// so the context they live in must outlast the call.
struct AesCipher {
    const uint32_t* roundKeys;
    uint32_t rounds;

    static void Encipher(const void* self, const uint8_t in[16], uint8_t out[16]) noexcept
    {
        const AesCipher* c = static_cast<const AesCipher*>(self);
        AesEncryptBlock(c->roundKeys, c->rounds, in, out);
    }
};

}  // namespace

// The accumulator starts as the polynomial key itself, which takes the place of a multiplication
// for the first block.
void VhashReset(VhashContext* context) noexcept
{
    std::memcpy(context->polyAcc, context->polyKey, sizeof context->polyAcc);
    context->firstBlockDone = 0;
}

// Byte 0 of the enciphered block tells the three key kinds apart and byte 15 counts within each,
// so no two keys come from the same AES input.
void VhashSetKey(const uint8_t key16[16], VhashContext* context) noexcept
{
    std::memset(context, 0, sizeof *context);
    const uint32_t rounds = AesSetEncryptKey(context->aesKey, key16, 128);
    uint8_t in[16] = {};
    uint8_t out[16];
    in[0] = 0x80;
    // Nine blocks give 18 words: 16 for one iteration and two more because the second starts two
    // words later.
    for (uint32_t i = 0; i < 9; ++i) {
        in[15] = uint8_t(i);
        AesEncryptBlock(context->aesKey, rounds, in, out);
        context->nhKey[2 * i] = Be64(out);
        context->nhKey[2 * i + 1] = Be64(out + 8);
    }
    in[0] = 0xC0;
    for (uint32_t i = 0; i < 2; ++i) {
        in[15] = uint8_t(i);
        AesEncryptBlock(context->aesKey, rounds, in, out);
        context->polyKey[2 * i] = Be64(out) & kPolyMask;
        context->polyKey[2 * i + 1] = Be64(out + 8) & kPolyMask;
    }
    const AesCipher cipher{context->aesKey, rounds};
    VhashDeriveL3Keys(&AesCipher::Encipher, &cipher, context->l3Key);
    // Has to come last, as it copies the polynomial key derived above.
    VhashReset(context);
}

void VhashDeriveL3Keys(VhashBlockCipher encipher, const void* cipher, uint64_t l3Key[4]) noexcept
{
    uint8_t in[16] = {};
    uint8_t out[16];
    in[0] = 0xE0;
    uint8_t counter = 0;
    for (uint32_t taken = 0; taken < 4;) {
        // The counter moves on for rejected blocks too; otherwise the same block would be tried
        // forever.
        in[15] = counter++;
        encipher(cipher, in, out);
        const uint64_t a = Be64(out);
        const uint64_t b = Be64(out + 8);
        if (a < kP64 && b < kP64) {
            l3Key[taken] = a;
            l3Key[taken + 1] = b;
            taken += 2;
        }
    }
}

// Both iterations read the whole message. An empty one absorbs nothing, so its digest comes from
// the keys alone.
Vhash128Result Vhash128(const void* message, size_t length, VhashContext* context) noexcept
{
    const uint8_t* m = static_cast<const uint8_t*>(message);
    const size_t blocks = length / kVhashBlockBytes;
    const uint32_t rest = uint32_t(length % kVhashBlockBytes);
    uint64_t results[2];
    for (int it = 0; it < 2; ++it) {
        // The second iteration reuses the NH key shifted by two words, but has polynomial and L3
        // keys of its own.
        const uint64_t* nhKey = context->nhKey + 2 * it;
        const uint64_t kh = context->polyKey[2 * it];
        const uint64_t kl = context->polyKey[2 * it + 1];
        u128 acc = Make(context->polyAcc[2 * it], context->polyAcc[2 * it + 1]);
        bool first = context->firstBlockDone == 0;
        auto absorb = [&](const uint8_t* block, uint32_t words) {
            const u128 nh = Nh(block, words, nhKey);
            if (first) {
                acc = Reduce127(acc + nh, 0);  // both terms below 2^127
                first = false;
            } else {
                acc = PolyStep(acc, kh, kl, nh);
            }
        };
        for (size_t b = 0; b < blocks; ++b) absorb(m + b * kVhashBlockBytes, 16);
        if (rest != 0) {
            // The tail, zero-padded to a multiple of 16 bytes.
            uint8_t tail[kVhashBlockBytes] = {};
            std::memcpy(tail, m + blocks * kVhashBlockBytes, rest);
            // Rounds up to whole 16-byte units: 300 bytes are two blocks and a tail of 44, hashed
            // as 6 words.
            absorb(tail, 2 * ((rest + 15) / 16));
        }
        // The length is that of the tail alone, in bits: 352 for 300 bytes, and 0 when the message
        // ends on a block boundary. It tells a short tail from the same tail with real zero bytes
        // after it.
        results[it] = L3Hash(uint64_t(acc >> 64), uint64_t(acc), context->l3Key[2 * it], context->l3Key[2 * it + 1],
                             uint64_t(rest) * 8);
    }
    VhashReset(context);
    return {results[0], results[1]};
}
