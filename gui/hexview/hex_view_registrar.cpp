#include "gui/hexview/hex_view_registrar.h"

#include <mutex>

namespace HEXView {
namespace _private {

namespace {
// Constructed among the static initialisers, before main.
CHexViewRegistar g_registrar;
}  // namespace

CHexViewRegistar::CHexViewRegistar() = default;
CHexViewRegistar::~CHexViewRegistar() = default;

CHexViewRegistar& CHexViewRegistar::instance() { return g_registrar; }

void CHexViewRegistar::addViewer(QWidget* viewer)
{
    if (viewer == nullptr) return;
    std::lock_guard<CriticalSection> hold(m_lock);
    for (const QPointer<QWidget>& known : m_viewers)
        if (known == viewer) return;
    m_viewers.append(QPointer<QWidget>(viewer));
}

void CHexViewRegistar::removeViewer(QWidget* viewer)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_viewers.removeIf([viewer](const QPointer<QWidget>& known) { return known.isNull() || known == viewer; });
}

QList<QWidget*> CHexViewRegistar::viewers()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    QList<QWidget*> open;
    for (const QPointer<QWidget>& known : m_viewers)
        if (!known.isNull()) open.append(known.data());
    return open;
}

void CHexViewRegistar::closeAll()
{
    QList<QPointer<QWidget>> open;
    {
        std::lock_guard<CriticalSection> hold(m_lock);
        open.swap(m_viewers);
    }
    // Deleted outside the list: a window's destructor may unregister it.
    for (const QPointer<QWidget>& known : open) delete known.data();
}

}  // namespace _private
}  // namespace HEXView
