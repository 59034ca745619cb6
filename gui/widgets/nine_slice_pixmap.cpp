/*
 * Cuts a picture into a grid of source cells once, on construction, and later rebuilds it at other
 * sizes from those cells. Without cells, scaled() returns the picture unchanged. The widget at the
 * end takes its minimum size from the picture, rebuilds its pixmap on each resize and only draws
 * the stored result when painting.
 */
#include "gui/widgets/nine_slice_pixmap.h"

#include <QPainter>
#include <QRegularExpression>
#include <QResizeEvent>

CNineSlicePixmap::CNineSlicePixmap(const QString& resourceName) : m_pixmap(resourceName)
{
    // The greedy prefix makes the last four numbers count: ":/a_1_10_20_5_15.png" gives x1 10, x2
    // 20, y1 5 and y2 15. A name that does not start with ":/" gets no cuts.
    static const QRegularExpression pattern(QStringLiteral("^:/.*_(\\d+)_(\\d+)_(\\d+)_(\\d+).*$"));
    const QRegularExpressionMatch match = pattern.match(resourceName);
    if (!match.hasMatch()) return;
    // A number too large for an int is larger than any picture: no cut.
    bool ok[4];
    const int x1 = match.captured(1).toInt(&ok[0]);
    const int x2 = match.captured(2).toInt(&ok[1]);
    const int y1 = match.captured(3).toInt(&ok[2]);
    const int y2 = match.captured(4).toInt(&ok[3]);
    if (ok[0] && ok[1] && ok[2] && ok[3]) cut(x1, x2, y1, y2);
}

CNineSlicePixmap::CNineSlicePixmap(const QString& resourceName, int x1, int x2, int y1, int y2) : m_pixmap(resourceName)
{
    cut(x1, x2, y1, y2);
}

void CNineSlicePixmap::cut(int x1, int x2, int y1, int y2)
{
    m_cells.clear();
    const int w = m_pixmap.width();
    const int h = m_pixmap.height();
    // One cut beyond the picture rejects all four. A picture that failed to load is 0 by 0, so a
    // positive cut ends here.
    if (x1 > w || x2 > w || y1 > h || y2 > h) return;
    // Two zeros mean no cut on this axis. The order is free: 20 and 10 give columns 0 to 10, 10 to
    // 20 and 20 to the right edge.
    if (x1 != 0 || x2 != 0) {
        m_x1 = qMin(x1, x2);
        m_x2 = qMax(x1, x2);
        m_cells.append({Cell{QRect(0, 0, m_x1, h), false, false}});
        m_cells.append({Cell{QRect(m_x1, 0, m_x2 - m_x1, h), true, false}});
        m_cells.append({Cell{QRect(m_x2, 0, w - m_x2, h), false, false}});
    }
    if (y1 != 0 || y2 != 0) {
        m_y1 = qMin(y1, y2);
        m_y2 = qMax(y1, y2);
        auto rows = [this, h](int left, int width, bool stretchH) {
            return QList<Cell>{Cell{QRect(left, 0, width, m_y1), stretchH, false},
                               Cell{QRect(left, m_y1, width, m_y2 - m_y1), stretchH, true},
                               Cell{QRect(left, m_y2, width, h - m_y2), stretchH, false}};
        };
        if (m_cells.size() == 3) {
            for (QList<Cell>& column : m_cells) {
                const Cell single = column.front();
                column = rows(single.source.left(), single.source.width(), single.stretchHorizontally);
            }
        } else {
            m_cells.append(rows(0, w, false));
        }
    }
}

QSize CNineSlicePixmap::minimumSize() const
{
    // The middle band may shrink to nothing: 30 wide with cuts at 10 and 20 has a minimum of 20.
    // If either cut is 0, the full width counts.
    const int w = (m_x1 != 0 && m_x2 != 0) ? m_pixmap.width() - (m_x2 - m_x1) : m_pixmap.width();
    const int h = (m_y1 != 0 && m_y2 != 0) ? m_pixmap.height() - (m_y2 - m_y1) : m_pixmap.height();
    return QSize(w, h);
}

QPixmap CNineSlicePixmap::scaled(QSize target) const
{
    if (m_cells.isEmpty()) return m_pixmap;
    // Keeps the middle band from getting a negative size below.
    target = target.expandedTo(minimumSize());
    if (target == m_pixmap.size()) return m_pixmap;
    QPixmap result(target);
    // Along an axis without a cut the cells keep the picture's extent; the
    // rest is left clear rather than undefined.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // The whole difference goes to the middle band and may be negative. With width 30 and cuts 10
    // and 20, a target of 50 makes the middle 30 wide, and a target of 22 makes it 2.
    const int dw = target.width() - m_pixmap.width();
    const int dh = target.height() - m_pixmap.height();
    int x = 0;
    for (const QList<Cell>& column : m_cells) {
        int y = 0;
        for (const Cell& cell : column) {
            const QSize size(cell.source.width() + (cell.stretchHorizontally ? dw : 0),
                             cell.source.height() + (cell.stretchVertically ? dh : 0));
            if (size.width() > 0 && size.height() > 0 && cell.source.width() > 0 && cell.source.height() > 0)
                painter.drawPixmap(
                    x, y, m_pixmap.copy(cell.source).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            y += size.height();
        }
        if (!column.isEmpty()) x += column.front().source.width() + (column.front().stretchHorizontally ? dw : 0);
    }
    painter.end();
    return result;
}

CImageView::CImageView(const QString& resourceName, QWidget* parent) : QWidget(parent), m_slices(resourceName)
{
    setMinimumSize(m_slices.minimumSize());
    m_current = m_slices.pixmap();
}

CImageView::CImageView(const QString& resourceName, int x1, int x2, int y1, int y2, QWidget* parent)
    : QWidget(parent), m_slices(resourceName, x1, x2, y1, y2)
{
    setMinimumSize(m_slices.minimumSize());
    m_current = m_slices.pixmap();
}

CImageView::~CImageView() = default;

void CImageView::resizeEvent(QResizeEvent* event) { m_current = m_slices.scaled(event->size()); }

void CImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without cuts m_current stays the original picture, and drawing it into rect() stretches it
    // as a whole.
    painter.drawPixmap(rect(), m_current);
}
