// CBaseViewer: the contract between the viewer's frame and its viewer
// windows (media, image, document), a plain interface beside each viewer's
// QWidget. Its update-UI map is a table of command states (enabled, checked,
// text) that the frame applies to its actions, whose data() is the command
// id. The shared window operations follow.
#pragma once

#include <QEvent>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

class QAction;
class QWidget;

// Command ids of the update-UI map.
constexpr uint32_t kCmdFullScreen = 32796;
constexpr uint32_t kCmdLeaveFullScreen = 32810;

// The frame-size request a viewer sends its frame (the frame answers by
// accepting it after resizing itself to the outer size asked).
constexpr int kRequestFrameSizeMessage = 1038;
class RequestFrameSizeEvent final : public QEvent {
public:
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + kRequestFrameSizeMessage);
    RequestFrameSizeEvent(int width, int height) : QEvent(kType), outerWidth(width), outerHeight(height)
    {
        setAccepted(false);
    }
    const int outerWidth;
    const int outerHeight;
};

struct CommandState {
    bool enabled = true;
    bool checked = false;
    QString text;  // empty: the action keeps its own
};

class CBaseViewer {
public:
    // The map's ids, the same for every viewer.
    static const std::vector<uint32_t>& UpdateUiIds();

    CBaseViewer();
    virtual ~CBaseViewer() = default;

    virtual int OnIdle()
    {
        UpdateUIState();
        return 0;
    }
    virtual void CloseFile() = 0;
    virtual bool Activate() = 0;
    virtual QSize GetMinSize() = 0;
    virtual QSize GetMaxSize() = 0;
    virtual QWidget* GetHwnd() = 0;
    virtual void UpdateLayout() {}
    virtual bool IsFullScreen() { return false; }
    virtual void ToggleFullScreen() {}
    virtual void UpdateUIState() {}

    // The update-UI state. Ids outside the map are ignored.
    void UIEnable(uint32_t id, bool enabled);
    void UISetCheck(uint32_t id, bool checked);
    void UISetText(uint32_t id, const QString& text);
    const CommandState* UIState(uint32_t id) const;
    // Applies the states to the actions whose data() holds a mapped id.
    void ApplyUIState(const QList<QAction*>& actions) const;

    // The commands every viewer answers first: full screen on and off.
    bool HandleCommand(uint32_t id);

    // The image commands, in their order, enabled or greyed together.
    void EnableImageCommands(bool enable);

    // Asks the parent frame for a viewer client of cx by cy pixels. False
    // when either screen rectangle is empty; otherwise the frame's answer.
    bool RequestFrameSize(int cx, int cy);

    // The frame raises it around bringing itself forward after an open;
    // while above 0 a viewer ignores size changes.
    void SuspendActivation() { ++m_activationSuspend; }
    void ResumeActivation()
    {
        if (m_activationSuspend > 0) --m_activationSuspend;
    }
    int32_t ActivationSuspended() const { return m_activationSuspend; }

private:
    std::map<uint32_t, CommandState> m_states;
    int32_t m_activationSuspend = 0;
};

// The user-interface thread's idle handlers (the message loop's list): the
// frame runs them from its idle hook. A handler is listed once; removing
// one that is not listed does nothing.
void AddIdleHandler(CBaseViewer* handler);
void RemoveIdleHandler(CBaseViewer* handler);
bool IsIdleHandler(const CBaseViewer* handler);
void RunIdleHandlers();

// The window's screen rectangle (its frame for a top-level window).
QRect ScreenRect(const QWidget* window);
bool HasScrollBar(const QWidget* window, bool vertical);
bool FullScreenFrameRect(const QWidget* outer, const QWidget* inner, QRect* out);
bool FullScreenFrameSize(const QWidget* outer, const QWidget* inner, QSize* out);
bool EnterFullScreen(QRect* saved, QWidget* outer, const QWidget* inner);
bool LeaveFullScreen(QRect* saved, QWidget* outer);
