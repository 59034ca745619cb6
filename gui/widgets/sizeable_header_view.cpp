#include "gui/widgets/sizeable_header_view.h"

#include <QResizeEvent>

CSizeableHeaderView::CSizeableHeaderView(Qt::Orientation orientation, QWidget* parent)
    : QHeaderView(orientation, parent)
{
}

CSizeableHeaderView::~CSizeableHeaderView() = default;

void CSizeableHeaderView::addSectionSize(int percentage, int minimum) { m_sizes.append({minimum, percentage}); }

void CSizeableHeaderView::clearSectionSizes() { m_sizes.clear(); }

int CSizeableHeaderView::sectionSizeFor(int logicalIndex, int width) const
{
    // A section without an entry keeps no share and no minimum.
    if (logicalIndex < 0 || logicalIndex >= m_sizes.size()) return 0;
    const SectionSize& entry = m_sizes[logicalIndex];
    const int size = width * entry.percentage / 100;
    return qMax(size, entry.minimum);
}

void CSizeableHeaderView::updateSectionSizes()
{
    const int w = width();
    for (int i = 0; i < count() && i < m_sizes.size(); ++i) resizeSection(i, sectionSizeFor(i, w));
}

void CSizeableHeaderView::resizeEvent(QResizeEvent* event)
{
    if (event->size().width() != event->oldSize().width()) updateSectionSizes();
}
