/*
 * Checks the hexadecimal data view over in-memory objects: how rows map to offsets, what text and
 * attribute runs a page renders, and how typing, clicks and cursor moves act on the buffer. The
 * tests work through ViewOver, which stacks a file, a buffer and a view on a CTestIo; the view
 * changes cursor, selection and bytes, and the tests read them back from the buffer. Expected
 * screen columns are written as sums of column widths, so a change of layout has to be carried
 * into these sums.
 */
#include "gui/hexview/data_view.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/tests/hexview_test_io.h"
#include "gui/hexview/tests/rendered_lines.h"

using namespace HEXView::screenbuffer;
using hexview_test::CTestIo;

namespace {

// Holds a view and the layers it is built on. The members are declared in the order they depend on
// each other, so the view is destroyed before the buffer, the file and io. Dense mode stores the
// low byte of each offset at that offset, for example 0xF0 at 0x1F0; passing false skips that,
// which a huge size needs.
struct ViewOver {
    ViewOver(int64_t size, bool dense = true) : io(CTestIo::make(size, false))
    {
        if (dense) {
            io->makeDense(static_cast<size_t>(size));
            for (int64_t i = 0; i < size; ++i) io->fill(i, {static_cast<uint8_t>(i)});
        }
        make();
    }
    void make()
    {
        // The old view and buffer were given plain pointers to the layer below them, so they go
        // before the file is replaced.
        view.reset();
        buffer.reset();
        file = std::make_unique<CDataFile>(io.get(), nullptr, 0, "x", 512, 0);
        buffer = std::make_unique<CDataBuffer>(file.get());
        view = std::make_unique<CDataView>(buffer.get());
        view->setPageColumns(200);
    }
    QStringList render(int rows)
    {
        view->setPageRows(rows);
        return hexview_test::RenderedLines(*view, runs);
    }
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> file;
    std::unique_ptr<CDataBuffer> buffer;
    std::unique_ptr<CDataView> view;
    QList<AttributeRun> runs;
};

TEST(DataView, RowArithmeticPutsThreeHeaderRowsBeforeEveryUnit)
{
    struct Case {
        int64_t size;
        int64_t rowCount;
        int64_t units;
    };
    // A 512-byte unit takes 3 header rows plus one row for 16 bytes. 200 bytes need 3 + 13 = 16
    // rows, 1024 need 2 * (3 + 32) = 70, and 1025 add a third unit with a single byte, 70 + 3 + 1
    // = 74. An empty object still has one unit with its headers.
    const Case sizes[] = {{200, 16, 1}, {1024, 70, 2}, {1025, 74, 3}, {0, 3, 1}};
    for (const Case& c : sizes) {
        ViewOver v(c.size);
        EXPECT_EQ(v.view->rowCount(), c.rowCount) << c.size;
        EXPECT_EQ(v.view->unitCount(), c.units) << c.size;
    }
    ViewOver v(1024);
    struct Row {
        int64_t row;
        bool header;
        int64_t offset;
    };
    // Header rows answer with the start of their unit. Row 34 is the 32nd data row, 31 * 16 = 496;
    // row 35 opens unit 1 and row 38 is its first data row.
    const Row rows[] = {{0, true, 0},    {2, true, 0},    {3, false, 0},    {34, false, 496},
                        {35, true, 512}, {37, true, 512}, {38, false, 512}, {69, false, 1008}};
    for (const Row& r : rows) {
        EXPECT_EQ(v.view->isHeaderRow(r.row), r.header) << r.row;
        EXPECT_EQ(v.view->offsetOfRow(r.row), r.offset) << r.row;
    }
    EXPECT_EQ(v.view->rowOfOffset(0), 3);
    EXPECT_EQ(v.view->rowOfOffset(512), 38);
    // Row 70 equals rowCount(): the offset one past the last byte maps one row past the last row,
    // not to row 73 as a third unit would.
    EXPECT_EQ(v.view->rowOfOffset(1024), 70) << "the end belongs to the last unit";
}

TEST(DataView, RowsShowOffsetHexAndTextColumns)
{
    ViewOver v(0x10000);
    EXPECT_EQ(v.view->offsetWidth(), 7);
    v.view->setFirstRow(v.view->rowOfOffset(0x1F0));
    // The last data row of unit 0, then the empty rows that open unit 1.
    const QStringList lines = v.render(2);
    // Two page rows give three lines, one more than the page height.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[0].startsWith("   1F0:  F0 F1 F2 F3 F4 F5 F6 F7 - F8 F9 FA FB FC FD FE FF"));
    EXPECT_EQ(lines[0].mid(9, 2), "F0");
    // The ANSI column of 0xF0..0xFF in 1252, the OEM one in 437.
    EXPECT_EQ(lines[0].mid(9 + 51, 16), QString::fromUtf16(u"ðñòóôõö÷øùúûüýþÿ"));
    EXPECT_EQ(lines[0].mid(9 + 51 + 18, 16), QString::fromUtf16(u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0"));
    ViewOver small(32);
    const QStringList first = small.render(4);
    EXPECT_EQ(first[0], QString());
    EXPECT_EQ(first[1], " Sector 0");
    EXPECT_EQ(first[3].left(57).toStdString(), "   0:  00 01 02 03 04 05 06 07 - 08 09 0A 0B 0C 0D 0E 0F ");
    // Offset 5, hexadecimal 49 plus 2 blanks, two text columns of 16 + 2, two UTF-16 columns of 8
    // + 2, and the 2 blanks that follow the offset.
    EXPECT_EQ(small.view->lineLength(), 5 + 51 + 18 + 18 + 10 + 10 + 2);
}

TEST(DataView, UnitHeadersNameThePartitionAndTheDisk)
{
    if_ptr<CTestIo> disk(CTestIo::make(1 << 20, false));
    disk->setDword(DI_OBJ_TYPE, 16);
    disk->setName(u"Disk 1");
    if_ptr<CTestIo> part(CTestIo::make(1 << 19, false));
    part->setDword(DI_OBJ_TYPE, 48);
    part->setDword(MakeInfoId("FSCO", 5), 1024);
    // The name holds %1 because a header built with chained QString::arg calls would replace that
    // marker with the next argument.
    part->setName(u"Part %1");
    part->setParent(disk.get(), 0x8000);
    if_ptr<CTestIo> file(CTestIo::make(4096, false));
    file->setDword(DI_OBJ_TYPE, 48);
    file->setParent(part.get(), 0x800);
    struct Case {
        CTestIo* object;
        QString header;
    };
    // Unit 1 of part begins at 1024, so on the disk it is record (0x8000 + 1024) / 512 = 66. Unit
    // 1 of file begins at 512 and reaches the disk through both parents: (0x8000 + 0x800 + 512) /
    // 512 = 69.
    const Case cases[] = {
        {disk.get(), " Sector 1"},
        {part.get(), " Record 1 (Parent: Disk 1 Record: 66)"},
        {file.get(), " Sector 1 (Parent: Part %1 Sector #3, Disk 1 Record: 69)"},
    };
    for (const Case& c : cases) {
        CDataFile data(c.object, nullptr, 0, "x", 512, 0);
        CDataBuffer buffer(&data);
        CDataView view(&buffer);
        view.setPageColumns(200);
        view.setPageRows(3);
        // Three rows above the unit's first data row is its first header row; the text stands in
        // the middle one, lines[1].
        view.setFirstRow(view.rowOfOffset(view.dataBuffer()->unitSize()) - 3);
        CCharBuffer grid;
        view.render(&grid);
        ASSERT_GE(grid.lineCount, 2u);
        EXPECT_EQ(grid.lines[1].text, c.header);
    }
}

TEST(DataView, TypingWritesThroughTheCurrentColumn)
{
    ViewOver v(64);
    // The first hexadecimal digit leaves 0x04 and keeps the cursor on the byte; the second shifts
    // it up to 0x41 and moves on.
    v.view->typeChar(u'4', 0);
    EXPECT_EQ(v.buffer->readByte(0), 0x04);
    EXPECT_EQ(v.buffer->currentOffset(), 0);
    v.view->typeChar(u'1', 0);
    EXPECT_EQ(v.buffer->readByte(0), 0x41);
    EXPECT_EQ(v.buffer->currentOffset(), 1);
    // G is no hexadecimal digit, so neither byte 1 nor the cursor changes.
    v.view->typeChar(u'G', 0);
    EXPECT_EQ(v.buffer->readByte(1), 1);
    EXPECT_EQ(v.buffer->currentOffset(), 1);
    v.view->nextColumn();  // ANSI
    v.view->typeChar(u'é', 0);
    EXPECT_EQ(v.buffer->readByte(1), 0xE9);
    v.view->nextColumn();  // OEM
    v.view->typeChar(u'é', 0);
    EXPECT_EQ(v.buffer->readByte(2), 0x82);
    v.view->nextColumn();  // UNICODE: the cursor moves onto an even offset
    EXPECT_EQ(v.buffer->currentOffset(), 2);
    // U+20AC is stored low byte first, AC then 20, and the cursor advances by two.
    v.view->typeChar(u'\u20AC', 0);
    EXPECT_EQ(v.buffer->readByte(2), 0xAC);
    EXPECT_EQ(v.buffer->readByte(3), 0x20);
    EXPECT_EQ(v.buffer->currentOffset(), 4);
    EXPECT_EQ(v.buffer->changedOffsets(0, 63), (QList<int64_t>{0, 1, 2, 3}));
    const QStringList lines = v.render(4);
    bool changedRun = false;
    for (const AttributeRun& run : v.runs) changedRun |= run.attribute == 3;
    EXPECT_TRUE(changedRun);
}

TEST(DataView, CursorAndClicksInTheUnicodeColumnsStayOnTheirGrid)
{
    ViewOver v(64);
    v.view->render(nullptr);
    v.view->setPageRows(8);
    // Hiding the hexadecimal, ANSI and OEM columns in turn leaves the UTF-16 column as the current
    // one.
    v.view->toggleColumn(0);
    v.view->toggleColumn(1);
    v.view->toggleColumn(2);
    ASSERT_EQ(v.view->currentColumn()->kind(), 3);
    v.view->moveCursor(2, true);
    v.view->charRight();
    EXPECT_EQ(v.buffer->currentOffset(), 4);
    // The UTF-16 column starts at offsetWidth + 2 = 7: its third character is
    // offset 4.
    v.view->pressAt(Cell{7 + 2, 3}, true);
    EXPECT_EQ(v.buffer->currentOffset(), 4);
    // The second UTF-16 column works on odd offsets, so the cursor moves from 4 to 5.
    v.view->nextColumn();
    EXPECT_EQ(v.view->currentColumn()->kind(), 4);
    EXPECT_EQ(v.buffer->currentOffset(), 5);
}

TEST(DataView, TheShiftedColumnReadsAcrossTheRowEnd)
{
    ViewOver v(64);
    // Bytes 15 and 16 lie in different rows and form U+0041, the last character of the shifted
    // column; bytes 1 and 2 form its first, U+00E9.
    v.io->fill(15, {0x41});
    v.io->fill(16, {0x00});
    v.io->fill(1, {0xE9});
    v.io->fill(2, {0x00});
    v.make();
    const QStringList lines = v.render(4);
    const int shifted = 5 + 2 + 51 + 18 + 18 + 10;
    EXPECT_EQ(lines[3].mid(shifted, 8).at(7), QChar(u'A'));
    EXPECT_EQ(lines[3].mid(shifted, 8).at(0), QChar(u'\u00E9'));
}

TEST(DataView, HitTestingFindsTheColumnUnderTheClick)
{
    ViewOver v(64);
    v.render(6);
    const int hex = v.view->offsetWidth() + 2;
    struct Case {
        int column;
        int64_t offset;
        int kind;
    };
    // The order of the cases matters: the third one makes ANSI current, and the last two expect
    // that column to stay.
    const Case cases[] = {
        {hex + 49, 15, 0},                          // first blank after the hexadecimal column
        {hex + 50, 0, 0},                           // second blank: the row's first byte, column unchanged
        {hex + 51 + 3, 3, 1},                       // ANSI
        {0, 0, 1},                                  // the offset column
        {hex + 51 + 18 + 18 + 10 + 10 + 5, 15, 1},  // right of the last column: column unchanged
    };
    for (const Case& c : cases) {
        v.view->pressAt(Cell{c.column, 3}, true);
        EXPECT_EQ(v.buffer->currentOffset(), c.offset) << c.column;
        EXPECT_EQ(v.view->currentColumn()->kind(), c.kind) << c.column;
    }
    // A right click inside the selection keeps it, outside collapses it.
    v.view->setExtendSelection(true);
    // The last click left the cursor at 15, so the selection becomes 15 to 40. Row 4 with the
    // fifth digit pair is 16 + 4 = 20, inside it; row 6 gives 48 + 4 = 52.
    v.view->moveCursor(40, true);
    v.view->setExtendSelection(false);
    const auto before = v.buffer->selection();
    v.view->pressAt(Cell{hex + 3 * 4, 4}, false);  // offset 20
    EXPECT_EQ(v.buffer->selection().first, before.first);
    EXPECT_EQ(v.buffer->selection().last, before.last);
    v.view->pressAt(Cell{hex + 3 * 4, 6}, false);  // offset 52, outside
    EXPECT_EQ(v.buffer->selection().first, 52);
    EXPECT_EQ(v.buffer->selection().last, 52);
}

TEST(DataView, HiddenColumnsTakeNoRoomAndShowingOneMakesItCurrent)
{
    ViewOver v(64);
    v.render(4);
    for (int kind = 0; kind < 5; ++kind) v.view->toggleColumn(kind);
    EXPECT_EQ(v.view->currentColumn(), nullptr);
    const QStringList lines = v.render(4);
    EXPECT_EQ(lines[3], "   0:");
    EXPECT_TRUE(v.runs.isEmpty());
    const int64_t cursor = v.buffer->currentOffset();
    v.view->charRight();
    EXPECT_EQ(v.buffer->currentOffset(), cursor);
    EXPECT_TRUE(v.view->toggleColumn(2));
    ASSERT_NE(v.view->currentColumn(), nullptr);
    EXPECT_EQ(v.view->currentColumn()->kind(), 2);
    // With the ANSI column hidden, byte b of the OEM column lies at
    // offsetWidth + 53 + b.
    EXPECT_TRUE(v.view->toggleColumn(0));
    v.view->pressAt(Cell{v.view->offsetWidth() + 2 + 51 + 9, 3}, true);
    ASSERT_EQ(v.view->currentColumn()->kind(), 2);
    v.view->setPageColumns(20);
    v.view->setFirstColumn(0);
    v.view->ensureCursorColumnVisible();
    // x is 5 + 53 + 9 = 67. The three bounds together allow a first column of 49 to 51, so
    // scrolling must stop with the cursor near the right edge of the 20 columns.
    const int x = v.view->offsetWidth() + 53 + 9;
    EXPECT_GE(x, v.view->firstColumn());
    EXPECT_LT(x, v.view->firstColumn() + 20 - 1);
    EXPECT_GE(x, v.view->firstColumn() + 20 - 4);
}

TEST(DataView, SelectionRunsCoverTheGapsAndTheCursorOnlyItsDigits)
{
    ViewOver v(64);
    v.render(6);
    v.view->moveCursor(2, true);
    v.view->setExtendSelection(true);
    v.view->moveCursor(5, true);
    v.view->setExtendSelection(false);
    v.render(6);
    const int hex = v.view->offsetWidth() + 2;
    // The flags show that both runs were met; without them the checks in the loop would pass when
    // no run matches.
    bool selection = false, cursor = false;
    for (const AttributeRun& run : v.runs) {
        if (run.attribute == 2 && run.column == hex + 6) {
            // Bytes 2 to 5 are four digit pairs and three gaps: 4 * 2 + 3 = 11.
            EXPECT_EQ(run.length, 3 * 5 - 6 + 2);  // from byte 2's first digit to byte 5's last
            selection = true;
        }
        if (run.attribute == 0) {
            EXPECT_EQ(run.column, hex + 15);
            EXPECT_EQ(run.length, 2);
            EXPECT_EQ(run.row, 3);
            cursor = true;
        }
    }
    EXPECT_TRUE(selection);
    EXPECT_TRUE(cursor);
}

// A 1 TiB sparse object: opening, rendering pages and jumping read only
// the units the shown rows need.
TEST(DataView, ATerabyteObjectIsReadOnlyWhereItIsShown)
{
    ViewOver v(int64_t(1) << 40, false);
    EXPECT_EQ(v.io->bytesRead, 0) << "opening reads nothing";
    std::mt19937_64 random(40);
    for (int i = 0; i < 200; ++i) {
        const int64_t offset = static_cast<int64_t>(random() % (uint64_t(1) << 40));
        const int64_t before = v.io->bytesRead;
        v.view->goToOffset(offset, true);
        const QStringList lines = v.render(40);
        EXPECT_GE(lines.size(), 40);
        // A unit takes 35 rows, so about 40 rows touch at most three units; the bound of 16 units
        // leaves some room.
        EXPECT_LE(v.io->bytesRead - before, 16 * 512) << offset;
    }
    const int64_t before = v.io->bytesRead;
    v.view->dataEnd();
    v.render(40);
    EXPECT_EQ(v.buffer->currentOffset(), (int64_t(1) << 40) - 1);
    EXPECT_LE(v.io->bytesRead - before, 16 * 512);
    // The step keeps the scroll range within 0x7FFFFFFF. 2^31 units of 35 rows give 75161927680
    // rows and n = 75161927641, so the step is 34 + 1 = 35.
    const int64_t n = v.view->rowCount() - 40 + 1;
    EXPECT_EQ(v.view->scrollStep(), n / 0x7FFFFFFF + 1);
    // The last scroll value has to reach the last full page although 35 does not divide that row
    // number evenly.
    v.view->setScrollValue(v.view->scrollMaximum() - 1);
    EXPECT_EQ(v.view->firstRow(), v.view->rowCount() - 40);
}

}  // namespace
