// CMainFrame: quillview's single top-level window. A command bar (the menu
// in a tool-bar band) over four viewers that share the client area: the
// empty viewer, the media viewer, the image viewer and the document viewer,
// one visible at a time. It picks the viewer for a previewed file by its
// kind, reports the outcome to the file's source, forwards commands (the
// actions' data) to the active viewer, keeps itself inside the work area and
// hosts the wait dialog.
//
// The viewers are direct children of the frame, laid out below the band by
// UpdateLayout, so a viewer's frame-size request reaches the frame itself.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>

#include "viewer/app/base_viewer.h"
#include "viewer/app/wait_dialog.h"

class QAction;
class QLabel;
class QKeyEvent;
class QMenuBar;
class QTimer;
class QToolBar;
class CRClientFile;

constexpr uint32_t kCmdExit = 57665;
constexpr uint32_t kCmdPlay = 32791;
constexpr uint32_t kCmdStop = 32790;
constexpr uint32_t kCmdMute = 32792;
constexpr uint32_t kCmdFrameStep = 32776;
constexpr uint32_t kCmdZoomIn = 32813;
constexpr uint32_t kCmdZoomOut = 32814;
constexpr uint32_t ID_SCALE_FIRST = 32829;
constexpr uint32_t ID_SCALE_LAST = 32865;
constexpr uint32_t ID_FIT_FIRST = 32871;
constexpr uint32_t ID_FIT_LAST = 32881;
constexpr uint32_t ID_FIT_AUTO = 32879;
constexpr uint32_t kFrameCreatedCopyData = 3174;
constexpr uint32_t kFrameClosingCopyData = 3175;

// A viewer's commands: the frame sends every command but Exit to the
// active viewer (after the shared full-screen ones).
class CommandReceiver {
public:
    virtual ~CommandReceiver() = default;
    virtual bool onCommand(uint32_t id) = 0;
};

// What the empty viewer says after a document of a local open could not be
// converted.
extern const char kDocumentNotConverted[];

// The empty viewer: a black child window with no handling of its own. It
// can hold a message (white, centred, wrapped), none by default.
class CNullViewer final : public QWidget {
public:
    explicit CNullViewer(QWidget* parent);
    // Shows `text`; an empty text shows nothing.
    void SetMessage(const QString& text);

private:
    QLabel* m_message = nullptr;
};

// A viewer slot whose viewer has not been built: it refuses every file.
class CRefusingViewer final : public QWidget, public CBaseViewer {
public:
    explicit CRefusingViewer(QWidget* parent);
    void CloseFile() override {}
    bool Activate() override { return false; }
    QSize GetMinSize() override { return QSize(-1, -1); }
    QSize GetMaxSize() override { return QSize(-1, -1); }
    QWidget* GetHwnd() override { return this; }
};

// The keep-in-work-area rule of a size change: the frame's new top-left
// (unchanged when nothing moves).
QPoint KeepRectInWorkArea(const QRect& frame, const QRect& area);

// Tracking sizes of the frame for a viewer's minimum and maximum client
// sizes; false when the default handling applies. Outputs of -1 are not
// applied.
bool FrameTrackingSizes(QSize viewerMin, QSize viewerMax, const QRect& window, const QRect& client, int barsHeight,
                        QSize* minTrack, QSize* maxTrack);

class CMainFrame final : public QWidget, public CFrameWithWaitDialog<CMainFrame> {
public:
    enum Slot { kMediaSlot = 0, kImageSlot = 1, kNullSlot = 2, kDocumentSlot = 3 };
    using OpenOperation = std::function<bool(CRClientFile*)>;

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Puts a viewer into a slot (media, image or document) with its open
    // operation; the frame owns the widget.
    void SetViewer(Slot slot, QWidget* widget, CBaseViewer* viewer, OpenOperation open);

    bool OpenPreviewFile(CRClientFile* file, bool fromChannel);
    void OpenLocalFile();
    void UpdateLayout(bool resizeBars);
    int BarsHeight() const;

    void SetChannelMode(bool on) { m_channelMode = on; }
    bool ChannelMode() const { return m_channelMode; }
    CBaseViewer* ActiveViewer() const { return m_active; }
    QWidget* ViewerWidget(Slot slot) const { return m_slots[slot].widget; }
    QToolBar* CommandBand() const { return m_band; }
    QAction* CommandAction(uint32_t id) const;
    const CommandState* FrameState(uint32_t id) const;

    // WM_COMMAND: Exit closes; anything else goes to the active viewer.
    bool OnCommand(uint32_t id);
    // Applies the command states (the frame's, then the active viewer's)
    // to the actions; run when a menu opens and from the idle hook.
    void ApplyCommandStates();
    // The local open dialog's chooser; the test hook replaces it.
    // Called with 0 when the frame closes (the message loop's end).
    void SetQuitHandler(std::function<void(int)> quit) { m_quit = std::move(quit); }
    static void SetOpenFileChooserForTest(std::function<QString(QWidget*)> chooser);
    // The frame's pre-translation of key presses (installed on the
    // application): true when the event is consumed.
    bool PreTranslateKey(QObject* target, QKeyEvent* event);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct ViewerSlot {
        QWidget* widget = nullptr;
        CBaseViewer* viewer = nullptr;
        OpenOperation open;
    };

    void BuildCommands();
    void CloseAllViewers();
    bool ActivateViewer(Slot slot, CRClientFile* file, bool fromChannel);
    void DisableFrameCommands();
    void KeepFrameInWorkArea();
    void ApplyTrackingSizes();
    void ShowOnly(QWidget* visible);

    QToolBar* m_band = nullptr;
    QMenuBar* m_commandBar = nullptr;
    std::map<uint32_t, QAction*> m_actions;
    ViewerSlot m_slots[4];
    CNullViewer* m_empty = nullptr;  // the widget of the empty viewer's slot
    CBaseViewer* m_active = nullptr;
    bool m_channelMode = false;
    bool m_keepingInArea = false;
    std::map<uint32_t, CommandState> m_frameStates;  // the frame's command-state table
    std::function<void(int)> m_quit;
    QTimer* m_idle = nullptr;
};
