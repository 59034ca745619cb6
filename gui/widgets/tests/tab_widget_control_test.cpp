/*
 * Checks the size of a small tab button and where the control places its close button. The
 * expected geometry is worked out from the current style's dock title metrics and the font, so the
 * tests hold under any style that reports those metrics. A second control repeats the placement
 * for right to left layouts.
 */
#include "gui/widgets/tab_widget_control.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QSpacerItem>
#include <QStyle>

#include "gui/testing/grab.h"

namespace {

TEST(TabWidgetButton, SizeFromTheSmallIcon)
{
    CTabWidgetButton bare;
    // Without an icon just the fixed 4 pixels remain. With one, the larger side of the pixmap is
    // used for both directions: 16 by 12 would give 20 by 20.
    EXPECT_EQ(bare.sizeHint(), QSize(4, 4));
    EXPECT_EQ(bare.minimumSizeHint(), QSize(4, 4));
    EXPECT_TRUE(bare.isHidden());
    EXPECT_EQ(bare.focusPolicy(), Qt::NoFocus);
    CTabWidgetButton withIcon;
    withIcon.setIcon(withIcon.style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    const int small = withIcon.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &withIcon);
    const QSize pixmap = withIcon.icon().pixmap(small, QIcon::Normal, QIcon::Off).deviceIndependentSize().toSize();
    const int side = qMax(pixmap.width(), pixmap.height());
    EXPECT_EQ(withIcon.sizeHint(), QSize(side + 4, side + 4));
}

TEST(TabWidgetControl, CloseButtonPlacedLikeADockTitleButton)
{
    QWidget holder;
    holder.resize(300, 40);
    auto* control = new CTabWidgetControl(&holder);
    QStyle* style = control->style();
    const int fw = style->pixelMetric(QStyle::PM_DockWidgetFrameWidth, nullptr, control);
    const int mw = style->pixelMetric(QStyle::PM_DockWidgetTitleMargin, nullptr, control);
    const QSize b = control->closeButton()->sizeHint();
    // The taller of button and text line decides. With a margin of 2, a frame of 1, a button of 20
    // and a line of 15 this is max(26, 21) - 1 = 25.
    const int titleHeight =
        qMax(qMax(b.width(), b.height()) + 2 * mw + 2, control->fontMetrics().lineSpacing() + 2 * mw + 2) - fw;
    const QRect title(fw, fw, control->width() - 2 * fw, titleHeight);
    EXPECT_TRUE(control->closeButton()->isHidden());
    // The button is hidden, yet its geometry must already be right, so it appears in place when
    // shown.
    EXPECT_EQ(control->closeButton()->geometry(),
              QRect(QPoint(title.right() - b.width() - mw, title.center().y() - b.height() / 2), b));
    EXPECT_EQ(control->spacer()->sizeHint(), QSize(2 * mw + 2 * fw, titleHeight));
    EXPECT_EQ(control->spacer()->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(control->layout()->contentsMargins(), QMargins(fw, fw, fw, fw));

    // Right to left: mirrored within the title.
    QWidget rtlHolder;
    // The direction is set before the control is created, so the control inherits it as a child
    // and uses it for its first placement.
    rtlHolder.setLayoutDirection(Qt::RightToLeft);
    auto* rtl = new CTabWidgetControl(&rtlHolder);
    const QRect rtlTitle(fw, fw, rtl->width() - 2 * fw, titleHeight);
    // visualRect mirrors within the title: in a title from 0 to 99, a 20 wide button at 70 moves
    // to 10.
    EXPECT_EQ(rtl->closeButton()->geometry(),
              QStyle::visualRect(
                  Qt::RightToLeft, rtlTitle,
                  QRect(QPoint(rtlTitle.right() - b.width() - mw, rtlTitle.center().y() - b.height() / 2), b)));

    control->resize(300, 30);
    control->closeButton()->show();
    qm_testing::grabWidget(control, QStringLiteral("CTabWidgetControl"));
}

}  // namespace
