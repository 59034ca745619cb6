/*
 * Checks dialog templates byte for byte: header, optional font fields, aligned items, and buffers
 * that can or can't grow. A builder gets its memory from InitOwned or InitExternal, then Begin
 * writes the header, and each AddItem appends an item and updates the count in the header. The
 * last test collects assertion messages through a reporter function.
 */
#include "engine/runtime/direct_dlg_template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace direct_api;

namespace {

std::vector<uint8_t> Bytes(const CDlgTemplateBuilder& b) { return {b.Data(), b.Data() + b.Length()}; }

// A global, because the reporter is a plain function and can't carry a target of its own.
std::string g_asserts;
void RecordAssert(const char* file, int line, const char* expression)
{
    g_asserts += std::string(file) + "(" + std::to_string(line) + "): " + expression + "\n";
}

}  // namespace

TEST(DirectDlgTemplate, HeaderWithFontAndItemsByteForByte)
{
    CDlgTemplateBuilder b;
    ASSERT_TRUE(b.InitOwned(4));  // grows on demand
    // The style contains the DS_SETFONT bit 0x40, so point size and typeface belong to the header.
    ASSERT_TRUE(b.Begin(0x90C800C0, 0, 0, 0, 400, 240, SzOrOrd::Text(nullptr), SzOrOrd::Text(nullptr),
                        SzOrOrd::Text(u"Ab"), 8, u"MS"));
    const std::vector<uint8_t> header = {
        0xC0, 0x00, 0xC8, 0x90,        // style
        0,    0,    0,    0,           // extended style
        0,    0,                       // item count
        0,    0,    0,    0,           // x, y
        0x90, 0x01, 0xF0, 0x00,        // 400, 240
        0,    0,                       // no menu
        0,    0,                       // default class
        'A',  0,    'b',  0,    0, 0,  // title
        8,    0,                       // point size
        'M',  0,    'S',  0,    0, 0,  // typeface
    };
    EXPECT_EQ(Bytes(b), header);
    ASSERT_TRUE(b.AddItem(0x50000001, 0, 1, -1, 50, 14, 1, SzOrOrd::Ordinal(kClassButton), SzOrOrd::Text(u"C")));
    std::vector<uint8_t> expected = header;
    // The count sits at offset 8, after the two style fields, and AddItem changes it in place.
    expected[8] = 1;  // one item
    // The header is 36 bytes: the item starts right after it, on a 4-byte boundary.
    expected.insert(expected.end(), {
                                        0x01, 0x00, 0x00, 0x50,  // style
                                        0,    0,    0,    0,     // extended style
                                        1,    0,    0xFF, 0xFF,  // x 1, y -1
                                        50,   0,    14,   0,     // size
                                        1,    0,                 // id
                                        0xFF, 0xFF, 0x80, 0x00,  // button class ordinal
                                        'C',  0,    0,    0,     // title
                                        0,    0,                 // no creation data
                                    });
    EXPECT_EQ(Bytes(b), expected);
    EXPECT_EQ(b.ItemCount(), 1);
}

TEST(DirectDlgTemplate, WithoutFontNoFontFieldsAndItemsAligned)
{
    CDlgTemplateBuilder b;
    ASSERT_TRUE(b.InitOwned(64));
    // This style lacks the 0x40 bit, so the point size and typeface given here leave no trace in
    // the bytes.
    ASSERT_TRUE(b.Begin(0x80000000, 0, 0, 0, 1, 1, SzOrOrd::Ordinal(7), SzOrOrd::Text(nullptr), SzOrOrd::Text(nullptr),
                        8, u"ignored"));
    EXPECT_EQ(b.Length(), 18u + 4u + 2u + 2u);  // menu ordinal 4 bytes, class and title 2 each
    ASSERT_TRUE(b.AddItem(0, 0, 0, 0, 0, 0, 5, SzOrOrd::Ordinal(kClassStatic), SzOrOrd::Text(nullptr)));
    // The header ends at 26 and is padded to 28. The item adds 18 fixed bytes, a 4-byte class
    // ordinal, an empty title and an empty creation data field, 54 in all.
    EXPECT_EQ(b.Length(), 28u + 18u + 4u + 2u + 2u);  // item starts at 28
    // The id follows 8 bytes of styles and 8 of position and size, hence offset 16 in the item.
    EXPECT_EQ(b.Data()[28 + 16], 5);
}

TEST(DirectDlgTemplate, ExternalBufferNeverGrowsAndBadSetupsAssert)
{
    g_asserts.clear();
    SetAssertReporter(&RecordAssert);
    // The fixed part takes 18 bytes and the empty menu 2, so the memory is full before the class,
    // title and font.
    uint8_t memory[20];
    CDlgTemplateBuilder b;
    ASSERT_TRUE(b.InitExternal(memory, sizeof(memory)));
    EXPECT_FALSE(b.Begin(0x40, 0, 0, 0, 1, 1, SzOrOrd::Text(nullptr), SzOrOrd::Text(nullptr),
                         SzOrOrd::Text(u"long title"), 8, u"X"));
    CTemplateBuffer owned;
    EXPECT_FALSE(owned.InitOwned(0));
    CTemplateBuffer external;
    EXPECT_FALSE(external.InitExternal(nullptr, 10));
    // Taken out before the comparison, so that later tests don't write into this log.
    SetAssertReporter(nullptr);
    // One message per failing call, in call order.
    EXPECT_EQ(g_asserts,
              "misclib\\DirectDlg(558): false\n"
              "misclib\\DirectDlg(525): uBufferSize!=0\n"
              "misclib\\DirectDlg(533): pData!=0 && uBufferSize>0\n");
}
