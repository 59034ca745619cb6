/*
 * Joins a media player, a viewer widget and a control bar into one audio and video view. Bar
 * buttons and frame commands both end in onCommand, which drives the player; UpdateUIState carries
 * the player's state back to the bar and the menu, and a 100 ms timer copies the position to the
 * track bar and the time text. Open only loads the file, so Activate has to follow it to show the
 * window, size the frame and run the graph. During a track bar drag m_timerActive is false, which
 * keeps the timer from moving the thumb under the user's hand.
 */
#include "viewer/app/dx_viewer.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

#include "platform/frame/window_api.h"
#include "platform/win32/registry_api.h"
#include "viewer/app/client_file.h"

namespace {

constexpr int kTimerMs = 100;
constexpr int kTrackBarMax = 1000;
const QString kPlayText = QStringLiteral("&Play");
const QString kPauseText = QStringLiteral("&Pause");
const QString kPlayCommandText = QStringLiteral("&Play\tP");
const QString kPauseCommandText = QStringLiteral("&Pause\tP");

QString TimePieces(int64_t seconds)
{
    if (seconds == 0) return {};
    const int64_t units[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60};
    const char* formats[] = {"%2dd ", "%2dh ", "%2dm ", "%2ds "};
    QString text;
    bool started = false;
    for (int i = 0; i < 4; ++i) {
        // Once the first non-zero unit is found the later ones are written even when 0: 3605
        // seconds skips the days and gives " 1h  0m  5s ".
        started = started || units[i] != 0;
        if (started) text += QString::asprintf(formats[i], static_cast<int>(units[i]));
    }
    return text;
}

}  // namespace

QString MediaTimeText(int64_t position, int64_t duration)
{
    // Division drops the fraction, so the text stays blank until a full second has played and for
    // media shorter than a second.
    const int64_t positionSeconds = position / 10000000;
    const int64_t durationSeconds = duration / 10000000;
    if (positionSeconds == 0 || durationSeconds == 0) return {};
    return TimePieces(positionSeconds) + QStringLiteral("( ") + TimePieces(durationSeconds) + QStringLiteral(")");
}

CDXViewer::CDXViewer(QWidget* parent, CMediaGraph::VideoOutput output) : QWidget(parent), CMediaPlayer(output)
{
    hide();
    // paintEvent fills the whole widget, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The bar has to exist before SetPlayText, which writes its button text. As a child widget it
    // is deleted by Qt with the viewer.
    m_bar = new CDXControlDlg(
        this, [this](uint32_t id) { onCommand(id); }, [this](int code) { OnTrackBarScroll(code); });
    m_bar->SetTrackBarMax(kTrackBarMax);
    SetPlayText(false);
    AddIdleHandler(this);
    SetWindowMessageHandler(this, [this](UINT message, WPARAM, LPARAM) -> LRESULT {
        if (message == WM_GRAPH_NOTIFY) OnGraphNotify();
        return 0;
    });
    RequestMediaFrameSize();
}

CDXViewer::~CDXViewer()
{
    if (Frame() != nullptr) m_placement.Capture(Frame());
    m_placement.Save(kViewerKeyPath, kMediaViewerPrefix, HKEY_CURRENT_USER);
    // Both handlers are removed before Close, so neither an idle call nor a graph message reaches
    // the viewer while its player is shut down.
    RemoveIdleHandler(this);
    SetWindowMessageHandler(this, {});
    Close();
}

void CDXViewer::SetPlayText(bool pause)
{
    m_bar->SetPlayButtonText(pause ? kPauseText : kPlayText);
    UISetText(kCmdPlay, pause ? kPauseCommandText : kPlayCommandText);
}

bool CDXViewer::Open(CRClientFile* file)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SetPlayText(false);
    const bool opened = CMediaPlayer::Open(this, file);
    if (opened) m_placement.MarkUsed();
    QApplication::restoreOverrideCursor();
    return opened;
}

bool CDXViewer::Activate()
{
    m_placement.Load(kViewerKeyPath, kMediaViewerPrefix, HKEY_CURRENT_USER);
    if (Frame() != nullptr) m_placement.Apply(Frame(), SW_SHOW);
    EnableImageCommands(false);
    show();
    // LayoutBar ignores a bar that is not visible, so the bar is shown first.
    if (m_bar->isHidden()) {
        m_bar->show();
        LayoutBar();
    }
    // Either failure leaves before the timer starts and before the button reads Pause.
    if (!RequestMediaFrameSize()) return false;
    if (Graph() == nullptr || FAILED(Graph()->Run())) return false;
    UpdateTimeText();
    m_timer.start(kTimerMs, this);
    SetPlayText(true);
    update();
    setFocus();
    return true;
}

bool CDXViewer::RequestMediaFrameSize()
{
    // A hidden viewer has nothing to size yet, which counts as success.
    if (!isVisible()) return true;
    QSize wanted;
    if (AudioOnly()) {
        wanted = m_bar->MinimumBarSize();
    } else {
        long w = 0, h = 0;
        if (!GetVideoSize(&w, &h)) return false;
        wanted = QSize(int(w), int(h));
    }
    const QSize bar = m_bar->isVisible() ? m_bar->size() : QSize(0, 0);
    // The bar sits below the picture, so heights add and the wider of the two sets the width: a
    // 320 x 240 video over a 400 x 60 bar asks for 400 x 300.
    return RequestFrameSize(std::max(wanted.width(), bar.width()), wanted.height() + bar.height());
}

QSize CDXViewer::GetMinSize()
{
    // Video keeps at least 10 pixels of picture above the bar; audio needs the bar alone.
    const int m = AudioOnly() ? 0 : 10;
    if (!m_bar->isVisible()) return QSize(m, m);
    const QSize bar = m_bar->MinimumBarSize();
    return QSize(std::max(m, bar.width()), m + bar.height());
}

QSize CDXViewer::GetMaxSize()
{
    if (AudioOnly()) return m_bar->isVisible() ? m_bar->MinimumBarSize() : QSize(-1, -1);
    RECT area{};
    if (!GetTaskbarAwareWorkArea(&area)) return QSize(-1, -1);
    return QSize(area.right - area.left, area.bottom - area.top);
}

// Finds where the picture goes above the bar. A video that fits is centred at its own size: 640 x
// 480 in an 800 x 600 area lands at (80, 60). A larger one, or one of unknown size, gets the whole
// area. Only a null rect gives false.
bool CDXViewer::GetVideoRect(QRect* rect)
{
    if (rect == nullptr) return false;
    const int barHeight = m_bar->isVisible() ? m_bar->height() : 0;
    QRect area(0, 0, width(), std::max(height() - barHeight, 0));
    long w = 0, h = 0;
    if (GetVideoSize(&w, &h) && w > 0 && h > 0 && w <= area.width() && h <= area.height()) {
        area =
            QRect(area.left() + (area.width() - int(w)) / 2, area.top() + (area.height() - int(h)) / 2, int(w), int(h));
    }
    *rect = area;
    return true;
}

void CDXViewer::LayoutBar()
{
    if (!m_bar->isVisible()) return;
    m_bar->setGeometry(0, height() - m_bar->height(), width(), m_bar->height());
}

void CDXViewer::UpdateUIState()
{
    const int state = GetState();
    // State 3 turns off the bar and every command in the list; in the other states Stop is offered
    // in 1 and 2, and 2 is the playing state.
    if (state == 3) {
        for (uint32_t id : {kCmdPlay, kCmdStop, kCmdMute, kCmdFrameStep, kCmdFullScreen, kCmdLeaveFullScreen})
            UIEnable(id, false);
        m_bar->setEnabled(false);
        return;
    }
    UIEnable(kCmdPlay, true);
    UIEnable(kCmdMute, true);
    m_bar->setEnabled(true);
    UIEnable(kCmdStop, state == 2 || state == 1);
    UIEnable(kCmdFrameStep, HasFrameStep());
    UIEnable(kCmdFullScreen, !AudioOnly());
    UIEnable(kCmdLeaveFullScreen, !AudioOnly());
    // Taken from the player's state at each update, so the label also follows changes no command
    // here made.
    SetPlayText(state == 2);
    m_bar->EnableStopButton(state == 2 || state == 1);
}

bool CDXViewer::onCommand(uint32_t id)
{
    switch (id) {
    case kIdPlayButton:
    case kCmdPlay:
        PlayPauseCommand();
        return true;
    case kIdStopButton:
    case kCmdStop:
        StopCommand();
        return true;
    case kCmdFrameStep:
        StepFrame();
        return true;
    case kCmdMute:
        SetFullVolume();
        return true;
    default:
        return false;
    }
}

void CDXViewer::PlayPauseCommand()
{
    const int before = GetState();
    PlayPause();
    const int after = GetState();
    // An unchanged state means PlayPause had no effect, so the timer and the menu stay as they
    // are.
    if (before == after) return;
    UIEnable(kCmdStop, true);
    if (after == 2)
        m_timer.start(kTimerMs, this);
    else
        m_timer.stop();
}

void CDXViewer::StopCommand()
{
    // Stopped first, so no later tick moves the thumb away from 0.
    m_timer.stop();
    Stop();
    m_bar->SetTrackBarPos(0);
}

void CDXViewer::OnPositionTimer()
{
    const int64_t position = GetPosition();
    // The duration test also guards the division below.
    if (position < 0 || !m_timerActive || Duration() <= 0) return;
    // Multiplied in 64 bits before dividing: 30 s of 120 s is 1000 * 300000000 / 1200000000 = 250,
    // and the product would not fit in 32 bits.
    m_bar->SetTrackBarPos(static_cast<int>(int64_t(m_bar->GetTrackBarMax()) * position / Duration()));
    UpdateTimeText();
}

void CDXViewer::UpdateTimeText() { m_bar->SetTimeText(MediaTimeText(GetPosition(), Duration())); }

void CDXViewer::OnTrackBarScroll(int code)
{
    if (code != TB_THUMBTRACK && code != TB_ENDTRACK) return;
    // Only the first event of a drag saves the state and pauses; later ones just seek, so the
    // saved state is not overwritten by the paused one. A lone end event passes through here and
    // restores in the same call.
    if (m_timerActive) {
        m_timer.stop();
        SaveStateAndPause(&m_stateBeforeDrag);
        m_timerActive = false;
    }
    SeekToFraction(m_bar->GetTrackBarPos(), m_bar->GetTrackBarMax());
    UpdateTimeText();
    if (code == TB_ENDTRACK) {
        RestoreState(m_stateBeforeDrag);
        m_timerActive = true;
        m_timer.start(kTimerMs, this);
    }
}

void CDXViewer::OnGraphNotify()
{
    long code = 0;
    LONG_PTR param1 = 0, param2 = 0;
    // Takes events until none is left. At the end of the media RestartFromStop is tried only when
    // SetPosition(0) returns false, and the loop stops early only when both do.
    while (GetEvent(&code, &param1, &param2)) {
        FreeEvent(code, param1, param2);
        if (code == EC_COMPLETE && !SetPosition(0) && !RestartFromStop()) break;
    }
}

void CDXViewer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // While minimised the bar and the video keep their last geometry.
    if (window()->isMinimized()) return;
    LayoutBar();
    PlaceVideo();
}

void CDXViewer::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    PlaceVideo();
}

void CDXViewer::paintEvent(QPaintEvent*)
{
    // The video window and the bar paint themselves; the rest is black.
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void CDXViewer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        OnPositionTimer();
    else
        QWidget::timerEvent(event);
}

bool CDXViewer::event(QEvent* event)
{
    // The base class handles the change first, so the layout below follows it.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ApplicationFontChange) {
        LayoutBar();
        PlaceVideo();
    }
    return handled;
}
