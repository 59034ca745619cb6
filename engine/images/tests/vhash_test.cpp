/*
 * Checks the engine's AES block encryption and its VHASH-128 against independent references:
 * published AES vectors, OpenSSL and, where present, Crypto++. The helpers come in pairs, one
 * going through the engine and one through a library, and the tests compare the two on seeded
 * random input. The full-digest test recovers the bare hash from a VMAC tag, since Vhash128 adds
 * no enciphered nonce. Two more tests look into the key schedule itself, one of them with a
 * scripted cipher that forces L3 candidates no real key could be expected to give.
 */
#include "engine/images/vhash.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/images/aes.h"

#if QM_HAVE_CRYPTOPP
#include <crypto++/aes.h>
#include <crypto++/vmac.h>
#endif

namespace {

// Reads two digits per byte, so "2b7e" gives 0x2b, 0x7e; an odd last digit is dropped.
std::vector<uint8_t> Hex(const char* text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; text[i] && text[i + 1]; i += 2)
        bytes.push_back(uint8_t(std::stoi(std::string(text + i, 2), nullptr, 16)));
    return bytes;
}

// The same seed gives the same bytes on each run, so the seeds or lengths printed by a failing
// test are enough to repeat it.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

// Enciphers one 16-byte block. The key's size picks the cipher, and a size other than 16 or 24 is
// taken as AES-256.
std::vector<uint8_t> OpenSslAesEcb(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block)
{
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_ecb()
                               : key.size() == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(16);
    int n = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, block.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The key length goes in as bits, and the round count that comes back must be handed on to
// AesEncryptBlock with the same round keys.
std::vector<uint8_t> OurAes(const std::vector<uint8_t>& key, const std::vector<uint8_t>& block)
{
    uint32_t rk[kAesMaxRoundKeyWords];
    const uint32_t rounds = AesSetEncryptKey(rk, key.data(), uint32_t(key.size() * 8));
    std::vector<uint8_t> out(16);
    AesEncryptBlock(rk, rounds, block.data(), out.data());
    return out;
}

// Kept apart from the engine's own Be64, so a byte-order mistake there would not cancel out in the
// comparisons.
uint64_t LoadBE64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

TEST(AesEncryptBlock, Fips197AppendixC)
{
    const std::vector<uint8_t> plain = Hex("00112233445566778899aabbccddeeff");
    struct Case {
        const char* key;
        const char* cipher;
        uint32_t rounds;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", 10},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191", 12},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089", 14},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> key = Hex(c.key);
        uint32_t rk[kAesMaxRoundKeyWords];
        EXPECT_EQ(c.rounds, AesSetEncryptKey(rk, key.data(), uint32_t(key.size() * 8)));
        EXPECT_EQ(Hex(c.cipher), OurAes(key, plain)) << c.key;
    }
    uint32_t rk[kAesMaxRoundKeyWords];
    // A 64-bit key is no AES key size; a round count of 0 is how the key setup refuses it.
    EXPECT_EQ(0u, AesSetEncryptKey(rk, Hex(cases[0].key).data(), 64));
}

TEST(AesEncryptBlock, EqualsOpenSslForRandomKeysAndBlocks)
{
    for (uint32_t trial = 0; trial < 60; ++trial) {
        // Key sizes cycle through 16, 24 and 32 bytes, twenty trials each. Block seeds start at
        // 1000, so they never meet the key seeds 0 to 59.
        const std::vector<uint8_t> key = RandomBytes(16 + 8 * (trial % 3), trial);
        const std::vector<uint8_t> block = RandomBytes(16, 1000 + trial);
        EXPECT_EQ(OpenSslAesEcb(key, block), OurAes(key, block)) << trial;
    }
}

#if QM_HAVE_CRYPTOPP
// VHASH from an independent VMAC-128: the tag's halves less AES_K(nonce).
Vhash128Result ReferenceVhash(const std::vector<uint8_t>& key, const std::vector<uint8_t>& message)
{
    // The nonce's value does not matter to the result: its pad is subtracted again below.
    const std::vector<uint8_t> nonce = RandomBytes(16, 77);
    CryptoPP::VMAC<CryptoPP::AES, 128> vmac;
    vmac.SetKeyWithIV(key.data(), key.size(), nonce.data(), nonce.size());
    uint8_t tag[16];
    vmac.CalculateDigest(tag, message.data(), message.size());
    const std::vector<uint8_t> pad = OpenSslAesEcb(key, nonce);
    // The pad was added to each 64-bit half on its own, with no carry between them, so each half
    // is subtracted modulo 2^64: a tag half of 3 with a pad half of 5 gives 2^64 - 2.
    return {LoadBE64(tag) - LoadBE64(pad.data()), LoadBE64(tag + 8) - LoadBE64(pad.data() + 8)};
}

TEST(Vhash128, EqualsCryptoPpVmacLessItsPadForLengthsUpTo3000)
{
    for (uint32_t k = 0; k < 4; ++k) {
        const std::vector<uint8_t> key = RandomBytes(16, 500 + k);
        // One context serves all lengths of a key, so each digest also depends on the previous
        // call having left it reset.
        VhashContext context;
        VhashSetKey(key.data(), &context);
        // Each length from 0 to 300 is hashed, which covers the empty message, whole blocks at 128
        // and 256, and each possible tail size. From 300 on the step is 37, and the last length is
        // 2964.
        for (size_t length = 0; length <= 3000; length += (length < 300 ? 1 : 37)) {
            const std::vector<uint8_t> message = RandomBytes(length, uint32_t(length * 7 + k));
            // The tail is copied before it is hashed: bytes past the message
            // are never read, so a dirty buffer cannot change the digest.
            std::vector<uint8_t> dirty = message;
            // The filler must not be zero: the tail is padded with zeros, so a read past the end
            // into zeros would go unnoticed.
            dirty.resize(length + 16, 0xA5);
            const Vhash128Result got = Vhash128(dirty.data(), length, &context);
            const Vhash128Result want = ReferenceVhash(key, message);
            ASSERT_EQ(want.first, got.first) << "key " << k << " length " << length;
            ASSERT_EQ(want.second, got.second) << "key " << k << " length " << length;
        }
    }
}
#else
// Stands in under the same test name when Crypto++ is absent, so the gap shows up as a skip, or as
// a failure wherever CI is set to any value.
TEST(Vhash128, EqualsCryptoPpVmacLessItsPadForLengthsUpTo3000)
{
    if (std::getenv("CI") != nullptr) FAIL() << "Crypto++ (libcrypto++-dev) is needed under CI";
    GTEST_SKIP() << "libcrypto++-dev is not installed";
}
#endif

// Hashing the same message twice must give the same digest, which fails if the accumulator or the
// first-block flag leaks from one call into the next.
TEST(Vhash128, ContextIsResetAndDigestFollowsEveryBit)
{
    VhashContext context;
    VhashSetKey(reinterpret_cast<const uint8_t*>("0123456789abcdef"), &context);
    std::vector<uint8_t> message = RandomBytes(300, 9);
    const Vhash128Result a = Vhash128(message.data(), message.size(), &context);
    const Vhash128Result b = Vhash128(message.data(), message.size(), &context);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    EXPECT_EQ(0, context.firstBlockDone);
    // The message has 2400 bits: 0 and 7 lie in its first byte, 1024 opens the second 128-byte
    // block, and 2399 is the last bit of the 44-byte tail.
    for (size_t bit : {0, 7, 1024, 2399}) {
        std::vector<uint8_t> flipped = message;
        flipped[bit / 8] ^= uint8_t(1 << (bit % 8));
        const Vhash128Result c = Vhash128(flipped.data(), flipped.size(), &context);
        // Both halves must change, since each iteration hashes the whole message under its own
        // keys.
        EXPECT_TRUE(c.first != a.first && c.second != a.second) << bit;
    }
}

// Rebuilds counter blocks by hand and enciphers them with OpenSSL, to pin down which block feeds
// which key word.
TEST(VhashSetKey, DerivesKeysByTheCounterBlocks)
{
    const std::vector<uint8_t> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
    VhashContext context;
    VhashSetKey(key.data(), &context);
    std::vector<uint8_t> in(16, 0);
    in[0] = 0x80;
    // Counter 8 is the ninth and last NH block; each block fills two words, so it lands in words
    // 16 and 17.
    in[15] = 8;
    const std::vector<uint8_t> nh8 = OpenSslAesEcb(key, in);
    EXPECT_EQ(LoadBE64(nh8.data()), context.nhKey[16]);
    EXPECT_EQ(LoadBE64(nh8.data() + 8), context.nhKey[17]);
    in[0] = 0xC0;
    in[15] = 1;
    const std::vector<uint8_t> poly1 = OpenSslAesEcb(key, in);
    // Counter 1 gives the second iteration's pair, which starts at word 2; the mask clears the top
    // three bits of each 32-bit half.
    EXPECT_EQ(LoadBE64(poly1.data()) & 0x1FFFFFFF1FFFFFFFull, context.polyKey[2]);
    for (uint64_t word : context.l3Key) EXPECT_LT(word, 0xFFFFFFFFFFFFFEFFull);
    // A fresh context already has its accumulator loaded with the polynomial key, as after
    // VhashReset.
    EXPECT_EQ(0, std::memcmp(context.polyAcc, context.polyKey, sizeof context.polyKey));
}

}  // namespace

namespace {

// A stand-in cipher whose outputs for the L3 counter blocks are chosen:
// words at and above 2^64 - 257 must make the pair be skipped.
struct ChosenL3Blocks {
    // The answers by call number, which must not be empty, and below them the input block of each
    // call.
    std::vector<std::pair<uint64_t, uint64_t>> outputs;
    std::vector<std::vector<uint8_t>> inputs;

    static void Encipher(const void* self, const uint8_t in[16], uint8_t out[16]) noexcept
    {
        // The callback type passes its object as const, but the calls are recorded in it; the
        // test's object is not const, so the cast is valid.
        ChosenL3Blocks* c = const_cast<ChosenL3Blocks*>(static_cast<const ChosenL3Blocks*>(self));
        c->inputs.emplace_back(in, in + 16);
        // The input is recorded first, so the first call reads answer 0. Calls past the end repeat
        // the last answer.
        const auto& words = c->outputs[std::min(c->inputs.size() - 1, c->outputs.size() - 1)];
        for (int i = 0; i < 8; ++i) {
            out[i] = uint8_t(words.first >> (56 - 8 * i));
            out[8 + i] = uint8_t(words.second >> (56 - 8 * i));
        }
    }
};

// Counters 0 and 1 are skipped, 2 fills words 0 and 1, 3 is skipped, and 4 fills words 2 and 3. A
// pair is dropped whole even if just one of its words is too large.
TEST(VhashSetKey, SkipsL3CandidatesAtOrAboveTheModulus)
{
    constexpr uint64_t kP64 = 0xFFFFFFFFFFFFFEFFull;  // 2^64 - 257
    ChosenL3Blocks blocks;
    blocks.outputs = {
        {kP64, 1},      // first word at the modulus: skipped
        {2, ~0ull},     // second word above it: skipped
        {kP64 - 1, 5},  // both below: taken
        {kP64 + 1, 6},  // skipped
        {7, kP64 - 1},  // taken
    };
    uint64_t l3[4] = {};
    VhashDeriveL3Keys(&ChosenL3Blocks::Encipher, &blocks, l3);
    EXPECT_EQ(kP64 - 1, l3[0]);
    EXPECT_EQ(5u, l3[1]);
    EXPECT_EQ(7u, l3[2]);
    EXPECT_EQ(kP64 - 1, l3[3]);
    ASSERT_EQ(5u, blocks.inputs.size()) << "one counter value per candidate, none after the fourth word";
    // A skipped candidate still uses up its counter value, so the recorded blocks must run from 0
    // to 4 without a gap or a repeat.
    for (size_t i = 0; i < blocks.inputs.size(); ++i) {
        std::vector<uint8_t> expected(16, 0);
        expected[0] = 0xE0;
        expected[15] = uint8_t(i);
        EXPECT_EQ(expected, blocks.inputs[i]) << i;
    }
}

}  // namespace
