#include "viewer/app/base_viewer.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace {

// Touched only by the user-interface thread, as the message loop's list.
std::vector<CBaseViewer*>& IdleHandlers()
{
    static std::vector<CBaseViewer*> handlers;
    return handlers;
}

}  // namespace

void AddIdleHandler(CBaseViewer* handler)
{
    if (handler != nullptr && !IsIdleHandler(handler)) IdleHandlers().push_back(handler);
}

void RemoveIdleHandler(CBaseViewer* handler)
{
    std::vector<CBaseViewer*>& handlers = IdleHandlers();
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}

bool IsIdleHandler(const CBaseViewer* handler)
{
    const std::vector<CBaseViewer*>& handlers = IdleHandlers();
    return std::find(handlers.begin(), handlers.end(), handler) != handlers.end();
}

void RunIdleHandlers()
{
    // A handler may remove itself (or another) while the list runs.
    const std::vector<CBaseViewer*> handlers = IdleHandlers();
    for (CBaseViewer* handler : handlers)
        if (IsIdleHandler(handler)) handler->OnIdle();
}

const std::vector<uint32_t>& CBaseViewer::UpdateUiIds()
{
    static const std::vector<uint32_t> ids = [] {
        std::vector<uint32_t> list = {1000, 1001, 32791, 32790, 32792, 32776, 32796, 32810, 32813, 32814};
        for (uint32_t id = 32830; id <= 32840; ++id) list.push_back(id);
        for (uint32_t id = 32850; id <= 32861; ++id) list.push_back(id);
        for (uint32_t id : {32873u, 32879u, 32875u, 32874u, 32876u, 32877u, 32878u}) list.push_back(id);
        return list;
    }();
    return ids;
}

CBaseViewer::CBaseViewer()
{
    for (uint32_t id : UpdateUiIds()) m_states[id] = CommandState{};
}

void CBaseViewer::UIEnable(uint32_t id, bool enabled)
{
    auto found = m_states.find(id);
    if (found != m_states.end()) found->second.enabled = enabled;
}

void CBaseViewer::UISetCheck(uint32_t id, bool checked)
{
    auto found = m_states.find(id);
    if (found != m_states.end()) found->second.checked = checked;
}

void CBaseViewer::UISetText(uint32_t id, const QString& text)
{
    auto found = m_states.find(id);
    if (found != m_states.end()) found->second.text = text;
}

const CommandState* CBaseViewer::UIState(uint32_t id) const
{
    auto found = m_states.find(id);
    return found != m_states.end() ? &found->second : nullptr;
}

void CBaseViewer::ApplyUIState(const QList<QAction*>& actions) const
{
    for (QAction* action : actions) {
        bool isNumber = false;
        const uint32_t id = action->data().toUInt(&isNumber);
        const CommandState* state = isNumber ? UIState(id) : nullptr;
        if (state == nullptr) continue;
        action->setEnabled(state->enabled);
        if (action->isCheckable()) action->setChecked(state->checked);
        if (!state->text.isEmpty()) action->setText(state->text);
    }
}

bool CBaseViewer::HandleCommand(uint32_t id)
{
    if (id == kCmdFullScreen) {
        ToggleFullScreen();
        return true;
    }
    if (id == kCmdLeaveFullScreen) {
        if (IsFullScreen()) ToggleFullScreen();
        return true;
    }
    return false;
}

void CBaseViewer::EnableImageCommands(bool enable)
{
    for (uint32_t id = 32830; id <= 32840; ++id) UIEnable(id, enable);
    for (uint32_t id = 32850; id <= 32861; ++id) UIEnable(id, enable);
    for (uint32_t id : {32879u, 32873u, 32875u, 32874u, 32876u, 32877u, 32878u, 32813u, 32814u}) UIEnable(id, enable);
}

QRect ScreenRect(const QWidget* window)
{
    if (window == nullptr) return QRect();
    if (window->isWindow()) return window->frameGeometry();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

bool CBaseViewer::RequestFrameSize(int cx, int cy)
{
    QWidget* viewer = GetHwnd();
    if (viewer == nullptr || viewer->parentWidget() == nullptr) return false;
    QWidget* parent = viewer->parentWidget();
    const QRect own = ScreenRect(viewer);
    const QRect frame = ScreenRect(parent);
    if (own.width() <= 0 || own.height() <= 0 || frame.width() <= 0 || frame.height() <= 0) return false;
    RequestFrameSizeEvent request(cx + frame.width() - own.width(), cy + frame.height() - own.height());
    QCoreApplication::sendEvent(parent, &request);
    return request.isAccepted();
}

bool HasScrollBar(const QWidget* window, bool vertical)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(window);
    if (area == nullptr) return false;
    const QScrollBar* bar = vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    const Qt::ScrollBarPolicy policy = vertical ? area->verticalScrollBarPolicy() : area->horizontalScrollBarPolicy();
    return bar != nullptr && bar->maximum() != 0 && policy != Qt::ScrollBarAlwaysOff;
}

bool FullScreenFrameRect(const QWidget* outer, const QWidget* inner, QRect* out)
{
    if (outer == nullptr || inner == nullptr || out == nullptr) return false;
    const QRect o = ScreenRect(outer);
    const QRect i = ScreenRect(inner);
    if (!o.isValid() || !i.isValid()) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    const QSize whole = screen->geometry().size();
    // Edges as exclusive coordinates (right = left + width).
    const int left = 0 + (o.left() - i.left());
    const int top = 0 + (o.top() - i.top());
    const int right = whole.width() + ((o.left() + o.width()) - (i.left() + i.width()));
    const int bottom = whole.height() + ((o.top() + o.height()) - (i.top() + i.height()));
    *out = QRect(QPoint(left, top), QSize(right - left, bottom - top));
    return true;
}

bool FullScreenFrameSize(const QWidget* outer, const QWidget* inner, QSize* out)
{
    QRect rect;
    if (out == nullptr || !FullScreenFrameRect(outer, inner, &rect)) return false;
    *out = rect.size();
    return true;
}

namespace {

void PlaceOuter(QWidget* outer, const QRect& frame)
{
    // Frame geometry in, client geometry set: keep the borders as they are.
    const QRect now = outer->frameGeometry();
    const QRect client = outer->geometry();
    outer->move(frame.topLeft());
    outer->resize(frame.width() - (now.width() - client.width()), frame.height() - (now.height() - client.height()));
}

}  // namespace

bool EnterFullScreen(QRect* saved, QWidget* outer, const QWidget* inner)
{
    if (saved == nullptr || !saved->isEmpty()) return false;
    QRect target;
    if (!FullScreenFrameRect(outer, inner, &target)) return false;
    *saved = outer->frameGeometry();
    PlaceOuter(outer, target);
    return true;
}

bool LeaveFullScreen(QRect* saved, QWidget* outer)
{
    if (outer == nullptr || saved == nullptr) return false;
    if (saved->isEmpty()) return true;
    PlaceOuter(outer, *saved);
    *saved = QRect();
    return true;
}
