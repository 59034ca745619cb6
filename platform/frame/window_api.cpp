/*
 * Maps Win32-style window calls onto Qt widgets and the primary screen. The screen queries share
 * ScreenRects, which prefers a test override to the real screen, and the placement functions
 * translate between widget state and a WINDOWPLACEMENT record, with ShowWindow applying the show
 * command. Sent messages go through a table of handlers keyed by widget address; a call from
 * another thread is queued to the widget's thread while the sender waits. The override and the
 * handler table have a mutex each, and neither is held while a handler runs.
 */
#include "platform/frame/window_api.h"

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/frame/qt_rect.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr DWORD kErrorNotReady = 21;

struct ScreenOverride {
    QRect geometry;
    QRect available;
};

std::mutex& OverrideLock()
{
    static std::mutex lock;
    return lock;
}

// The reference is to shared state, so hold OverrideLock() for as long as it is used.
std::optional<ScreenOverride>& Override()
{
    static std::optional<ScreenOverride> value;
    return value;
}

// Geometry and available geometry of the primary screen (or the override).
bool ScreenRects(QRect* geometry, QRect* available)
{
    {
        // The inner scope releases the lock before Qt is asked for the real screen.
        std::lock_guard<std::mutex> guard(OverrideLock());
        if (Override()) {
            *geometry = Override()->geometry;
            *available = Override()->available;
            return true;
        }
    }
    if (QGuiApplication::instance() == nullptr) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return false;
    *geometry = screen->geometry();
    *available = screen->availableGeometry();
    return true;
}

// Handlers are held by shared_ptr so that a running one survives being replaced or removed in the
// table. The widget pointer serves as a key and is not dereferenced through the table.
struct HandlerTable {
    std::mutex lock;
    std::map<const QWidget*, std::shared_ptr<WindowMessageHandler>> handlers;
};

HandlerTable& Handlers()
{
    static HandlerTable table;
    return table;
}

// Returns a share of the handler taken under the lock. The caller then runs it unlocked, so a
// handler may itself send messages or change handlers without deadlocking on this mutex.
std::shared_ptr<WindowMessageHandler> FindHandler(const QWidget* window)
{
    HandlerTable& table = Handlers();
    std::lock_guard<std::mutex> guard(table.lock);
    const auto found = table.handlers.find(window);
    return found == table.handlers.end() ? nullptr : found->second;
}

// A message sent from another thread: the sender waits on this lock and
// condition of ours until the window's thread has run the handler or dropped
// the call, so the result and whatever the handler wrote are seen through a
// lock any race checker knows (Qt's own blocking call waits on a semaphore
// built on bare futexes).
struct SentMessage {
    std::mutex lock;
    std::condition_variable ended;
    // The condition the sender waits for; it is set for a dropped call too, in which case result
    // keeps its initial 0.
    bool done = false;
    LRESULT result = 0;
};

// Held only by the queued call: it ends when the call has run, or when the
// call is dropped unrun (its window deleted first), and then wakes the sender.
class SentMessageEnd {
public:
    explicit SentMessageEnd(std::shared_ptr<SentMessage> message) : m_message(std::move(message)) {}
    SentMessageEnd(const SentMessageEnd&) = delete;
    SentMessageEnd& operator=(const SentMessageEnd&) = delete;
    // Sets done under the lock, so the sender cannot check it and fall asleep between the change
    // and the wake. The notification comes after unlocking; m_message still keeps the condition
    // variable alive if the sender returns at once.
    ~SentMessageEnd()
    {
        {
            std::lock_guard<std::mutex> guard(m_message->lock);
            m_message->done = true;
        }
        m_message->ended.notify_one();
    }
    // Must come before destruction, which is what releases the sender; the queued lambda ensures
    // this by owning the object while it calls here.
    void SetResult(LRESULT result)
    {
        std::lock_guard<std::mutex> guard(m_message->lock);
        m_message->result = result;
    }

private:
    std::shared_ptr<SentMessage> m_message;
};

}  // namespace

BOOL SystemParametersInfoW(UINT action, UINT, void* pv, UINT) noexcept
{
    if (action != SPI_GETWORKAREA || pv == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QRect geometry;
    QRect available;
    if (!ScreenRects(&geometry, &available)) {
        SetLastError(kErrorNotReady);
        return FALSE;
    }
    *static_cast<RECT*>(pv) = FromQRect(available);
    return TRUE;
}

bool GetDesktopWindowRect(RECT* out) noexcept
{
    QRect geometry;
    QRect available;
    if (out == nullptr || !ScreenRects(&geometry, &available)) return false;
    *out = FromQRect(geometry);
    return true;
}

// Works out the band by comparing edges, bottom first, then top, left and right. A screen of
// {0,0,1920,1080} with an available area of {0,0,1920,1040} gives {0,1040,1920,1080}. If several
// sides are cut, the first in that order wins. On false, out is left unwritten.
bool GetTaskbarRect(RECT* out) noexcept
{
    QRect geometry;
    QRect available;
    if (out == nullptr || !ScreenRects(&geometry, &available)) return false;
    const RECT g = FromQRect(geometry);
    const RECT a = FromQRect(available);
    if (available.isEmpty() || available == geometry) return false;
    // The band left out, on the first side where the available area stops
    // short of the screen.
    if (a.bottom < g.bottom) {
        *out = RECT{g.left, a.bottom, g.right, g.bottom};
    } else if (a.top > g.top) {
        *out = RECT{g.left, g.top, g.right, a.top};
    } else if (a.left > g.left) {
        *out = RECT{g.left, g.top, a.left, g.bottom};
    } else if (a.right < g.right) {
        *out = RECT{a.right, g.top, g.right, g.bottom};
    } else {
        return false;
    }
    return true;
}

void SetScreenGeometryForTest(const RECT* geometry, const RECT* available) noexcept
{
    std::lock_guard<std::mutex> guard(OverrideLock());
    // One null pointer is enough to drop the override; a half-given pair is never stored.
    if (geometry == nullptr || available == nullptr) {
        Override().reset();
        return;
    }
    Override() = ScreenOverride{ToQRect(*geometry), ToQRect(*available)};
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement) noexcept
{
    if (window == nullptr || placement == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    QRect normal = window->normalGeometry();
    // Qt reports an empty normal geometry for child widgets, for example, so the current geometry
    // stands in.
    if (!normal.isValid() || normal.isEmpty()) normal = window->geometry();
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    // Minimised is tested first because a Qt window can carry both states at once; a maximised
    // window that was then minimised reports as minimised.
    placement->showCmd = window->isMinimized()   ? SW_SHOWMINIMIZED
                         : window->isMaximized() ? SW_SHOWMAXIMIZED
                                                 : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = FromQRect(normal);
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement) noexcept
{
    if (window == nullptr || placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT& r = placement->rcNormalPosition;
    // 64-bit arithmetic: stored values are whatever the registry held.
    const int64_t width = int64_t(r.right) - r.left;
    const int64_t height = int64_t(r.bottom) - r.top;
    // With left -2147483648 and right 2147483647 the width is 4294967295, which 32 bits would
    // overflow; here it is simply over the limit. A rejected rectangle leaves the geometry alone,
    // but the show command below is still applied and the call returns TRUE.
    if (width > 0 && height > 0 && width <= QWIDGETSIZE_MAX && height <= QWIDGETSIZE_MAX) {
        // Leaves the special state first, so that the rectangle is applied to a normal window
        // rather than to a maximised or minimised one.
        if (window->isMaximized() || window->isMinimized()) window->showNormal();
        window->setGeometry(r.left, r.top, int(width), int(height));
    }
    // Runs after the geometry is set, so a maximised or minimised window has the new rectangle to
    // restore to.
    ShowWindow(window, int(placement->showCmd));
    return TRUE;
}

BOOL ShowWindow(HWND window, int command) noexcept
{
    if (window == nullptr) return FALSE;
    // Read before the switch, since the commands below change visibility.
    const BOOL wasVisible = window->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        window->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        window->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        window->showMaximized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
        window->showNormal();
        break;
    // Other commands show the widget without asking for a particular window state.
    default:
        window->show();
        break;
    }
    return wasVisible;
}

void SetWindowMessageHandler(HWND window, WindowMessageHandler handler)
{
    if (window == nullptr) return;
    HandlerTable& table = Handlers();
    std::lock_guard<std::mutex> guard(table.lock);
    // Tells a replacement from a first handler: replacing one reuses the destroyed connection made
    // earlier.
    const bool known = table.handlers.count(window) != 0;
    if (!handler) {
        table.handlers.erase(window);
        return;
    }
    table.handlers[window] = std::make_shared<WindowMessageHandler>(std::move(handler));
    if (!known) {
        // Without this erase, a new widget allocated at the same address would inherit the old
        // handler. The signal comes from the QObject destructor, when the widget part is already
        // gone, so the lambda uses the pointer as a key and nothing more.
        QObject::connect(window, &QObject::destroyed, [window] {
            HandlerTable& handlers = Handlers();
            std::lock_guard<std::mutex> lock(handlers.lock);
            handlers.handlers.erase(window);
        });
    }
}

// Looks up the handler in the sender's thread and carries that share along, so a handler replaced
// while the call is queued still answers it. The window must stay alive until the call has been
// queued, because its thread is read here.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window == nullptr) return 0;
    const std::shared_ptr<WindowMessageHandler> handler = FindHandler(window);
    if (!handler) return 0;
    // Queueing on the window's own thread would block the very thread that has to run the call.
    if (QThread::currentThread() == window->thread()) return (*handler)(message, wParam, lParam);
    // A window deleted before the call runs drops it; the sender then sees 0.
    auto sent = std::make_shared<SentMessage>();
    // Moved into the lambda below, so the sender keeps no reference. If it kept one, a dropped
    // call would not destroy the object, done would stay false and the wait would not end. The
    // shared_ptr also keeps the lambda copyable, though SentMessageEnd is not.
    auto ending = std::make_shared<SentMessageEnd>(sent);
    QMetaObject::invokeMethod(
        window,
        [end = std::move(ending), handler, message, wParam, lParam] {
            end->SetResult((*handler)(message, wParam, lParam));
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> guard(sent->lock);
    // The predicate covers a call that finished before the wait began as well as spurious
    // wake-ups.
    sent->ended.wait(guard, [&sent] { return sent->done; });
    return sent->result;
}

COLORREF GetSysColor(int index) noexcept
{
    // The palette belongs to the application object; without one the answer is 0, the same as for
    // an unknown index.
    if (QGuiApplication::instance() == nullptr) return 0;
    const QPalette palette = QGuiApplication::palette();
    QColor color;
    switch (index) {
    case COLOR_WINDOW:
        color = palette.color(QPalette::Base);
        break;
    case COLOR_WINDOWTEXT:
        color = palette.color(QPalette::WindowText);
        break;
    case COLOR_HIGHLIGHT:
        color = palette.color(QPalette::Highlight);
        break;
    case COLOR_BTNFACE:
        color = palette.color(QPalette::Button);
        break;
    default:
        return 0;
    }
    // Red lands in the low byte: red 0x11, green 0x22 and blue 0x33 give 0x00332211.
    return RGB(unsigned(color.red()), unsigned(color.green()), unsigned(color.blue()));
}
