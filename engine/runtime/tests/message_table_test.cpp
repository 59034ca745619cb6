#include "engine/runtime/message_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char* TextOf(uint32_t number)
{
    for (uint32_t i = 0; i < kEnglishMessageTableCount; ++i)
        if (kEnglishMessageTable[i].number == number) return kEnglishMessageTable[i].text;
    return nullptr;
}

TEST(MessageTable, SortedUniqueAsciiAndInRange)
{
    ASSERT_EQ(kEnglishMessageTableCount, 383u);
    for (uint32_t i = 0; i < kEnglishMessageTableCount; ++i) {
        const MessageTableEntry& e = kEnglishMessageTable[i];
        EXPECT_GE(e.number, 44801u);
        EXPECT_LE(e.number, 49415u);
        if (i > 0) {
            EXPECT_LT(kEnglishMessageTable[i - 1].number, e.number);
        }
        ASSERT_NE(e.text, nullptr);
        EXPECT_NE(e.text[0], 0) << e.number;
        for (const char* p = e.text; *p; ++p) EXPECT_LT(static_cast<unsigned char>(*p), 0x80) << e.number;
    }
}

TEST(MessageTable, RowsPerSubjectGroup)
{
    const struct {
        uint32_t first, last, rows;
    } groups[] = {
        {44801, 44904, 43}, {45057, 45064, 8},  {45313, 45384, 61}, {45569, 45571, 3},   {45825, 45834, 8},
        {46081, 46105, 25}, {46404, 46416, 7},  {46593, 46722, 17}, {46849, 46865, 11},  {47361, 47373, 13},
        {47873, 47908, 17}, {48129, 48144, 16}, {49152, 49200, 31}, {49216, 49330, 115}, {49408, 49415, 8},
    };
    uint32_t total = 0;
    for (const auto& g : groups) {
        uint32_t rows = 0;
        for (uint32_t i = 0; i < kEnglishMessageTableCount; ++i)
            if (kEnglishMessageTable[i].number >= g.first && kEnglishMessageTable[i].number <= g.last) ++rows;
        EXPECT_EQ(rows, g.rows) << g.first;
        total += rows;
    }
    EXPECT_EQ(total, kEnglishMessageTableCount);  // no row outside the groups
}

// The texts are the product's own, byte for byte: spelling slips, doubled
// blanks, edge blanks, quotes and line feeds included.
TEST(MessageTable, TextsAreKeptExactly)
{
    const struct {
        uint32_t number;
        const char* text;
    } rows[] = {
        {44801, "The operation completed successfully."},
        {44810, "%1 (error #%2:%3)"},
        {44811, "%1 (error #0:%2)"},
        {44812, "%1 (error #%2)"},
        {45376, "B"},
        {45384, "YB"},
        {45833, "Disk %1 controller don't support reset command"},
        {45834, "Skipping mount point %1 since it refers to currently inaccesible volume %2"},
        {46405,
         "%1 has encountered a problem and needs to close.\nWe are sorry for the inconvenience. We have "
         "created an error report you can send to us so we can investigate cause of the problem. We will "
         "treat this report as confidential and anonymous."},
        {46406,
         "Use \"Compose\" button to launch your default e-mail client and automatically prepare message "
         "containing this report.Alternatively you can manually copy contents of the report and send it "
         "to %1."},
        {47361, " OK."},
        {47362, " failed. "},
        {47368, "Start postion of file (%1) is outside filesystem size (%2) while recovering %3. %4."},
        {48139,
         "FAT chain closed by end of file entry and %1 clusters were parsed. But file size indicates, that "
         "file occupies %2 clusters more.  This may indicates, that file was overwritten lately by another "
         "file."},
        {49328, "Autodesc Animator Pro color map"},
        {49415, "Unable to build image file: %1. Temporary image files were deleted."},
    };
    for (const auto& r : rows) {
        const char* text = TextOf(r.number);
        ASSERT_NE(text, nullptr) << r.number;
        EXPECT_STREQ(text, r.text);
    }
    EXPECT_EQ(TextOf(44815), nullptr);  // numbers without a text stay absent
    EXPECT_EQ(TextOf(45323), nullptr);
}

// A digest of every row ("number:text" and a NUL, in table order), taken from
// the product's list when the table was made; any edited, lost or added row
// changes it.
TEST(MessageTable, WholeTableDigest)
{
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](unsigned char b) {
        h ^= b;
        h *= 0x100000001b3ull;
    };
    for (uint32_t i = 0; i < kEnglishMessageTableCount; ++i) {
        const std::string row = std::to_string(kEnglishMessageTable[i].number) + ":" + kEnglishMessageTable[i].text;
        for (char c : row) mix(static_cast<unsigned char>(c));
        mix(0);
    }
    EXPECT_EQ(h, 0x8c3100399728bca1ull);
}

TEST(MessageTable, DebugTableHasOneRow)
{
    ASSERT_EQ(kDebugMessageTableCount, 1u);
    EXPECT_EQ(kDebugMessageTable[0].number, 54273u);
    EXPECT_STREQ(kDebugMessageTable[0].text, "Debug");
}

}  // namespace
