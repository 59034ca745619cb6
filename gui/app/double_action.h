// CDoubleAction: the QAction of every named command of the main program and
// of its other menus and tool bars. It adds no data and no behaviour; its
// meta-object of its own lets a checked cast find it.
#pragma once

#include <QAction>

class CDoubleAction : public QAction {
    Q_OBJECT
public:
    explicit CDoubleAction(QObject* parent = nullptr) : QAction(parent) {}
    CDoubleAction(const QString& text, QObject* parent) : QAction(QIcon(), text, parent) {}
    CDoubleAction(const QIcon& icon, const QString& text, QObject* parent) : QAction(icon, text, parent) {}
    CDoubleAction(const QIcon& icon, QObject* parent) : QAction(icon, QString(), parent) {}

protected slots:
    void _onChanged() {}
    void _onTriggered() {}
};
