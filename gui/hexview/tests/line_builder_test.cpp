/*
 * Composes lines of a hex view and stores them. A CLineBuilder takes text and bytes at given
 * columns, turns bytes into characters through a code page, and hands the finished line to a
 * CCharBuffer, which applies the first column and the length limit. The first test keeps one
 * builder through all its steps, so each expected text includes what earlier puts left behind.
 */
#include "gui/hexview/line_builder.h"

#include <gtest/gtest.h>

#include "gui/hexview/char_buffer.h"
#include "platform/win32/code_pages.h"

using HEXView::screenbuffer::CCharBuffer;

namespace {

TEST(LineBuilder, PlacesTextAndReplacesWhatCannotBeShown)
{
    CCharBuffer buffer;
    CLineBuilder builder(&buffer, '.');
    builder.putWideText(0, QString(10, QChar(u'x')));
    const uint8_t bytes[4] = {0x41, 0x09, 0x00, 0xAD};
    // Starting at column 20 leaves columns 10 to 19 unwritten, and they read as spaces. Of the
    // four bytes only 0x41 can be shown; the others become the '.' given to the constructor.
    builder.putBytes(20, bytes, 4, 0);
    EXPECT_EQ(builder.text(), QString(10, QChar(u'x')) + QString(10, QChar(u' ')) + "A...");
    // Code pages come from the platform layer, never the locale: 0xE9 is é
    // in 1252 and Θ in 437; 0x80 is € in 1252.
    const uint8_t high[2] = {0xE9, 0x80};
    builder.putBytes(0, high, 2, 0);
    // Only 0xE9 is passed here, so column 2 becomes Θ.
    builder.putBytes(2, high, 1, 1);
    builder.putBytes(3, high, 2, 7);  // no code page: only examined
    EXPECT_EQ(builder.text().left(5), QString::fromUtf16(u"é€Θxx"));
    builder.putText(0, "\xA9z");
    EXPECT_EQ(builder.text().left(2), QString::fromUtf16(u"©z"));
    EXPECT_TRUE(builder.emitLine(false));
    // The first emit emptied the builder, so this one stores a blank line instead of repeating the
    // text.
    EXPECT_TRUE(builder.emitLine(true));
    ASSERT_EQ(buffer.lineCount, 2u);
    EXPECT_EQ(buffer.lines[1].text, QString());
    EXPECT_EQ(builder.text(), QString());
}

TEST(LineBuilder, TypedCharactersBecomeBytesOfTheirCodePage)
{
    struct Case {
        char16_t character;
        uint8_t ansi;
        uint8_t oem;
    };
    // A character its code page lacks becomes a space, 0x20: € in the OEM page, Θ in the ANSI
    // page, U+4E00 in both.
    const Case cases[] = {
        {u'A', 0x41, 0x41}, {u'é', 0xE9, 0x82}, {u'€', 0x80, 0x20}, {u'Θ', 0x20, 0xE9}, {u'\u4E00', 0x20, 0x20}};
    for (const Case& c : cases) {
        EXPECT_EQ(CLineBuilder::toAnsiByte(c.character), c.ansi) << int(c.character);
        EXPECT_EQ(CLineBuilder::toOemByte(c.character), c.oem) << int(c.character);
    }
}

TEST(CharBuffer, LinesAreCutAtTheFirstColumnAndTheLimit)
{
    CCharBuffer buffer;
    buffer.runs.append({1, 2, 3, 0, 1});
    buffer.clear();
    EXPECT_TRUE(buffer.runs.isEmpty());
    buffer.firstColumn = 5;
    EXPECT_TRUE(buffer.addLine("abc", false));  // not longer than the first column
    buffer.addLine("0123456789", true);
    // Back to column 0, so only the length limit cuts the next line.
    buffer.firstColumn = 0;
    buffer.addLine(QString(20000, QChar(u'z')), false);
    ASSERT_EQ(buffer.lineCount, 3u);
    EXPECT_EQ(buffer.lines[0].text, QString());
    EXPECT_EQ(buffer.lines[1].text, "56789");
    EXPECT_TRUE(buffer.lines[1].applicationFont);
    EXPECT_EQ(buffer.lines[2].text.size(), 10240);
    buffer.clear();
    for (int i = 0; i < 3; ++i) buffer.addLine("x", false);
    EXPECT_EQ(buffer.lineCount, 3u);
}

}  // namespace
