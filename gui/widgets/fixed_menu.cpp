/*
 * Toggles checkable entries on mouse release without closing the menu, and hides it when the
 * release hits the entry added by _addCloseAct.
 */
#include "gui/widgets/fixed_menu.h"

#include <QMouseEvent>

CFixedMenu::CFixedMenu(const QString& title, QWidget* parent) : QMenu(title, parent)
{
    connect(this, &QMenu::aboutToShow, this, &CFixedMenu::_addCloseAct);
}

void CFixedMenu::_addCloseAct()
{
    // The signal comes at each showing, but the entry is added only once.
    if (m_closeAction) return;
    m_closeAction = addAction(tr("Close"));
    insertSeparator(m_closeAction);
}

void CFixedMenu::mouseReleaseEvent(QMouseEvent* event)
{
    QAction* hit = nullptr;
    for (QAction* action : actions())
        if (actionGeometry(action).contains(event->position().toPoint())) hit = action;
    if (hit && hit->isCheckable()) {
        // setChecked emits toggled but not triggered, so listeners need toggled.
        hit->setChecked(!hit->isChecked());
        update();
    } else if (hit && hit == m_closeAction) {
        hide();
    }
    // Only the plain widget's handling: a release never triggers an entry.
    QWidget::mouseReleaseEvent(event);
}
