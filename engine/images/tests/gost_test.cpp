/*
 * Checks the GOST code in layers, so that a failure points at the lowest layer that broke:
 * substitution boxes, block encryption, counter addition, the gamma stream, then the key material
 * made from passwords. Block encryption is compared with libgcrypt when QM_HAVE_GCRYPT is set. The
 * gamma is compared with ReferenceGamma, a plain block-by-block form, and the streaming calls are
 * then compared with the one-shot call. The key derivation is rebuilt from the default material
 * and the one-shot gamma. Inputs come from fixed seeds or literals, so each run sees the same
 * bytes.
 */
#include "engine/images/gost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#if QM_HAVE_GCRYPT
#include <gcrypt.h>
#endif

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed)
{
    // The standard fixes the output sequence of mt19937 for a given seed, so a failing seed or
    // trial number reproduces on another platform. Only the low byte of each 32-bit output is
    // kept.
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = uint8_t(rng());
    return bytes;
}

// Row 0 of S1..S8 as printed in FIPS 46-3, appendix 1.
constexpr uint8_t kFipsRow0[8][16] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7}, {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8}, {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9}, {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1}, {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
};

TEST(GostBoxes, BuiltinBoxesAreDesRowZeroInReverseOrder)
{
    // The index runs backwards: boxes[0] must equal row 0 of S8 (13, 2, 8, ...) and boxes[7] row 0
    // of S1 (14, 4, 13, ...). Each entry holds one 4-bit value in a byte of its own, hence 16
    // bytes per box.
    const uint8_t(*boxes)[16] = GostBuiltinBoxes();
    for (int box = 0; box < 8; ++box)
        EXPECT_EQ(0, std::memcmp(boxes[box], kFipsRow0[7 - box], 16)) << "box " << box + 1;
}

#if QM_HAVE_GCRYPT
// The same substitution table given twice: oid selects it inside libgcrypt, boxes feeds
// GostBuildTables. Both must name the same set, or the comparison fails with a correct cipher.
struct ParamSet {
    const char* oid;
    uint8_t boxes[8][16];  // K1 (lowest nibble) .. K8, as RFC 4357 / RFC 7836 print them
};

const ParamSet kParamSets[] = {
    {"1.2.643.2.2.30.0",  // the test parameter set of GOST R 34.11-94
     {{4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
      {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
      {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
      {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
      {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
      {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
      {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
      {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12}}},
    {"1.2.643.7.1.2.5.1.1",  // TC26 parameter set Z
     {{12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
      {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
      {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
      {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
      {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
      {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
      {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
      {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2}}},
};

TEST(GostEncryptBlock, EqualsLibgcryptEcbUnderPublishedParameterSets)
{
    // libgcrypt requires this call before its other functions, because it initialises the library;
    // a null argument asks for no minimum version.
    ASSERT_TRUE(gcry_check_version(nullptr));
    for (const ParamSet& set : kParamSets) {
        GostTables tables;
        GostBuildTables(set.boxes, &tables);
        for (uint32_t trial = 0; trial < 16; ++trial) {
            const std::vector<uint8_t> key = RandomBytes(32, 100 + trial);
            const std::vector<uint8_t> plain = RandomBytes(64, 200 + trial);
            gcry_cipher_hd_t hd;
            ASSERT_EQ(0u, gcry_cipher_open(&hd, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_ECB, 0));
            // The table has to be chosen per handle, since libgcrypt would otherwise encrypt with
            // its own default set and not the one in set.boxes.
            const gcry_error_t sboxError = gcry_cipher_set_sbox(hd, set.oid);
            ASSERT_EQ(0u, sboxError) << set.oid;
            ASSERT_EQ(0u, gcry_cipher_setkey(hd, key.data(), key.size()));
            std::vector<uint8_t> expected(plain.size());
            ASSERT_EQ(0u, gcry_cipher_encrypt(hd, expected.data(), expected.size(), plain.data(), plain.size()));
            gcry_cipher_close(hd);
            // ECB enciphers each 8-byte block independently, so the 64 bytes from libgcrypt can be
            // checked as eight separate calls under one key.
            for (size_t block = 0; block < plain.size(); block += 8) {
                uint8_t out[8];
                GostEncryptBlockWith(&tables, plain.data() + block, out, key.data());
                EXPECT_EQ(0, std::memcmp(out, expected.data() + block, 8)) << set.oid << " trial " << trial;
            }
        }
    }
}
#else
// Carries the same name as the libgcrypt variant, so test listings and filters stay the same in
// both builds.
TEST(GostEncryptBlock, EqualsLibgcryptEcbUnderPublishedParameterSets)
{
    // FAIL() returns from the test, so under CI the skip below is not reached and the run turns
    // red.
    if (std::getenv("CI") != nullptr) FAIL() << "libgcrypt (libgcrypt20-dev) is needed under CI";
    GTEST_SKIP() << "libgcrypt20-dev is not installed";
}
#endif

// The carry out of 32 bits is added back in: 0xFEFEFEFC + 0x01010104 is exactly 2^32, which
// truncates to 0 and becomes 1. A sum of 0xFFFFFFFF has no carry and is kept, although it is
// congruent to 0 under this modulus.
TEST(GostCounter, AddsModuloTwoToTheThirtyTwoLessOne)
{
    struct Case {
        uint32_t word, constant, expected;
    } cases[] = {
        {0xFEFEFEFF, kGostCounterC3, 0x00000001},  // wraps and gets one more
        {0xFEFEFEFF, kGostCounterC4, 0x00000004},  // N4 too
        {0xFEFEFEFB, kGostCounterC4, 0xFFFFFFFF},  // reaches all ones without wrapping
        {0xFEFEFEFC, kGostCounterC4, 0x00000001}, {0x00000000, kGostCounterC3, 0x01010101},
        {0xFEFEFEFE, kGostCounterC3, 0xFFFFFFFF},  // no wrap: stays all ones
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, GostCounterAdd(c.word, c.constant)) << std::hex << c.word;
}

// The gamma by its definition, one counter step per 8-byte group, with the
// counter words advanced by a slow, separate form of the modular addition.
std::vector<uint8_t> ReferenceGamma(const std::vector<uint8_t>& data, const uint8_t synchro[8], const uint8_t key[32])
{
    // The 64-bit sum keeps the carry visible. The comparison is strictly greater, so 0xFFFFFFFF
    // stays as it is and 0x100000000 becomes 1.
    auto addMod = [](uint32_t w, uint32_t c) {
        uint64_t sum = uint64_t(w) + c;
        if (sum > 0xFFFFFFFFull) sum -= 0xFFFFFFFFull;
        return uint32_t(sum);
    };
    uint8_t block[8];
    // The counters start from the enciphered synchro, not from the synchro itself. Block
    // encryption is taken as given here; this function checks the counter steps and the xor built
    // on it.
    GostEncryptBlock(synchro, block, key);
    uint32_t n3, n4;
    std::memcpy(&n3, block, 4);
    std::memcpy(&n4, block + 4, 4);
    std::vector<uint8_t> out(data.size());
    for (size_t at = 0; at < data.size(); at += 8) {
        // Both words advance before the group is enciphered, so even the first 8 bytes use
        // counters that have been stepped once.
        n3 = addMod(n3, kGostCounterC3);
        n4 = addMod(n4, kGostCounterC4);
        uint8_t in[8], gamma[8];
        std::memcpy(in, &n3, 4);
        std::memcpy(in + 4, &n4, 4);
        GostEncryptBlock(in, gamma, key);
        // A short last group uses only the front of its gamma: with 9 bytes of data, the second
        // group takes gamma[0] alone.
        for (size_t i = at; i < data.size() && i < at + 8; ++i) out[i] = data[i] ^ gamma[i - at];
    }
    return out;
}

TEST(GostGammaCrypt, MatchesTheDefinitionAndUndoesItself)
{
    const std::vector<uint8_t> key = RandomBytes(32, 1);
    const std::vector<uint8_t> synchro = RandomBytes(8, 2);
    // Sizes cover empty input, where data() may be null, and both sides of the 8-byte group
    // boundary.
    for (size_t n : {0, 1, 7, 8, 9, 40, 1000}) {
        const std::vector<uint8_t> plain = RandomBytes(n, uint32_t(10 + n));
        std::vector<uint8_t> cipher(n);
        GostGammaCrypt(plain.data(), cipher.data(), n, synchro.data(), key.data());
        EXPECT_EQ(ReferenceGamma(plain, synchro.data(), key.data()), cipher) << n;
        std::vector<uint8_t> back = cipher;
        // Source and destination are the same buffer, so this also pins that in-place use works.
        GostGammaCrypt(back.data(), back.data(), n, synchro.data(), key.data());
        EXPECT_EQ(plain, back) << n;
    }
}

TEST(GostGammaApply, StreamingOverRandomChunkingsEqualsOneShot)
{
    const std::vector<uint8_t> key = RandomBytes(32, 3);
    const std::vector<uint8_t> synchro = RandomBytes(8, 4);
    const std::vector<uint8_t> plain = RandomBytes(4099, 5);
    std::vector<uint8_t> oneShot(plain.size());
    GostGammaCrypt(plain.data(), oneShot.data(), plain.size(), synchro.data(), key.data());
    std::mt19937 rng(6);
    for (int trial = 0; trial < 50; ++trial) {
        // The state moves on with each GostGammaApply call, so every trial needs a freshly
        // initialised one.
        GostGammaState state;
        GostGammaInit(&state, synchro.data(), key.data());
        std::vector<uint8_t> streamed(plain.size());
        size_t at = 0;
        while (at < plain.size()) {
            // Whole groups of 8, as the frame reader hands them; the rest at the end.
            size_t n = 8 * (rng() % 40);
            // A draw of 0 or one past the end takes all that is left. Since 4099 = 512 * 8 + 3,
            // each trial's last call ends in a 3-byte partial group, and no call follows it.
            if (n == 0 || at + n > plain.size()) n = plain.size() - at;
            GostGammaApply(&state, plain.data() + at, streamed.data() + at, n);
            at += n;
        }
        ASSERT_EQ(oneShot, streamed) << trial;
    }
}

TEST(DeriveFrameKey, PasswordRules)
{
    uint8_t none[40], empty[40], defaults[40];
    DeriveFrameKey(nullptr, 5, none);
    DeriveFrameKey("", 0, empty);
    DefaultFrameKey(defaults);
    EXPECT_EQ(0, std::memcmp(none, defaults, 40));
    EXPECT_EQ(0, std::memcmp(empty, defaults, 40));
    uint8_t zeroTerminated[40];
    // Length -1 means a zero-terminated string, so this is the empty password by another route.
    DeriveFrameKey("", -1, zeroTerminated);
    EXPECT_EQ(0, std::memcmp(zeroTerminated, defaults, 40));

    const std::string long40(40, 'p');
    uint8_t a[40], b[40], c[40], d[40];
    // The total lengths differ too (48 and 45), so the length beyond 40 must not influence the
    // result either.
    DeriveFrameKey((long40 + "tail one").data(), 48, a);
    DeriveFrameKey((long40 + "other").data(), 45, b);
    EXPECT_EQ(0, std::memcmp(a, b, 40)) << "bytes past the 40th are ignored";
    // Both passwords agree in their first 39 bytes; only the 40th differs, being padding in one
    // and 'p' in the other.
    DeriveFrameKey(long40.data(), 39, c);
    DeriveFrameKey(long40.data(), 40, d);
    EXPECT_NE(0, std::memcmp(c, d, 40)) << "a 39-byte password is padded from its hash";

    uint8_t byString[40], byLength[40];
    DeriveFrameKey("secret", -1, byString);
    DeriveFrameKey("secret", 6, byLength);
    EXPECT_EQ(0, std::memcmp(byString, byLength, 40));
    EXPECT_NE(0, std::memcmp(byString, defaults, 40));
}

TEST(DeriveFrameKey, IsTheGammaOfThePaddedPasswordBlock)
{
    // Rebuild the derivation from its parts: the generator's first 40
    // outputs are the default material; the internal key is outputs 1..32
    // and the internal synchro outputs 33..40 of the same sequence.
    uint8_t stream[40];
    DefaultFrameKey(stream);
    const uint8_t* internalKey = stream;
    // The internal order is key first, then synchro. The material that DeriveFrameKey returns is
    // split the other way round by the archive tests: 8 bytes of synchro, then 32 of key.
    const uint8_t* internalSynchro = stream + 32;
    // A password of exactly 40 bytes fills the block, so no hash padding enters and the expected
    // value needs the gamma alone.
    std::vector<uint8_t> full(40, 'x');
    uint8_t expected[40], got[40];
    GostGammaCrypt(full.data(), expected, 40, internalSynchro, internalKey);
    DeriveFrameKey(full.data(), 40, got);
    EXPECT_EQ(0, std::memcmp(expected, got, 40));
}

TEST(PasswordHash33, TakesBytesAsSigned)
{
    const uint8_t high[] = {0xFF};
    const uint8_t zero[] = {0x00};
    // As a signed byte 0xFF is -1, so its hash is one below that of 0x00; read as unsigned it
    // would be 255 above.
    EXPECT_EQ(PasswordHash33(zero, 1) - 1, PasswordHash33(high, 1));
    // With no bytes the hash returns its starting value, and a zero byte then leaves just the
    // multiplication by 33.
    EXPECT_EQ(PasswordHash33(nullptr, 0) * 33u, PasswordHash33(zero, 1));
}

}  // namespace
