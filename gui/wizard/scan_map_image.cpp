/*
 * Paints the scan map into an off-screen image that is later copied to a pixmap. paintRegions has
 * to come first: it stores the geometry, makes the image and opens the painter that paintRegion
 * and paintCell go on using, and without that painter both do nothing. One pixel column of a cell
 * stands for a tenth of its bytes, which is how partly covered cells are drawn.
 */
#include "gui/wizard/scan_map_image.h"

#include <QPixmap>

#include <algorithm>

#include "gui/app/gui_constants.h"

namespace scanview2 {

namespace {

// Rounds up, for a non-negative a and a positive b: 100 pixels among 3 groups give 34.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

CScanMapImage::~CScanMapImage() { resetPainter(); }

void CScanMapImage::resetPainter()
{
    // The painter ends before its image goes.
    m_painter.reset();
}

void CScanMapImage::paintRegions(const CScanGeometry& geometry, const QList<ScanRegion>& regions)
{
    if (regions.isEmpty()) return;
    m_geometry = geometry;
    resetPainter();
    m_image = std::make_unique<QImage>(geometry.size(), QImage::Format_RGB16);
    // An empty geometry gives a null image, which cannot be painted on; no painter is made then
    // and later paint calls return early.
    if (!m_image->isNull()) m_painter = std::make_unique<QPainter>(m_image.get());
    m_dirty = true;
    if (!m_painter) return;
    QPainter& painter = *m_painter;
    painter.fillRect(m_image->rect(), gui_constants::scanBackground());
    // Only a scanned range takes the "Unrecognized" colour: a range chosen
    // for a scan that has not reached it yet is still unscanned, and drawn
    // so the user sees how far the scan has come.
    for (const ScanRegion& region : regions) paintRegion(region);
}

void CScanMapImage::paintRegion(const ScanRegion& region)
{
    if (!m_image || !m_painter) return;
    m_dirty = true;
    const CScanGeometry& geometry = m_geometry;
    QPainter& painter = *m_painter;
    painter.setPen(Qt::NoPen);
    const QBrush brush(region.scanned ? gui_constants::scanUnrecognizedColour() : gui_constants::scanVacantColour());
    {
        const int first = geometry.cellOfOffset(region.start);
        // The end is the region's last byte, inclusive, so a region that stops on a cell border
        // does not reach into the next cell.
        const int64_t end = region.length <= 0 ? region.start : region.start + region.length - 1;
        const int last = geometry.cellOfOffset(end);
        QRect rect;
        if (!geometry.cellRect(first, &rect)) return;
        // Tenths of the first cell that lie before the region are left unpainted. With start at 3
        // tenths and end at 7 in the same cell, columns 3 to 6 are filled.
        const int64_t f = geometry.tenthsBefore(region.start, first);
        if (f < 10) {
            if (f > 0) rect.setLeft(rect.left() + int(f));
            if (first == last) {
                const int64_t l = geometry.tenthsBefore(end, first);
                if (f < l) {
                    if (l < 10) rect.setRight(rect.right() - int(10 - l));
                    painter.fillRect(rect, brush);
                }
                return;
            }
            // At 10 tenths nothing of the first cell is left to paint, and the work goes on with
            // the cells after it.
            painter.fillRect(rect, brush);
        } else if (first == last) {
            return;
        }
        for (int cell = first + 1; cell < last; ++cell) {
            if (!geometry.cellRect(cell, &rect)) break;
            painter.fillRect(rect, brush);
        }
        if (!geometry.cellRect(last, &rect)) return;
        const int64_t l = geometry.tenthsBefore(end, last);
        if (l <= 0) return;
        if (l < 10) rect.setRight(rect.left() + int(l) - 1);
        painter.fillRect(rect, brush);
    }
}

void CScanMapImage::paintCell(int cell, const QList<GroupCount>& groups)
{
    QRect rect;
    if (!m_image || !m_painter || groups.isEmpty() || !m_geometry.cellRect(cell, &rect)) return;
    m_dirty = true;
    QPainter& painter = *m_painter;
    const bool lastCell = cell + 1 == m_geometry.cellCount();
    // The drive's last cell may be partly filled, so its width is rounded to tenths: 37 percent
    // gives (37 + 5) / 10 = 4 columns.
    int64_t c = lastCell ? (m_geometry.bytesInLastCell() * 100 / m_geometry.bytesPerCell() + 5) / 10 : 10;
    if (groups.size() == 1) {
        if (lastCell) {
            if (c <= 0) return;
            if (c < 10) rect.setRight(rect.left() + int(c) - 1);
        }
        painter.fillRect(rect, gui_constants::scanGroupColour(groups.front().groupId));
        return;
    }
    // With several groups at least one column is kept, so a tiny last cell still shows colour.
    c = std::clamp<int64_t>(c, 1, 10);
    rect.setRight(rect.left() + int(c) - 1);
    const int pixels = int(c) * kCellSide;
    // Groups share the pixels evenly, whatever their item counts. Three groups in a full cell get
    // 34, 34 and 32 pixels, laid row by row; when there are more groups than pixels, the later
    // ones are not drawn.
    const int share = int(ceilDiv(pixels, groups.size()));
    int drawn = 0;
    int x = rect.left();
    int y = rect.top();
    for (const GroupCount& group : groups) {
        painter.setPen(gui_constants::scanGroupColour(group.groupId));
        for (int i = 0; i < share && drawn < pixels; ++i, ++drawn) {
            painter.drawPoint(x, y);
            if (++x > rect.right()) {
                x = rect.left();
                ++y;
            }
        }
        if (drawn >= pixels) break;
    }
}

void CScanMapImage::copyTo(QPixmap& pixmap)
{
    // Without an image the pixmap and the dirty flag are left as they were.
    if (!m_image) return;
    pixmap = QPixmap::fromImage(*m_image);
    m_dirty = false;
}

}  // namespace scanview2
