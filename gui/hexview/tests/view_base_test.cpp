/*
 * Tests the parts of the view base class that do not depend on how data is drawn: cursor and
 * selection, the mapping of rows onto the scroll bar, and horizontal scrolling. A stub view
 * supplies a row count, a line length and a first row, and the base class computes the rest from
 * these and the page size.
 */
#include "gui/hexview/view_base.h"

#include <gtest/gtest.h>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/tests/hexview_test_io.h"

using namespace HEXView::screenbuffer;
using hexview_test::CTestIo;

namespace {

// A view of a given number of rows and line length; only the row space and
// the first row are its own.
class CRowsView : public CViewBase {
public:
    CRowsView(CDataBuffer* buffer, int64_t rows, int32_t length) : CViewBase(buffer), m_rows(rows), m_length(length) {}
    void lineUp() override {}
    void lineDown() override {}
    void charLeft() override {}
    void charRight() override {}
    void pageDown() override {}
    void pageUp() override {}
    void lineStart() override {}
    void lineEnd() override {}
    void pageBottom() override {}
    void pageTop() override {}
    void dataStart() override {}
    void dataEnd() override {}
    void nextColumn() override {}
    void scrollLineUp() override {}
    void scrollLineDown() override {}
    void pressAt(Cell, bool) override {}
    void scrollToOffset(int64_t) override {}
    // Counts its calls, so a test can see that goToOffset() asks for the offset to be shown.
    void ensureVisible(int64_t, bool) override { ++ensured; }
    int64_t firstRowOffset() override { return 0; }
    void render(IDrawer*) override {}
    int64_t rowCount() override { return m_rows; }
    int64_t firstRow() override { return m_first; }
    void revalidate() override { setFirstRow(m_first); }
    // The outer max comes last on purpose: with fewer rows than the page, m_rows - pageRows() is
    // negative and the first row has to be 0.
    void setFirstRow(int64_t row) override { m_first = std::max<int64_t>(0, std::min(row, m_rows - pageRows())); }
    void dragTo(int32_t, int32_t) override {}
    int32_t lineLength() override { return m_length; }

    int ensured = 0;

private:
    int64_t m_rows;
    int32_t m_length;
    int64_t m_first = 0;
};

// The order of the members is the order of construction: file needs io, and buffer needs file.
// With 1000 bytes, the valid offsets are 0 to 999.
struct Fixture {
    Fixture() : io(CTestIo::make(1000, false)), file(io.get(), nullptr, 0, "x", 512, 0), buffer(&file) {}
    if_ptr<CTestIo> io;
    CDataFile file;
    CDataBuffer buffer;
};

// A plain move sets the anchor and collapses the selection onto the cursor. While extending, the
// anchor stays and the selection is kept ordered: from 100 to 40 it is 40..100. The steps share
// one view, so each starts from the state the last one left.
TEST(ViewBase, TheCursorIsClampedAndTheSelectionFollowsTheAnchor)
{
    Fixture f;
    CRowsView view(&f.buffer, 100, 80);
    struct Step {
        bool extend;
        int64_t offset;
        bool reset;
        int64_t cursor, anchor, first, last;
    };
    const Step steps[] = {
        {false, 1000, true, 999, 999, 999, 999}, {false, -5, true, 0, 0, 0, 0},
        {false, 100, true, 100, 100, 100, 100},  {true, 40, true, 40, 100, 40, 100},
        {false, 500, false, 500, 100, 40, 100},  // a right click keeps anchor and selection
        {false, 60, true, 60, 60, 60, 60},
    };
    for (const Step& s : steps) {
        view.setExtendSelection(s.extend);
        view.moveCursor(s.offset, s.reset);
        EXPECT_EQ(f.buffer.currentOffset(), s.cursor) << s.offset;
        EXPECT_EQ(view.anchor(), s.anchor) << s.offset;
        EXPECT_EQ(f.buffer.selection().first, s.first) << s.offset;
        EXPECT_EQ(f.buffer.selection().last, s.last) << s.offset;
    }
    view.setExtendSelection(true);
    view.moveCursor(80, true);
    // The move to 80 extended the selection from 60; the jump drops it and starts anew at 300, yet
    // extending stays switched on.
    view.goToOffset(300, false);
    EXPECT_EQ(f.buffer.selection().first, 300);
    EXPECT_EQ(f.buffer.selection().last, 300);
    EXPECT_TRUE(view.extendSelection());
    EXPECT_EQ(view.ensured, 1);
}

// Scroll bar values are int, so a step has to stand for many rows. With 40 rows per page there are
// rows - 39 first rows; in steps of 512 that would need 2^31 values, one more than a 32-bit int
// can hold, and 513 is the first step that fits.
TEST(ViewBase, TwoToTheFortyRowsMapOntoTheScrollBar)
{
    Fixture f;
    const int64_t rows = int64_t(1) << 40;
    CRowsView view(&f.buffer, rows, 80);
    view.setPageRows(40);
    EXPECT_EQ(view.scrollStep(), 513);
    EXPECT_EQ(view.scrollMaximum(), (rows - 39 + 512) / 513);
    view.setScrollValue(view.scrollMaximum() - 1);
    EXPECT_EQ(view.firstRow(), rows - 40) << "the last page is reachable";
    EXPECT_EQ(view.scrollValue(), view.scrollMaximum() - 1);
    view.setScrollValue(1000);
    // 1000 steps of 513 rows.
    EXPECT_EQ(view.firstRow(), 513000);
    EXPECT_EQ(view.scrollValue(), 1000);
    view.setPageRows(40);  // the same value changes nothing
    EXPECT_EQ(view.scrollStep(), 513);
    // A page of 40 rows is less than one step, but paging still has to move by at least 1.
    EXPECT_EQ(view.scrollPageStep(), 1);
    CRowsView small(&f.buffer, 100, 80);
    small.setPageRows(10);
    EXPECT_EQ(small.scrollStep(), 1);
    // First rows 0 to 90, so 91 values.
    EXPECT_EQ(small.scrollMaximum(), 91);
    EXPECT_EQ(small.scrollPageStep(), 10);
}

TEST(ViewBase, HorizontalScrollingMovesInStepsOfThree)
{
    Fixture f;
    CRowsView view(&f.buffer, 100, 120);
    view.setPageColumns(50);
    // First columns 0 to 70, so 71 values: 120 - 50 + 1.
    EXPECT_EQ(view.horizontalMaximum(), 71);
    view.setFirstColumn(7);
    view.ensureColumnVisible(0);
    // Steps of three from 7 give 4, 1 and then -2, which is held at 0.
    EXPECT_EQ(view.firstColumn(), 0);
    view.setFirstColumn(7);
    view.ensureColumnVisible(5);
    EXPECT_EQ(view.firstColumn(), 4);
    view.ensureColumnVisible(60);
    EXPECT_EQ(view.firstColumn(), 13);  // 60 < 13 + 50 - 1
    view.ensureColumnVisible(119);
    // Nineteen steps from 13 reach 70, which is also the highest first column.
    EXPECT_EQ(view.firstColumn(), 70);
    view.setFirstColumn(-4);
    EXPECT_EQ(view.firstColumn(), 0);
    CRowsView fits(&f.buffer, 100, 40);
    fits.setPageColumns(50);
    EXPECT_EQ(fits.horizontalMaximum(), 1);
    fits.setFirstColumn(9);
    EXPECT_EQ(fits.firstColumn(), 0);
}

}  // namespace
