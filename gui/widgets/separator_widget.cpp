/*
 * Lays out a caption between two horizontal lines, or a single line when there is no caption.
 */
#include "gui/widgets/separator_widget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QFrame* AddLine(QHBoxLayout* layout, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    // Drawn in the disabled colours.
    line->setEnabled(false);
    layout->addWidget(line, 0);
    return line;
}

}  // namespace

// Alignment 1 fixes the left line at minimumWidth and lets the right one fill the rest; 2 is the
// mirror image. With other values both lines can grow. An empty text ignores alignment and width.
CSeparatorWidget::CSeparatorWidget(const QString& text, int alignment, int minimumWidth, QWidget* parent)
    : QWidget(parent)
{
    if (minimumWidth < 0) minimumWidth = 0;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (text.isEmpty()) {
        AddLine(layout, this);
        return;
    }
    // A fixed line of width 0 is left out altogether, so the caption starts at the widget's edge.
    if (!(alignment == 1 && minimumWidth == 0)) {
        QFrame* left = AddLine(layout, this);
        if (alignment == 1) {
            left->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            left->setMinimumWidth(minimumWidth);
        }
    }
    auto* label = new QLabel(text, this);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(label, 0);
    if (!(alignment == 2 && minimumWidth == 0)) {
        QFrame* right = AddLine(layout, this);
        if (alignment == 2) {
            right->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            right->setMinimumWidth(minimumWidth);
        }
    }
}
