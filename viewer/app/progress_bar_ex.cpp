/*
 * Paints a block that travels along a progress bar and re-enters at the start, and leaves painting
 * to QProgressBar while that mode is off. SetMarquee starts a timer; each tick raises the block
 * offset and repaints, and DrawMarquee has LayoutMarquee turn the offset into runs of chunks,
 * which it then paints. Whether a theme is open decides both how MeasureChunks sizes a chunk and
 * how it is drawn, so chunks are measured again after the theme or style changes.
 */
#include "viewer/app/progress_bar_ex.h"

#include <QEvent>
#include <QPainter>
#include <QTimerEvent>

#include <algorithm>

#include "platform/frame/qt_rect.h"
#include "platform/frame/window_api.h"

namespace {

// A COLORREF holds red in its lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
QColor FromColorRef(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

}  // namespace

MarqueeLayout LayoutMarquee(int start, int end, int chunkLength, int numerator, int denominator,
                            int32_t* blockOffset) noexcept
{
    MarqueeLayout layout;
    const int64_t length = std::max<int64_t>(0, int64_t(end) - start);
    if (denominator == 0) denominator = 1;
    if (chunkLength <= 0) chunkLength = 1;
    layout.chunkLength = chunkLength;
    // The block takes numerator/denominator of the bar in whole chunks, at least one: 1/4 of 100
    // pixels is 25, which makes 3 chunks of 8. The product is formed in 64 bits so that it cannot
    // overflow.
    const int64_t n = std::max<int64_t>(1, (int64_t(numerator) * length / denominator) / chunkLength);
    layout.chunks = int(std::min<int64_t>(n, INT32_MAX));
    // Taking the remainder by length + 1 allows offsets from 0 to length and keeps the divisor
    // above zero for an empty bar. A negative offset is folded up: with length 100, -1 becomes
    // 100.
    int64_t offset = *blockOffset % (length + 1);
    if (offset < 0) offset += length + 1;
    *blockOffset = int32_t(offset);
    const int64_t visible = std::min<int64_t>(n * chunkLength, int64_t(end) - offset);
    const int64_t full = visible > 0 ? visible / chunkLength : 0;
    const int64_t rest = visible > 0 ? visible % chunkLength : 0;
    // What does not fit before the end comes back at the start, shifted left by the part of the
    // split chunk already shown. With start 0, end 100, 3 chunks of 8 and offset 90, 10 pixels are
    // visible, so full is 1 and rest 2: the runs are 2 chunks at -2 and 2 chunks at 90, which
    // clipping cuts to 14 and 10 pixels, 24 in all.
    if (n - full > 0) layout.runs[layout.runCount++] = MarqueeRun{int(-rest), int(n - full)};
    if (full > 0) layout.runs[layout.runCount++] = MarqueeRun{int(offset), int(full + (rest > 0 ? 1 : 0))};
    return layout;
}

CProgressBarEx::CProgressBarEx(QWidget* parent) : QProgressBar(parent), m_highlight(GetSysColor(COLOR_HIGHLIGHT))
{
    setTextVisible(false);
    // ResetMembers zeroes the chunk sizes and MeasureChunks looks at the theme, so measuring has
    // to come last.
    ResetMembers();
    if (Theme::IsThemingAvailable()) OpenThemeForClass(u"PROGRESS");
    MeasureChunks();
}

CProgressBarEx::~CProgressBarEx()
{
    delete m_backgroundBrush;
    OnThemeDestroy();
}

void CProgressBarEx::ResetMembers()
{
    if (m_timerId != 0) killTimer(m_timerId);
    m_timerId = 0;
    m_highlight = GetSysColor(COLOR_HIGHLIGHT);
    m_barColor = CLR_DEFAULT;
    m_backgroundColor = CLR_DEFAULT;
    delete m_backgroundBrush;
    m_backgroundBrush = nullptr;
    m_blockOffset = 0;
    m_marquee = false;
    m_chunkWidth = 0;
    m_chunkHeight = 0;
    // Read from the widget, so the orientation must be set before a reset.
    m_vertical = orientation() == Qt::Vertical;
    m_smooth = false;
    m_numerator = 1;
    m_denominator = 4;
}

bool CProgressBarEx::Subclass(QProgressBar* control)
{
    if (control == nullptr || control == this) return false;
    setParent(control->parentWidget());
    setGeometry(control->geometry());
    setObjectName(control->objectName());
    // The range goes before the value, because QProgressBar ignores a value outside its current
    // range.
    setRange(control->minimum(), control->maximum());
    setValue(control->value());
    setOrientation(control->orientation());
    const uint32_t style = control->property("qmStyle").toUInt();
    setProperty("qmStyle", style);
    // setParent hides a widget, so it is shown again if the old control was.
    if (control->isVisibleTo(control->parentWidget())) show();
    stackUnder(control);
    // The control is destroyed here, after the last use of it; the caller's pointer is invalid
    // once true is returned. On false it is left untouched.
    delete control;

    ResetMembers();
    SetThemeClassNames(u"PROGRESS");
    if (Theme::IsThemingAvailable()) ReopenTheme();
    // Set after ResetMembers, which clears the smooth flag, and before MeasureChunks, which
    // depends on both flags.
    m_smooth = (style & PBS_SMOOTH) != 0;
    m_vertical = (style & PBS_VERTICAL) != 0 || orientation() == Qt::Vertical;
    MeasureChunks();
    return true;
}

void CProgressBarEx::MeasureChunks()
{
    if (theme != nullptr) {
        const int part = m_vertical ? PP_CHUNKVERT : PP_CHUNK;
        const RECT client = FromQRect(rect());
        SIZE minimum{0, 0};
        SIZE size{0, 0};
        QPainter* noPainter = nullptr;
        GetThemePartSize(noPainter, part, 0, &client, TS_MIN, &minimum);
        GetThemePartSize(noPainter, part, 0, &client, TS_TRUE, &size);
        if (m_vertical) {
            m_chunkWidth = size.cx;
            m_chunkHeight = minimum.cx;
        } else {
            m_chunkWidth = minimum.cx;
            m_chunkHeight = size.cy;
        }
        return;
    }
    // Without a theme a chunk spans the bar inside a 1-pixel frame and is two thirds of that
    // thickness long: 20 pixels give 13. A smooth bar uses length 1, so the block's size follows
    // the requested fraction to the pixel.
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    if (m_vertical) {
        int twoThirds = inner.width() * 2 / 3;
        if (twoThirds == 0 || m_smooth) twoThirds = 1;
        m_chunkHeight = twoThirds;
        m_chunkWidth = inner.width();
    } else {
        int twoThirds = inner.height() * 2 / 3;
        if (twoThirds == 0 || m_smooth) twoThirds = 1;
        m_chunkWidth = twoThirds;
        m_chunkHeight = inner.height();
    }
}

void CProgressBarEx::SetMarquee(bool on, int intervalMs, int numerator, int denominator)
{
    // While the block is on, a further call with on set changes nothing, not even the interval or
    // the fraction; switch it off first to alter them.
    if (on == m_marquee) return;
    m_numerator = numerator;
    m_denominator = denominator;
    m_blockOffset = 0;
    m_marquee = on;
    if (m_timerId != 0) killTimer(m_timerId);
    m_timerId = on ? startTimer(intervalMs) : 0;
    update();
}

COLORREF CProgressBarEx::SetBarColor(COLORREF color)
{
    const COLORREF previous = m_barColor;
    m_barColor = color;
    QPalette colors = palette();
    // The palette colours the standard bar, which QProgressBar paints; the moving block gets its
    // colour from BarColor instead.
    colors.setColor(QPalette::Highlight, color == CLR_DEFAULT ? FromColorRef(m_highlight) : FromColorRef(color));
    setPalette(colors);
    update();
    return previous;
}

COLORREF CProgressBarEx::SetBkColor(COLORREF color)
{
    const COLORREF previous = m_backgroundColor;
    m_backgroundColor = color;
    // For CLR_DEFAULT the old brush is kept but not used: BackgroundBrush tests the colour first
    // and falls back to the palette.
    if (color != CLR_DEFAULT) {
        delete m_backgroundBrush;
        m_backgroundBrush = new QBrush(FromColorRef(color));
    }
    update();
    return previous;
}

QColor CProgressBarEx::BarColor() const { return FromColorRef(m_barColor == CLR_DEFAULT ? m_highlight : m_barColor); }

QBrush CProgressBarEx::BackgroundBrush() const
{
    if (m_backgroundColor != CLR_DEFAULT && m_backgroundBrush != nullptr) return *m_backgroundBrush;
    return palette().brush(QPalette::Window);
}

void CProgressBarEx::StepMarquee()
{
    // Only raised here; LayoutMarquee wraps it during the next drawing and stores it back. For a
    // length of 100, 95 + 10 = 105 becomes 4.
    m_blockOffset += 10;
    repaint();
}

bool CProgressBarEx::event(QEvent* e)
{
    if (m_marquee) {
        ProcessThemeEvent(e);
        switch (e->type()) {
        case QEvent::PaletteChange:
            m_highlight = GetSysColor(COLOR_HIGHLIGHT);
            break;
        case QEvent::StyleChange:
        case QEvent::FontChange:
            // Follows ProcessThemeEvent because the measuring reads the theme that call may have
            // changed.
            MeasureChunks();
            break;
        default:
            break;
        }
    } else if (e->type() == QEvent::StyleChange) {
        // The theme follows the style while the standard bar shows, too.
        ProcessThemeEvent(e);
        MeasureChunks();
    }
    return QProgressBar::event(e);
}

void CProgressBarEx::timerEvent(QTimerEvent* e)
{
    // Timers other than the block's own go on to the base class.
    if (m_timerId != 0 && e->timerId() == m_timerId) {
        StepMarquee();
        return;
    }
    QProgressBar::timerEvent(e);
}

void CProgressBarEx::paintEvent(QPaintEvent* e)
{
    if (!m_marquee) {
        QProgressBar::paintEvent(e);
        return;
    }
    QPainter painter(this);
    DrawMarquee(painter);
}

void CProgressBarEx::DrawMarquee(QPainter& painter)
{
    const QRect client = rect();
    const RECT clientRect = FromQRect(client);
    QRect inner;
    // 1. Background.
    if (theme != nullptr) {
        const int bar = m_vertical ? PP_BARVERT : PP_BAR;
        // A see-through bar part needs the parent's background painted beneath it first.
        if (IsThemeBackgroundPartiallyTransparent(bar, 0))
            Theme::DrawThemeParentBackground(this, &painter, &clientRect);
        DrawThemeBackground(&painter, bar, 0, &clientRect, nullptr);
        RECT content;
        inner = GetThemeBackgroundContentRect(&painter, bar, 0, &clientRect, &content) ? ToQRect(content)
                                                                                       : client.adjusted(1, 1, -1, -1);
    } else {
        painter.fillRect(client, BackgroundBrush());
        inner = client.adjusted(1, 1, -1, -1);
    }
    // 2. Along the axis.
    const int s = m_vertical ? inner.top() : inner.left();
    // The end is exclusive, hence the sum instead of QRect::right() or bottom(), which name the
    // last pixel inside. A client 102 pixels wide gives s = 1 and e = 101.
    const int e = m_vertical ? inner.top() + inner.height() : inner.left() + inner.width();
    const int chunk = m_vertical ? m_chunkHeight : m_chunkWidth;
    const MarqueeLayout layout = LayoutMarquee(s, e, chunk, m_numerator, m_denominator, &m_blockOffset);
    const int length = layout.chunkLength;
    const auto chunkRect = [&](int from, int count) {
        return m_vertical ? QRect(inner.left(), from, inner.width(), count * length)
                          : QRect(from, inner.top(), count * length, inner.height());
    };
    for (int r = 0; r < layout.runCount; ++r) {
        const MarqueeRun& run = layout.runs[r];
        if (theme == nullptr && m_smooth) {
            // A smooth run needs no gaps, so one rectangle covers it; the intersection cuts off
            // what lies before the start or past the end.
            painter.fillRect(chunkRect(s + run.position, run.count).intersected(inner), BarColor());
            continue;
        }
        for (int i = 0; i < run.count; ++i) {
            const QRect piece = chunkRect(s + run.position + i * length, 1);
            const QRect clipped = piece.intersected(inner);
            if (clipped.isEmpty()) continue;
            if (theme != nullptr) {
                // The theme gets the whole chunk plus a clip rectangle, so a chunk at the edge is
                // cut instead of being squeezed into the remaining space.
                const RECT chunkBounds = FromQRect(piece);
                const RECT clip = FromQRect(inner);
                DrawThemeBackground(&painter, m_vertical ? PP_CHUNKVERT : PP_CHUNK, 0, &chunkBounds, &clip);
                continue;
            }
            const int clippedLength = m_vertical ? clipped.height() : clipped.width();
            // Below 3 pixels the 2-pixel gap would leave nothing of the bar colour, so the piece
            // is filled whole.
            if (clippedLength < 3) {
                painter.fillRect(clipped, BarColor());
                continue;
            }
            // All but the last 2 pixels in the bar colour, those in the
            // background: the gaps between chunks.
            const QRect fill = m_vertical ? clipped.adjusted(0, 0, 0, -2) : clipped.adjusted(0, 0, -2, 0);
            // right() is the last pixel inside: a piece at 10 of width 8 has right() 17, so the
            // gap covers 16 and 17 and the fill 10 to 15.
            const QRect gap = m_vertical ? QRect(clipped.left(), clipped.bottom() - 1, clipped.width(), 2)
                                         : QRect(clipped.right() - 1, clipped.top(), 2, clipped.height());
            painter.fillRect(fill, BarColor());
            painter.fillRect(gap, BackgroundBrush());
        }
    }
}
