#include "gui/app/window_placement.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// Moves the widget so that its top-left corner lies at the global point.
void moveToGlobal(QWidget* widget, const QPoint& global)
{
    if (widget->isWindow() || widget->parentWidget() == nullptr) {
        widget->move(global);
    } else {
        widget->move(widget->parentWidget()->mapFromGlobal(global));
    }
}

}  // namespace

void centerOnScreen(QWidget* dialog)
{
    if (dialog == nullptr) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The work area: a dialog centred on the whole screen sits partly
    // under the desktop's panels when they take more room on one side.
    const QRect area = screen->availableGeometry();
    moveToGlobal(dialog, QPoint(area.left() + area.width() / 2 - dialog->width() / 2,
                                area.top() + area.height() / 2 - dialog->height() / 2));
}

void centerOverWidget(QWidget* widget, QWidget* reference)
{
    if (widget == nullptr || reference == nullptr) return;
    const QPoint topLeft = reference->mapToGlobal(QPoint(0, 0));
    moveToGlobal(widget, QPoint(topLeft.x() + reference->width() / 2 - widget->width() / 2,
                                topLeft.y() + reference->height() / 2 - widget->height() / 2));
}

void restoreMinimizedWindow(QWidget* widget)
{
    if (widget == nullptr) return;
    QWidget* window = widget->window();
    if (window == nullptr || !window->isMinimized()) return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    QCoreApplication::processEvents();
}
