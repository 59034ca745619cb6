/*
 * Lays a byte range out as a grid of cells and paints it into an off-screen image. FileMapGeometry
 * converts between offsets, cells and pixels; FileMapImage uses it to draw the regions as a base
 * layer, over which drawCell() puts the sector states. The painter stays open on the image between
 * calls, so the two are always created and destroyed together, painter first to go. takePixmap()
 * hands over the result and clears the changed mark.
 */
#include "gui/filemanager/file_map_painting.h"

#include <QPainter>

#include <algorithm>
#include <atomic>

namespace {

// Rounds up, for a >= 0 and b > 0: 1000 over 512 gives 2.
int64_t ceilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

std::atomic<QRgb> g_background{qRgb(255, 255, 255)};

}  // namespace

// With 100 cells, 100000 bytes and a minimum of 512, an even split is 1000 bytes per cell.
// wholeMinimums raises that to 1024, a multiple of 512, so 98 cells are used and the last holds
// 672 bytes. After a failure the object is invalid, though older values may remain in its fields.
bool FileMapGeometry::compute(const QSize& size, int64_t total, int64_t minBytesPerCell, bool wholeMinimums)
{
    m_valid = false;
    if (total <= 0 || minBytesPerCell <= 0 || total < minBytesPerCell) return false;
    m_size = size;
    m_total = total;
    // The subtracted pixel is the margin that cellRect() leaves at the left and top. Even a tiny
    // widget gets one cell.
    m_columns = std::max(1, (size.width() - 1) / kPitch);
    m_rows = std::max(1, (size.height() - 1) / kPitch);
    const int64_t cells = int64_t(m_columns) * m_rows;
    m_bytesPerCell = wholeMinimums
                         ? ceilDiv(std::max<int64_t>(1, ceilDiv(total, cells)), minBytesPerCell) * minBytesPerCell
                         : std::max<int64_t>({ceilDiv(total, cells), 1, minBytesPerCell});
    m_cellsUsed = int(std::clamp<int64_t>(ceilDiv(total, m_bytesPerCell), 1, cells));
    // No remainder means the last cell is full, not empty.
    const int64_t rest = total % m_bytesPerCell;
    m_bytesInLastCell = std::min(rest == 0 ? m_bytesPerCell : rest, m_bytesPerCell);
    m_valid = true;
    return true;
}

bool FileMapGeometry::cellRect(int cell, QRect* out) const
{
    if (!m_valid || cell < 0 || cell >= m_cellsUsed) return false;
    const int x = (cell % m_columns) * kPitch + 1;
    const int y = (cell / m_columns) * kPitch + 1;
    *out = QRect(x, y, kCellSide, kCellSide);
    return true;
}

// Offsets outside the range land in the first or last cell. An invalid geometry also gives 0, so
// the result alone does not prove validity.
int FileMapGeometry::cellOfOffset(int64_t offset) const
{
    if (!m_valid) return 0;
    const int64_t clamped = std::clamp<int64_t>(offset, 0, m_total - 1);
    return int(std::min<int64_t>(clamped / m_bytesPerCell, m_cellsUsed - 1));
}

// Gives -1 outside the grid, but a point on an unused cell inside it counts as the last used cell.
int FileMapGeometry::cellAt(int x, int y) const
{
    if (!m_valid) return 0;
    if (x < 0 || y < 0 || x >= m_columns * kPitch || y >= m_rows * kPitch) return -1;
    const int64_t cell = int64_t(y / kPitch) * m_columns + x / kPitch;
    return int(std::min<int64_t>(cell, m_cellsUsed - 1));
}

// Tenths of the cell that lie before the offset, rounded: with 1024-byte cells, offset 1536 in
// cell 1 is 50 percent, hence 5. From 95 percent on the result is 10, a whole cell.
int FileMapGeometry::tenthsBefore(int64_t offset, int cell) const
{
    if (!m_valid) return 0;
    return int(((offset - int64_t(cell) * m_bytesPerCell) * 100 / m_bytesPerCell + 5) / 10);
}

// The total needs no comparison because it follows from the cell count and the two byte sizes. A
// resize that leaves columns and rows alone compares equal.
bool FileMapGeometry::operator==(const FileMapGeometry& o) const
{
    return m_valid == o.m_valid && m_columns == o.m_columns && m_rows == o.m_rows && m_cellsUsed == o.m_cellsUsed &&
           m_bytesPerCell == o.m_bytesPerCell && m_bytesInLastCell == o.m_bytesInLastCell;
}

QColor fileMapStateColor(SectorState state)
{
    switch (state) {
    case kSectorNotProcessed:
        return QColor(128, 128, 0);
    case kSectorSkipped:
        return QColor(226, 226, 226);
    case kSectorOk:
    case kSectorOkWithRetries:
        return QColor(0, 255, 0);
    case kSectorUnstable:
        return QColor(255, 0, 128);
    case kSectorBadIgnored:
        return QColor(128, 0, 0);
    default:
        return QColor(255, 0, 0);
    }
}

QColor fileMapRegionColor(bool flagged) { return flagged ? QColor(113, 170, 174) : QColor(195, 195, 195); }

QColor fileMapBackground() { return QColor::fromRgb(g_background.load()); }

void setFileMapBackground(const QColor& color) { g_background = color.rgb(); }

FileMapImage::FileMapImage() = default;

FileMapImage::~FileMapImage()
{
    m_painter.reset();
    m_image.reset();
}

void FileMapImage::setGeometry(const FileMapGeometry& geometry, const FileMapRegions& regions)
{
    // Regions are not compared; with an equal geometry, new ones show only after a call to
    // repaint().
    if (geometry == m_geometry) return;
    m_geometry = geometry;
    repaint(regions);
}

void FileMapImage::repaint(const FileMapRegions& regions)
{
    if (regions.empty()) return;
    // A QPainter must end before its image is destroyed. The new image starts from the background,
    // so states drawn earlier have to be drawn again.
    m_painter.reset();
    m_image = std::make_unique<QImage>();
    if (m_geometry.isValid()) *m_image = QImage(m_geometry.size(), QImage::Format_RGB16);
    if (!m_image->isNull()) {
        m_painter = std::make_unique<QPainter>(m_image.get());
        m_painter->fillRect(m_image->rect(), fileMapBackground());
        paintRegions(regions);
    }
    m_changed = true;
}

// A tenth of a cell is one pixel column here. With 1024-byte cells, a region at 512 of length 2048
// ends at byte 2559: it fills cell 0 from column 5, all of cell 1 and 5 columns of cell 2.
void FileMapImage::paintRegions(const FileMapRegions& regions)
{
    const FileMapGeometry& g = m_geometry;
    for (const FileMapRegion& region : regions) {
        const QBrush brush(fileMapRegionColor(region.flag1 != 0 || region.flag2 != 0));
        const int64_t s = region.start;
        const int64_t e = std::min(region.length > 0 ? s + region.length - 1 : s, g.total() - 1);
        const int first = g.cellOfOffset(s);
        const int last = g.cellOfOffset(e);
        QRect rect;
        if (!g.cellRect(first, &rect)) return;
        const int a = g.tenthsBefore(s, first);
        if (a < 10) {
            if (a > 0) rect.setLeft(rect.left() + a);
            if (last == first) {
                const int z = g.tenthsBefore(e, first);
                if (a < z) {
                    // The left edge has already moved by a, so a is taken off again first: a = 2
                    // and z = 6 fill columns 2 to 5.
                    if (z < 10) rect.setRight(rect.left() - a + z - 1);
                    m_painter->fillRect(rect, brush);
                }
                continue;
            }
            m_painter->fillRect(rect, brush);
        } else if (last == first) {
            continue;
        }
        int cell = first + 1;
        for (; cell < last; ++cell) {
            QRect whole;
            if (!g.cellRect(cell, &whole)) break;
            m_painter->fillRect(whole, brush);
        }
        QRect end;
        if (!g.cellRect(cell, &end)) return;
        const int z = g.tenthsBefore(e, cell);
        if (z > 0) {
            if (z < 10) end.setWidth(z);
            m_painter->fillRect(end, brush);
        }
    }
}

int FileMapImage::lastCellTenths() const
{
    return int((m_geometry.bytesInLastCell() * 100 / m_geometry.bytesPerCell() + 5) / 10);
}

void FileMapImage::drawCell(int cell, const SectorStatePairs& pairs)
{
    if (!m_painter || pairs.empty()) return;
    QRect rect;
    if (!m_geometry.cellRect(cell, &rect)) return;
    const bool last = cell + 1 == m_geometry.cellCount();
    if (pairs.size() == 1)
        fillCell(rect, pairs.front(), last);
    else
        mixCell(rect, pairs, last);
    m_changed = true;
}

void FileMapImage::fillCell(QRect rect, const std::pair<SectorState, int64_t>& pair, bool last)
{
    if (last) {
        const int t = lastCellTenths();
        // A last cell that rounds to 0 tenths stays unpainted here, whereas mixCell() gives it at
        // least one column.
        if (t <= 0) return;
        if (t < 10) rect.setWidth(t);
    }
    m_painter->fillRect(rect, fileMapStateColor(pair.first));
}

void FileMapImage::mixCell(QRect rect, const SectorStatePairs& pairs, bool last)
{
    int t = 10;
    if (last) t = std::clamp(lastCellTenths(), 1, 10);
    rect.setWidth(t);
    int budget = t * 10;
    // States share the pixels equally; the counts in the pairs play no part. Three states in a
    // full cell get 34, 34 and 32 of 100 pixels, laid row by row. Beyond 100 states the budget
    // runs out and the rest are not drawn.
    const int share = int(ceilDiv(budget, int64_t(pairs.size())));
    int x = rect.left();
    int y = rect.top();
    for (const auto& pair : pairs) {
        if (budget <= 0) break;
        m_painter->setPen(fileMapStateColor(pair.first));
        for (int n = 0; n < share && budget > 0; ++n, --budget) {
            m_painter->drawPoint(x, y);
            if (++x > rect.right()) {
                x = rect.left();
                ++y;
            }
        }
    }
}

bool FileMapImage::takePixmap(QPixmap* pixmap)
{
    if (!m_image) return false;
    *pixmap = QPixmap::fromImage(*m_image);
    m_changed = false;
    return true;
}
