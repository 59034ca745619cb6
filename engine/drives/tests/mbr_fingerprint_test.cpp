// The MBR fingerprints: the common partition type with the furthest end, and
// the boot code CRC against zlib's crc32.
#include "engine/drives/mbr_fingerprint.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// Checks two summaries of an MBR against known values: the partition type shared by the used
// entries together with their furthest end, and the checksum and distinct byte count of the boot
// code. Tables are built from type, first sector and count only, while the boot code tests fill
// raw buffers.
struct TableEntry {
    uint8_t type;
    uint32_t first;
    uint32_t count;
};

std::vector<uint8_t> Sector(const std::vector<TableEntry>& entries)
{
    std::vector<uint8_t> s(512, 0);
    for (size_t i = 0; i < entries.size(); ++i) {
        uint8_t* e = s.data() + 446 + i * 16;
        e[4] = entries[i].type;
        std::memcpy(e + 8, &entries[i].first, 4);
        std::memcpy(e + 12, &entries[i].count, 4);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

TEST(MbrSingleType, TypesAndEnds)
{
    struct Case {
        const char* what;
        std::vector<TableEntry> entries;
        uint8_t type;
        uint32_t end;
    } cases[] = {
        {"all 0xEE, different extents", {{0xEE, 1, 100}, {0xEE, 200, 50}, {0xEE, 5, 1000}, {0xEE, 7, 3}}, 0xEE, 1005},
        {"mixed types stop at the second", {{0x07, 2048, 100}, {0x0B, 4096, 100}}, 0, 2148},
        {"empty table", {}, 0, 0},
        {"holes are skipped", {{0, 0, 0}, {0x42, 63, 1000}}, 0x42, 1063},
        {"the 32-bit sum wraps", {{0xEE, 1, 0xFFFFFFFF}}, 0xEE, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> s = Sector(c.entries);
        // A value no case expects, so an end that was never written cannot pass for an expected 0.
        uint32_t end = 77;
        EXPECT_EQ(MbrSingleType(s.data(), 512, &end), c.type) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
    }
    uint32_t end = 77;
    std::vector<uint8_t> s = Sector({{0xEE, 1, 100}});
    EXPECT_EQ(MbrSingleType(s.data(), 511, &end), 0);
    EXPECT_EQ(end, 0u);
    EXPECT_EQ(MbrSingleType(nullptr, 512, &end), 0);
}

TEST(BootCodeCrc, MatchesZlibOverTheFirst440Bytes)
{
    std::vector<uint8_t> zeros(512, 0);
    uint32_t crc = 0, distinct = 0;
    ASSERT_TRUE(BootCodeCrc(zeros.data(), 512, &crc, &distinct));
    EXPECT_EQ(crc, uint32_t(crc32(0, zeros.data(), 440)));
    EXPECT_EQ(distinct, 1u);

    std::vector<uint8_t> code(512);
    // As 7 is odd, i * 7 modulo 256 repeats only after 256 steps: 100 bytes hold 100 distinct
    // values, and the 440 bytes used of a full sector hold all 256.
    for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 7);
    ASSERT_TRUE(BootCodeCrc(code.data(), 100, &crc, &distinct));
    EXPECT_EQ(crc, uint32_t(crc32(0, code.data(), 100)));
    EXPECT_EQ(distinct, 100u);
    ASSERT_TRUE(BootCodeCrc(code.data(), 512, &crc, &distinct));
    EXPECT_EQ(distinct, 256u);

    EXPECT_FALSE(BootCodeCrc(nullptr, 440, &crc, &distinct));
    EXPECT_FALSE(BootCodeCrc(code.data(), 0, &crc, &distinct));
}

}  // namespace
