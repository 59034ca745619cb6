// AES block encryption (FIPS-197): key expansion and one-block encryption,
// table-driven (four 256-entry 32-bit round tables). Only encryption is
// needed: the block digest derives its keys by enciphering counters.
#pragma once

#include <cstdint>

constexpr uint32_t kAesBlockSize = 16;
// Round-key words for the largest key (14 rounds); a 128-bit key uses 44.
constexpr uint32_t kAesMaxRoundKeyWords = 60;

// Expands a 128, 192 or 256-bit key (bytes taken as FIPS-197 does) into
// 4 * (rounds + 1) words of roundKeys; answers the round count (10, 12 or
// 14), or 0 for another size (nothing written).
uint32_t AesSetEncryptKey(uint32_t* roundKeys, const uint8_t* key, uint32_t bits) noexcept;
// Enciphers one 16-byte block with expanded round keys (in and out may be
// the same).
void AesEncryptBlock(const uint32_t* roundKeys, uint32_t rounds, const uint8_t in[16], uint8_t out[16]) noexcept;
