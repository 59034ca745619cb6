/*
 * Stacks title, map and legend and keeps them in step. CScanView::setDrive passes a new drive to
 * the legend, the map and then the title, while the map's signals come back to refresh the counts,
 * the cell size in the title and the legend's visibility. The legend builds its rows from the
 * drive's scan groups, lays them out in as many columns as fit, and can tell its height for a
 * width it does not have yet. The view uses that height to decide whether there is room for it.
 */
#include "gui/wizard/scan_view.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>

#include "engine/objects/if_ptr.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/app/gui_constants.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/widgets/tab_box_widget.h"
#include "gui/widgets/title_widgets.h"

namespace scanview2 {

// A swatch with its text. The optional count label is a child of the legend, not of this item, so
// that the grid can line the counts up in columns of their own; it must therefore be removed and
// deleted separately.
CScanLegendItem::CScanLegendItem(const QString& text, const QColor& colour, uint32_t groupId, CScanLegend* legend,
                                 bool withCount)
    : QWidget(legend), m_groupId(groupId)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* swatch = new QLabel(this);
    QPixmap pixmap(10, 10);
    pixmap.fill(colour);
    swatch->setPixmap(pixmap);
    m_text = new QLabel(text, this);
    layout->addWidget(swatch);
    layout->addWidget(m_text);
    if (withCount) m_count = new QLabel(legend);
    resize(minimumSizeHint());
}

void CScanLegendItem::setCount(uint32_t count)
{
    // Items built without a count ignore the call.
    if (m_count != nullptr) m_count->setText(QString::number(count));
}

// At least 23 pixels: a text 16 high gives 26, while one 12 high would give 22 and is raised to
// 23.
int CScanLegendItem::rowHeight() const { return std::max(23, m_text->sizeHint().height() + 10); }

QString CScanLegendItem::text() const { return m_text->text(); }

CScanLegend::CScanLegend(QWidget* parent) : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(3);
}

// The steps depend on each other: rebuild makes the items, layOut places them and updateCounts
// fills in the numbers. The same drive again is a no-op, and -1 leaves the old items in place.
void CScanLegend::setDrive(int driveIndex)
{
    if (driveIndex == m_driveIndex) return;
    m_driveIndex = driveIndex;
    if (driveIndex == -1) return;
    rebuild();
    layOut();
    updateCounts();
}

// The item texts are fixed when they are created, so a new language needs new items.
void CScanLegend::retranslate()
{
    if (m_driveIndex == -1) return;
    rebuild();
    layOut();
    updateCounts();
}

void CScanLegend::rebuild()
{
    for (CScanLegendItem* item : m_items) {
        m_grid->removeWidget(item);
        if (item->countLabel() != nullptr) {
            m_grid->removeWidget(item->countLabel());
            item->countLabel()->deleteLater();
        }
        // deleteLater keeps the widget alive until the event loop runs again, so it has to leave
        // the grid first or it would still take part in the layout.
        item->deleteLater();
    }
    m_items.clear();
    m_columns = 0;
    if (m_driveIndex == -1) return;
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(m_driveIndex)));
    if (!items) return;
    // These two entries stand for no scan group: they have the id 0 and no count label, and they
    // come before the groups.
    m_items.append(new CScanLegendItem(tr("Unused"), gui_constants::scanVacantColour(), 0, this, false));
    m_items.append(new CScanLegendItem(tr("Unrecognized"), gui_constants::scanUnrecognizedColour(), 0, this, false));
    QList<uint32_t> seen;
    for (uint32_t i = 0; i < items->GetGroupCount(); ++i) {
        CScanGroup* group = items->GetGroup(i);
        const char16_t* name = group ? group->GetName() : nullptr;
        // Skips unnamed groups and ids already listed, so groups that share an id get a single
        // row.
        if (name == nullptr || name[0] == 0 || seen.contains(group->GetId())) continue;
        seen.append(group->GetId());
        m_items.append(new CScanLegendItem(QString::fromUtf16(name), gui_constants::scanGroupColour(group->GetId()),
                                           group->GetId(), this, true));
    }
}

void CScanLegend::updateCounts()
{
    if (m_driveIndex == -1) return;
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(m_driveIndex)));
    if (!items) return;
    for (CScanLegendItem* item : m_items) {
        // The fixed entries are passed over, so their id 0 is never looked up as a group.
        if (item->countLabel() == nullptr) continue;
        // If the group is no longer found, the last number stays.
        if (CScanGroup* group = items->FindGroup(item->groupId())) item->setCount(group->GetCount());
    }
}

// Gives how many item and count pairs fit side by side; -1 means the present width. With items up
// to 100 wide and counts up to 34, a column takes 140, so a width of 450 holds 3. Both results are
// kept at 1 or more, which also prevents a division by zero for an empty legend.
int CScanLegend::columnsFor(int width) const
{
    if (width == -1) width = this->width();
    int itemWidth = 0, countWidth = 0;
    for (const CScanLegendItem* item : m_items) {
        itemWidth = std::max(itemWidth, item->sizeHint().width());
        if (item->countLabel() != nullptr) countWidth = std::max(countWidth, item->countLabel()->sizeHint().width());
    }
    const int column = std::max(1, itemWidth + countWidth + 6);
    return std::max(1, width / column);
}

// A legend column takes two grid columns, 2k for the item and 2k + 1 for its count. With 3 columns
// the fifth item lands in row 1 at k = 1, so in grid columns 2 and 3.
void CScanLegend::layOut()
{
    m_columns = std::max(1, columnsFor(-1));
    int row = 0, k = 0;
    for (CScanLegendItem* item : m_items) {
        m_grid->addWidget(item, row, 2 * k, Qt::AlignLeft);
        if (item->countLabel() != nullptr) m_grid->addWidget(item->countLabel(), row, 2 * k + 1, Qt::AlignLeft);
        if (++k == m_columns) {
            k = 0;
            ++row;
        }
    }
}

// Growing counts as well as a new width can change the number of columns. The grid is rearranged
// only when the number really differs; items are taken out first because layOut adds them all
// again.
void CScanLegend::relayOutIfNeeded()
{
    if (columnsFor(-1) == m_columns) return;
    for (CScanLegendItem* item : m_items) {
        m_grid->removeWidget(item);
        if (item->countLabel() != nullptr) m_grid->removeWidget(item->countLabel());
    }
    layOut();
}

void CScanLegend::refresh()
{
    updateCounts();
    // The counts are kept current even while hidden, but the rearranging is left out then.
    if (isVisible()) relayOutIfNeeded();
}

void CScanLegend::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayOutIfNeeded();
}

// Computed for a given width, because the view asks before it sets that size. Ten items in 3
// columns need (10 + 2) / 3 = 4 rows; with a tallest item of 26 and the 3-pixel grid spacing that
// is 4 * 29 = 116 plus the margins.
int CScanLegend::legendHeight(int width) const
{
    if (m_items.isEmpty()) return 0;
    const QMargins m = m_grid->contentsMargins();
    const int n = std::max(1, columnsFor(width - m.left() - m.right()));
    int rowHeight = 0;
    for (const CScanLegendItem* item : m_items) rowHeight = std::max(rowHeight, item->rowHeight());
    rowHeight += 3;
    const int rows = std::max(1, int((m_items.size() + n - 1) / n));
    return m.top() + rows * rowHeight + m.bottom();
}

CScanView::CScanView(QWidget* parent) : QWidget(parent)
{
    m_title = new CDriveTitleWidget(-1, this, 0);
    m_title->setBackgroundColor(gui_constants::scanTitleColour());
    m_map = new CScanProgressWidget(this);
    m_legend = new CScanLegend(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title, 0);
    layout->addWidget(new CHorLineWidget(this), 0);
    // Only the map has a stretch factor, so it takes the height the other parts leave.
    layout->addWidget(m_map, 1);
    layout->addWidget(m_legend, 0);
    connect(m_map, &CScanProgressWidget::geomChanged, this, &CScanView::_onProgressGeomChanged);
    connect(m_map, &CScanProgressWidget::progress, this, &CScanView::_onProgress);
    connect(m_map, &CScanProgressWidget::showLegendChange, this, &CScanView::_onShowLegend);
    connect(m_map, &CScanProgressWidget::viewModeChanged, this, &CScanView::viewModeChanged);
}

void CScanView::setDrive(int driveIndex, const ScanTarget& target, bool force)
{
    m_driveIndex = driveIndex;
    // Showing or hiding the legend resizes the map. The lock keeps those steps from making new
    // grids; the map's setDrive computes the geometry itself.
    m_map->setResizeLocked(true);
    if (!m_map->isDetailedView() || !m_map->isLegendShown()) m_legend->hide();
    m_legend->setDrive(driveIndex);
    _onShowLegend();
    m_map->setDrive(driveIndex, target, force);
    // Comes after the map's setDrive, since the cell size is taken from the geometry computed
    // there.
    m_title->update(u32(driveIndex), driveIndex != -1 ? m_map->geometry().bytesPerCell() : 0);
    m_map->setResizeLocked(false);
}

// The map stores the mode and calls back into setDrive of this view, so title and legend follow
// without more work here.
void CScanView::setViewMode(bool detailed)
{
    if (m_map->driveIndex() != -1) m_map->setViewMode(detailed);
}

void CScanView::_onProgressGeomChanged()
{
    if (m_driveIndex != -1) m_title->update(u32(m_driveIndex), m_map->geometry().bytesPerCell());
}

void CScanView::_onProgress()
{
    if (m_driveIndex != -1) m_legend->refresh();
}

// Decides between showing and hiding from the stored setting and the room available. Without a
// drive, in the simple view or before the view has a size, it leaves the legend as it is.
void CScanView::_onShowLegend()
{
    if (m_driveIndex == -1 || !m_map->isDetailedView() || width() <= 0 || height() <= 0) return;
    if (!m_map->isLegendShown()) {
        m_legend->hide();
        return;
    }
    const int h = m_legend->legendHeight(width());
    // The legend may take up to half of the height below the title. With a legend 100 high and a
    // title of 24, the view must be at least 224 high.
    if (height() - m_title->height() >= 2 * h) {
        m_legend->setFixedSize(width(), h);
        m_legend->show();
    } else {
        m_legend->hide();
    }
}

void CScanView::resizeEvent(QResizeEvent* event)
{
    _onShowLegend();
    QWidget::resizeEvent(event);
}

void CScanView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The legend rebuilds its items, since tr() was applied when they were made.
        m_legend->retranslate();
        m_title->refresh();
    }
    QWidget::changeEvent(event);
}

}  // namespace scanview2
