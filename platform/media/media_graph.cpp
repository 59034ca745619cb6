/*
 * Wraps one QMediaPlayer in the HRESULT calls of a playback graph. Render publishes the device and
 * starts a load, which a status change, an error or the timer ends through Finish; m_loadResult
 * then gates the calls that need loaded media. The end of the media travels from OnStatus through
 * Queue into m_events, where GetEvent takes it, while a posted call tells the notify window.
 * m_state is the graph's own record, set by Run, Pause and Stop rather than read from the player.
 */
#include "platform/media/media_graph.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QEvent>
#include <QIODevice>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <atomic>
#include <cmath>

#include "platform/frame/window_api.h"

namespace {

// Qt positions are milliseconds, the graph's 100 nanoseconds.
constexpr int64_t kUnitsPerMs = 10000;

// Long enough for the headers of a file read over the preview channel from a
// slow disk; the wait dialog's Stop ends the viewer sooner.
constexpr int kDefaultLoadTimeoutMs = 60000;

// One value for all graphs in the process. Render reads it when it starts the timer, so a change
// leaves a load already under way alone.
std::atomic<int>& LoadTimeoutMs()
{
    static std::atomic<int> timeout{kDefaultLoadTimeoutMs};
    return timeout;
}

}  // namespace

CMediaGraph::CMediaGraph(VideoOutput output)
{
    m_player = new QMediaPlayer(this);
    m_audio = new QAudioOutput(this);
    m_player->setAudioOutput(m_audio);
    if (output == VideoOutput::Widget) {
        m_widget = new QVideoWidget();
        m_widget->hide();
        m_widget->installEventFilter(this);
        m_player->setVideoOutput(m_widget);
    } else {
        m_sink = new QVideoSink(this);
        m_player->setVideoSink(m_sink);
    }
    // Connected only after the branch above, because VideoSink() chooses between m_widget and
    // m_sink. Only the first valid frame's size is kept, as a fallback for GetVideoSize.
    connect(VideoSink(), &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        if (m_frameSize.isEmpty() && frame.isValid()) m_frameSize = frame.size();
    });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) { OnStatus(static_cast<int>(status)); });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] { OnError(); });
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer, &QTimer::timeout, this, [this] { Finish(false); });
}

// A negative time-out becomes 0, which lets the timer fire as soon as the event loop runs.
int CMediaGraph::SetLoadTimeoutMs(int ms) { return LoadTimeoutMs().exchange(ms < 0 ? 0 : ms); }

CMediaGraph::~CMediaGraph()
{
    m_player->stop();
    // The player lets go of the video output before the widget is deleted below.
    m_player->setVideoOutput(static_cast<QObject*>(nullptr));
    // The pipeline and its reading threads end before the device goes.
    m_player->setSource(QUrl());
    m_publication.reset();
    delete m_widget;
}

void CMediaGraph::Render(std::unique_ptr<QIODevice> device, std::function<void(bool)> ready)
{
    m_ready = std::move(ready);
    m_loadResult = -1;
    // On a second Render the player drops the old source first, since the assignment below
    // destroys the previous publication and its device.
    if (m_publication) m_player->setSource(QUrl());
    // The graph itself is the pacer, so each read waits for this thread to serve its events. The
    // destructor resets the publication, which keeps the pacer alive longer than it.
    m_publication = std::make_unique<device_source::Publication>(std::move(device), this);
    // A null device publishes nothing and has an empty address; ready(false) then runs before
    // Render returns.
    if (!device_source::RegisterDeviceSource() || m_publication->Url().isEmpty()) {
        Finish(false);
        return;
    }
    m_loadTimer->start(LoadTimeoutMs().load());
    m_player->setSource(m_publication->Url());
    // A back-end that refuses the device at once reports no status change.
    if (m_player->error() != QMediaPlayer::NoError) OnError();
}

void CMediaGraph::OnStatus(int status)
{
    switch (static_cast<QMediaPlayer::MediaStatus>(status)) {
    case QMediaPlayer::LoadedMedia:
        Finish(true);
        break;
    case QMediaPlayer::InvalidMedia:
        Finish(false);
        break;
    case QMediaPlayer::EndOfMedia:
        // Reaching the end in another state queues nothing. m_state stays running, and m_ended
        // tells SetPositions to start the player again and Stop to restore the position.
        if (m_state == State_Running) {
            m_ended = true;
            Queue(EC_COMPLETE, 0, 0);
        }
        break;
    default:
        break;
    }
}

// Errors count only while loading; a later one changes neither the result nor the event queue.
void CMediaGraph::OnError()
{
    if (m_loadResult < 0) Finish(false);
}

// The first outcome wins: a late status, error or time-out finds m_loadResult already set and
// returns, so the callback runs once for each load.
void CMediaGraph::Finish(bool loaded)
{
    if (m_loadResult >= 0) return;
    m_loadTimer->stop();
    m_loadResult = loaded ? 1 : 0;
    if (m_ready) {
        // The callback is moved out and the member cleared before the call, so it may itself call
        // Render, which stores a new m_ready, without that one being lost.
        auto ready = std::move(m_ready);
        m_ready = nullptr;
        ready(loaded);
    }
}

// The event is stored before the window is told, so a handler that calls GetEvent finds it there.
// With no notify window it simply waits in the queue.
void CMediaGraph::Queue(long code, LONG_PTR param1, LONG_PTR param2)
{
    m_events.push_back({code, param1, param2});
    if (m_notifyWindow != nullptr) {
        // Posted, as a graph's events reach its window: the handler runs
        // from the message loop, never inside the back-end's signal.
        QPointer<QWidget> window = m_notifyWindow;
        // Message and instance are copied now, so a later SetNotifyWindow does not redirect a
        // notification already posted. The QPointer drops it if the window has gone by then.
        const UINT message = m_notifyMessage;
        const LPARAM instance = m_notifyInstance;
        QMetaObject::invokeMethod(
            this,
            [window, message, instance] {
                if (window) SendMessageW(window, message, 0, instance);
            },
            Qt::QueuedConnection);
    }
}

bool CMediaGraph::HasVideo() const { return m_loadResult == 1 && m_player->hasVideo(); }
bool CMediaGraph::HasAudio() const { return m_loadResult == 1 && m_player->hasAudio(); }

QVideoSink* CMediaGraph::VideoSink() const { return m_widget != nullptr ? m_widget->videoSink() : m_sink; }

HRESULT CMediaGraph::Run()
{
    if (m_loadResult != 1) return VFW_E_WRONG_STATE;
    m_ended = false;
    m_player->play();
    m_state = State_Running;
    return S_OK;
}

HRESULT CMediaGraph::Pause()
{
    if (m_loadResult != 1) return VFW_E_WRONG_STATE;
    m_player->pause();
    m_state = State_Paused;
    return S_OK;
}

HRESULT CMediaGraph::Stop()
{
    // Unlike Run and Pause, stopping a graph that has not loaded succeeds and does nothing.
    if (m_loadResult != 1) return S_OK;
    // Stopping keeps the position: a stopped graph runs on from where it
    // stood. The player's stop rewinds, so pause holds the picture instead.
    if (m_state != State_Stopped) {
        // Read before pause() and set again only after the end was reached, so the graph keeps its
        // place there wherever pause() leaves the player.
        const qint64 position = m_player->position();
        m_player->pause();
        if (m_ended) m_player->setPosition(position);
    }
    m_ended = false;
    m_state = State_Stopped;
    return S_OK;
}

// Never waits. The state is written even when the result is VFW_E_WRONG_STATE.
HRESULT CMediaGraph::GetState(DWORD, int32_t* state)
{
    if (state == nullptr) return E_POINTER;
    *state = m_state;
    return m_loadResult == 1 ? S_OK : VFW_E_WRONG_STATE;
}

HRESULT CMediaGraph::GetDuration(int64_t* duration)
{
    if (duration == nullptr) return E_POINTER;
    *duration = m_player->duration() * kUnitsPerMs;
    return m_loadResult == 1 ? S_OK : E_FAIL;
}

HRESULT CMediaGraph::GetCurrentPosition(int64_t* position)
{
    if (position == nullptr) return E_POINTER;
    if (m_loadResult != 1) return E_FAIL;
    *position = m_player->position() * kUnitsPerMs;
    return S_OK;
}

HRESULT CMediaGraph::SetPositions(int64_t current)
{
    if (m_loadResult != 1) return E_FAIL;
    if (current < 0) current = 0;
    // Division drops the part below a millisecond: 15009999 units become 1500 ms.
    m_player->setPosition(current / kUnitsPerMs);
    // A running graph that reached the end plays on from the new position.
    if (m_ended && m_state == State_Running) {
        m_ended = false;
        m_player->play();
    }
    return S_OK;
}

HRESULT CMediaGraph::SetNotifyWindow(HWND window, UINT message, LPARAM instance)
{
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_notifyInstance = instance;
    return S_OK;
}

// Takes the oldest event and never waits: an empty queue gives E_ABORT at once, whatever the
// time-out.
HRESULT CMediaGraph::GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, DWORD)
{
    if (code == nullptr || param1 == nullptr || param2 == nullptr) return E_POINTER;
    if (m_events.empty()) return E_ABORT;
    const Event event = m_events.front();
    m_events.pop_front();
    *code = event.code;
    *param1 = event.param1;
    *param2 = event.param2;
    return S_OK;
}

// Event parameters are plain integers held by value, so there is nothing to release.
HRESULT CMediaGraph::FreeEventParams(long, LONG_PTR, LONG_PTR) { return S_OK; }

HRESULT CMediaGraph::get_Volume(long* volume)
{
    if (volume == nullptr) return E_POINTER;
    if (!HasAudio()) return E_NOTIMPL;
    // Hundredths of a decibel are 2000 times log10 of the linear volume: 0.5 reads as -602. The
    // cutoff keeps zero away from log10.
    const float linear = m_audio->volume();
    *volume = linear <= 0.0001f ? -10000 : static_cast<long>(std::lround(2000.0 * std::log10(linear)));
    if (*volume < -10000) *volume = -10000;
    return S_OK;
}

HRESULT CMediaGraph::put_Volume(long volume)
{
    if (!HasAudio()) return E_NOTIMPL;
    if (volume > 0 || volume < -10000) return E_INVALIDARG;
    // The inverse of get_Volume: -2000 gives 0.1. The lowest value is mapped to exact silence,
    // where the formula would leave 0.00001.
    m_audio->setVolume(volume == -10000 ? 0.0f : static_cast<float>(std::pow(10.0, volume / 2000.0)));
    return S_OK;
}

HRESULT CMediaGraph::GetVideoSize(long* width, long* height)
{
    if (width == nullptr || height == nullptr) return E_POINTER;
    if (!HasVideo()) return E_NOINTERFACE;
    // Sources in order of preference: metadata, the first frame, then the sink's current size.
    // E_FAIL means there is video but no size is known yet.
    QSize size = m_player->metaData().value(QMediaMetaData::Resolution).toSize();
    if (size.isEmpty()) size = m_frameSize;
    if (size.isEmpty()) size = VideoSink()->videoSize();
    if (size.isEmpty()) return E_FAIL;
    *width = size.width();
    *height = size.height();
    return S_OK;
}

HRESULT CMediaGraph::get_Visible(long* visible)
{
    if (visible == nullptr) return E_POINTER;
    if (!HasVideo()) return E_NOINTERFACE;
    const bool shown = m_widget != nullptr ? m_widget->isVisible() : m_sinkVisible;
    *visible = shown ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CMediaGraph::put_Visible(long visible)
{
    if (!HasVideo()) return E_NOINTERFACE;
    m_sinkVisible = visible != OAFALSE;
    // Without an owner the widget is a top-level window, so it stays hidden until put_Owner gives
    // it a parent.
    if (m_widget != nullptr) m_widget->setVisible(visible != OAFALSE && m_owner != nullptr);
    return S_OK;
}

HRESULT CMediaGraph::put_Owner(QWidget* owner)
{
    m_owner = owner;
    if (m_widget == nullptr) return S_OK;
    // Changing the parent hides a widget, so it must be shown again afterwards. No loaded video is
    // needed, so the owner can be set before Render.
    m_widget->setParent(owner);
    if (owner != nullptr)
        m_widget->show();
    else
        m_widget->hide();
    return S_OK;
}

HRESULT CMediaGraph::put_WindowStyle(long) { return m_widget != nullptr || HasVideo() ? S_OK : E_NOINTERFACE; }

HRESULT CMediaGraph::SetWindowPosition(long left, long top, long width, long height)
{
    // The sink output has no window; with video loaded it accepts the call and ignores the
    // rectangle. For the widget, coordinates are relative to its owner.
    if (m_widget == nullptr) return HasVideo() ? S_OK : E_NOINTERFACE;
    if (width < 0 || height < 0) return E_INVALIDARG;
    m_widget->setGeometry(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                          static_cast<int>(height));
    return S_OK;
}

HRESULT CMediaGraph::GetWindowPosition(long* left, long* top, long* width, long* height)
{
    if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
    if (m_widget == nullptr) return E_NOINTERFACE;
    const QRect geometry = m_widget->geometry();
    *left = geometry.x();
    *top = geometry.y();
    *width = geometry.width();
    *height = geometry.height();
    return S_OK;
}

HRESULT CMediaGraph::get_FullScreenMode(long* mode)
{
    if (mode == nullptr) return E_POINTER;
    if (m_widget == nullptr || !HasVideo()) return E_NOINTERFACE;
    *mode = m_widget->isFullScreen() ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CMediaGraph::put_FullScreenMode(long mode)
{
    if (m_widget == nullptr || !HasVideo()) return E_NOINTERFACE;
    m_widget->setFullScreen(mode != OAFALSE);
    return S_OK;
}

HRESULT CMediaGraph::get_MessageDrain(QWidget** drain)
{
    if (drain == nullptr) return E_POINTER;
    *drain = m_drain;
    return S_OK;
}

// The drain is not owned; the QPointer turns null when it is destroyed, and the video window then
// handles its own input again.
HRESULT CMediaGraph::put_MessageDrain(QWidget* drain)
{
    m_drain = drain;
    return S_OK;
}

HRESULT CMediaGraph::SetWindowForeground(long focus)
{
    if (m_widget == nullptr) return E_NOINTERFACE;
    if (focus != OAFALSE) m_widget->activateWindow();
    return S_OK;
}

bool CMediaGraph::eventFilter(QObject* watched, QEvent* event)
{
    // The drain receives the video window's keys and mouse clicks.
    if (watched == m_widget && m_drain != nullptr) {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            QCoreApplication::sendEvent(m_drain, event);
            // Returning true keeps the event from the video widget, whether or not the drain
            // accepted it. Other types, such as mouse moves, still reach the widget.
            return true;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
