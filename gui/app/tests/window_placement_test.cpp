#include "gui/app/window_placement.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

TEST(WindowPlacement, CentresOnTheScreenAndOverAnotherWidget)
{
    QWidget dialog;
    dialog.resize(201, 101);
    centerOnScreen(&dialog);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(dialog.pos(), QPoint(screen.left() + screen.width() / 2 - 100, screen.top() + screen.height() / 2 - 50));

    QWidget reference;
    reference.setGeometry(100, 200, 400, 300);
    QWidget child;
    child.resize(100, 50);
    centerOverWidget(&child, &reference);
    const QPoint refTop = reference.mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(child.pos(), QPoint(refTop.x() + 200 - 50, refTop.y() + 150 - 25));
    centerOverWidget(nullptr, &reference);
    centerOverWidget(&child, nullptr);  // nothing moves
    EXPECT_EQ(child.pos(), QPoint(refTop.x() + 150, refTop.y() + 125));
}

TEST(WindowPlacement, RestoresAMinimisedWindowOnly)
{
    QWidget window;
    QWidget inner(&window);
    window.setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
    restoreMinimizedWindow(&inner);
    EXPECT_EQ(window.windowState(), Qt::WindowMaximized);
    restoreMinimizedWindow(nullptr);
}

}  // namespace
