// Fixed constants of the image format that the format leaves to this
// system. Every stored image depends on them: the key derivation's
// generator (multiplier, increment and seed) decides the key material of a
// password, the block-digest key every stored block digest, and the salt
// only the uniqueness of new archive ids. Changing any of the first four
// makes existing images unreadable; a committed golden archive pins them.
#pragma once

#include <cstdint>

// The 32-bit linear congruential generator of the frame key derivation:
// state = state * A + B (mod 2^32); each output byte is bits 16..23 of the
// new state. The seed also starts the password hash.
constexpr uint32_t kFrameKeyLcgMultiplier = 1664525u;
constexpr uint32_t kFrameKeyLcgIncrement = 1013904223u;
constexpr uint32_t kFrameKeyLcgSeed = 0x5A3C96E1u;

// The 16-byte AES key from which the block digests derive their keys.
inline constexpr char kBlockDigestKey[17] = "QuillmendBlkMac1";

// Mixed into the unique-id generator when a new archive id is made.
constexpr uint32_t kArchiveIdSalt = 0x4B534D31u;
