/*
 * Covers the tab container, the container of titled boxes built on it, and the single box with its
 * title bar. Contents are added, hidden, shown, closed and deleted, while signal spies count what
 * the containers report and the tab strip shows the resulting order. Closing is triggered by
 * emitting the title bar's signal directly. The last test moves real focus between editors and
 * therefore asks for an X server.
 */
#include "gui/widgets/tab_box_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>

#include "gui/testing/grab.h"
#include "gui/testing/test_display.h"

namespace {

// Sends the press to the container, not to its tab bar, so the point is mapped from bar to
// container coordinates. The tab must exist, as its rectangle supplies the point; a disabled tab
// will do.
void rightPress(CTabWidget& tabs, int tab)
{
    const QPoint inBar = tabs.tabBar()->tabRect(tab).center();
    const QPoint local = tabs.tabBar()->mapTo(&tabs, inBar);
    QMouseEvent event(QEvent::MouseButtonPress, QPointF(local), QPointF(tabs.mapToGlobal(local)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&tabs, &event);
}

TEST(TabWidget, PagesTabsAndSignals)
{
    CTabWidget tabs(true, QTabBar::RoundedSouth);
    tabs.resize(300, 200);
    tabs.show();
    QSignalSpy changed(&tabs, &CTabWidget::currentChanged);
    QSignalSpy menu(&tabs, &CTabWidget::menuRequest);
    EXPECT_FALSE(tabs.tabBar()->isHidden()) << "an empty new container shows its strip";
    auto* a = new QLabel(QStringLiteral("A"));
    auto* b = new QLabel(QStringLiteral("B"));
    auto* c = new QLabel(QStringLiteral("C"));
    // The first page becomes current without a currentChanged signal, and a single page hides the
    // strip. The second page brings the strip back but leaves the current page alone.
    EXPECT_EQ(tabs.addPage(a, QStringLiteral("A")), 0);
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(tabs.currentPage(), a);
    EXPECT_TRUE(tabs.tabBar()->isHidden());
    EXPECT_EQ(tabs.addPage(b, QStringLiteral("B")), 1);
    EXPECT_FALSE(tabs.tabBar()->isHidden());
    EXPECT_EQ(changed.count(), 0);
    // An index past the end appends: 99 becomes 2.
    EXPECT_EQ(tabs.insertPage(99, c, QStringLiteral("C")), 2);
    EXPECT_EQ(tabs.indexOfPage(c), 2);
    EXPECT_EQ(tabs.page(5), nullptr);
    EXPECT_EQ(tabs.indexOfPage(nullptr), -1);

    tabs.setCurrentPage(b);
    EXPECT_EQ(changed.count(), 1);
    // takeFirst also empties the spy, so later counts would start from zero.
    EXPECT_EQ(changed.takeFirst().at(0).toInt(), 1);

    // A right press on a disabled tab does nothing. On an enabled one it both asks for the menu
    // and makes that tab current.
    tabs.setTabEnabled(2, false);
    rightPress(tabs, 2);
    EXPECT_EQ(menu.count(), 0);
    EXPECT_EQ(tabs.currentIndex(), 1);
    rightPress(tabs, 0);
    EXPECT_EQ(menu.count(), 1);
    EXPECT_EQ(tabs.currentIndex(), 0);
    qm_testing::grabWidget(&tabs, QStringLiteral("CTabWidget"));

    tabs.removeTab(2);
    tabs.removeTab(1);
    EXPECT_TRUE(tabs.tabBar()->isHidden());
    // An index without a tab is ignored, so the count stays 1.
    tabs.removeTab(7);
    EXPECT_EQ(tabs.count(), 1);
    tabs.removeTab(0);
    // Emptying the container leaves the strip hidden, unlike a newly made empty container, which
    // shows it.
    EXPECT_TRUE(tabs.tabBar()->isHidden());
    // removeTab hands the pages back without deleting them, so the test frees them itself.
    delete a;
    delete b;
    delete c;
}

TEST(TabWidget, StripComesFirstExceptAtTheBottom)
{
    CTabWidget top(false, QTabBar::RoundedNorth);
    CTabWidget bottom(false, QTabBar::RoundedSouth);
    EXPECT_EQ(top.layout()->itemAt(0)->widget(), top.tabBar());
    EXPECT_EQ(bottom.layout()->itemAt(1)->widget(), bottom.tabBar());
}

// Holds a container, a spy on its updateView signal and three editors that start outside it. The
// spy connects to the container while being constructed, so tabs has to stay declared before spy.
struct BoxFixture {
    BoxFixture() : tabs(true, QTabBar::RoundedSouth), spy(&tabs, &CTabBoxWidget::updateView)
    {
        for (auto* e : {&a, &b, &c}) *e = new QTextEdit;
        made[0] = a;
        made[1] = b;
        made[2] = c;
        tabs.resize(400, 200);
    }
    // An edit the test never gave to the container (or one it took back)
    // is still the fixture's.
    ~BoxFixture()
    {
        // The QPointers turn null when an editor is deleted through its box, whereas a, b and c
        // keep the old address. Editors that still have a parent are left to that parent. This
        // runs before the members are destroyed, so the container still exists.
        for (const QPointer<QTextEdit>& edit : made)
            if (edit && edit->parent() == nullptr) delete edit.data();
    }
    QStringList labels() const
    {
        QStringList out;
        for (int i = 0; i < tabs.tabs()->count(); ++i) out << tabs.tabs()->tabBar()->tabText(i);
        return out;
    }
    CTabBoxWidget tabs;
    QSignalSpy spy;
    QTextEdit* a = nullptr;
    QTextEdit* b = nullptr;
    QTextEdit* c = nullptr;
    QPointer<QTextEdit> made[3];
};

TEST(TabBoxWidget, BoxesKeepTheirOrder)
{
    BoxFixture f;
    EXPECT_TRUE(f.tabs.isHidden());
    f.tabs.addBox(f.a, QStringLiteral("A"));
    EXPECT_FALSE(f.tabs.isHidden());
    f.tabs.addBox(f.b, QStringLiteral("B"));
    f.tabs.addBox(f.c, QStringLiteral("C"));
    // Adding a box reports once, so three boxes give 3; the hide and the show below make it 5.
    EXPECT_EQ(f.spy.count(), 3);
    EXPECT_TRUE(f.a->frameStyle() == 0) << "the box draws the frame";
    f.tabs.hideBox(f.b);
    EXPECT_FALSE(f.tabs.isBoxShown(f.b));
    EXPECT_EQ(f.labels(), (QStringList{QStringLiteral("A"), QStringLiteral("C")}));
    // The box returns to its old place between A and C instead of the end, and becomes current.
    f.tabs.showBox(f.b);
    EXPECT_EQ(f.labels(), (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(f.tabs.currentIndex(), 1);
    EXPECT_EQ(f.spy.count(), 5);
    // Showing a shown box only makes it current.
    f.tabs.showBox(f.a);
    EXPECT_EQ(f.spy.count(), 5);
    EXPECT_EQ(f.tabs.currentIndex(), 0);
    // A second addBox of a content makes no second box.
    CBoxWidget* box = f.tabs.boxOf(f.a);
    f.tabs.addBox(f.a, QStringLiteral("again"));
    EXPECT_EQ(f.tabs.boxOf(f.a), box);
    EXPECT_EQ(f.tabs.tabs()->count(), 3);
    f.tabs.setBoxTitle(f.c, QStringLiteral("Results"));
    EXPECT_EQ(f.labels().last(), QStringLiteral("Results"));
    // Index 0 is not taken through setCurrentIndex.
    f.tabs.setCurrentIndex(2);
    f.tabs.setCurrentIndex(0);
    EXPECT_EQ(f.tabs.currentIndex(), 2);
    f.tabs.show();
    qm_testing::grabWidget(&f.tabs, QStringLiteral("CTabBoxWidget"));
    qm_testing::grabWidget(f.tabs.boxOf(f.c), QStringLiteral("CBoxWidget"));
}

TEST(TabBoxWidget, ClosingTheLastBoxHidesTheContainer)
{
    BoxFixture f;
    f.tabs.addBox(f.a, QStringLiteral("A"));
    f.tabs.addBox(f.b, QStringLiteral("B"));
    // Drops the two reports from adding, so that the count below covers what follows. showBox on a
    // shown box reports nothing and the two closes report once each, which makes 2.
    f.spy.clear();
    f.tabs.showBox(f.b);
    emit f.tabs.boxOf(f.b)->titleBar()->closeBox();
    EXPECT_FALSE(f.tabs.isBoxShown(f.b));
    EXPECT_TRUE(f.tabs.boxOf(f.b)->isHidden());
    // Box A is still open, so the container stays; it hides only once no box is left.
    EXPECT_FALSE(f.tabs.isHidden());
    emit f.tabs.boxOf(f.a)->titleBar()->closeBox();
    EXPECT_TRUE(f.tabs.isHidden());
    EXPECT_EQ(f.spy.count(), 2);
    // Showing a box again must also bring back the container that the last close hid.
    f.tabs.showBox(f.b);
    EXPECT_TRUE(f.tabs.isBoxShown(f.b));
    EXPECT_FALSE(f.tabs.isHidden());
    // Deleting takes the content with it.
    QPointer<QTextEdit> content(f.a);
    f.tabs.deleteBox(f.a);
    EXPECT_TRUE(content.isNull());
    // The editor is gone, so f.a serves as a lookup key here and must not be dereferenced.
    EXPECT_EQ(f.tabs.boxOf(f.a), nullptr);
}

TEST(BoxWidget, OpenCloseAndTheNullFocusCase)
{
    auto* content = new QTextEdit;
    CBoxWidget box(content, QStringLiteral("Log"));
    QSignalSpy spy(&box, &CBoxWidget::closeWidget);
    box.openBox();
    EXPECT_FALSE(box.isHidden());
    emit box.titleBar()->closeBox();
    EXPECT_TRUE(box.isHidden());
    // Opening and closing emit the same signal; its argument is false for opening and true for
    // closing.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy[0].at(0).toBool());
    EXPECT_TRUE(spy[1].at(0).toBool());
    EXPECT_EQ(box.frameStyle(), QFrame::Box | QFrame::Plain);
    // A plain QFrame draws its lines in the WindowText colour, so this is the colour of the
    // border.
    EXPECT_EQ(box.palette().color(QPalette::WindowText), inactiveHighlightColor());

    // No focus widget anywhere and a box that never had the focus: both
    // pointers are null, so the title counts as active.
    if (QApplication::focusWidget() == nullptr) {
        QLineEdit elsewhere;
        emit qApp->focusChanged(nullptr, nullptr);
        EXPECT_TRUE(box.titleBar()->isActive());
    }
}

TEST(BoxWidget, HighlightColourIsFixedAtTheFirstCall)
{
    // This call pins the colour unless an earlier test already did; either way the palette change
    // below must not alter it.
    const QColor first = inactiveHighlightColor();
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Inactive, QPalette::Highlight, QColor(1, 2, 3));
    QApplication::setPalette(changed);
    EXPECT_EQ(inactiveHighlightColor(), first);
    // The palette belongs to the whole application, so it is put back before other widgets and
    // tests use it.
    QApplication::setPalette(saved);
    CHorLineWidget line;
    EXPECT_EQ(line.height(), 1);
    EXPECT_EQ(line.frameStyle(), QFrame::HLine | QFrame::Plain);
    EXPECT_EQ(line.palette().color(QPalette::WindowText), first);
}

TEST(BoxTitleXvfb, ActiveWhileTheFocusIsInside)
{
    QM_REQUIRE_X_SERVER();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* inside = new QLineEdit;
    auto* outside = new QLineEdit;
    auto* box = new CBoxWidget(inside, QStringLiteral("Find Results"));
    layout->addWidget(box);
    layout->addWidget(outside);
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    // An inactive window gives its children no keyboard focus, so setFocus has to wait for
    // activation. The later checks poll because focus changes arrive through the event loop.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    inside->setFocus();
    QTRY_VERIFY(box->titleBar()->isActive());
    qm_testing::grabWidget(box, QStringLiteral("CBoxWidget_active"));
    outside->setFocus();
    QTRY_VERIFY(!box->titleBar()->isActive());
    // Clicking the title gives the focus back to the content's focus child.
    QTest::mouseClick(box->titleBar(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QTRY_VERIFY(inside->hasFocus());
}

}  // namespace
