// Placing windows: centring a dialog on the screen or a widget over another,
// and bringing a minimised main window back before a prompt is shown.
#pragma once

class QWidget;

// The dialog's centre on the centre of the primary screen's work area (its
// available geometry, without the desktop's panels);
// nothing without a screen.
void centerOnScreen(QWidget* dialog);
// The widget's centre on the centre of the reference widget as it is shown
// on the screen; nothing when either is null.
void centerOverWidget(QWidget* widget, QWidget* reference);
// When the widget's window is minimised: clears the minimised state and lets
// the event loop run once.
void restoreMinimizedWindow(QWidget* widget);
