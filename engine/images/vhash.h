// VHASH-128: the universal hash of the VMAC construction in its 128-bit
// form (two iterations), with its NH, polynomial and L3 keys derived by
// AES-128 from a 16-byte key. Only the hash is computed: no nonce is
// enciphered and added, so the result is the bare VHASH value. Framed
// objects store it as each block's digest.
//
// A message tail that is not a multiple of 16 bytes is hashed as if padded
// with zero bytes (a zero-padded copy of the tail is hashed; nothing past
// the message is read), which is the published VHASH result.
#pragma once

#include <cstddef>
#include <cstdint>

struct VhashContext {
    uint64_t nhKey[18];   // iteration 1 uses words 0..15, iteration 2 words 2..17
    uint64_t polyKey[4];  // (high, low) of iterations 1 and 2, masked with 0x1FFFFFFF1FFFFFFF
    uint64_t l3Key[4];    // each below 2^64 - 257
    uint64_t polyAcc[4];
    uint32_t aesKey[52];  // AES-128 fills the first 44
    int32_t firstBlockDone;
};
static_assert(sizeof(VhashContext) == 456);

struct Vhash128Result {
    uint64_t first;   // iteration 1
    uint64_t second;  // iteration 2
};

constexpr uint32_t kVhashBlockBytes = 128;

void VhashSetKey(const uint8_t key16[16], VhashContext* context) noexcept;
// The digest of one whole message; leaves the context reset for the next.
Vhash128Result Vhash128(const void* message, size_t length, VhashContext* context) noexcept;
void VhashReset(VhashContext* context) noexcept;

// The L3 keys from the enciphered counter blocks (byte 0 0xE0, byte 15 the
// counter from 0 up): a block's two big-endian words are taken as the next
// pair only when both are below 2^64 - 257, else the next counter follows.
// VhashSetKey passes AES-128 under the digest key.
using VhashBlockCipher = void (*)(const void* cipher, const uint8_t in[16], uint8_t out[16]);
void VhashDeriveL3Keys(VhashBlockCipher encipher, const void* cipher, uint64_t l3Key[4]) noexcept;
