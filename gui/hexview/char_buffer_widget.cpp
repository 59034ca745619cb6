/*
 * Turns input into navigation on the current view, has that view render a page of lines and
 * attribute runs into the buffer, and paints the buffer onto a back pixmap that paint events
 * merely copy. Handlers take a snapshot of cursor, scroll and selection, let the view act, redraw,
 * then emit signals for whatever differs. The surrounding frame listens to those signals to set
 * its scroll bars and column header, and sends scroll bar movement back through setScrollPos. The
 * view pointer is borrowed from the owner and cached, so resetView has to run when the owner
 * switches views.
 */
#include "gui/hexview/char_buffer_widget.h"

#include <QApplication>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTimerEvent>
#include <QWheelEvent>

#include <algorithm>

#include "gui/hexview/char_buffer.h"
#include "gui/hexview/data_view.h"
#include "gui/hexview/view_base.h"
#include "gui/widgets/tab_box_widget.h"

namespace HEXView {

namespace {

// Merging is off so that a missing glyph is not borrowed from another font with another width;
// drawableText puts a dot there instead.
QFont fixedFont()
{
    QFont font(QStringLiteral("Courier New"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

// Rounds towards minus infinity, where plain division would fold the cells on both sides of zero
// into cell 0. With b = 8, -1 and -8 give -1, and -9 gives -2. b must be positive.
int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// The initialisers run in the order the members are declared: m_metrics needs m_fixedFont, and
// both cell sizes need m_metrics. The sizes are at least 1 because they are used as divisors. The
// owner must already be able to answer gridView(), as the first redraw asks for it.
CCharBufferWidget::CCharBufferWidget(ICharGridOwner* owner, QObject* ownerObject, QWidget* parent)
    : QWidget(parent),
      m_owner(owner),
      m_fixedFont(fixedFont()),
      m_appFont(QApplication::font()),
      m_metrics(m_fixedFont),
      // The cell is the advance of a wide letter: a fallback monospace font
      // can report a maximum width far beyond its cells (symbol glyphs).
      m_charWidth(std::max(1, m_metrics.horizontalAdvance(QLatin1Char('W')))),
      m_lineHeight(std::max(1, m_metrics.ascent() + m_metrics.descent() + 1)),
      m_buffer(std::make_unique<Buffer>()),
      m_pointerSource([] { return QCursor::pos(); })
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_StaticContents);
    // The pixmap covers the whole widget, so erasing the background first would be wasted work and
    // could flicker.
    setAttribute(Qt::WA_NoSystemBackground);
    // The index is the attribute number of a run, so the selection (2) is yellow and a changed
    // byte (3) is magenta.
    const QColor colours[8] = {Qt::red,     Qt::gray, Qt::yellow, Qt::magenta, Qt::darkRed, QColor(128, 128, 255, 255),
                               Qt::darkRed, Qt::green};
    for (int i = 0; i < 8; ++i) m_attributeBrushes[i] = QBrush(colours[i], Qt::SolidPattern);
    m_scrollTimer.setSingleShot(false);
    connect(&m_scrollTimer, &QTimer::timeout, this, &CCharBufferWidget::_onScrollTimeout);
    // The owner's class is not known here, so its meta-object is asked whether the signal exists
    // before connecting by name. Without the signal the caret never starts to blink.
    if (ownerObject != nullptr && ownerObject->metaObject()->indexOfSignal("writeModeChanged()") >= 0)
        connect(ownerObject, SIGNAL(writeModeChanged()), this, SLOT(_onWriteModeChanged()));
    // A painter cannot begin on a null pixmap, hence at least one pixel each way.
    m_pixmap = QPixmap(std::max(1, width()), std::max(1, height()));
    redraw(false);
}

CCharBufferWidget::~CCharBufferWidget() = default;

int32_t CCharBufferWidget::firstColumn() { return m_view == nullptr ? 0 : m_view->firstColumn(); }

int32_t CCharBufferWidget::verticalScrollValue() { return m_view == nullptr ? 0 : m_view->scrollValue(); }

// Without a view the snapshot is all zeros, so comparing two such snapshots reports nothing.
CCharBufferWidget::Tracking CCharBufferWidget::track()
{
    Tracking t;
    if (m_view == nullptr) return t;
    screenbuffer::CDataBuffer* data = m_view->dataBuffer();
    t.cursor = data->currentOffset();
    t.firstColumn = m_view->firstColumn();
    t.scrollValue = m_view->scrollValue();
    t.selectionFirst = data->selection().first;
    t.selectionLast = data->selection().last;
    return t;
}

void CCharBufferWidget::emitChanges(const Tracking& before)
{
    const Tracking now = track();
    if (now.firstColumn != before.firstColumn || now.scrollValue != before.scrollValue) emit scrollPosChanged();
    if (now.cursor != before.cursor) emit positionChanged();
    if (now.selectionFirst != before.selectionFirst || now.selectionLast != before.selectionLast)
        emit selectionChanged(now.selectionFirst, now.selectionLast);
}

// The signal is emitted unconditionally: redraw takes its own snapshot after the new position is
// set and would see no difference.
void CCharBufferWidget::setScrollPos(int32_t column, int32_t scrollValue)
{
    if (m_view == nullptr) m_view = m_owner->gridView();
    if (m_view != nullptr) {
        m_view->setFirstColumn(column);
        m_view->setScrollValue(scrollValue);
    }
    restartCaret();
    refreshView();
    emit scrollPosChanged();
}

// Listeners may answer a signal by moving the cursor again; m_busy makes such a nested call return
// at once instead of recursing.
void CCharBufferWidget::moveCursorTo(i64 offset)
{
    if (m_busy) return;
    if (m_view == nullptr) m_view = m_owner->gridView();
    if (m_view == nullptr) return;
    const Tracking before = track();
    m_view->goToOffset(offset, true);
    restartCaret();
    refreshView();
    // Set after refreshView, because redraw leaves the flag false when it ends.
    m_busy = true;
    emitChanges(before);
    m_busy = false;
}

// The data buffer puts the two ends in ascending order, so a call with 20 and 10 is reported as 10
// and 20.
void CCharBufferWidget::setSelection(i64 from, i64 to)
{
    if (m_view == nullptr) m_view = m_owner->gridView();
    if (m_view == nullptr) return;
    const Tracking before = track();
    m_view->dataBuffer()->setSelection(from, to);
    restartCaret();
    refreshView();
    emitChanges(before);
}

// redraw renders the page into the pixmap at once; update merely schedules the copy to the screen.
void CCharBufferWidget::refreshView()
{
    redraw(false);
    update();
}

// The other methods fetch the view just when the pointer is null, so this is the place where an
// outdated one gets replaced. The forced layout also announces the new view's header and scroll
// range.
void CCharBufferWidget::resetView()
{
    m_view = m_owner->gridView();
    redraw(true);
    update();
}

void CCharBufferWidget::refreshAll()
{
    emit scrollSizeChanged();
    emit scrollPosChanged();
    emit positionChanged();
    restartCaret();
    refreshView();
}

// Shift is a mode held in the view, and its release goes to whichever widget has the focus by
// then. Ending the mode here keeps later movement from extending the selection.
void CCharBufferWidget::setFocused(bool on)
{
    m_focused = on;
    if (!on) {
        m_selecting = false;
        if (m_view != nullptr) m_view->setExtendSelection(false);
    }
    refreshView();
}

void CCharBufferWidget::redraw(bool forceLayout)
{
    if (m_view == nullptr) m_view = m_owner->gridView();
    // Counts whole rows with one pixel to spare, matching the test in paintBuffer: with 16-pixel
    // lines a height of 97 gives 6 rows and 96 gives 5.
    const int rows = height() > 0 ? (height() - 1) / m_lineHeight : 0;
    const int columns = width() > 0 ? (width() - 1) / m_charWidth : 0;
    // Cleared even without a view, which leaves an empty page to paint.
    m_buffer->clear();
    if (m_view != nullptr) {
        const int32_t lineLength = m_view->lineLength();
        const bool lengthChanged = lineLength != m_headerWidth;
        if (forceLayout || lengthChanged || rows != m_view->pageRows() || columns != m_view->pageColumns()) {
            if (forceLayout || lengthChanged) {
                // Stored before the signal, since the frame answers by changing its margins, which
                // can resize the grid and enter this method again. The nested call then finds the
                // length unchanged and does not announce the header twice.
                m_headerWidth = lineLength;
                emit headerChanged();
            }
            m_view->setPageRows(rows);
            m_view->setPageColumns(columns);
            // Size goes before position: the scroll bars need their new range first, or they would
            // clamp the new value to the old one. Both are read from the view, so the page sizes
            // are set above.
            emit scrollSizeChanged();
            emit scrollPosChanged();
        }
        // Catches any move of cursor, scroll position or selection that the view makes while
        // rendering. Changes made before the redraw are left to the caller's own snapshot.
        const Tracking before = track();
        m_view->render(m_buffer.get());
        m_busy = true;
        emitChanges(before);
        m_busy = false;
    }
    paintBuffer();
}

// Fills the backgrounds first and draws the text over them; where runs overlap, the later one in
// the list wins.
void CCharBufferWidget::paintBuffer()
{
    if (m_pixmap.size() != size() && width() > 0 && height() > 0) m_pixmap = QPixmap(size());
    m_pixmap.fill(Qt::white);
    m_painter.begin(&m_pixmap);
    m_painter.setLayoutDirection(Qt::LeftToRight);
    m_painter.setFont(m_fixedFont);
    const int first = static_cast<int>(m_buffer->firstColumn);
    for (const screenbuffer::AttributeRun& run : m_buffer->runs) {
        // With 8-pixel cells and a first column of 16, column 20 starts at x = 32. Column 10
        // starts at -48, and the painter clips what lies left of the edge.
        const int x = (run.column - first) * m_charWidth;
        const int y = run.row * m_lineHeight;
        const QRect rect(x, y, run.length * m_charWidth, m_lineHeight);
        if (y + m_lineHeight + 1 > height()) continue;
        if (run.attribute < 0 || run.attribute > 7) continue;
        const QBrush& brush = m_attributeBrushes[run.attribute];
        if (run.attribute == 0) {
            // Without the focus the cursor is a steady gray cell; with it, the red cell is painted
            // just in the visible half of the blink.
            if (!m_focused)
                m_painter.fillRect(rect, m_attributeBrushes[1]);
            else if (m_caretVisible)
                m_painter.fillRect(rect, brush);
        } else if (run.attribute == 6) {
            // The pen is put back because the text below is drawn with it.
            const QPen pen = m_painter.pen();
            m_painter.setPen(Qt::NoPen);
            m_painter.setBrush(brush);
            m_painter.drawRect(rect);
            m_painter.setPen(pen);
        } else {
            m_painter.fillRect(rect, brush);
        }
    }
    const QFont* current = &m_fixedFont;
    int y = 0;
    for (uint32_t i = 0; i < m_buffer->lineCount && i < static_cast<uint32_t>(m_buffer->lines.size()); ++i) {
        const screenbuffer::BufferLine& line = m_buffer->lines[static_cast<int>(i)];
        if (!line.text.isEmpty()) {
            const QFont* font = line.applicationFont ? &m_appFont : &m_fixedFont;
            if (font != current) {
                m_painter.setFont(*font);
                current = font;
            }
            // The baseline lies three quarters down the cell, 12 pixels for a 16-pixel line. Text
            // in the application font does not follow the cell grid, so it skips the check of
            // glyph widths.
            m_painter.drawText(0, y + (m_lineHeight * 3) / 4,
                               line.applicationFont ? line.text : drawableText(line.text));
        }
        // Empty lines advance too, otherwise the text would drift away from the rows the runs
        // refer to.
        y += m_lineHeight;
    }
    m_painter.end();
}

// Replaces unit for unit, so the length and every column stay as they were; a surrogate pair
// becomes two dots. Verdicts are cached per UTF-16 unit, which holds as long as m_metrics and
// m_charWidth do not change. ASCII is passed through untested.
QString CCharBufferWidget::drawableText(const QString& text) const
{
    QString shown = text;
    for (QChar& c : shown) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) continue;
        auto known = m_drawable.constFind(unit);
        if (known == m_drawable.constEnd())
            known = m_drawable.insert(
                unit, !c.isSurrogate() && m_metrics.inFont(c) && m_metrics.horizontalAdvance(c) == m_charWidth);
        if (!known.value()) c = QLatin1Char('.');
    }
    return shown;
}

void CCharBufferWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.drawPixmap(event->rect(), m_pixmap, event->rect());
}

void CCharBufferWidget::resizeEvent(QResizeEvent*)
{
    // An empty size keeps the old pixmap, because a null one could not be painted on.
    if (width() > 0 && height() > 0) m_pixmap = QPixmap(size());
    restartCaret();
    refreshView();
}

void CCharBufferWidget::keyPressEvent(QKeyEvent* event) { handleKeyPress(event); }

void CCharBufferWidget::keyReleaseEvent(QKeyEvent* event) { handleKeyRelease(event); }

// Also called by the frame, which holds the keyboard focus for the grid. Keys without a use here
// are ignored, so that Qt offers them to the parent, and they cause no redraw.
void CCharBufferWidget::handleKeyPress(QKeyEvent* event)
{
    if (m_view == nullptr) m_view = m_owner->gridView();
    if (m_view == nullptr) {
        event->ignore();
        return;
    }
    const Tracking before = track();
    const bool ctrl = (event->modifiers() & Qt::ControlModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Up:
        m_view->lineUp();
        break;
    case Qt::Key_Down:
        m_view->lineDown();
        break;
    case Qt::Key_Left:
        m_view->charLeft();
        break;
    case Qt::Key_Right:
        m_view->charRight();
        break;
    case Qt::Key_PageUp:
        ctrl ? m_view->pageTop() : m_view->pageUp();
        break;
    case Qt::Key_PageDown:
        ctrl ? m_view->pageBottom() : m_view->pageDown();
        break;
    case Qt::Key_Home:
        ctrl ? m_view->dataStart() : m_view->lineStart();
        break;
    case Qt::Key_End:
        ctrl ? m_view->dataEnd() : m_view->lineEnd();
        break;
    case Qt::Key_Tab:
        m_view->nextColumn();
        break;
    // The view keeps the extend mode until handleKeyRelease or a loss of focus ends it; the
    // navigation calls above pass no modifier themselves.
    case Qt::Key_Shift:
        m_view->setExtendSelection(true);
        break;
    default: {
        const QString text = event->text();
        if (!m_owner->isEditable() || text.isEmpty()) {
            event->ignore();
            return;
        }
        // One key event can carry several characters; the index tells the view each one's place
        // among them.
        for (int i = 0; i < text.size(); ++i) m_view->typeChar(text.at(i).unicode(), i);
        emit textEdited();
        break;
    }
    }
    restartCaret();
    refreshView();
    event->accept();
    emitChanges(before);
}

void CCharBufferWidget::handleKeyRelease(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Shift && m_view != nullptr) m_view->setExtendSelection(false);
}

// Gives a cell on the screen, without the horizontal scroll position. Outside the widget it may be
// negative or past the page: with cells of 8 by 16, the point (-3, 40) is cell (-1, 2).
QPoint CCharBufferWidget::cellAt(const QPoint& position) const
{
    return QPoint(floorDiv(position.x(), m_charWidth), floorDiv(position.y(), m_lineHeight));
}

void CCharBufferWidget::mousePressEvent(QMouseEvent* event)
{
    if (m_view == nullptr) m_view = m_owner->gridView();
    m_selecting = true;
    setFocus(Qt::MouseFocusReason);
    if (m_view == nullptr) return;
    const Tracking before = track();
    const QPoint cell = cellAt(event->position().toPoint());
    m_view->pressAt(screenbuffer::Cell{cell.x(), cell.y()}, event->button() == Qt::LeftButton);
    restartCaret();
    refreshView();
    emitChanges(before);
}

// Outside the widget a 10 ms timer takes over the dragging. It is not restarted while it runs, as
// a steady stream of moves would keep pushing its next tick back.
void CCharBufferWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selecting || m_view == nullptr) return;
    const Tracking before = track();
    const QPoint position = event->position().toPoint();
    const QPoint cell = cellAt(position);
    m_view->extendSelectionTo(cell.x(), cell.y());
    refreshView();
    if (rect().contains(position))
        m_scrollTimer.stop();
    else if (!m_scrollTimer.isActive())
        m_scrollTimer.start(10);
    emitChanges(before);
}

// A mouse held still sends no move events, so each tick asks for the pointer position and extends
// the selection to it again. A pointer back inside is left to mouseMoveEvent, which stops the
// timer.
void CCharBufferWidget::_onScrollTimeout()
{
    if (m_view == nullptr) return;
    const QPoint position = mapFromGlobal(m_pointerSource());
    if (rect().contains(position)) return;
    const Tracking before = track();
    const QPoint cell = cellAt(position);
    m_view->extendSelectionTo(cell.x(), cell.y());
    refreshView();
    emitChanges(before);
}

void CCharBufferWidget::mouseReleaseEvent(QMouseEvent*)
{
    m_selecting = false;
    m_scrollTimer.stop();
}

void CCharBufferWidget::mouseDoubleClickEvent(QMouseEvent*) { m_owner->gridDoubleClicked(); }

void CCharBufferWidget::wheelEvent(QWheelEvent* event) { event->accept(); }

// Moves one line per wheel event whatever the size of delta: 120 and 240 both scroll one line up.
void CCharBufferWidget::wheelStep(int delta)
{
    if (m_view == nullptr) return;
    if (delta > 0) m_view->scrollLineUp();
    if (delta < 0) m_view->scrollLineDown();
    restartCaret();
    refreshView();
    emit scrollPosChanged();
}

void CCharBufferWidget::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    setFocused(true);
}

void CCharBufferWidget::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    setFocused(false);
}

// The flash time covers a full cycle of shown and hidden, so 1000 ms gives phases of 500 ms.
int CCharBufferWidget::flashHalf() const { return QApplication::cursorFlashTime() / 2; }

// m_caretTimer is 0 outside write mode, -1 in write mode when the platform's cursor does not
// blink, and a timer id otherwise. A repeated signal in write mode therefore starts no second
// timer. Leaving the mode shows the caret steadily.
void CCharBufferWidget::_onWriteModeChanged()
{
    if (m_owner->isEditable()) {
        if (m_caretTimer == 0) m_caretTimer = flashHalf() > 0 ? startTimer(flashHalf()) : -1;
        return;
    }
    if (m_caretTimer != 0 && m_caretTimer != -1) killTimer(m_caretTimer);
    m_caretTimer = 0;
    m_caretVisible = true;
    refreshView();
}

// Shows the caret and begins a fresh phase, so it stays visible right after each action. The
// minimum of 1 matters if blinking was switched off meanwhile, as a timer of 0 ms would fire
// without pause.
void CCharBufferWidget::restartCaret()
{
    if (m_caretTimer == 0 || m_caretTimer == -1) return;
    killTimer(m_caretTimer);
    m_caretVisible = true;
    m_caretTimer = startTimer(std::max(1, flashHalf()));
}

void CCharBufferWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_caretTimer) {
        QWidget::timerEvent(event);
        return;
    }
    m_caretVisible = !m_caretVisible;
    refreshView();
}

// As the viewport, the grid becomes a child of this frame and is destroyed with it. The header is
// a sibling of the grid and sits in the top margin that _onHeaderChanged reserves.
CDecoratedCharBufferWidget::CDecoratedCharBufferWidget(ICharGridOwner* owner, CCharBufferWidget* grid, QWidget* parent)
    : QAbstractScrollArea(parent), m_owner(owner), m_grid(grid)
{
    setFocusPolicy(Qt::ClickFocus);
    // The viewport hands its focus to this frame, which passes its keys and
    // its focus changes on to the grid.
    setViewport(grid);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette frame = palette();
    frame.setColor(QPalette::WindowText, inactiveHighlightColor());
    setPalette(frame);
    m_model = new QStandardItemModel(this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setModel(m_model);
    m_header->setSectionResizeMode(QHeaderView::Fixed);
    m_header->move(frameWidth(), frameWidth());
    connect(grid, &CCharBufferWidget::scrollPosChanged, this, &CDecoratedCharBufferWidget::_onScrollPosChanged);
    connect(grid, &CCharBufferWidget::scrollSizeChanged, this, &CDecoratedCharBufferWidget::_onScrollSizeChanged);
    connect(grid, &CCharBufferWidget::headerChanged, this, &CDecoratedCharBufferWidget::_onHeaderChanged);
}

CDecoratedCharBufferWidget::~CDecoratedCharBufferWidget() = default;

void CDecoratedCharBufferWidget::refresh()
{
    m_grid->refreshAll();
    // Called directly because the grid announces its header just when the line length changes or a
    // layout is forced, and titles can differ at equal length.
    _onHeaderChanged();
}

void CDecoratedCharBufferWidget::_onScrollPosChanged()
{
    screenbuffer::CViewBase* view = m_owner->gridView();
    if (view == nullptr) return;
    // Setting a scroll bar calls scrollContentsBy, which would send the value to the grid and come
    // back here as another signal; the flag cuts that circle.
    m_syncing = true;
    horizontalScrollBar()->setValue(view->firstColumn());
    verticalScrollBar()->setValue(view->scrollValue());
    // The header scrolls in pixels: first column 5 with 8-pixel cells gives an offset of 40.
    m_header->setOffset(std::max(0, horizontalScrollBar()->value() * m_grid->charWidth()));
    m_syncing = false;
}

void CDecoratedCharBufferWidget::_onScrollSizeChanged()
{
    screenbuffer::CViewBase* view = m_owner->gridView();
    if (view == nullptr) return;
    m_syncing = true;
    // A line of 78 characters on a page of 60 columns can scroll by 18; a line that fits gives 0.
    horizontalScrollBar()->setRange(0, std::max(0, view->lineLength() - view->pageColumns()));
    horizontalScrollBar()->setPageStep(std::max(1, view->pageColumns()));
    horizontalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setRange(0, view->scrollMaximum());
    verticalScrollBar()->setPageStep(view->scrollPageStep());
    verticalScrollBar()->setSingleStep(1);
    m_syncing = false;
}

// Reads the absolute bar positions, so the two deltas are not needed.
void CDecoratedCharBufferWidget::scrollContentsBy(int, int)
{
    if (m_syncing) return;
    m_grid->setScrollPos(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CDecoratedCharBufferWidget::_onHeaderChanged()
{
    screenbuffer::CDataView* dataView = m_owner->gridViewKind() == 0 ? m_owner->gridDataView() : nullptr;
    if (dataView == nullptr) {
        m_header->hide();
        setViewportMargins(0, 0, 0, 0);
        return;
    }
    QStringList labels{tr("Offset")};
    // Widths are counted in cells and turned into pixels below: an offset width of 8 takes 9
    // cells, or 72 pixels with 8-pixel cells.
    QList<int> widths{dataView->offsetWidth() + 1};
    for (auto it = dataView->columnsBegin(); it != dataView->columnsEnd(); ++it) {
        // Hidden columns get no label and no width, which keeps the two lists in step.
        if (!(*it)->shown()) continue;
        labels << (*it)->title();
        widths << screenbuffer::CDataView::columnGap + (*it)->width();
    }
    m_model->clear();
    // The labels create the sections, so they have to be set before the sections are resized.
    m_model->setHorizontalHeaderLabels(labels);
    for (int i = 0; i < widths.size(); ++i) m_header->resizeSection(i, widths.at(i) * m_grid->charWidth());
    m_header->show();
    const int headerHeight = m_header->sizeHint().height();
    m_header->resize(m_grid->width(), headerHeight);
    setViewportMargins(0, headerHeight, 0, 0);
}

// Sees the grid's events before the grid does. False lets the grid handle the event itself, while
// true ends it here; the base class would pass mouse and paint events to the frame's own handlers.
bool CDecoratedCharBufferWidget::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        // Mostly horizontal wheel movement is dropped.
        if (delta.y() != 0 && qAbs(delta.y()) >= qAbs(delta.x())) m_grid->wheelStep(delta.y());
        return false;
    }
    case QEvent::ContextMenu:
        m_owner->gridContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
    case QEvent::Resize:
        m_header->resize(m_grid->width(), m_header->height());
        return false;
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        return false;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void CDecoratedCharBufferWidget::wheelEvent(QWheelEvent* event) { event->accept(); }

// The frame holds the real focus on behalf of its viewport, so the grid learns of changes through
// setFocused.
void CDecoratedCharBufferWidget::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    m_grid->setFocused(true);
}

void CDecoratedCharBufferWidget::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    m_grid->setFocused(false);
}

void CDecoratedCharBufferWidget::keyPressEvent(QKeyEvent* event) { m_grid->handleKeyPress(event); }

void CDecoratedCharBufferWidget::keyReleaseEvent(QKeyEvent* event) { m_grid->handleKeyRelease(event); }

}  // namespace HEXView
