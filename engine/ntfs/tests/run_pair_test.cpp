#include "engine/ntfs/run_pair.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct DecodeCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int8_t total;
    uint64_t length;
    int64_t delta;
    bool sparse;
    bool overLong;
};

TEST(RunPair, DecodeTable)
{
    const DecodeCase cases[] = {
        {"end marker", {0x00, 0xFF}, 0, 0, 0, false, false},
        {"end marker with an offset nibble", {0x30}, 0, 0, 0, false, false},
        {"delta -1", {0x21, 0x10, 0xFF, 0xFF}, 4, 0x10, -1, false, false},
        {"delta +255", {0x21, 0x10, 0xFF, 0x00}, 4, 0x10, 255, false, false},
        {"one-byte negative", {0x11, 0x01, 0x80}, 3, 1, -128, false, false},
        {"sparse", {0x01, 0x40}, 2, 0x40, 0, true, false},
        {"three-byte length", {0x13, 0x00, 0x00, 0x01, 0x7F}, 5, 0x10000, 127, false, false},
        {"eight-byte fields",
         {0x88, 1, 0, 0, 0, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         17,
         1,
         -2,
         false,
         false},
        {"over-long length", {0x09, 1, 0, 0, 0, 0, 0, 0, 0, 9}, 10, 1, 0, true, true},
        {"claims more than remain", {0x33, 0x01, 0x02}, 7, 0, 0, false, false},
    };
    for (const DecodeCase& c : cases) {
        SRunPair pair;
        pair.length = 99;  // cleared by every decode
        EXPECT_EQ(DecodeRunPair(SRunCursor{c.bytes.data(), c.bytes.size()}, &pair), c.total) << c.what;
        EXPECT_EQ(pair.length, c.length) << c.what;
        EXPECT_EQ(pair.delta, c.delta) << c.what;
        EXPECT_EQ(pair.sparse, c.sparse) << c.what;
        EXPECT_EQ(pair.overLong, c.overLong) << c.what;
    }
    SRunPair pair;
    EXPECT_EQ(DecodeRunPair(SRunCursor{nullptr, 4}, &pair), -1);
    const uint8_t one = 0x11;
    EXPECT_EQ(DecodeRunPair(SRunCursor{&one, 0}, &pair), -1);
}

struct EncodeCase {
    int64_t delta;
    uint64_t length;
    bool sparse;
    std::vector<uint8_t> bytes;
};

TEST(RunPair, EncodeTableAndRoundTrips)
{
    const EncodeCase cases[] = {
        {128, 1, false, {0x21, 0x01, 0x80, 0x00}},
        {-128, 1, false, {0x11, 0x01, 0x80}},
        {127, 0x80, false, {0x12, 0x80, 0x00, 0x7F}},
        {0, 0, false, {0x11, 0x00, 0x00}},
        {-1, 0x1234, false, {0x12, 0x34, 0x12, 0xFF}},
        {0, 0x40, true, {0x01, 0x40}},
        {INT64_MIN, 1, false, {0x81, 0x01, 0, 0, 0, 0, 0, 0, 0, 0x80}},
    };
    for (const EncodeCase& c : cases) {
        uint8_t out[32] = {};
        const uint32_t size = EncodeRunPair(SRunWriteCursor{out, sizeof out}, c.delta, c.length, c.sparse);
        ASSERT_EQ(size, c.bytes.size()) << c.delta;
        EXPECT_EQ(std::vector<uint8_t>(out, out + size), c.bytes) << c.delta;
        uint8_t tooSmall[32] = {};
        EXPECT_EQ(EncodeRunPair(SRunWriteCursor{tooSmall, size - 1}, c.delta, c.length, c.sparse), size);
        EXPECT_EQ(tooSmall[0], 0) << "nothing written";
    }
    const int64_t deltas[] = {
        0, 1, -1, 127, -129, 32767, -32768, 1 << 23, -(1 << 23), int64_t(1) << 40, -(int64_t(1) << 47), INT64_MAX};
    const uint64_t lengths[] = {1, 255, 256, 65535, 1u << 31, uint64_t(1) << 40, uint64_t(INT64_MAX)};
    for (int64_t delta : deltas)
        for (uint64_t length : lengths)
            for (bool sparse : {false, true}) {
                uint8_t out[32];
                const uint32_t size = EncodeRunPair(SRunWriteCursor{out, sizeof out}, delta, length, sparse);
                SRunPair pair;
                ASSERT_EQ(DecodeRunPair(SRunCursor{out, size}, &pair), int8_t(size));
                EXPECT_EQ(pair.length, length);
                EXPECT_EQ(pair.delta, sparse ? 0 : delta);
                EXPECT_EQ(pair.sparse, sparse);
            }
}

}  // namespace
