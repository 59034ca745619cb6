// The process-wide registry of open hex viewer windows. Its one instance is
// a static object: constructed before main, destroyed at exit.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "engine/runtime/critical_section.h"

namespace HEXView {
namespace _private {

class CHexViewRegistar : public QObject {
    Q_OBJECT
public:
    CHexViewRegistar();
    ~CHexViewRegistar() override;

    // Viewers are added when they open and removed when they close; a
    // viewer destroyed without removal drops out of the list by itself.
    void addViewer(QWidget* viewer);
    void removeViewer(QWidget* viewer);
    QList<QWidget*> viewers();
    // Deletes every registered window and empties the registry.
    void closeAll();

    // The one instance.
    static CHexViewRegistar& instance();

private:
    // Viewers may register from task threads' callbacks; the section
    // (spin count 4000) guards the list.
    CriticalSection m_lock;
    QList<QPointer<QWidget>> m_viewers;
};

}  // namespace _private
}  // namespace HEXView
