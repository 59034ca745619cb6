#include "gui/widgets/tab_box_widget.h"

#include <QApplication>
#include <QBitmap>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedLayout>
#include <QStyleOptionToolButton>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/app/visual_style.h"

QColor inactiveHighlightColor()
{
    static const QColor colour = QApplication::palette().color(QPalette::Inactive, QPalette::Highlight).darker(160);
    return colour;
}

// ---- CTabWidget

CTabWidget::CTabWidget(bool autoHide, QTabBar::Shape shape, QWidget* parent) : QWidget(parent), m_autoHide(autoHide)
{
    m_tabBar = new QTabBar(this);
    m_tabBar->setDocumentMode(true);
    m_tabBar->setDrawBase(false);
    m_tabBar->setShape(shape);
    m_tabBar->setExpanding(false);
    m_tabBar->setUsesScrollButtons(true);
    connect(m_tabBar, &QTabBar::currentChanged, this, &CTabWidget::_onCurrentChanged);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedLayout;
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->setSpacing(0);
    if (shape == QTabBar::RoundedSouth) {
        layout->addLayout(m_stack, 0);
        layout->addWidget(m_tabBar, 0);
    } else {
        layout->addWidget(m_tabBar, 0);
        layout->addLayout(m_stack, 0);
    }
}

CTabWidget::~CTabWidget() = default;

int CTabWidget::count() const { return m_tabBar->count(); }
int CTabWidget::currentIndex() const { return m_tabBar->currentIndex(); }
QWidget* CTabWidget::currentPage() const { return page(currentIndex()); }

QWidget* CTabWidget::page(int index) const
{
    if (index < 0 || index >= m_tabBar->count()) return nullptr;
    return m_tabBar->tabData(index).value<QWidget*>();
}

int CTabWidget::indexOfPage(QWidget* p) const
{
    for (int i = 0; i < m_tabBar->count(); ++i) {
        QWidget* held = page(i);
        if (held != nullptr && held == p) return i;
    }
    return -1;
}

int CTabWidget::tabAt(const QPoint& pos) const { return m_tabBar->tabAt(pos); }

int CTabWidget::addPage(QWidget* p, const QString& label) { return addPage(p, QIcon(), label); }

int CTabWidget::addPage(QWidget* p, const QIcon& icon, const QString& label)
{
    m_stack->addWidget(p);
    const int index = m_tabBar->addTab(icon, label);
    m_tabBar->setTabData(index, QVariant::fromValue(p));
    if (m_tabBar->count() == 1) m_tabBar->setCurrentIndex(0);
    updateTabBarVisibility();
    return index;
}

int CTabWidget::insertPage(int index, QWidget* p, const QString& label) { return insertPage(index, p, QIcon(), label); }

int CTabWidget::insertPage(int index, QWidget* p, const QIcon& icon, const QString& label)
{
    m_stack->insertWidget(index, p);
    const int at = m_tabBar->insertTab(index, icon, label);
    m_tabBar->setTabData(at, QVariant::fromValue(p));
    if (m_tabBar->count() == 1) m_tabBar->setCurrentIndex(0);
    updateTabBarVisibility();
    return at;
}

void CTabWidget::removeTab(int index)
{
    QWidget* p = page(index);
    if (p == nullptr) return;
    m_tabBar->removeTab(index);
    m_stack->removeWidget(p);
    updateTabBarVisibility();
}

void CTabWidget::setTabText(int index, const QString& text) { m_tabBar->setTabText(index, text); }
void CTabWidget::setCurrentIndex(int index) { m_tabBar->setCurrentIndex(index); }

void CTabWidget::setCurrentPage(QWidget* p)
{
    const int index = indexOfPage(p);
    if (index >= 0) setCurrentIndex(index);
}

void CTabWidget::setTabEnabled(int index, bool enabled) { m_tabBar->setTabEnabled(index, enabled); }
bool CTabWidget::isTabEnabled(int index) const { return m_tabBar->isTabEnabled(index); }
int CTabWidget::addStackWidget(QWidget* widget) { return m_stack->addWidget(widget); }

void CTabWidget::updateTabBarVisibility()
{
    if (m_autoHide) m_tabBar->setVisible(count() > 1);
}

void CTabWidget::_onCurrentChanged(int index)
{
    QWidget* p = page(index);
    if (p == nullptr) return;
    m_stack->setCurrentWidget(p);
    emit currentChanged(index);
}

void CTabWidget::mousePressEvent(QMouseEvent* event)
{
    if (childAt(event->position().toPoint()) != m_tabBar || event->button() != Qt::RightButton) return;
    const int index = m_tabBar->tabAt(m_tabBar->mapFromGlobal(event->globalPosition().toPoint()));
    if (index >= 0 && m_tabBar->isTabEnabled(index)) {
        m_tabBar->setCurrentIndex(index);
        emit menuRequest();
    }
}

// ---- CTitleButton

CTitleButton::CTitleButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
}

CTitleButton::~CTitleButton() = default;

QSize CTitleButton::sizeHint() const
{
    ensurePolished();
    int size = style()->pixelMetric(QStyle::PM_DockWidgetTitleBarButtonMargin);
    if (!icon().isNull()) {
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        const QSize pm = icon().actualSize(QSize(extent, extent), QIcon::Normal, QIcon::Off);
        size += qMax(pm.width(), pm.height());
    }
    return QSize(size, size);
}

QSize CTitleButton::minimumSizeHint() const { return sizeHint(); }

void CTitleButton::enterEvent(QEnterEvent* event)
{
    if (isEnabled()) repaint();
    QWidget::enterEvent(event);
}

void CTitleButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) repaint();
    QWidget::leaveEvent(event);
}

void CTitleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    option.state |= QStyle::State_AutoRaise;
    if (isDown()) option.state |= QStyle::State_Sunken;
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    QColor c;
    if (isVisualStyleActive()) {
        c = palette().color(QPalette::Active, QPalette::Text);
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
    } else {
        const QPalette::ColorGroup g = m_active ? QPalette::Active : QPalette::Inactive;
        c = palette().color(g, QPalette::HighlightedText);
        const QColor h = palette().color(g, QPalette::Highlight);
        if (isEnabled() && underMouse()) {
            QColor brush;
            QColor pen;
            if (c.value() < h.value()) {
                brush = h.lighter(isDown() ? 125 : 150);
                pen = h.lighter(200);
            } else {
                brush = h.darker(isDown() ? 125 : 150);
                pen = h.darker(200);
            }
            painter.setPen(pen);
            painter.setBrush(brush);
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    QPixmap pixmap = icon().pixmap(iconSize(), QIcon::Normal, QIcon::Off);
    if (pixmap.hasAlphaChannel()) {
        const QBitmap mask = pixmap.mask();
        pixmap.fill(c);
        pixmap.setMask(mask);
    }
    option.icon = QIcon(pixmap);
    option.subControls = QStyle::SC_None;
    option.activeSubControls = QStyle::SC_None;
    option.features = QStyleOptionToolButton::None;
    option.arrowType = Qt::NoArrow;
    option.iconSize = QSize(size, size);
    style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, this);
}

// ---- CBoxTitle

CBoxTitle::CBoxTitle(const QString& title, QWidget* parent) : QWidget(parent), m_title(title)
{
    m_close = new CTitleButton(this);
    m_styleView = new QTreeView;
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, inactiveHighlightColor().lighter(130));
    setPalette(p);
    const int margin = qMax(style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin) / 2,
                            style()->pixelMetric(QStyle::PM_DockWidgetTitleBarButtonMargin) / 2);
    const int height = qMax(m_close->minimumSizeHint().height(), fontMetrics().lineSpacing());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->addStretch(1);
    layout->addWidget(m_close, 0);
    setFocusPolicy(Qt::ClickFocus);
    setFixedHeight(height + 2 * margin + 1);
    connect(m_close, &QToolButton::clicked, this, &CBoxTitle::_onCloseClicked);
}

CBoxTitle::~CBoxTitle() { delete m_styleView; }

bool CBoxTitle::setActive(bool active)
{
    const bool changed = active != m_active;
    m_active = active;
    m_close->setActive(active);
    return changed;
}

void CBoxTitle::setCloseButtonVisible(bool visible) { m_close->setVisible(visible); }

void CBoxTitle::_onCloseClicked(bool bClose)
{
    if (!bClose) emit closeBox();
}

void CBoxTitle::focusInEvent(QFocusEvent* event)
{
    event->ignore();
    auto* box = qobject_cast<CBoxWidget*>(parentWidget());
    if (box != nullptr && box->content() != nullptr && box->content()->focusWidget() != nullptr)
        box->content()->focusWidget()->setFocus();
}

void CBoxTitle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(inactiveHighlightColor());
    painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    QStyleOptionViewItem option;
    option.initFrom(this);
    option.state = QStyle::State_Enabled;
    if (m_active) option.state |= QStyle::State_Active | QStyle::State_MouseOver;
    option.state |= QStyle::State_Selected;
    option.rect = rect().adjusted(0, 0, 0, -1);
    option.showDecorationSelected = true;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = m_title;
    style()->drawControl(QStyle::CE_ItemViewItem, &option, &painter, m_styleView);
}

// ---- CBoxWidget

CBoxWidget::CBoxWidget(QWidget* content, const QString& title, QWidget* parent) : QFrame(parent)
{
    build(content, title);
}

CBoxWidget::CBoxWidget(QFrame* content, const QString& title, QWidget* parent) : QFrame(parent)
{
    content->setFrameStyle(0);
    build(content, title);
}

void CBoxWidget::build(QWidget* content, const QString& title)
{
    m_content = content;
    content->setPalette(QApplication::palette());
    m_title = title;
    QPalette p = palette();
    p.setColor(QPalette::All, QPalette::WindowText, inactiveHighlightColor());
    setPalette(p);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!useAlternativeLayout()) {
        m_titleBar = new CBoxTitle(title, this);
        connect(m_titleBar, &CBoxTitle::closeBox, this, &CBoxWidget::_onClose);
        layout->addWidget(m_titleBar, 0);
        connect(qApp, &QApplication::focusChanged, this, &CBoxWidget::_onFocusChanged);
    }
    layout->addWidget(content, 1);
}

CBoxWidget::~CBoxWidget() = default;

void CBoxWidget::setTitle(const QString& title)
{
    m_title = title;
    if (m_titleBar != nullptr) m_titleBar->setTitle(title);
}

void CBoxWidget::setCloseButtonVisible(bool visible)
{
    if (m_titleBar != nullptr) m_titleBar->setCloseButtonVisible(visible);
}

void CBoxWidget::openBox()
{
    show();
    emit closeWidget(false);
}

void CBoxWidget::_onClose()
{
    hide();
    emit closeWidget(true);
}

void CBoxWidget::_onFocusChanged(QWidget*, QWidget*)
{
    const bool active = QApplication::focusWidget() == focusWidget();
    if (m_titleBar != nullptr && m_titleBar->setActive(active)) repaint();
}

// ---- CTabBoxWidget

CTabBoxWidget::CTabBoxWidget(bool autoHide, QTabBar::Shape shape, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabs = new CTabWidget(autoHide, shape, this);
    layout->addWidget(m_tabs, 0);
    hide();
}

CTabBoxWidget::~CTabBoxWidget() = default;

template <typename Content>
void CTabBoxWidget::add(Content* content, const QString& title)
{
    if (boxIndex(content) < 0) {
        auto* box = new CBoxWidget(content, title, this);
        connect(box, &CBoxWidget::closeWidget, this, &CTabBoxWidget::_onCloseWidget);
        m_boxes.append(box);
    }
    showBox(content);
}

void CTabBoxWidget::addBox(QWidget* content, const QString& title) { add(content, title); }
void CTabBoxWidget::addBox(QFrame* content, const QString& title) { add(content, title); }

int CTabBoxWidget::boxIndex(QWidget* content) const
{
    for (int i = 0; i < m_boxes.size(); ++i)
        if (m_boxes[i]->content() == content) return i;
    return -1;
}

int CTabBoxWidget::tabIndex(QWidget* content) const
{
    for (int i = 0; i < m_tabs->count(); ++i) {
        auto* box = qobject_cast<CBoxWidget*>(m_tabs->page(i));
        if (box != nullptr && box->content() == content) return i;
    }
    return -1;
}

CBoxWidget* CTabBoxWidget::boxOf(QWidget* content) const
{
    const int index = boxIndex(content);
    return index < 0 ? nullptr : m_boxes[index];
}

void CTabBoxWidget::setBoxTitle(QWidget* content, const QString& title)
{
    CBoxWidget* box = boxOf(content);
    if (box == nullptr) return;
    box->setTitle(title);
    const int tab = tabIndex(content);
    if (tab >= 0) m_tabs->setTabText(tab, title);
}

bool CTabBoxWidget::isBoxShown(QWidget* content) const { return tabIndex(content) >= 0; }

void CTabBoxWidget::showBox(QWidget* content)
{
    const int existing = tabIndex(content);
    if (existing >= 0) {
        m_tabs->setCurrentIndex(existing);
        return;
    }
    const int index = boxIndex(content);
    if (index < 0) return;
    CBoxWidget* box = m_boxes[index];
    int tab;
    if (m_tabs->count() > 0) {
        int at = 0;
        for (int i = index - 1; i >= 0; --i) {
            const int earlier = tabIndex(m_boxes[i]->content());
            if (earlier >= 0) {
                at = earlier + 1;
                break;
            }
        }
        tab = m_tabs->insertPage(at, box, box->title());
    } else {
        tab = m_tabs->addPage(box, box->title());
    }
    box->show();
    m_tabs->setCurrentIndex(tab);
    if (m_tabs->count() > 0) show();
    emit updateView();
}

void CTabBoxWidget::hideBox(QWidget* content)
{
    const int tab = tabIndex(content);
    if (tab < 0) return;
    m_tabs->removeTab(tab);
    if (CBoxWidget* box = boxOf(content)) box->hide();
    if (m_tabs->count() == 0) hide();
    emit updateView();
}

void CTabBoxWidget::deleteBox(QWidget* content)
{
    hideBox(content);
    const int index = boxIndex(content);
    if (index < 0) return;
    CBoxWidget* box = m_boxes.takeAt(index);
    disconnect(box, &CBoxWidget::closeWidget, this, &CTabBoxWidget::_onCloseWidget);
    delete box;
}

int CTabBoxWidget::currentIndex() const { return m_tabs->currentIndex(); }

void CTabBoxWidget::setCurrentIndex(int index)
{
    if (index > 0 && index < m_tabs->count()) m_tabs->setCurrentIndex(index);
}

void CTabBoxWidget::_onCloseWidget(bool bClose)
{
    if (!bClose) return;
    m_tabs->removeTab(m_tabs->currentIndex());
    if (m_tabs->count() == 0) hide();
    emit updateView();
}

// ---- CHorLineWidget

CHorLineWidget::CHorLineWidget(QWidget* parent) : QFrame(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::All, QPalette::WindowText, inactiveHighlightColor());
    setPalette(p);
    setFrameStyle(QFrame::HLine | QFrame::Plain);
    setLineWidth(0);
    setMidLineWidth(1);
    setFixedHeight(1);
}
