/*
 * Builds small TrueType fonts from a list of tables and checks that the parser ends the file after
 * the table that reaches farthest, padding included, wherever the directory lists it. Directories
 * with one byte damaged must leave the end unknown. An installed DejaVu font goes through the same
 * end check.
 */
#include "engine/filetypes/formats/truetype.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct Table {
    const char* tag;
    uint32_t length;
};

// A font of the given tables in directory order, each on a four-byte
// boundary, the last one's padding kept.
Bytes MakeFont(const std::vector<Table>& tables)
{
    const uint32_t count = uint32_t(tables.size());
    // The 12 header bytes are followed by a 16-byte record for each table, with the tag at 0, the
    // offset at 8 and the length at 12. The checksum at 4 stays zero.
    Bytes b(12 + 16 * count, 0);
    Put32(b, 0, 0x00010000, true);
    Put16(b, 4, count, true);
    uint32_t at = uint32_t(b.size());
    for (uint32_t i = 0; i < count; ++i) {
        const size_t r = 12 + 16 * i;
        for (int k = 0; k < 4; ++k) b[r + size_t(k)] = uint8_t(tables[i].tag[k]);
        Put32(b, r + 8, at, true);
        Put32(b, r + 12, tables[i].length, true);
        Bytes data = RandomBytes(tables[i].length, i + 1);
        // The magic number sits 12 bytes into the head table, so a table with that tag must be at
        // least 16 bytes long.
        if (std::string(tables[i].tag) == "head") Put32(data, 12, 0x5F0F3CF5, true);
        b.insert(b.end(), data.begin(), data.end());
        // Rounds up to a multiple of four, so glyf's 5001 bytes take 5004. `at` is read after
        // this; taken earlier, it would point the next record into the padding.
        b.resize((b.size() + 3) & ~size_t(3), 0);
        at = uint32_t(b.size());
    }
    return b;
}

// Tags must ascend by byte value, capitals before small letters. All lengths but the first need
// padding.
const std::vector<Table> kTables = {{"OS/2", 96}, {"cmap", 301}, {"glyf", 5001}, {"head", 54}, {"loca", 7}};

TEST(TrueTypeLength, TheFarthestTableEndsTheFont)
{
    const Bytes font = MakeFont(kTables);
    ExpectEndsAt(CreateParserTrueType, font, font.size());
    // The directory need not list the farthest table last.
    Bytes reordered = font;
    // Record 2 is glyf. Its old bytes stay behind as a gap, and its length is still 5001, hence
    // 5004 new bytes with the padding.
    Put32(reordered, 12 + 16 * 2 + 8, uint32_t(font.size()), true);  // glyf moved to the end
    Bytes glyf(5004, 7);
    reordered.insert(reordered.end(), glyf.begin(), glyf.end());
    ExpectEndsAt(CreateParserTrueType, reordered, reordered.size());
    // A font as its foundry made it.
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    REQUIRE_TOOL("test -f " + path, "fonts-dejavu-core");
    const Bytes real = ReadFileBytes(path);
    ExpectEndsAt(CreateParserTrueType, real, real.size());
}

TEST(TrueTypeLength, ADirectoryThatDoesNotHoldLeavesTheEndUnknown)
{
    const Bytes font = MakeFont(kTables);
    // Record i starts at 12 + 16 * i. 'z' turns cmap into zmap, which sorts after glyf. cmap's
    // offset, 188, fits in its low byte, so 16 there points into the 92-byte directory. 0x71 makes
    // head's offset odd. The last case reads head's offset back from its low two bytes to reach
    // the magic.
    ExpectEachEndUnknown(CreateParserTrueType,
                         {
                             {"no tables", Damaged(font, 5, 0), true},
                             {"tags out of order", Damaged(font, 12 + 16 + 0, 'z')},
                             {"a tag not printable", Damaged(font, 12 + 16 * 2 + 1, 1)},
                             {"a table off its boundary", Damaged(font, 12 + 16 * 3 + 11, 0x71)},
                             {"a table inside the directory", Damaged(font, 12 + 16 + 11, 16)},
                             {"no font header magic",
                              Damaged(font, (size_t(font[12 + 16 * 3 + 10]) << 8 | font[12 + 16 * 3 + 11]) + 12, 0)},
                         });
}

}  // namespace
