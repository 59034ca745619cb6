#include "gui/widgets/styled_views.h"

#include <QDataStream>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <cstring>

#include "gui/app/visual_style.h"

CStyledTableView::CStyledTableView(QWidget* parent) : QTableView(parent), m_styleView(new QTreeView)
{
    m_normalPalette = palette();
    m_selectionPalette = m_normalPalette;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        m_selectionPalette.setBrush(group, QPalette::Highlight, QBrush(Qt::NoBrush));
        m_selectionPalette.setColor(group, QPalette::HighlightedText,
                                    m_normalPalette.color(QPalette::Active, QPalette::Text));
    }
    m_styleView->hide();
    setMouseTracking(true);
}

CStyledTableView::~CStyledTableView() { delete m_styleView; }

void CStyledTableView::mouseMoveEvent(QMouseEvent* event)
{
    // The table's own handling is left out on purpose: dragging with a
    // button held neither extends the selection nor starts a drag.
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && index != m_hoveredIndex) {
        m_hoveredIndex = index;
        viewport()->update();
    }
}

void CStyledTableView::leaveEvent(QEvent*)
{
    m_hoveredIndex = QModelIndex();
    viewport()->update();
}

void CStyledTableView::paintEvent(QPaintEvent* event)
{
    if (!isVisualStyleActive()) {
        setPalette(m_normalPalette);
        QTableView::paintEvent(event);
        return;
    }
    setPalette(m_selectionPalette);
    {
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.state = QStyle::State_None;
        if (isEnabled()) option.state |= QStyle::State_Enabled;
        if (hasFocus()) option.state |= QStyle::State_HasFocus | QStyle::State_Active;
        option.state |= QStyle::State_Selected;
        option.showDecorationSelected = true;
        if (selectionModel() && selectionModel()->hasSelection()) {
            for (const QItemSelectionRange& range : selectionModel()->selection()) {
                const QRect rect = visualRegionForSelection(QItemSelection(range.topLeft(), range.bottomRight()))
                                       .boundingRect()
                                       .intersected(viewport()->rect());
                if (rect.isNull()) continue;
                option.rect = rect;
                style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, m_styleView);
            }
        }
        if (m_hoveredIndex.isValid() && model()) {
            QRect rect;
            if (selectionBehavior() == SelectRows) {
                const QModelIndex last = model()->index(m_hoveredIndex.row(), model()->columnCount() - 1);
                rect = visualRegionForSelection(QItemSelection(model()->index(m_hoveredIndex.row(), 0), last))
                           .boundingRect();
            } else if (selectionBehavior() == SelectColumns) {
                const QModelIndex last = model()->index(model()->rowCount() - 1, m_hoveredIndex.column());
                rect = visualRegionForSelection(QItemSelection(model()->index(0, m_hoveredIndex.column()), last))
                           .boundingRect();
            } else {
                rect = visualRect(m_hoveredIndex);
            }
            option.state &= ~QStyle::State_Selected;
            option.state |= QStyle::State_MouseOver;
            option.rect = rect;
            style()->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, &painter, m_styleView);
        }
    }
    QTableView::paintEvent(event);
}

bool CStyledTableView::viewportEvent(QEvent* event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    showTruncatedTextTip(this, option, wordWrap(), event);
    return QTableView::viewportEvent(event);
}

void showTruncatedTextTip(QAbstractItemView* view, const QStyleOptionViewItem& baseOption, bool wordWrap, QEvent* event)
{
    if (event->type() != QEvent::MouseMove) return;
    const QPoint position = static_cast<QMouseEvent*>(event)->position().toPoint();
    const QModelIndex index = view->indexAt(position);
    if (!index.isValid() || !view->model()) return;
    const QVariant display = index.data(Qt::DisplayRole);
    const QString text = display.toString();
    QStyleOptionViewItem option(baseOption);
    option.locale = view->locale();
    option.widget = view;
    option.rect = view->visualRect(index);
    option.text = text;
    option.features = QStyleOptionViewItem::None;
    if (display.isValid()) option.features |= QStyleOptionViewItem::HasDisplay;
    if (index.data(Qt::DecorationRole).isValid()) option.features |= QStyleOptionViewItem::HasDecoration;
    if (index.data(Qt::CheckStateRole).isValid()) option.features |= QStyleOptionViewItem::HasCheckIndicator;
    if (wordWrap) option.features |= QStyleOptionViewItem::WrapText;
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int needed = view->fontMetrics().horizontalAdvance(text) + 2 * margin;
    const QRect textRect = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, view);
    if (textRect.width() < needed)
        QToolTip::showText(view->viewport()->mapToGlobal(textRect.topLeft()), text, view->viewport(),
                           view->visualRect(index));
}

CTableTreeView::CTableTreeView(QWidget* parent, bool showGrid) : QTreeView(parent), m_showGrid(showGrid)
{
    setMouseTracking(true);
}

void CTableTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    emit currentChangedSignal(current, previous);
}

void CTableTreeView::expanded(const QModelIndex& index)
{
    if (!m_rightPressed) return;
    m_rightPressed = false;
    setExpanded(index, false);
}

void CTableTreeView::collapsed(const QModelIndex& index)
{
    if (!m_rightPressed) return;
    m_rightPressed = false;
    setExpanded(index, true);
}

void CTableTreeView::mousePressEvent(QMouseEvent* event)
{
    m_rightPressed = false;
    if (event->button() == Qt::RightButton) {
        m_rightPressed = true;
        return;
    }
    QTreeView::mousePressEvent(event);
}

void CTableTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    emit currentMouseChanged(currentIndex());
}

void CTableTreeView::dragEnterEvent(QDragEnterEvent* event) { QAbstractItemView::dragEnterEvent(event); }

bool CTableTreeView::viewportEvent(QEvent* event)
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    showTruncatedTextTip(this, option, wordWrap(), event);
    return QTreeView::viewportEvent(event);
}

void CTableTreeView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!m_showGrid || !index.isValid()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const QPen saved = painter->pen();
    const QColor gridColor(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    painter->setPen(QPen(QBrush(gridColor), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    QRect r = visualRect(index);
    painter->drawLine(0, r.bottom(), r.right(), r.bottom());
    const int columns = model() ? model()->columnCount() : 0;
    for (int i = 0; i < columns; ++i) {
        const QModelIndex cell = index.sibling(index.row(), i);
        if (!cell.isValid()) continue;
        r = visualRect(cell);
        const bool selectedRow =
            selectionBehavior() == SelectRows && selectionModel() && selectionModel()->isSelected(cell);
        if (!selectedRow) painter->drawLine(r.right(), r.top(), r.right(), r.bottom());
        painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    }
    painter->setPen(saved);
    QTreeView::drawRow(painter, option, index);
}

bool CItemViewPosition::save(QAbstractItemView* view)
{
    m_pairs.clear();
    if (!view->selectionModel()) return false;
    for (QModelIndex index = view->selectionModel()->currentIndex(); index.isValid(); index = index.parent()) {
        m_pairs.prepend(static_cast<quint16>(index.row()));
        m_pairs.prepend(static_cast<quint16>(index.column()));
    }
    return true;
}

bool CItemViewPosition::restore(QAbstractItemView* view) const
{
    if (m_pairs.isEmpty()) return false;
    QAbstractItemModel* model = view->model();
    if (!model) return false;
    QModelIndex reached;
    for (qsizetype i = 0; i < m_pairs.size(); i += 2) {
        if (i + 1 >= m_pairs.size()) return false;
        const QModelIndex next = model->index(m_pairs[i + 1], m_pairs[i], reached);
        if (!next.isValid()) break;
        reached = next;
    }
    auto* selection = new QItemSelectionModel(model);
    for (int column = 0; column < model->columnCount(); ++column)
        selection->select(reached.sibling(reached.row(), column), QItemSelectionModel::Select);
    selection->setCurrentIndex(reached, QItemSelectionModel::Current);
    view->setSelectionModel(selection);
    view->scrollTo(reached, QAbstractItemView::EnsureVisible);
    return true;
}

bool CItemViewPosition::toBytes(char* buffer, int size) const
{
    QByteArray bytes;
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_5_15);
        stream << static_cast<quint32>(m_pairs.size());
        for (quint16 value : m_pairs) stream << value;
    }
    if (size < bytes.size()) return false;
    std::memcpy(buffer, bytes.constData(), static_cast<size_t>(bytes.size()));
    return true;
}

bool CItemViewPosition::fromBytes(const char* data, int size)
{
    if (size < 0) return false;
    QDataStream stream(QByteArray::fromRawData(data, size));
    stream.setVersion(QDataStream::Qt_5_15);
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok) return false;
    // A count beyond what the bytes can hold is refused before anything is
    // allocated.
    if (count > static_cast<quint32>(size) / 2) return false;
    QVector<quint16> pairs;
    pairs.reserve(static_cast<qsizetype>(count));
    for (quint32 i = 0; i < count; ++i) {
        quint16 value = 0;
        stream >> value;
        pairs.append(value);
    }
    if (stream.status() != QDataStream::Ok) return false;
    m_pairs = pairs;
    return true;
}

bool CItemViewPosition::clear()
{
    m_pairs.clear();
    return true;
}
