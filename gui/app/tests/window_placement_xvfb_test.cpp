// Centring on a real X server whose work area is smaller than the screen:
// the desktop's panels are stood in for by the root window's _NET_WORKAREA,
// which the window system reports as the screen's available geometry.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "gui/app/window_placement.h"
#include "testsupport/loop_device.h"

namespace {

bool SetWorkArea(const QRect& area)
{
    return testsupport::RunCommand("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '" + std::to_string(area.x()) +
                                   ", " + std::to_string(area.y()) + ", " + std::to_string(area.width()) + ", " +
                                   std::to_string(area.height()) + "'");
}

TEST(WindowPlacementXvfb, ADialogIsCentredInTheWorkArea)
{
    QM_REQUIRE_TOOL("xprop");
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect full = screen->geometry();
    // A panel of 40 pixels at the top and one of 100 at the right.
    const QRect work(full.left(), full.top() + 40, full.width() - 100, full.height() - 40);
    ASSERT_TRUE(SetWorkArea(work));
    const bool seen = QTest::qWaitFor([&] { return screen->availableGeometry() == work; }, 5000);
    if (seen) {
        QWidget dialog;
        dialog.resize(201, 101);
        centerOnScreen(&dialog);
        EXPECT_EQ(dialog.pos(), QPoint(work.left() + work.width() / 2 - 100, work.top() + work.height() / 2 - 50));
    }
    // The whole screen again for the suites that follow.
    SetWorkArea(full);
    testsupport::RunCommand("xprop -root -remove _NET_WORKAREA");
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->availableGeometry() == full; }, 5000));
    ASSERT_TRUE(seen) << "the X server's work area did not reach the screen";
}

}  // namespace
