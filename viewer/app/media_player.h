// CMediaPlayer: builds and drives the playback graph of the previewed file.
// The bytes come from the file through a CRStream and the reader, never by
// name; the back-end probes the content itself, so one attempt stands for
// the list of stream types. While the graph loads, the frame's modal wait
// dialog runs (Stop shown, moving block); the load's answer closes it.
//
// States: 0 stopped, 1 paused, 2 running, 3 no graph. The back-end cannot
// step frames, so the player never holds a frame stepper: StepFrame answers
// true and does nothing. After Close the old, stopped graph stays until the
// next build replaces it.
#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>

#include "platform/frame/frame_types.h"
#include "platform/media/media_graph.h"

class CRClientFile;
class QWidget;

// Graph events reach the owner window as this message.
constexpr UINT WM_GRAPH_NOTIFY = 0x0400 + 13;

// Where PlaceVideo puts a video of native size `native` (when known) in
// `target`: scaled to fit with its aspect kept and centred; the whole target
// without a native size or with a 0 x 0 one.
QRect PlacedVideoRect(const QRect& target, bool haveNative, QSize native);

class CMediaPlayer {
public:
    explicit CMediaPlayer(CMediaGraph::VideoOutput output = CMediaGraph::VideoOutput::Widget);
    virtual ~CMediaPlayer();
    CMediaPlayer(const CMediaPlayer&) = delete;
    CMediaPlayer& operator=(const CMediaPlayer&) = delete;

    virtual void ToggleFullScreen();
    virtual bool GetVideoRect(QRect* rect) = 0;

    bool Open(QWidget* owner, CRClientFile* file);
    void Close();
    int GetState();
    void PlayPause();
    void Stop();
    bool StepFrame();
    bool SetPosition(int64_t time);
    bool SeekToFraction(int64_t numerator, int64_t denominator);
    int64_t GetPosition();
    bool SaveStateAndPause(int32_t* state);
    bool RestoreState(int32_t state);
    bool RestartFromStop();
    bool SetFullVolume();
    bool GetVideoSize(long* width, long* height);
    bool GetEvent(long* code, LONG_PTR* param1, LONG_PTR* param2);
    void FreeEvent(long code, LONG_PTR param1, LONG_PTR param2);
    void PlaceVideo();

    int64_t Duration() const { return m_duration; }
    bool AudioOnly() const { return m_audioOnly; }
    bool FullScreenFlag() const { return m_fullScreen; }
    int32_t GraphReady() const { return m_graphReady; }
    bool HasFrameStep() const { return m_frameStep; }
    CMediaGraph* Graph() const { return m_graph.get(); }

private:
    void BuildGraph();
    void GraphBuilt(bool loaded);
    QWidget* WaitDialogFrame() const;

    int64_t m_duration = 0;
    QWidget* m_owner = nullptr;
    QWidget* m_savedDrain = nullptr;
    bool m_audioOnly = true;
    long m_volume = 0;
    bool m_fullScreen = false;
    CRClientFile* m_file = nullptr;
    int32_t m_graphReady = 0;
    bool m_frameStep = false;   // never: the back-end cannot step
    bool m_destroying = false;  // the viewer's part is gone: no GetVideoRect
    CMediaGraph::VideoOutput m_output;
    std::unique_ptr<CMediaGraph> m_graph;
};
