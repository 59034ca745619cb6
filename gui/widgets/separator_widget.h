// CSeparatorWidget: a horizontal rule with an optional caption set into it:
// alignment 1 at the left, 2 at the right, anything else in the middle.
#pragma once

#include <QWidget>

class CSeparatorWidget : public QWidget {
public:
    CSeparatorWidget(const QString& text, int alignment, int minimumWidth, QWidget* parent = nullptr);
};
