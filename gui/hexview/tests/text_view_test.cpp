/*
 * Checks the text views (8-bit, UTF-16, and UTF-16 from offset 1) by laying out small byte strings
 * and comparing lines, caret offsets and attribute runs with hand-worked values. A helper builds
 * the chain from test object to data file, buffer and view, and the tests then drive the view with
 * moves, scrolling, typing and mouse calls. Offsets, line lengths and break lengths are in bytes;
 * columns are in cells, with a TAB three cells wide.
 */
#include "gui/hexview/text_view.h"

#include <gtest/gtest.h>

#include <QStringList>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/char_buffer.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/tests/hexview_test_io.h"
#include "gui/hexview/tests/rendered_lines.h"

using namespace HEXView::screenbuffer;
using hexview_test::CTestIo;

namespace {

// A text view of one kind (1 ANSI, 2 UTF-16, 3 UTF-16 from offset 1) over
// bytes in memory, or over a sparse object of any size.
struct TextOver {
    // The bytes go in before make(), because the view lays out its lines in its constructor and
    // has to find the final content there.
    TextOver(const std::vector<uint8_t>& bytes, int kind, int rows = 10, bool writable = false)
        : io(CTestIo::make(static_cast<int64_t>(bytes.size()), writable))
    {
        io->makeDense(bytes.size());
        io->fill(0, bytes);
        make(kind, rows);
    }
    // Stores no content, so a test can ask for 2^40 bytes without needing that much memory.
    TextOver(int64_t sparseSize, int kind, int rows) : io(CTestIo::make(sparseSize, false)) { make(kind, rows); }
    // kind has to be 1, 2 or 3; with another value view stays null and the two calls at the end
    // have no object. The page size is set after the view has made its first layout.
    void make(int kind, int rows)
    {
        file = std::make_unique<CDataFile>(io.get(), nullptr, 0, "x", 512, 0);
        buffer = std::make_unique<CDataBuffer>(file.get());
        if (kind == 1) view = std::make_unique<CTextView>(buffer.get(), 3);
        if (kind == 2) view = std::make_unique<CUnicodeView>(buffer.get(), 3, true);
        if (kind == 3) view = std::make_unique<CUnicodePlusView>(buffer.get(), 3);
        view->setPageColumns(2000);
        view->setPageRows(rows);
    }
    // Hands runs over to be filled too, so a test that reads runs has to render first.
    QStringList render() { return hexview_test::RenderedLines(*view, runs); }
    int64_t cursor() const { return buffer->currentOffset(); }
    // Lines follow each other and never exceed the page.
    void expectConsistent()
    {
        const auto& lines = view->lines();
        ASSERT_LE(static_cast<int>(lines.size()), std::max(1, view->pageRows()));
        // A gap between two lines would hide bytes and an overlap would show them twice.
        for (size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i - 1].nextLineStart(), lines[i].start) << i;
    }
    // The order of these members matters: file is given a pointer to io, buffer one to file, and
    // view one to buffer. Destruction runs in reverse, so the view goes first and no pointer
    // outlives its target.
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> file;
    std::unique_ptr<CDataBuffer> buffer;
    std::unique_ptr<CTextViewBase> view;
    QList<AttributeRun> runs;
};

// Low byte first, the order in which CUnicodeView joins two bytes: u'a' becomes 0x61, 0x00.
std::vector<uint8_t> utf16(const std::u16string& text)
{
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    return bytes;
}

// Ten rows hold the whole text of each case, so lines can be compared one to one. In "a LF LF b"
// the second LF is a line of its own, with start 2, length 0 and break 1. The shifted view over 10
// bytes has nine bytes after offset 1, so four whole characters (8 bytes) are shown and the last
// byte is left out.
TEST(TextView, LinesFollowTheBreaksOfEachView)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind;
        QStringList shown;
        std::vector<std::array<int64_t, 3>> lines;  // start, length, break
    };
    const Case cases[] = {
        {"CR LF in 8 bits", {0x41, 0x42, 0x0D, 0x0A, 0x43, 0x44}, 1, {"AB", "CD"}, {{0, 2, 2}, {4, 2, 0}}},
        {"lone LF and empty line", {'a', 10, 10, 'b'}, 1, {"a", "", "b"}, {{0, 1, 1}, {2, 0, 1}, {3, 1, 0}}},
        {"TAB in UTF-16", utf16(u"a\tb"), 2, {"a   b"}, {{0, 6, 0}}},
        {"CR LF in UTF-16", utf16(u"x\r\ny"), 2, {"x", "y"}, {{0, 2, 4}, {6, 2, 0}}},
        {"shifted view over 11 bytes", {0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e', 0}, 3, {"abcde"}, {{1, 10, 0}}},
        {"shifted view over 10 bytes", {0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 'e'}, 3, {"abcd"}, {{1, 8, 0}}},
        {"1 byte in UTF-16", {0x41}, 2, {}, {}},
        {"2 bytes in the shifted view", {0x41, 0x42}, 3, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextOver t(c.bytes, c.kind);
        EXPECT_EQ(t.render(), c.shown);
        ASSERT_EQ(t.view->lines().size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(t.view->lines()[i].start, c.lines[i][0]) << i;
            EXPECT_EQ(t.view->lines()[i].length, c.lines[i][1]) << i;
            EXPECT_EQ(t.view->lines()[i].breakLength, c.lines[i][2]) << i;
        }
    }
}

// Line starts are 0, 3, 6 and so on to 21, and the caret may rest on each LF. Paging down from 1
// scrolls three lines and lands on 10; the next page finds only two more lines, so the page stops
// at 15, 18, 21 with the caret on 16. With nothing left to scroll, the caret goes to the last
// byte, 23. Paging up from there keeps row 2 and column 2: 14, then 8, then 0.
TEST(TextView, CaretStepsAcrossLinesAndPagesBothWays)
{
    // Eight lines of two characters, three shown: each step, where the
    // caret lands (a line's break, the next line, a scrolled page, the
    // data's ends).
    std::vector<uint8_t> bytes;
    for (char c = 'a'; c < 'q'; c += 2) bytes.insert(bytes.end(), {uint8_t(c), uint8_t(c + 1), '\n'});
    TextOver t(bytes, 1, 3);
    t.render();
    struct Step {
        void (CTextViewBase::*move)();
        int64_t at;
    };
    const Step steps[] = {
        {&CTextViewBase::charRight, 1}, {&CTextViewBase::charRight, 2}, {&CTextViewBase::charRight, 3},
        {&CTextViewBase::charLeft, 2},  {&CTextViewBase::charLeft, 1},  {&CTextViewBase::lineDown, 4},
        {&CTextViewBase::lineDown, 7},  {&CTextViewBase::lineDown, 10}, {&CTextViewBase::lineDown, 13},
        {&CTextViewBase::lineUp, 10},   {&CTextViewBase::lineUp, 7},    {&CTextViewBase::lineUp, 4},
        {&CTextViewBase::lineUp, 1},    {&CTextViewBase::pageDown, 10}, {&CTextViewBase::pageDown, 16},
        {&CTextViewBase::pageUp, 7},    {&CTextViewBase::pageUp, 1},    {&CTextViewBase::pageDown, 10},
        {&CTextViewBase::pageDown, 16}, {&CTextViewBase::pageDown, 23}, {&CTextViewBase::pageDown, 23},
        {&CTextViewBase::pageUp, 14},   {&CTextViewBase::pageUp, 8},    {&CTextViewBase::pageUp, 0},
        {&CTextViewBase::charLeft, 0},  {&CTextViewBase::lineUp, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        (t.view.get()->*steps[i].move)();
        t.render();
        // The steps build on each other, so the first wrong step is the one to look at; later ones
        // may fail only as a result.
        EXPECT_EQ(t.cursor(), steps[i].at) << "step " << i;
        t.expectConsistent();
    }
}

TEST(TextView, CursorPlacesAndEndsOfEachView)
{
    // CR LF: the cursor may rest on the break of the first line.
    TextOver crlf({0x41, 0x42, 0x0D, 0x0A, 0x43, 0x44}, 1);
    crlf.view->lineEnd();
    EXPECT_EQ(crlf.cursor(), 2);
    // One step crosses both bytes of the break, from 2 to 4, and the step back returns to the CR,
    // not the LF.
    crlf.view->charRight();
    EXPECT_EQ(crlf.cursor(), 4);
    crlf.view->charLeft();
    EXPECT_EQ(crlf.cursor(), 2);

    // UTF-16 a TAB b: b stands at column 4; Home goes to 0.
    TextOver tab(utf16(u"a\tb"), 2);
    tab.view->dataEnd();
    EXPECT_EQ(tab.cursor(), 4);
    Cell cell;
    ASSERT_TRUE(tab.view->findCell(4, cell));
    // One cell for a and three for the TAB put b in column 4, which here happens to equal its byte
    // offset.
    EXPECT_EQ(cell.column, 4);
    tab.view->lineStart();
    EXPECT_EQ(tab.cursor(), 0);

    // The shifted view: characters at odd offsets, the end of 11 and 10 bytes.
    TextOver odd(std::vector<uint8_t>(11, 'a'), 3);
    EXPECT_EQ(odd.view->textEnd(), 11);
    odd.view->dataEnd();
    EXPECT_EQ(odd.cursor(), 9);
    TextOver even(std::vector<uint8_t>(10, 'a'), 3);
    EXPECT_EQ(even.view->textEnd(), 9);
    even.view->dataEnd();
    EXPECT_EQ(even.cursor(), 7);
    // Offsets before the first character and past the end are included: 0 becomes 1, and 50
    // becomes 9, the last whole character.
    for (int64_t o : {0, 1, 2, 3, 8, 9, 10, 50}) EXPECT_EQ(odd.view->alignOffset(o) % 2, 1) << o;

    // One byte in a UTF-16 view: no text at all.
    TextOver one({0x41}, 2);
    EXPECT_EQ(one.view->textEnd(), 0);
    one.view->scrollLineDown();
    one.view->scrollLineUp();
    EXPECT_TRUE(one.view->lines().empty());
}

// A run without a break is cut every 1024 characters, and where the cuts fall depends on the
// direction of the layout. Downwards from 0 the lines start at 0, 1024 and 2048. Upwards from 3001
// they start at 1976 and 952, and the rest, 952 characters, begins at 0. Both are valid as long as
// the lines join.
TEST(TextView, LongLinesAreCutAtTheLimitBothWays)
{
    std::vector<uint8_t> bytes(3000, 'x');
    bytes.push_back(10);
    bytes.push_back('y');
    TextOver t(bytes, 1, 3);
    std::vector<int64_t> lengths;
    for (const TextLine& line : t.view->lines()) lengths.push_back(line.length);
    EXPECT_EQ(lengths, (std::vector<int64_t>{1024, 1024, 952}));
    EXPECT_EQ(t.view->lineLength(), 1025);
    // From the end upwards: lines counted backwards from the break.
    t.view->dataEnd();
    t.expectConsistent();
    EXPECT_EQ(t.view->lines().back().start, 3001);
    // More scrolls than there are lines above, so the extra calls have to leave the page as it is.
    for (int i = 0; i < 5; ++i) t.view->scrollLineUp();
    t.expectConsistent();
    EXPECT_EQ(t.view->lines().front().start, 0);
    std::vector<int64_t> up;
    for (const TextLine& line : t.view->lines()) up.push_back(line.start);
    EXPECT_EQ(up, (std::vector<int64_t>{0, 952, 1976}));
    // The widest line is kept once only short lines are shown.
    TextOver shortLines({'a', 10, 'b'}, 1, 3);
    EXPECT_EQ(shortLines.view->lineLength(), 2);
    EXPECT_EQ(t.view->lineLength(), 1025);
}

// The scroll bar counts estimated rows of 40 bytes, while full lines here take 8 bytes with their
// break. The estimate is therefore far off, and both ends still have to be reached exactly.
TEST(TextView, ScrollBarEndsReachTheEndsOfTheText)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 2000; ++i) {
        bytes.push_back(static_cast<uint8_t>('0' + i % 10));
        if (i % 7 == 6) bytes.push_back(10);
    }
    TextOver t(bytes, 1, 5);
    t.view->setScrollValue(t.view->scrollMaximum() - 1);
    t.expectConsistent();
    EXPECT_EQ(t.view->lines().back().nextLineStart(), t.view->textEnd());
    t.view->setScrollValue(0);
    EXPECT_EQ(t.view->lines().front().start, 0);
    t.expectConsistent();
}

// Typing overwrites: the LF replaces b, so "abcd" becomes "a" and "cd" with the size unchanged.
TEST(TextView, EnterWritesALineFeedAndLinesAreRebuilt)
{
    TextOver t({'a', 'b', 'c', 'd'}, 1, 5, true);
    t.buffer->setCurrentOffset(1);
    t.view->typeChar(13, 0);
    EXPECT_EQ(t.buffer->readByte(1), 10);
    EXPECT_EQ(t.cursor(), 2);
    EXPECT_EQ(t.render(), (QStringList{"a", "cd"}));
    t.expectConsistent();
}

TEST(TextView, SelectionRunsCoverWholeCharactersAcrossLines)
{
    TextOver t({'a', '\t', 'b', 10, 'c', 'd', 'e'}, 1, 5);
    t.buffer->setCurrentOffset(0);
    t.buffer->setSelection(1, 5);
    t.render();
    // Selection: the TAB and b on row 0 (cells 1..4 plus the break), c d on row 1.
    ASSERT_GE(t.runs.size(), 3);
    EXPECT_EQ(t.runs[0].attribute, 2);
    EXPECT_EQ(t.runs[0].row, 0);
    EXPECT_EQ(t.runs[0].column, 1);
    EXPECT_EQ(t.runs[0].length, 4);
    EXPECT_EQ(t.runs[1].row, 1);
    EXPECT_EQ(t.runs[1].column, 0);
    EXPECT_EQ(t.runs[1].length, 2);
    EXPECT_EQ(t.runs.back().attribute, 0);
    EXPECT_EQ(t.runs.back().length, 1);
}

TEST(TextView, AJumpIntoATebibyteReadsAtMostTwoLinesOfCharacters)
{
    constexpr int64_t kSize = int64_t{1} << 40;
    TextOver t(kSize, 1, 1);
    // Taken after construction, so that the reads of the first layout don't count.
    const int64_t before = t.io->bytesRead.load();
    t.view->ensureVisible(kSize / 2 + 12345, false);
    const int64_t read = t.io->bytesRead.load() - before;
    ASSERT_EQ(t.view->lines().size(), 1u);
    EXPECT_EQ(t.view->lines().front().length, 1024);
    // 2047 characters, read in 512-byte units: at most five units.
    EXPECT_LE(read, 2047 + 2 * 512);
    EXPECT_GT(t.view->firstRow(), 0);
}

// A right press at 2 lies within 1 to 4, so only the caret moves. One at 5 lies outside and
// collapses the selection to 5.
TEST(TextView, MouseRightPressInsideTheSelectionKeepsIt)
{
    TextOver t({'a', 'b', 'c', 'd', 'e', 'f'}, 1, 3);
    t.view->pressAt(Cell{1, 0}, true);
    t.view->dragTo(4, 0);
    EXPECT_EQ(t.buffer->selection().first, 1);
    EXPECT_EQ(t.buffer->selection().last, 4);
    t.view->pressAt(Cell{2, 0}, false);
    EXPECT_EQ(t.buffer->selection().first, 1);
    EXPECT_EQ(t.buffer->selection().last, 4);
    EXPECT_EQ(t.cursor(), 2);
    t.view->pressAt(Cell{5, 0}, false);
    EXPECT_EQ(t.buffer->selection().first, 5);
    EXPECT_EQ(t.buffer->selection().last, 5);
}

}  // namespace
