/*
 * Draws sector numbers beside the rows of the map. relayout() has layoutLabels() work out each
 * label's text and place from the map's geometry, then fixes the panel's width to the widest
 * label, and paintEvent() draws the stored list. Without a map, data or a valid geometry the
 * labels stay as they were.
 */
#include "gui/filemanager/file_consistency_side_widget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "gui/filemanager/file_consistency_check_widget.h"

CFileConsistencySideWidget::CFileConsistencySideWidget(QWidget* parent) : QWidget(parent) {}

void CFileConsistencySideWidget::relayout()
{
    if (m_busy) return;
    m_busy = true;
    layoutLabels(size());
    int widest = 0;
    for (const RowLabel& label : m_labels) widest = std::max(widest, label.rect.width());
    setFixedWidth(widest);
    m_busy = false;
}

void CFileConsistencySideWidget::layoutLabels(const QSize& size)
{
    if (!m_map || !m_data) return;
    const FileMapGeometry& geometry = m_map->mapGeometry();
    if (!geometry.isValid()) return;
    int64_t first = 0, last = 0;
    if (!m_map->cellSectorRange(0, &first, &last)) return;
    // Cell 0 holding sectors 8000 to 8007 with 50 columns gives 400 sectors a row, so row 3 reads
    // 9200.
    const int64_t perRow = (last - first + 1) * geometry.columns();
    const int pitch = FileMapGeometry::kPitch;
    const QFontMetrics metrics(font());
    m_labels.clear();
    int64_t row = 0;
    for (;;) {
        RowLabel label;
        label.text = QString::number(first + row * perRow);
        const int64_t top = row * pitch;
        const QSize textSize = metrics.size(Qt::TextSingleLine, label.text);
        label.rect = QRect(0, top < 2 ? 0 : int(top - 1), textSize.width(), textSize.height());
        // Moves on by the rows the text needs: 14 pixels of text at a pitch of 10 give 29 / 10 = 2
        // rows. The loop relies on a pitch no larger than the text height plus 15, or row would
        // stand still.
        row += (textSize.height() + 15) / pitch;
        if (row * pitch - 5 > size.height()) break;
        m_labels.push_back(label);
    }
    update();
}

void CFileConsistencySideWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    for (const RowLabel& label : m_labels) {
        const QRect box(label.rect.left(), label.rect.top(), width() - label.rect.left(), label.rect.height());
        painter.drawText(box, Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine, label.text);
    }
}

void CFileConsistencySideWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (event->size() != event->oldSize()) relayout();
}
