/*
 * Adds focus signals and a preferred size to the dialogs' edit and views, and routes mode button
 * clicks to the derived class.
 */
#include "gui/vfs/file_dialog_widgets.h"

#include <algorithm>

namespace vfs {

void CLineEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    if (hasFocus()) emit focused();
}

QSize CListView::sizeHint() const
{
    // With no rows this is -1, so the height becomes 15 * 10 = 150.
    const int rowHeight = sizeHintForRow(0);
    return QSize(2 * 256, 15 * std::max(10, rowHeight));
}

void CListView::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    if (hasFocus()) emit focused();
}

void CTreeView::focusInEvent(QFocusEvent* event)
{
    QTreeView::focusInEvent(event);
    if (hasFocus()) emit focused();
}

CViewModeToolButton::CViewModeToolButton(QWidget* parent) : QToolButton(parent)
{
    connect(this, &QToolButton::clicked, this, &CViewModeToolButton::_setViewMode);
}

}  // namespace vfs
