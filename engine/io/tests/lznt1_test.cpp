#include "engine/io/lznt1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture_support.h"

namespace {

bool Decompress(const std::vector<uint8_t>& stored, std::vector<uint8_t>& out)
{
    return DecompressLznt1(stored.data(), stored.data() + stored.size(), out.data(), uint32_t(out.size()));
}

std::string Decoded(const std::vector<uint8_t>& stored, size_t capacity, bool* result)
{
    std::vector<uint8_t> out(capacity, 0xEE);
    *result = Decompress(stored, out);
    return std::string(out.begin(), out.end());
}

// One compressed chunk: "abc", then a reference of 9 bytes back 3.
const std::vector<uint8_t> kRepeat = {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20};

TEST(Lznt1, ExpandsLiteralsAndOverlappingReferences)
{
    bool result;
    const std::string out = Decoded(kRepeat, 16, &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(out, std::string("abcabcabcabc") + std::string(4, '\0'));
}

TEST(Lznt1, TheDisplacementFieldWidensWithThePosition)
{
    // 20 literals, then at position 20 a reference with 5 displacement bits:
    // 5 bytes from 20 back.
    std::vector<uint8_t> stored = {0x18, 0xB0, 0x00};
    for (char c = 'A'; c <= 'H'; ++c) stored.push_back(uint8_t(c));
    stored.push_back(0x00);
    for (char c = 'I'; c <= 'P'; ++c) stored.push_back(uint8_t(c));
    stored.push_back(0x10);
    for (char c = 'Q'; c <= 'T'; ++c) stored.push_back(uint8_t(c));
    stored.push_back(0x02);
    stored.push_back(0x98);
    bool result;
    const std::string out = Decoded(stored, 25, &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(out, "ABCDEFGHIJKLMNOPQRSTABCDE");
}

TEST(Lznt1, AnUncompressedChunkThenACompressedOne)
{
    std::vector<uint8_t> stored = {0xFF, 0x3F};  // 4096 bytes as they are
    for (int i = 0; i < 4096; ++i) stored.push_back(uint8_t(i));
    stored.insert(stored.end(), kRepeat.begin(), kRepeat.end());
    stored.push_back(0);
    stored.push_back(0);  // end of data
    std::vector<uint8_t> out(3 * 4096, 0xEE);
    ASSERT_TRUE(Decompress(stored, out));
    EXPECT_EQ(out[4095], 0xFF);
    EXPECT_EQ(std::string(out.begin() + 4096, out.begin() + 4108), "abcabcabcabc");
    EXPECT_EQ(out[4108], 0);  // a short chunk is followed by zeros
    EXPECT_EQ(out[3 * 4096 - 1], 0);

    // With a limit of 6000 bytes the output stops there, with success.
    std::vector<uint8_t> cut(6000 + 16, 0xEE);
    ASSERT_TRUE(DecompressLznt1(stored.data(), stored.data() + stored.size(), cut.data(), 6000));
    EXPECT_EQ(std::string(cut.begin() + 4096, cut.begin() + 4108), "abcabcabcabc");
    EXPECT_EQ(cut[5999], 0);
    EXPECT_EQ(cut[6000], 0xEE);
}

TEST(Lznt1, MalformedDataIsRefusedAndLogged)
{
    const struct {
        std::vector<uint8_t> stored;
        bool expected;
    } cases[] = {
        {{0x05, 0x20, 0x08, 'a', 'b', 'c', 0x06, 0x20}, false},  // bad signature
        {{0x05, 0xB0, 0x08, 'a', 'b'}, false},                   // chunk longer than the data
        {{0x02, 0xB0, 0x01, 0x00, 0x00}, false},                 // a copy token first in the chunk
        {{0x03, 0xB0, 0x02, 'a', 0x00, 0x30}, false},            // reaches back too far
        {{0x02, 0xB0, 0x02, 'a', 0x00}, false},                  // token cut in half
        {{}, true},
        {{0x00, 0x00, 0x05, 0xB0}, true},  // a first header of 0: nothing, with success
        {{0x00}, true},                    // fewer than 2 bytes
    };
    for (const auto& c : cases) {
        log_test::LogCapture log;
        std::vector<uint8_t> out(64, 0xEE);
        EXPECT_EQ(Decompress(c.stored, out), c.expected);
        EXPECT_EQ(log.matching("Invalid data to decompress").size(), c.expected ? 0u : 1u);
        if (c.expected) {
            EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
        }
    }
    // More chunks than the output holds: the output is full, success.
    std::vector<uint8_t> two = kRepeat;
    two.insert(two.end(), kRepeat.begin(), kRepeat.end());
    std::vector<uint8_t> out(4096);
    EXPECT_TRUE(Decompress(two, out));
    EXPECT_EQ(out[11], 'c');
}

}  // namespace
