// CDXViewer: the viewer window that plays audio and video. It owns the
// media player, hosts its video window, and docks the control bar along its
// bottom edge; it answers the frame's media commands, moves the track bar
// and the time text while playing (timer 1, 100 ms), loops at the end of
// the media and keeps the frame's placement for media files ("User1").
#pragma once

#include <QBasicTimer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "viewer/app/base_viewer.h"
#include "viewer/app/dx_control_dlg.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/media_player.h"
#include "viewer/app/viewer_placement.h"

class CRClientFile;

// The time text: position "( " duration ")", each in whole seconds written
// from its largest non-zero unit down ("%2dd ", "%2dh ", "%2dm ", "%2ds ");
// empty when either is 0. Both in 100-nanosecond units.
QString MediaTimeText(int64_t position, int64_t duration);

class CDXViewer final : public QWidget, public CMediaPlayer, public CBaseViewer, public CommandReceiver {
public:
    explicit CDXViewer(QWidget* parent, CMediaGraph::VideoOutput output = CMediaGraph::VideoOutput::Widget);
    ~CDXViewer() override;

    bool Open(CRClientFile* file);

    // CMediaPlayer
    void ToggleFullScreen() override { CMediaPlayer::ToggleFullScreen(); }
    bool GetVideoRect(QRect* rect) override;

    // CBaseViewer
    void CloseFile() override { Close(); }
    bool Activate() override;
    QSize GetMinSize() override;
    QSize GetMaxSize() override;
    QWidget* GetHwnd() override { return this; }
    void UpdateLayout() override { PlaceVideo(); }
    bool IsFullScreen() override { return FullScreenFlag(); }
    void UpdateUIState() override;

    bool onCommand(uint32_t id) override;

    // The handlers of the window's messages, reachable by tests.
    void OnPositionTimer();
    void OnTrackBarScroll(int code);
    void OnGraphNotify();

    CDXControlDlg* ControlBar() const { return m_bar; }
    bool PositionTimerActive() const { return m_timerActive; }
    bool TimerRunning() const { return m_timer.isActive(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool RequestMediaFrameSize();
    void LayoutBar();
    void UpdateTimeText();
    void SetPlayText(bool pause);
    void PlayPauseCommand();
    void StopCommand();
    QWidget* Frame() const { return parentWidget(); }

    bool m_timerActive = true;
    int32_t m_stateBeforeDrag = 0;
    CDXControlDlg* m_bar = nullptr;
    CViewerPlacement m_placement;
    QBasicTimer m_timer;
};
