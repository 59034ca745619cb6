/*
 * Draws an icon button through the current style and builds a strip that holds one at its end. The
 * button stores no hover state: enter and leave events only ask for a repaint, and painting reads
 * underMouse() afresh. The strip sizes itself from the button's size hint, so the icon has to be
 * set before the geometry is worked out.
 */
#include "gui/widgets/tab_widget_control.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOption>

CTabWidgetButton::CTabWidgetButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // An explicit hide survives the showing of the parent, so the button appears only once show()
    // is called on it.
    hide();
}

QSize CTabWidgetButton::sizeHint() const
{
    ensurePolished();
    int size = 0;
    if (!icon().isNull()) {
        const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
        const QSize pixmap = icon().actualSize(QSize(extent, extent), QIcon::Normal, QIcon::Off);
        size = qMax(pixmap.width(), pixmap.height());
    }
    // Leaves the two pixels a side that paintEvent insets: a 16 px icon gives a 20 px square, no
    // icon a 4 px one.
    return QSize(size + 4, size + 4);
}

QSize CTabWidgetButton::minimumSizeHint() const { return sizeHint(); }

void CTabWidgetButton::enterEvent(QEnterEvent* event)
{
    // The raised flag and icon mode of a disabled button ignore the mouse, so it needs no repaint.
    if (isEnabled()) update();
    QAbstractButton::enterEvent(event);
}

void CTabWidgetButton::leaveEvent(QEvent* event)
{
    if (isEnabled()) update();
    QAbstractButton::leaveEvent(event);
}

void CTabWidgetButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    QStyleOption option;
    option.initFrom(this);
    option.state |= QStyle::State_AutoRaise;
    if (isEnabled() && underMouse() && !isChecked() && !isDown()) option.state |= QStyle::State_Raised;
    if (isChecked()) option.state |= QStyle::State_On;
    if (isDown()) option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
    QPoint shift;
    if (option.state & QStyle::State_Sunken)
        shift = QPoint(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                       style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    r.adjust(2, 2, -2, -2);
    r.translate(shift);
    const int extent = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : underMouse() ? QIcon::Active : QIcon::Normal;
    const QPixmap pixmap = icon().pixmap(extent, mode, isDown() ? QIcon::On : QIcon::Off);
    style()->drawItemPixmap(&painter, r, Qt::AlignCenter, pixmap);
}

CTabWidgetControl::CTabWidgetControl(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    m_spacer = new QSpacerItem(0, 20, QSizePolicy::Ignored, QSizePolicy::Fixed);
    layout->addItem(m_spacer);
    m_closeButton = new CTabWidgetButton(this);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    layout->addWidget(m_closeButton);
    m_closeButton->hide();

    const int fw = style()->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, this);
    const int mw = style()->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, this);
    const QSize b = m_closeButton->sizeHint();
    // With a 20 px button, margin 2, frame 1 and line spacing 16 this is max(26, 22) - 1 = 25.
    const int titleHeight =
        qMax(qMax(b.width(), b.height()) + 2 * mw + 2, fontMetrics().lineSpacing() + 2 * mw + 2) - fw;
    const QRect titleRect(fw, fw, width() - 2 * fw, titleHeight);
    const QPoint offset = style()->inherits("QWindowsXPStyle") ? QPoint(0, 1) : QPoint(0, 0);
    const QRect button(
        QPoint(titleRect.right() + offset.x() - b.width() - mw, titleRect.center().y() + offset.y() - b.height() / 2),
        b);
    // Mirrors the button to the left end in right-to-left layouts.
    m_closeButton->setGeometry(QStyle::visualRect(layoutDirection(), titleRect, button));
    // Takes the spare width, which pushes a shown button to the end, and keeps the strip's height
    // while the button is hidden. The layout owns the spacer and has to be invalidated after
    // changeSize.
    m_spacer->changeSize(2 * mw + 2 * fw, titleRect.height(), QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->setContentsMargins(fw, fw, fw, fw);
    layout->invalidate();
}
