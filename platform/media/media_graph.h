// CMediaGraph: the playback graph over Qt Multimedia. One QMediaPlayer with a
// QAudioOutput and a video output (a QVideoWidget shown in an owner window,
// or a bare QVideoSink for tests) reads a random-access device, and the
// graph answers the control, seeking, event, audio and video-window
// operations the media player uses, with their results:
//
// - control: states 0 stopped, 1 paused, 2 running. As in a graph whose
//   renderers reached the end, a running graph stays running at the end of
//   the media (the event EC_COMPLETE is queued), and a seek then plays on;
// - seeking in 100-nanosecond units;
// - events: a queue taken with GetEvent; each new event sends the notify
//   message to the notify window;
// - audio: volume in hundredths of a decibel, 0 full and -10000 silent;
//   E_NOTIMPL when the media has no audio;
// - video: the native size from the stream's metadata or its first frame;
//   E_NOINTERFACE when the media has no video.
//
// Everything runs on the thread that made the graph, except the reads of the
// device: the back-end's threads make them through the published source
// (device_source.h), each at the offset they ask for.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/frame/frame_types.h"
#include "platform/media/async_stream.h"
#include "platform/media/device_source.h"

class QAudioOutput;
class QIODevice;
class QTimer;
class QMediaPlayer;
class QVideoSink;
class QVideoWidget;
class QWidget;

inline constexpr long EC_COMPLETE = 0x01;
inline constexpr int32_t OATRUE = -1;
inline constexpr int32_t OAFALSE = 0;
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227);

class CMediaGraph final : public QObject {
public:
    enum class VideoOutput { Widget, Sink };
    enum State : int32_t { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

    explicit CMediaGraph(VideoOutput output);
    ~CMediaGraph() override;

    // Starts loading the device (the graph takes it over and publishes it to
    // its source element, which reads it on the back-end's threads: the
    // device is used by nothing else from then on). `ready` is called
    // once, on this thread: true when the media is loaded, false when the
    // back-end found it invalid or failed, or gave no answer within the load
    // time-out (a back-end stalled on hostile bytes must not hold the
    // viewer's wait for ever).
    void Render(std::unique_ptr<QIODevice> device, std::function<void(bool)> ready);
    // -1 while loading, 0 failed, 1 loaded.
    int LoadResult() const { return m_loadResult; }
    // The load time-out in milliseconds for graphs rendered from now on;
    // returns the one it replaces. Tests shorten it.
    static int SetLoadTimeoutMs(int ms);

    // Control.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    HRESULT GetState(DWORD timeoutMs, int32_t* state);

    // Seeking.
    HRESULT GetDuration(int64_t* duration);
    HRESULT GetCurrentPosition(int64_t* position);
    HRESULT SetPositions(int64_t current);

    // Events.
    HRESULT SetNotifyWindow(HWND window, UINT message, LPARAM instance);
    HRESULT GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2, DWORD timeoutMs);
    HRESULT FreeEventParams(long code, LONG_PTR param1, LONG_PTR param2);

    // Audio.
    HRESULT get_Volume(long* volume);
    HRESULT put_Volume(long volume);

    // Video.
    HRESULT GetVideoSize(long* width, long* height);
    HRESULT get_Visible(long* visible);
    HRESULT put_Visible(long visible);
    HRESULT put_Owner(QWidget* owner);
    QWidget* Owner() const { return m_owner; }
    HRESULT put_WindowStyle(long style);
    HRESULT SetWindowPosition(long left, long top, long width, long height);
    HRESULT GetWindowPosition(long* left, long* top, long* width, long* height);
    HRESULT get_FullScreenMode(long* mode);
    HRESULT put_FullScreenMode(long mode);
    HRESULT get_MessageDrain(QWidget** drain);
    HRESULT put_MessageDrain(QWidget* drain);
    HRESULT SetWindowForeground(long focus);
    // Frame stepping: the back-end has none.
    HRESULT CanStep(long multiple, void* filter)
    {
        (void)multiple, (void)filter;
        return E_NOTIMPL;
    }

    QMediaPlayer* Player() const { return m_player; }
    QVideoSink* VideoSink() const;
    QVideoWidget* VideoWidget() const { return m_widget; }

private:
    void OnStatus(int status);
    void OnError();
    void Finish(bool loaded);
    void Queue(long code, LONG_PTR param1, LONG_PTR param2);
    bool HasVideo() const;
    bool HasAudio() const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_audio = nullptr;
    QVideoSink* m_sink = nullptr;      // the Sink output's own sink
    QVideoWidget* m_widget = nullptr;  // the Widget output
    std::unique_ptr<device_source::Publication> m_publication;
    std::function<void(bool)> m_ready;
    QTimer* m_loadTimer = nullptr;  // the load time-out
    int m_loadResult = -1;
    State m_state = State_Stopped;
    bool m_ended = false;        // the player reached the end while running
    QSize m_frameSize;           // the first frame's size
    bool m_sinkVisible = false;  // the Sink output's visible flag
    struct Event {
        long code;
        LONG_PTR param1;
        LONG_PTR param2;
    };
    std::deque<Event> m_events;
    HWND m_notifyWindow = nullptr;
    UINT m_notifyMessage = 0;
    LPARAM m_notifyInstance = 0;
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_drain;
};
