#include "engine/io/lznt1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Decoded(const std::vector<uint8_t>& stored, size_t capacity, Lznt1Result* result)
{
    std::vector<uint8_t> out(capacity, 0xEE);
    *result = Lznt1Decompress(stored.data(), stored.size(), out.data(), out.size());
    return std::string(out.begin(), out.end());
}

// One compressed chunk: "abc", then a reference of 9 bytes back 3.
const std::vector<uint8_t> kRepeat = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};

TEST(Lznt1, ExpandsLiteralsAndOverlappingReferences)
{
    Lznt1Result result;
    const std::string out = Decoded(kRepeat, 16, &result);
    EXPECT_EQ(result, Lznt1Result::Ok);
    EXPECT_EQ(out, std::string("abcabcabcabc") + std::string(4, '\0'));
}

TEST(Lznt1, TheDisplacementFieldWidensWithThePosition)
{
    // 20 literals, then at position 20 a reference with 5 displacement bits:
    // 5 bytes from 20 back.
    std::vector<uint8_t> stored = {0x18, 0xB0, 0x00};
    for (char c = 'A'; c <= 'H'; ++c)
        stored.push_back(uint8_t(c));
    stored.push_back(0x00);
    for (char c = 'I'; c <= 'P'; ++c)
        stored.push_back(uint8_t(c));
    stored.push_back(0x10);
    for (char c = 'Q'; c <= 'T'; ++c)
        stored.push_back(uint8_t(c));
    stored.push_back(0x02);
    stored.push_back(0x98);
    Lznt1Result result;
    const std::string out = Decoded(stored, 25, &result);
    EXPECT_EQ(result, Lznt1Result::Ok);
    EXPECT_EQ(out, "ABCDEFGHIJKLMNOPQRSTABCDE");
}

TEST(Lznt1, AnUncompressedChunkThenACompressedOne)
{
    std::vector<uint8_t> stored = {0xFF, 0x3F};  // 4096 bytes as they are
    for (int i = 0; i < 4096; ++i)
        stored.push_back(uint8_t(i));
    stored.insert(stored.end(), kRepeat.begin(), kRepeat.end());
    stored.push_back(0);
    stored.push_back(0);  // end of data
    std::vector<uint8_t> out(3 * 4096, 0xEE);
    ASSERT_EQ(Lznt1Decompress(stored.data(), stored.size(), out.data(), out.size()), Lznt1Result::Ok);
    EXPECT_EQ(out[4095], 0xFF);
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + 4108), "abcabcabcabc");
    EXPECT_EQ(out[4108], 0);  // a short chunk is followed by zeros
    EXPECT_EQ(out[3 * 4096 - 1], 0);
}

TEST(Lznt1, MalformedDataIsRefused)
{
    const struct {
        std::vector<uint8_t> stored;
        Lznt1Result expected;
    } cases[] = {
        {{0x05, 0x20, 0x08, 'a', 'b', 'c', 0x06, 0x20}, Lznt1Result::Corrupt},  // bad signature
        {{0x05, 0xB0, 0x08, 'a', 'b'}, Lznt1Result::Corrupt},                  // chunk longer than the data
        {{0x02, 0xB0, 0x01, 0x00, 0x00}, Lznt1Result::Corrupt},                // reference before any byte
        {{0x03, 0xB0, 0x02, 'a', 0x00, 0x30}, Lznt1Result::Corrupt},            // reaches back too far
        {{0x02, 0xB0, 0x02, 'a', 0x00}, Lznt1Result::Corrupt},                  // token cut in half
        {{}, Lznt1Result::Ok},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out(64);
        EXPECT_EQ(Lznt1Decompress(c.stored.data(), c.stored.size(), out.data(), out.size()), c.expected);
    }
    // More chunks than the output holds.
    std::vector<uint8_t> two = kRepeat;
    two.insert(two.end(), kRepeat.begin(), kRepeat.end());
    std::vector<uint8_t> out(4096);
    EXPECT_EQ(Lznt1Decompress(two.data(), two.size(), out.data(), out.size()), Lznt1Result::Overrun);
}

}  // namespace
