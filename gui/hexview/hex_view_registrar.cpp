/*
 * Keeps a table from engine objects to the hex windows open on them, and opens, finds and closes
 * windows through it. showHexView reuses a listed window or creates and lists one, then moves it
 * to the offset and brings it to the front. A close event takes one window out of the table and
 * deletes it, while closeAll does this for all that are listed. Objects are matched by pointer,
 * and each lookup or change of the table holds the same lock.
 */
#include "gui/hexview/hex_view_registrar.h"

#include <mutex>

#include "gui/hexview/data_file.h"
#include "gui/hexview/hex_document.h"
#include "gui/hexview/hex_view.h"

namespace HEXView {
namespace _private {

namespace {
// Constructed among the static initialisers, before main.
CHexViewRegistar g_registrar;
}  // namespace

CHexViewRegistar::CHexViewRegistar() = default;
CHexViewRegistar::~CHexViewRegistar() = default;

CHexViewRegistar& CHexViewRegistar::instance() { return g_registrar; }

// Several windows can be listed for one object after forced opens; callers must not depend on
// which one comes back.
CHexView* CHexViewRegistar::findViewer(IRIO* object)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    auto found = m_map.find(object);
    if (found == m_map.end() || found->second.empty()) return nullptr;
    return *found->second.begin();
}

void CHexViewRegistar::addViewer(IRIO* object, CHexView* viewer)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    m_map[object].insert(viewer);
}

void CHexViewRegistar::removeViewer(IRIO* object, CHexView* viewer)
{
    std::lock_guard<CriticalSection> hold(m_lock);
    auto found = m_map.find(object);
    if (found == m_map.end()) return;
    found->second.erase(viewer);
    // Drops the object's entry with its last window, so the table keeps no key for an object
    // nobody views.
    if (found->second.empty()) m_map.erase(found);
}

void CHexViewRegistar::closeAll()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    for (auto& entry : m_map) {
        for (CHexView* viewer : entry.second) {
            // A search or save reads the window's data buffer: it ends
            // before the window and its buffers go.
            viewer->stopOwnTask();
            delete viewer;
        }
    }
    m_map.clear();
}

// Returns a copy made under the lock; a pointer in it is good only until that window is deleted.
QList<CHexView*> CHexViewRegistar::viewers()
{
    std::lock_guard<CriticalSection> hold(m_lock);
    QList<CHexView*> open;
    for (const auto& entry : m_map)
        for (CHexView* viewer : entry.second) open.append(viewer);
    return open;
}

bool CHexViewRegistar::event(QEvent* event)
{
    if (event->type() != CCloseHexViewEvent::kType) return QObject::event(event);
    CHexView* view = static_cast<CCloseHexViewEvent*>(event)->view();
    CHexDocument* document = view == nullptr ? nullptr : view->document();
    CObjectStreams* streams = document == nullptr ? nullptr : document->root();
    IRIO* object = streams == nullptr ? nullptr : streams->object();
    if (object == nullptr) return QObject::event(event);
    // The object was read through the window's document, so the lookup and the removal must both
    // come before the delete.
    removeViewer(object, view);
    delete view;
    return true;
}

}  // namespace _private

CHexView* showHexView(int, IRIO* object, i64 startOffset, const QString& name, bool, bool forceNew, QWidget* parent)
{
    if (object == nullptr) return nullptr;
    _private::CHexViewRegistar& registry = _private::CHexViewRegistar::instance();
    // With forceNew the lookup is skipped and the object gets a further window. A reused window
    // keeps its own name and parent.
    CHexView* view = forceNew ? nullptr : registry.findViewer(object);
    if (view == nullptr) {
        view = new CHexView(object, name, false, parent);
        registry.addViewer(object, view);
    }
    view->goTo(startOffset);
    view->show();
    view->raise();
    view->activateWindow();
    return view;
}

void closeAllHexViews() { _private::CHexViewRegistar::instance().closeAll(); }

}  // namespace HEXView
