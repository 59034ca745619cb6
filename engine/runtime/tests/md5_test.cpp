#include "engine/runtime/md5.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* digest)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < kMd5DigestSize; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 15];
    }
    return text;
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, RfcTestSuite)
{
    const struct {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        uint8_t digest[kMd5DigestSize];
        Md5Digest(c.message, std::string(c.message).size(), digest);
        EXPECT_EQ(Hex(digest), c.digest) << '"' << c.message << '"';
    }
}

// Pieces of every size, across the 64-byte block and the 56-byte padding
// edge, give the digest of the whole.
TEST(Md5, PiecesGiveTheDigestOfTheWhole)
{
    std::vector<uint8_t> data(1000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31 + 7);
    for (size_t total : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        uint8_t whole[kMd5DigestSize];
        Md5Digest(data.data(), total, whole);
        for (size_t piece : {1u, 7u, 64u, 100u}) {
            Md5Context context;
            for (size_t at = 0; at < total; at += piece) context.Update(data.data() + at, std::min(piece, total - at));
            uint8_t pieces[kMd5DigestSize];
            context.Final(pieces);
            EXPECT_EQ(Hex(pieces), Hex(whole)) << total << " bytes in pieces of " << piece;
        }
    }
}

// Final starts the context afresh.
TEST(Md5, FinalRestarts)
{
    Md5Context context;
    context.Update("abc", 3);
    uint8_t first[kMd5DigestSize];
    context.Final(first);
    uint8_t second[kMd5DigestSize];
    context.Final(second);
    EXPECT_EQ(Hex(first), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(second), "d41d8cd98f00b204e9800998ecf8427e");
}

}  // namespace
