// The hex viewer's entry and the process-wide registry of its windows.
// showHexView keeps at most one window per engine object unless asked for
// a new one; the registry remembers which windows are open for which
// object. A window never deletes itself: when closed it posts a
// CCloseHexViewEvent to the registry, which forgets and deletes it on a
// later turn of the event loop. closeAllHexViews deletes every registered
// window (the wizard calls it when it is destroyed).
#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <set>

#include "engine/io/irio.h"
#include "engine/runtime/critical_section.h"
#include "gui/app/int_types.h"

class QWidget;

namespace HEXView {

class CHexView;

CHexView* showHexView(int driveIndex, IRIO* object, i64 startOffset, const QString& name, bool editable, bool forceNew,
                      QWidget* parent);
void closeAllHexViews();

namespace _private {

class CCloseHexViewEvent : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1);
    explicit CCloseHexViewEvent(CHexView* view) : QEvent(kType), m_view(view) {}
    CHexView* view() const { return m_view; }

private:
    CHexView* m_view;
};

class CHexViewRegistar : public QObject {
public:
    CHexViewRegistar();
    ~CHexViewRegistar() override;

    CHexView* findViewer(IRIO* object);
    void addViewer(IRIO* object, CHexView* viewer);
    void removeViewer(IRIO* object, CHexView* viewer);
    // Deletes every registered window; a window whose task runs is deleted
    // only after that task was cancelled and has ended.
    void closeAll();
    bool event(QEvent* event) override;

    // Registered windows in map order.
    QList<CHexView*> viewers();
    static CHexViewRegistar& instance();

private:
    CriticalSection m_lock;
    std::map<IRIO*, std::set<CHexView*>> m_map;
};

}  // namespace _private
}  // namespace HEXView
