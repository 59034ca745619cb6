// CFixedMenu: a menu of checkable entries that stays open while the user
// ticks them and closes through its own "Close" entry, appended (after a
// separator) when it is first shown.
#pragma once

#include <QMenu>

class CFixedMenu : public QMenu {
    Q_OBJECT
public:
    CFixedMenu(const QString& title, QWidget* parent = nullptr);

    QAction* closeAction() const { return m_closeAction; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private slots:
    void _addCloseAct();

private:
    QAction* m_closeAction = nullptr;
};
