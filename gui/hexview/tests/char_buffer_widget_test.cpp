/*
 * Drives the character grid with keys, mouse, wheel and resizes, and checks the outcome in the
 * views, the data buffer and the painted pixmap. Each test builds a Grid, whose FakeOwner supplies
 * a real data view and text view over the same known bytes. Many expected offsets follow from that
 * data: a data view row holds 16 bytes, and a text line holds 7 because a line feed ends it. Some
 * events go straight to the widget's handlers and others through Qt's dispatch.
 */
#include "gui/hexview/char_buffer_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "engine/objects/if_ptr.h"
#include "gui/hexview/char_buffer.h"
#include "gui/hexview/data_file.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/tests/hexview_test_io.h"
#include "gui/hexview/text_view.h"

using namespace HEXView;
using namespace HEXView::screenbuffer;
using hexview_test::CTestIo;

namespace {

// A window stand-in that owns one data buffer with a data view and an ANSI
// text view; kind chooses which one the grid shows.
class FakeOwner : public QWidget, public ICharGridOwner {
public:
    explicit FakeOwner(int64_t size) : io(CTestIo::make(size, false))
    {
        io->makeDense(static_cast<size_t>(size));
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        // Offsets 6, 13, 20 and so on hold a line feed, so text line n starts at offset 7n. The
        // other bytes are letters that follow the offset: offset 5 holds 'f'.
        for (int64_t i = 0; i < size; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 7 == 6 ? 10 : 'a' + i % 26);
        io->fill(0, bytes);
        file = std::make_unique<CDataFile>(io.get(), nullptr, 0, "x", 512, 0);
        buffer = std::make_unique<CDataBuffer>(file.get());
        dataView = std::make_unique<CDataView>(buffer.get());
        textView = std::make_unique<CTextView>(buffer.get(), 3);
    }
    // The cast gives both branches of the conditional the common base type; the two view pointers
    // would not convert to each other.
    CViewBase* gridView() override { return kind == 0 ? static_cast<CViewBase*>(dataView.get()) : textView.get(); }
    int gridViewKind() override { return kind; }
    CDataView* gridDataView() override { return dataView.get(); }
    bool isEditable() override { return editable; }
    void gridDoubleClicked() override { ++doubleClicks; }
    void gridContextMenu(const QPoint&) override { ++menus; }

    // Declared in the order of use: the views point to the buffer, the buffer to the file and the
    // file to the io. Members are destroyed in reverse, so nothing outlives what it refers to.
    if_ptr<CTestIo> io;
    std::unique_ptr<CDataFile> file;
    std::unique_ptr<CDataBuffer> buffer;
    std::unique_ptr<CDataView> dataView;
    std::unique_ptr<CTextView> textView;
    int kind = 0;
    // False puts the grid in read-only mode, which the tests on typing and on the steady cursor
    // rely on.
    bool editable = false;
    int doubleClicks = 0;
    int menus = 0;
};

struct Grid {
    explicit Grid(int64_t size, int kind = 0) : owner(size)
    {
        // Set before resetView() below, so that the grid starts on the chosen view.
        owner.kind = kind;
        grid = new CCharBufferWidget(&owner, &owner, nullptr);
        decorated = new CDecoratedCharBufferWidget(&owner, grid, &owner);
        owner.resize(800, 400);
        decorated->resize(800, 400);
        // One pixel more than 21 rows, since the page size is (height - 1) / lineHeight: this
        // gives 21, and without the extra pixel it would be 20.
        grid->resize(780, 21 * grid->lineHeight() + 1);
        grid->resetView();
    }
    ~Grid() = default;
    FakeOwner owner;
    CCharBufferWidget* grid;
    CDecoratedCharBufferWidget* decorated;
};

TEST(CharBufferWidget, PageRowsAndColumnsFollowTheWidgetSize)
{
    Grid g(4096);
    struct Case {
        int width;
        int height;
    };
    const int cw = g.grid->charWidth();
    const int lh = g.grid->lineHeight();
    // Covers both sides of the spare pixel. 10 * cw + 1 gives 10 columns, cw alone gives none, cw
    // + 1 gives one and 100 * cw gives 99; the heights behave the same way.
    const Case cases[] = {{10 * cw + 1, 5 * lh + 1}, {cw, lh}, {cw + 1, lh + 1}, {0, 0}, {100 * cw, 30 * lh}};
    for (const Case& c : cases) {
        g.grid->resize(c.width, c.height);
        g.grid->refreshView();
        EXPECT_EQ(g.owner.dataView->pageRows(), c.height > 0 ? (c.height - 1) / lh : 0) << c.width << "x" << c.height;
        EXPECT_EQ(g.owner.dataView->pageColumns(), c.width > 0 ? (c.width - 1) / cw : 0);
    }
}

// Characters the fixed font cannot draw in one cell (an unassigned code
// point, one outside the font) show as '.', never as a box; what it draws
// stays as it is.
TEST(CharBufferWidget, CharactersTheFontCannotDrawShowAsDots)
{
    Grid g(4096);
    const QFontMetrics metrics(g.grid->font());
    QString kept = QStringLiteral("AZaz09 .~");
    // Whether these letters stay depends on the font of the machine, so they are expected only if
    // the font has them at exactly one cell's width.
    for (char16_t unit : {u'\u00E9', u'\u00FC', u'\u0416'})
        if (metrics.inFont(QChar(unit)) && metrics.horizontalAdvance(QChar(unit)) == g.grid->charWidth())
            kept += QChar(unit);
    EXPECT_EQ(g.grid->drawableText(kept), kept);
    const QString unassigned = QString(QChar(u'\u0378')) + QChar(u'\u0379') + QChar(u'\uFDD0');
    EXPECT_EQ(g.grid->drawableText(QStringLiteral("a") + unassigned + QStringLiteral("b")), QStringLiteral("a...b"));
    // A character the font has no glyph for, whichever that is here.
    for (char16_t unit = 0x3400; unit < 0xA000; unit += 97)
        if (!metrics.inFont(QChar(unit))) {
            // The loop samples every 97th code point and stops at the first one missing from the
            // font. With a font that has all the samples, nothing is checked here.
            EXPECT_EQ(g.grid->drawableText(QString(QChar(unit))), QStringLiteral(".")) << int(unit);
            break;
        }
}

TEST(CharBufferWidget, TheLastWholeRowIsPaintedAndAPartRowGetsNoPageRow)
{
    Grid g(4096);
    const int lh = g.grid->lineHeight();
    const int cw = g.grid->charWidth();
    // With focus the cursor is painted red, the colour looked for below; without it the cursor
    // would be gray.
    g.grid->setFocused(true);
    auto cursorRun = [&]() {
        // Attribute 0 marks the cursor's run. If there is none, the row of -1 makes the row
        // assertions fail before any pixel is read.
        for (const AttributeRun& run : g.grid->buffer().runs)
            if (run.attribute == 0) return run;
        return AttributeRun{-1, -1, 0, 0, 0};
    };
    auto pixelAt = [&](const AttributeRun& run) {
        const QImage image = g.grid->backPixmap().toImage();
        // Run columns count from the start of the line, so the first visible column is taken off
        // before scaling to pixels. The added pixel lands just inside the cell's corner.
        const int x = (run.column - static_cast<int>(g.grid->buffer().firstColumn)) * cw + 1;
        return image.pixelColor(x, run.row * lh + 1);
    };
    // Heights from exactly five rows plus the spare pixel to one pixel short
    // of six: five page rows, and the cursor on the fifth (header rows 0-2,
    // data rows of 0x00 and 0x10) is painted.
    for (int height : {5 * lh + 1, 5 * lh + lh / 2, 6 * lh}) {
        g.grid->resize(60 * cw, height);
        // Scrolls back to the top so that each height starts from the same view and the cursor
        // lands on row 4 each time.
        g.grid->setScrollPos(0, 0);
        g.grid->moveCursorTo(0x10);
        ASSERT_EQ(g.owner.dataView->pageRows(), 5) << height;
        const AttributeRun cursor = cursorRun();
        ASSERT_EQ(cursor.row, 4);
        EXPECT_EQ(pixelAt(cursor), QColor(Qt::red)) << height;
    }
    // Five line heights exactly leave no room for the spare pixel: 4 rows.
    g.grid->resize(60 * cw, 5 * lh);
    // A resize alone is not relied on to recompute the page; the refresh does it before the count
    // is read.
    g.grid->refreshView();
    EXPECT_EQ(g.owner.dataView->pageRows(), 4);
    // The view still hands over the cursor run on row 4; it does not fit
    // (y + lh + 1 = 5 lh + 1 > 5 lh) and is not painted.
    const AttributeRun below = cursorRun();
    ASSERT_EQ(below.row, 4);
    // White is the empty background, which shows that the run was left out and not drawn in part.
    EXPECT_EQ(pixelAt(below), QColor(Qt::white));
}

TEST(CharBufferWidget, CursorIsGrayWithoutFocusAndSteadyWithoutWriteMode)
{
    Grid g(4096);
    g.grid->setFocused(false);
    g.grid->moveCursorTo(0);
    const int cw = g.grid->charWidth();
    const int lh = g.grid->lineHeight();
    AttributeRun cursor{};
    for (const AttributeRun& run : g.grid->buffer().runs)
        if (run.attribute == 0) cursor = run;
    // A corner pixel of the cell: the glyph leaves it to the run's colour.
    const QPoint centre((cursor.column - static_cast<int>(g.grid->buffer().firstColumn)) * cw + 1, cursor.row * lh + 1);
    EXPECT_EQ(g.grid->backPixmap().toImage().pixelColor(centre), QColor(Qt::gray));
    g.grid->setFocused(true);
    EXPECT_EQ(g.grid->backPixmap().toImage().pixelColor(centre), QColor(Qt::red));
    EXPECT_EQ(g.grid->caretTimerId(), 0) << "no blinking without write mode";
    // Lets real time pass, so that a blink timer, if one ran, could have fired before the colour
    // is read again.
    QTest::qWait(QApplication::cursorFlashTime());
    g.grid->refreshView();
    EXPECT_EQ(g.grid->backPixmap().toImage().pixelColor(centre), QColor(Qt::red));
}

TEST(CharBufferWidget, KeysDriveTheViewsNavigation)
{
    Grid g(4096);
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int64_t from;
        int64_t expected;
    };
    // Rows hold 16 bytes, so Down from 0x20 reaches 0x30, and from 0x25 Home and End reach the
    // row's ends, 0x20 and 0x2F. With Control they go to the ends of the data, the last offset
    // being 4096 - 1.
    const Case cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 0x20, 0x21},  {Qt::Key_Left, Qt::NoModifier, 0x20, 0x1F},
        {Qt::Key_Down, Qt::NoModifier, 0x20, 0x30},   {Qt::Key_Up, Qt::ControlModifier, 0x20, 0x10},
        {Qt::Key_Home, Qt::NoModifier, 0x25, 0x20},   {Qt::Key_End, Qt::NoModifier, 0x25, 0x2F},
        {Qt::Key_Home, Qt::ControlModifier, 0x25, 0}, {Qt::Key_End, Qt::ControlModifier, 0x25, 4095},
    };
    for (const Case& c : cases) {
        g.grid->moveCursorTo(c.from);
        // Created after the cursor was placed, so it counts the signal of the key press alone.
        QSignalSpy moved(g.grid, &CCharBufferWidget::positionChanged);
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        g.grid->handleKeyPress(&press);
        EXPECT_TRUE(press.isAccepted());
        EXPECT_EQ(g.owner.buffer->currentOffset(), c.expected) << c.key;
        EXPECT_EQ(moved.count(), 1);
    }
    // A letter in a read-only window travels on and changes nothing.
    g.grid->moveCursorTo(5);
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "A");
    g.grid->handleKeyPress(&letter);
    // A new event starts out accepted, so this shows that the handler explicitly ignored it and a
    // parent can still act on the key.
    EXPECT_FALSE(letter.isAccepted());
    EXPECT_EQ(g.owner.buffer->changeCount(), 0);
    EXPECT_EQ(g.owner.buffer->readByte(5), 'a' + 5);
}

TEST(CharBufferWidget, ShiftExtendsTheSelectionUntilReleased)
{
    Grid g(4096);
    g.grid->moveCursorTo(0x10);
    QSignalSpy selected(g.grid, &CCharBufferWidget::selectionChanged);
    // The press of Shift fixes the anchor at 0x10. It sends no selectionChanged itself: the three
    // moves account for all three signals.
    QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
    g.grid->handleKeyPress(&shift);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::ShiftModifier);
        g.grid->handleKeyPress(&right);
    }
    EXPECT_EQ(g.owner.buffer->selection().first, 0x10);
    // Both ends belong to the selection, so three steps from 0x10 cover four bytes.
    EXPECT_EQ(g.owner.buffer->selection().last, 0x13);
    ASSERT_EQ(selected.count(), 3);
    EXPECT_EQ(selected.last().at(1).toLongLong(), 0x13);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    g.grid->handleKeyRelease(&release);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    g.grid->handleKeyPress(&right);
    // Once Shift is up, a plain move collapses the selection to a single position.
    EXPECT_EQ(g.owner.buffer->selection().first, g.owner.buffer->selection().last);
}

TEST(CharBufferWidget, MouseSelectsDragsAndAutoScrolls)
{
    // Kind 1 shows the text view, and 64 KB leave plenty of lines to scroll through.
    Grid g(64 * 1024, 1);
    const int cw = g.grid->charWidth();
    const int lh = g.grid->lineHeight();
    g.grid->show();
    QTest::mousePress(g.grid, Qt::LeftButton, Qt::NoModifier, QPoint(cw + 1, lh + 1));
    EXPECT_TRUE(g.grid->isSelecting());
    QTest::mouseMove(g.grid, QPoint(4 * cw + 1, lh + 1));
    // Sent explicitly with the left button held, so the drag does not depend on the button state
    // that the simulated move reports.
    QMouseEvent move(QEvent::MouseMove, QPointF(4 * cw + 1, lh + 1), g.grid->mapToGlobal(QPointF(4 * cw + 1, lh + 1)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.grid, &move);
    const CDataBuffer::Range inside = g.owner.buffer->selection();
    // Row 1 starts at offset 7. The press in column 1 is therefore offset 8, and the drag to
    // column 4 ends at 11.
    EXPECT_EQ(inside.first, 8);
    EXPECT_EQ(inside.last, 11);
    EXPECT_FALSE(g.grid->autoScrollRunning());
    // A right press inside the selection keeps it.
    QTest::mouseRelease(g.grid, Qt::LeftButton, Qt::NoModifier, QPoint(4 * cw + 1, lh + 1));
    // Column 2 of row 1 is offset 9, within 8 to 11.
    QTest::mousePress(g.grid, Qt::RightButton, Qt::NoModifier, QPoint(2 * cw + 1, lh + 1));
    EXPECT_EQ(g.owner.buffer->selection().first, 8);
    EXPECT_EQ(g.owner.buffer->selection().last, 11);
    QTest::mouseRelease(g.grid, Qt::RightButton, Qt::NoModifier, QPoint(2 * cw + 1, lh + 1));
    // Dragging below the widget and holding still keeps scrolling.
    QTest::mousePress(g.grid, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    const QPoint below(cw, g.grid->height() + 3 * lh);
    // Stands in for the real mouse pointer, which is not at this place: a scroll tick without a
    // mouse event has to ask where the pointer is.
    g.grid->setPointerSource([&] { return g.grid->mapToGlobal(below); });
    QMouseEvent out(QEvent::MouseMove, QPointF(below), g.grid->mapToGlobal(QPointF(below)), Qt::NoButton,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(g.grid, &out);
    EXPECT_TRUE(g.grid->autoScrollRunning());
    const int64_t top = g.owner.textView->firstRowOffset();
    // Twelve ticks of the 10-ms scroll timer, stood in for so that a busy
    // machine that delays the timer does not change what the test sees.
    for (int tick = 0; tick < 12; ++tick) ASSERT_TRUE(QMetaObject::invokeMethod(g.grid, "_onScrollTimeout"));
    // Twelve ticks have to move the top by more than three lines of 7 bytes, a loose bound that
    // does not fix the scrolling speed.
    EXPECT_GT(g.owner.textView->firstRowOffset(), top + 7 * 3) << "a line or more per tick";
    EXPECT_GT(g.owner.buffer->selection().last, 20 * 7);
    QMouseEvent back(QEvent::MouseMove, QPointF(5, 5), g.grid->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Coming back inside ends the scrolling while the button is still down; the release afterwards
    // ends the selecting.
    QApplication::sendEvent(g.grid, &back);
    EXPECT_FALSE(g.grid->autoScrollRunning());
    QTest::mouseRelease(g.grid, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(g.grid->isSelecting());
}

TEST(CharBufferWidget, WheelStepsScrollOneLineAndHeaderFollowsTheViewKind)
{
    Grid g(64 * 1024, 0);
    g.decorated->show();
    g.decorated->refresh();
    EXPECT_FALSE(g.decorated->header()->isHidden());
    EXPECT_EQ(g.decorated->headerModel()->columnCount(), 1 + 5) << "Offset and the five columns of a new data view";
    const int64_t before = g.owner.dataView->firstRow();
    // An angle of 120 is one notch of a common wheel, and a negative one turns towards the user,
    // so the view moves one row down.
    QWheelEvent down(QPointF(5, 5), g.grid->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid, &down);
    EXPECT_EQ(g.owner.dataView->firstRow(), before + 1);
    QWheelEvent up(QPointF(5, 5), g.grid->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid, &up);
    EXPECT_EQ(g.owner.dataView->firstRow(), before);
    // Only the horizontal angle is set, so the first row has to stay where it is.
    QWheelEvent sideways(QPointF(5, 5), g.grid->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(120, 0), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.grid, &sideways);
    EXPECT_EQ(g.owner.dataView->firstRow(), before);
    g.owner.kind = 1;
    // The new kind shows only after the grid has taken up the other view and the decorated widget
    // has refreshed its header.
    g.grid->resetView();
    g.decorated->refresh();
    EXPECT_TRUE(g.decorated->header()->isHidden());
    EXPECT_EQ(g.decorated->headerMargin(), 0);
}

TEST(CharBufferWidget, MoveCursorToFromAPositionHandlerReturnsAtOnce)
{
    Grid g(4096);
    int calls = 0;
    QObject::connect(g.grid, &CCharBufferWidget::positionChanged, g.grid, [&] {
        ++calls;
        // The call made inside the signal has to return without moving. If it moved the cursor, it
        // would emit positionChanged again and enter this handler once more.
        g.grid->moveCursorTo(0x300);
    });
    g.grid->moveCursorTo(0x100);
    EXPECT_EQ(calls, 1);
    // The outer move's target stands, and the nested 0x300 left no trace.
    EXPECT_EQ(g.owner.buffer->currentOffset(), 0x100);
}

}  // namespace
