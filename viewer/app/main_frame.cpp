/*
 * Builds and runs the viewer's main window: a command bar above four viewers that share one area.
 * Opening a file closes the viewers, tries the slots that suit the file's kind and makes the first
 * one that opens it the active viewer. Layout, size limits, menu states and commands then follow
 * m_active, which is null while no viewer has a file. A timer refreshes the command states, and an
 * application-wide event filter catches a few keys before the widgets see them. Slots start with
 * placeholders that refuse files until SetViewer replaces them.
 */
#include "viewer/app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "viewer/app/client_file.h"
#include "viewer/app/viewer_placement.h"

namespace {

// X key symbols of the left and right Shift and Ctrl keys.
constexpr quint32 kShiftLeftSym = 0xffe1;
constexpr quint32 kControlLeftSym = 0xffe3;

// An empty function means that the real file dialog is used.
std::function<QString(QWidget*)>& OpenFileChooser()
{
    static std::function<QString(QWidget*)> chooser;
    return chooser;
}

// An empty result stands for a cancelled dialog as well as for a path that is too long; the
// longest path accepted has 259 characters.
QString ChooseLocalFile(QWidget* owner)
{
    if (OpenFileChooser()) return OpenFileChooser()(owner);
    QFileDialog dialog(owner, QStringLiteral("Open Media File..."), QStringLiteral("examples/docx"),
                       QStringLiteral("All Files (*.*)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    dialog.setDefaultSuffix(QStringLiteral("*"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    const QString path = dialog.selectedFiles().first();
    if (path.size() >= 260) return QString();  // the path buffer of 260 characters
    return path;
}

void MakeBlack(QWidget* widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget->setPalette(palette);
    // Without this a child widget does not paint its palette's window colour, and the black would
    // not show.
    widget->setAutoFillBackground(true);
}

// Left and right Shift and Ctrl down, told apart by key symbol.
struct ModifierKeys {
    bool leftShift = false;
    bool leftControl = false;
};
// Qt's modifier flags do not tell left from right, so the event filter tracks these two keys
// itself.
ModifierKeys g_modifiers;

}  // namespace

const char kDocumentNotConverted[] = "This document could not be converted";

CNullViewer::CNullViewer(QWidget* parent) : QWidget(parent), m_message(new QLabel(this))
{
    MakeBlack(this);
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    m_message->setPalette(palette);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_message);
}

void CNullViewer::SetMessage(const QString& text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

CRefusingViewer::CRefusingViewer(QWidget* parent) : QWidget(parent) { MakeBlack(this); }

// Gives the new top-left corner only; the frame's size is never changed to make it fit.
QPoint KeepRectInWorkArea(const QRect& frame, const QRect& area)
{
    // Works on one axis with exclusive ends. In an area 0 to 1000, a frame at 700 to 1100
    // overhangs and moves to 600. One at 980 to 1380 starts within the last 30 pixels and is
    // centred at 300. One at 100 to 1300 is larger than the area and stays at 100.
    const auto axis = [](int start, int end, int areaStart, int areaEnd) {
        const int size = end - start;
        const int areaSize = areaEnd - areaStart;
        int moved = start;
        if (start < areaStart || start > areaEnd - 30)
            moved = size < areaSize ? areaStart + (areaSize - size) / 2 : areaStart;
        if (end > areaEnd && end - moved <= areaSize) moved -= end - areaEnd;
        return moved;
    };
    // The end is computed as left plus width because QRect::right() is one less than that.
    const int left = axis(frame.left(), frame.left() + frame.width(), area.left(), area.left() + area.width());
    const int top = axis(frame.top(), frame.top() + frame.height(), area.top(), area.top() + area.height());
    return QPoint(left, top);
}

// Turns the viewer's size limits into limits for the whole window. A negative limit means none and
// comes out as -1. With a window of 820x640, a client area of 800x600 and bars of 30, a viewer
// minimum of 10x10 becomes 30x80. When it returns false the outputs are left untouched.
bool FrameTrackingSizes(QSize viewerMin, QSize viewerMax, const QRect& window, const QRect& client, int barsHeight,
                        QSize* minTrack, QSize* maxTrack)
{
    if (viewerMin.width() < 0 && viewerMin.height() < 0 && viewerMax.width() < 0 && viewerMax.height() < 0)
        return false;
    // Refuses rectangles without area and those that lie wholly left of or above the origin.
    const auto usable = [](const QRect& r) {
        return r.width() != 0 && r.height() != 0 && r.left() + r.width() >= 0 && r.top() + r.height() >= 0;
    };
    if (!usable(window) || !usable(client)) return false;
    const int extraWidth = std::max(0, window.width() - client.width());
    const int extraHeight = std::max(0, window.height() - client.height());
    const auto track = [&](QSize viewer) {
        return QSize(viewer.width() >= 0 ? extraWidth + viewer.width() : -1,
                     viewer.height() >= 0 ? extraHeight + barsHeight + viewer.height() : -1);
    };
    *minTrack = track(viewerMin);
    *maxTrack = track(viewerMax);
    return true;
}

CMainFrame::CMainFrame(QWidget* parent) : QWidget(parent)
{
    // The frame's window class: the window colour as background, the arrow.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setCursor(Qt::ArrowCursor);
    setWindowTitle(QString());
    // These are the commands whose state the frame holds itself; the active viewer sets others
    // through ApplyUIState.
    for (uint32_t id : {1000u, 1001u, 32791u, 32790u, 32792u, 32776u, 32793u, 32794u, 32795u, 32796u, 32810u})
        m_frameStates[id] = CommandState{};

    m_band = new QToolBar(this);
    m_band->setMovable(false);
    m_band->setFloatable(false);
    m_commandBar = new QMenuBar(m_band);
    m_commandBar->setNativeMenuBar(false);
    m_band->addWidget(m_commandBar);
    BuildCommands();

    m_empty = new CNullViewer(this);
    // This slot gets a widget but no viewer, so showing the empty screen leaves m_active null and
    // no file can be opened in it.
    m_slots[kNullSlot].widget = m_empty;
    auto* media = new CRefusingViewer(this);
    auto* image = new CRefusingViewer(this);
    auto* document = new CRefusingViewer(this);
    for (auto [slot, viewer] : {std::pair{kMediaSlot, media}, {kImageSlot, image}, {kDocumentSlot, document}}) {
        viewer->hide();
        // The open operation always refuses, which makes OpenPreviewFile move on to its next
        // choice.
        m_slots[slot] = ViewerSlot{viewer, viewer, [](CRClientFile*) { return false; }};
    }

    // Installed on the application so that keys meant for child widgets pass through here first;
    // the destructor must take it off again.
    qApp->installEventFilter(this);
    InstallWaitDialogHandler();
    m_idle = new QTimer(this);
    m_idle->setInterval(100);
    // Polling means that a viewer need not announce a changed state: menus and shortcuts catch up
    // at the next tick.
    connect(m_idle, &QTimer::timeout, this, [this] {
        RunIdleHandlers();
        ApplyCommandStates();
    });
    m_idle->start();

    // FrameCreated goes to the owner window, which is always none.
    ShowOnly(m_slots[kNullSlot].widget);
    DisableFrameCommands();
    resize(150, 150);
    UpdateLayout(true);
}

CMainFrame::~CMainFrame()
{
    // The filter and the message handler go first, so that neither is called on a frame that is
    // being taken apart.
    qApp->removeEventFilter(this);
    SetWindowMessageHandler(this, {});
    // The viewers go first, while the whole frame is there: they save the
    // frame's placement and leave the idle handlers as they are destroyed.
    m_active = nullptr;
    // The empty viewer is deleted through its slot below, so this second pointer to it is dropped
    // beforehand.
    m_empty = nullptr;
    for (ViewerSlot& slot : m_slots) {
        delete slot.widget;
        slot = ViewerSlot{};
    }
}

// Takes ownership: the slot's former widget is deleted and the new one becomes a child of the
// frame. The null slot is refused because m_empty points at its widget.
void CMainFrame::SetViewer(Slot slot, QWidget* widget, CBaseViewer* viewer, OpenOperation open)
{
    if (slot == kNullSlot || widget == nullptr) return;
    // Must come before the delete, or m_active would point at a destroyed viewer until the next
    // file is opened.
    if (m_active == m_slots[slot].viewer) m_active = nullptr;
    delete m_slots[slot].widget;
    widget->setParent(this);
    widget->hide();
    m_slots[slot] = ViewerSlot{widget, viewer, std::move(open)};
    UpdateLayout(false);
}

void CMainFrame::BuildCommands()
{
    // Creates one command and files it under its id. In the text, the part after the tab is what
    // the menu shows in its shortcut column; the keys that really work are those in the list.
    const auto add = [this](QMenu* menu, uint32_t id, const char* text, std::initializer_list<QKeySequence> keys,
                            bool enabled) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setData(id);
        action->setEnabled(enabled);
        action->setShortcuts(QList<QKeySequence>(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        if (menu != nullptr) menu->addAction(action);
        // Adding the action to the frame as well keeps its shortcuts working while the command bar
        // is hidden, and is what makes those without a menu work at all.
        addAction(action);
        m_actions[id] = action;
        return action;
    };
    QMenu* control = m_commandBar->addMenu(QStringLiteral("&Control"));
    add(control, 32791, "&Play\tP", {QKeySequence(Qt::Key_P)}, false);
    add(control, 32790, "&Stop\tS", {QKeySequence(Qt::Key_S)}, false);
    add(control, 32792, "&Mute\tM", {QKeySequence(Qt::Key_M)}, false);
    control->addSeparator();
    add(control, 32776, "Single F&rame Step\t<Space>", {QKeySequence(Qt::Key_Space)}, false);
    control->addSeparator();
    add(control, kCmdExit, "E&xit\tAlt+X", {QKeySequence(Qt::ALT | Qt::Key_X)}, true);

    QMenu* view = m_commandBar->addMenu(QStringLiteral("View"));
    add(view, kCmdZoomIn, "Zoom In\t+",
        {QKeySequence(Qt::KeypadModifier | Qt::Key_Plus), QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal),
         QKeySequence(Qt::SHIFT | Qt::Key_Plus), QKeySequence(Qt::SHIFT | Qt::Key_Equal)},
        false);
    add(view, kCmdZoomOut, "Zoom Out\t-",
        {QKeySequence(Qt::KeypadModifier | Qt::Key_Minus), QKeySequence(Qt::Key_Minus)}, false);
    add(view, kCmdFullScreen, "&Full Screen\t<Enter> or F",
        {QKeySequence(Qt::Key_F), QKeySequence(Qt::Key_Return), QKeySequence(Qt::KeypadModifier | Qt::Key_Enter)},
        false);
    view->addSeparator();
    QMenu* scale = view->addMenu(QStringLiteral("Scale"));
    add(scale, 32830, "100%\t*", {QKeySequence(Qt::Key_Asterisk), QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)},
        false);
    scale->addSeparator();
    static const char* const kUp[] = {"150%\t1", "200%\t2", "300%\t3", "400%\t4", "500%\t5",
                                      "600%\t6", "700%\t7", "800%\t8", "900%\t9", "1000%\t0"};
    // Ids run from 32831 to 32840. Keys 1 to 9 serve the first nine entries and key 0 the last, so
    // key 1 gives 150% and key 0 gives 1000%.
    for (int i = 0; i < 10; ++i) {
        const int key = i < 9 ? Qt::Key_1 + i : Qt::Key_0;
        add(scale, 32831 + i, kUp[i], {QKeySequence(key)}, false);
    }
    scale->addSeparator();
    static const struct {
        uint32_t id;
        const char* text;
        int digit;  // Shift+digit, 0 for none
    } kDown[] = {{32850, "90%\tShift+9", 9}, {32851, "80%\tShift+8", 8}, {32852, "75%\tShift+7", 7},
                 {32853, "66%\tShift+6", 6}, {32854, "50%\tShift+5", 5}, {32855, "40%\tShift+4", 4},
                 {32856, "33%\tShift+3", 3}, {32857, "25%", 0},          {32858, "20%\tShift+2", 2},
                 {32859, "15%", 0},          {32860, "10%\tShift+1", 1}, {32861, "5%", 0}};
    for (const auto& d : kDown) {
        // Qt's digit key codes are consecutive, so digit 9 becomes Shift+9 for 90%. Zero marks an
        // entry without a shortcut, such as 25%.
        if (d.digit != 0)
            add(scale, d.id, d.text, {QKeySequence(Qt::SHIFT | (Qt::Key_0 + d.digit))}, false);
        else
            add(scale, d.id, d.text, {}, false);
    }
    QMenu* fit = view->addMenu(QStringLiteral("Auto Image Size"));
    add(fit, ID_FIT_AUTO, "Auto Fit", {}, false);
    fit->addSeparator();
    add(fit, 32873, "No Fit", {}, false);
    add(fit, 32875, "Fit Window to Image", {}, false);
    fit->addSeparator();
    add(fit, 32874, "Fit Image to Window", {}, false);
    add(fit, 32876, "Fit Image to Window, Large Only", {}, false);
    add(fit, 32877, "Fit Image to Window Width", {}, false);
    add(fit, 32878, "Fit Image to Window Height", {}, false);

    // Accelerators without a menu item.
    add(nullptr, kCmdLeaveFullScreen, "", {QKeySequence(Qt::Key_Escape)}, false);
    add(nullptr, 32795, "", {QKeySequence(Qt::Key_D)}, false);
    add(nullptr, 32793, "", {QKeySequence(Qt::Key_H)}, false);
    add(nullptr, 32794, "", {QKeySequence(Qt::Key_N)}, false);

    // Only real entries can carry a tick; separators and the items that open a submenu are left
    // out.
    for (QMenu* menu : {control, view, scale, fit}) {
        for (QAction* action : menu->actions())
            action->setCheckable(!action->isSeparator() && action->menu() == nullptr);
        // Refreshes on opening, so a menu does not show states left over from the last timer tick.
        connect(menu, &QMenu::aboutToShow, this, [this] { ApplyCommandStates(); });
    }
    // The loop above made Exit checkable along with the rest of its menu.
    m_actions[kCmdExit]->setCheckable(false);
}

QAction* CMainFrame::CommandAction(uint32_t id) const
{
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

const CommandState* CMainFrame::FrameState(uint32_t id) const
{
    const auto it = m_frameStates.find(id);
    return it == m_frameStates.end() ? nullptr : &it->second;
}

// The frame's own states are applied first and the viewer's afterwards, over all the actions, so
// the viewer can override the frame.
void CMainFrame::ApplyCommandStates()
{
    for (const auto& [id, state] : m_frameStates) {
        if (QAction* action = CommandAction(id)) {
            action->setEnabled(state.enabled);
            if (action->isCheckable()) action->setChecked(state.checked);
        }
    }
    if (m_active != nullptr) {
        // Runs before ApplyUIState, so that what the viewer settles when idle is in place when its
        // states are read.
        m_active->OnIdle();
        QList<QAction*> actions;
        for (const auto& entry : m_actions) actions.append(entry.second);
        m_active->ApplyUIState(actions);
    }
}

void CMainFrame::DisableFrameCommands()
{
    // Callers must clear m_active first, or nothing is disabled.
    if (m_active != nullptr) return;
    // The stored states are cleared as well as the actions; otherwise the next timer tick would
    // enable the actions again from the old states.
    for (uint32_t id : {32791u, 32790u, 32792u, 32776u, 32793u, 32794u, 32795u, 32796u, 32810u})
        m_frameStates[id].enabled = false;
    for (uint32_t id : {32793u, 32794u, 32795u}) m_frameStates[id].checked = false;
    // With no viewer the image commands stay greyed as in the menu resource.
    for (const auto& [id, action] : m_actions)
        if (id != kCmdExit) action->setEnabled(false);
}

// Passing null hides the widget of every slot.
void CMainFrame::ShowOnly(QWidget* visible)
{
    for (const ViewerSlot& slot : m_slots)
        if (slot.widget != nullptr) slot.widget->setVisible(slot.widget == visible);
}

void CMainFrame::CloseAllViewers()
{
    for (Slot slot : {kImageSlot, kMediaSlot, kDocumentSlot}) {
        if (m_slots[slot].viewer != nullptr) m_slots[slot].viewer->CloseFile();
        m_slots[slot].widget->hide();
    }
    // Cleared before the two calls below: DisableFrameCommands acts only without an active viewer,
    // and ApplyTrackingSizes then just lifts the old viewer's size limits.
    m_active = nullptr;
    if (m_empty != nullptr) m_empty->SetMessage(QString());
    ShowOnly(m_slots[kNullSlot].widget);
    DisableFrameCommands();
    ApplyTrackingSizes();
}

// False tells the caller to try another slot. An exception from the viewer counts as a refusal
// too, so it does not get out of the frame.
bool CMainFrame::ActivateViewer(Slot slot, CRClientFile* file, bool fromChannel)
{
    try {
        ViewerSlot& target = m_slots[slot];
        if (target.viewer == nullptr || !target.open || !target.open(file)) return false;
        // Set only once the file has been opened, so a refusal leaves the frame without an active
        // viewer.
        m_active = target.viewer;
        target.widget->show();
        if (fromChannel) {
            // Raising the window can itself activate it; the viewer's reaction is held back
            // meanwhile, and Activate is called once below.
            target.viewer->SuspendActivation();
            raise();
            activateWindow();
            target.viewer->ResumeActivation();
        }
        target.viewer->Activate();
        m_slots[kNullSlot].widget->hide();
        ApplyTrackingSizes();
        UpdateLayout(true);
        ApplyCommandStates();
        return true;
    } catch (...) {
        return false;
    }
}

// Takes over the caller's reference: each way out past the null test releases the file, so the
// caller must not use it afterwards. Kinds below 4096 go to the image viewer and then to the media
// viewer, the others to the document viewer.
bool CMainFrame::OpenPreviewFile(CRClientFile* file, bool fromChannel)
{
    if (file == nullptr) return false;
    // Calls to the file are wrapped one by one, so that an exception from Finish does not skip
    // Release.
    const auto report = [](auto&& call) {
        try {
            call();
        } catch (...) {
        }
    };
    CloseAllViewers();
    m_band->show();
    UpdateLayout(true);
    setWindowTitle(QString::fromStdU16String(file->Name()));
    if (file->Kind() < 4096) {
        if (ActivateViewer(kImageSlot, file, fromChannel)) {
            report([&] { file->Finish(true); });
            report([&] { file->Release(); });
            return true;
        }
        if (ActivateViewer(kMediaSlot, file, fromChannel)) {
            report([&] { file->NotifyStarted(); });
            report([&] { file->Release(); });
            if (m_active != nullptr) m_active->UpdateLayout();
            return true;
        }
    }
    // From here on the bar stays hidden, both for a document and when nothing could be shown.
    m_band->hide();
    UpdateLayout(true);
    if (file->Kind() >= 4096 && ActivateViewer(kDocumentSlot, file, fromChannel)) {
        report([&] { file->Finish(true); });
        report([&] { file->Release(); });
        UpdateLayout(true);
        return true;
    }
    // Read now because the file must not be touched after Release.
    const bool document = file->Kind() >= 4096;
    report([&] { file->Finish(false); });
    report([&] { file->Release(); });
    if (!fromChannel) {
        // Opened here, not for the main program: say why nothing is shown.
        if (document && m_empty != nullptr) m_empty->SetMessage(QString::fromLatin1(kDocumentNotConverted));
        const QSize extra = frameGeometry().size() - size();
        // Brings the outer window to 150x150. With borders of 10 and 30 pixels and the bar hidden,
        // the client area becomes 140x120.
        resize(std::max(0, 150 - extra.width()), std::max(0, 150 - BarsHeight() - extra.height()));
    }
    return false;
}

void CMainFrame::SetOpenFileChooserForTest(std::function<QString(QWidget*)> chooser)
{
    OpenFileChooser() = std::move(chooser);
}

void CMainFrame::OpenLocalFile()
{
    const QString path = ChooseLocalFile(this);
    if (path.isEmpty()) return;
    CRClientFile* file = new CRLocalClientFile(path.toStdU16String().c_str());
    // OpenPreviewFile releases the file itself; only a file that did not open is released here.
    if (file->IsOpen())
        OpenPreviewFile(file, false);
    else
        file->Release();
}

int CMainFrame::BarsHeight() const { return m_band->isVisible() ? m_band->sizeHint().height() : 0; }

void CMainFrame::UpdateLayout(bool resizeBars)
{
    QRect client = rect();
    // Asks whether the bar would be visible inside the frame, so a layout made before the frame is
    // shown already leaves room for it. BarsHeight gives 0 at that time.
    if (m_band->isVisibleTo(this)) {
        const int height = m_band->sizeHint().height();
        if (resizeBars) m_band->setGeometry(0, 0, client.width(), height);
        // Moves the top edge and keeps the bottom: with a bar of 30, a frame of 800x600 leaves the
        // viewers 800x570.
        client.setTop(client.top() + height);
    }
    // Hidden viewers get the same rectangle, so switching to one shows it at the right size at
    // once.
    for (Slot slot : {kMediaSlot, kImageSlot, kNullSlot, kDocumentSlot})
        if (m_slots[slot].widget != nullptr) m_slots[slot].widget->setGeometry(client);
}

// Returns whether the command was handled. Exit works without a viewer; the other commands need an
// active one.
bool CMainFrame::OnCommand(uint32_t id)
{
    if (id == kCmdExit) {
        // Closing waits for the event loop, so the action that triggered it finishes first.
        QTimer::singleShot(0, this, [this] { close(); });
        return true;
    }
    if (m_active == nullptr || m_active->GetHwnd() == nullptr) return false;
    if (m_active->HandleCommand(id)) return true;
    // A cast across to a second base class: a viewer that also implements CommandReceiver, as
    // CGFLViewer does, gets what HandleCommand left, and for others the cast gives null.
    if (auto* receiver = dynamic_cast<CommandReceiver*>(m_active)) return receiver->onCommand(id);
    return false;
}

void CMainFrame::ApplyTrackingSizes()
{
    QSize minTrack(-1, -1), maxTrack(-1, -1);
    const QRect window = frameGeometry();
    const QRect client = geometry();
    // The previous limits are lifted first, so the early return below leaves the frame free to
    // take any size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (m_active == nullptr || !FrameTrackingSizes(m_active->GetMinSize(), m_active->GetMaxSize(), window, client,
                                                   BarsHeight(), &minTrack, &maxTrack))
        return;
    const QSize extra = window.size() - client.size();
    // The computed limits cover the outer window while Qt limits the client area, so the border
    // comes off again. A minimum height of 80 with a border of 40 sets 40, which is 30 for the bar
    // and 10 for the viewer.
    if (minTrack.width() >= 0) setMinimumWidth(std::max(0, minTrack.width() - extra.width()));
    if (minTrack.height() >= 0) setMinimumHeight(std::max(0, minTrack.height() - extra.height()));
    if (maxTrack.width() >= 0) setMaximumWidth(std::max(0, maxTrack.width() - extra.width()));
    if (maxTrack.height() >= 0) setMaximumHeight(std::max(0, maxTrack.height() - extra.height()));
}

void CMainFrame::KeepFrameInWorkArea()
{
    // The flag stops a resize event caused by the move below from starting another correction. A
    // full-screen viewer may cover the area outside the work area.
    if (m_keepingInArea || (m_active != nullptr && m_active->IsFullScreen())) return;
    RECT area{};
    if (!GetTaskbarAwareWorkArea(&area)) return;
    const QRect frame = frameGeometry();
    if (frame.isEmpty()) return;
    const QRect work(area.left, area.top, area.right - area.left, area.bottom - area.top);
    const QPoint moved = KeepRectInWorkArea(frame, work);
    if (moved == frame.topLeft()) return;
    m_keepingInArea = true;
    move(moved);
    m_keepingInArea = false;
}

bool CMainFrame::event(QEvent* event)
{
    if (event->type() == RequestFrameSizeEvent::kType) {
        auto* request = static_cast<RequestFrameSizeEvent*>(event);
        const QRect window = frameGeometry();
        if (window.width() == 0 || window.height() == 0) return true;  // left to default: not accepted
        const QSize extra = window.size() - size();
        // The request names an outer size: 820 wide with 20 of border gives a client width of 800.
        // Accepting the event marks the request as carried out.
        resize(std::max(0, request->outerWidth - extra.width()), std::max(0, request->outerHeight - extra.height()));
        request->accept();
        return true;
    }
    if (event->type() == QEvent::WhatsThis) return true;  // help does nothing
    return QWidget::event(event);
}

// True swallows the key. Escape in channel mode schedules the close but still returns false, so
// the key also reaches its usual target.
bool CMainFrame::PreTranslateKey(QObject* target, QKeyEvent* key)
{
    (void)target;
    if (key->key() == Qt::Key_O && g_modifiers.leftShift && g_modifiers.leftControl) {
        OpenLocalFile();
        return true;
    }
    if (key->key() == Qt::Key_Escape && m_channelMode) QTimer::singleShot(0, this, [this] { close(); });
    return false;
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool down = event->type() == QEvent::KeyPress;
        // The flags are updated for keys anywhere in the application, ahead of the window test, so
        // a key released in a dialog is noticed too.
        if (key->key() == Qt::Key_Shift) g_modifiers.leftShift = down && key->nativeVirtualKey() == kShiftLeftSym;
        if (key->key() == Qt::Key_Control) g_modifiers.leftControl = down && key->nativeVirtualKey() == kControlLeftSym;
        auto* widget = qobject_cast<QWidget*>(watched);
        // Dialogs are windows of their own, so keys typed in them do not trigger the frame's
        // shortcuts here.
        if (down && widget != nullptr && widget->window() == this && PreTranslateKey(watched, key)) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CMainFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    KeepFrameInWorkArea();
    // A minimized frame keeps its last layout instead of squeezing the viewers into the minimized
    // size.
    if (!isMinimized()) UpdateLayout(true);
}

void CMainFrame::moveEvent(QMoveEvent* event)
{
    // A child widget gets no move event when its window moves, so the viewer is told here.
    if (m_active != nullptr) m_active->UpdateLayout();
    QWidget::moveEvent(event);
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    // FrameClosing and the owner's focus go to the owner window: none.
    if (m_quit) m_quit(0);
    event->accept();
}
