// CDXControlDlg: the media viewer's control bar, dialog 201 of the language
// module: Play/Pause (1000) and Stop (1001) buttons, a position track bar
// (1005, range 0 to 1000) and a time text (1006). The track bar stretches
// with the width and the text moves with the right edge; the bar's initial
// size is its minimum, with a size grip. The buttons' commands and the
// track bar's thumb track (5) and end track (8) go to the parent's
// handlers.
#pragma once

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;
class QSizeGrip;
class QSlider;

constexpr uint32_t kControlDialogId = 201;
constexpr uint32_t kIdPlayButton = 1000;
constexpr uint32_t kIdStopButton = 1001;
constexpr uint32_t kIdTrackBar = 1005;
constexpr uint32_t kIdTimeText = 1006;
constexpr int TB_THUMBTRACK = 5;
constexpr int TB_ENDTRACK = 8;

class CDXControlDlg final : public QWidget {
public:
    using CommandHandler = std::function<void(uint32_t id)>;
    using ScrollHandler = std::function<void(int code)>;

    CDXControlDlg(QWidget* parent, CommandHandler command, ScrollHandler scroll);

    void SetPlayButtonText(const QString& text);
    void EnableStopButton(bool enable);
    void SetTimeText(const QString& text);
    QRect GetVisibleRect() const;  // empty when hidden
    void SetTrackBarMax(int maximum);
    void SetTrackBarPos(int position);
    int GetTrackBarPos() const;
    int GetTrackBarMax() const;
    QSize MinimumBarSize() const { return m_minimum; }

    QPushButton* PlayButton() const { return m_play; }
    QPushButton* StopButton() const { return m_stop; }
    QSlider* TrackBar() const { return m_track; }
    QLabel* TimeText() const { return m_time; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* m_play = nullptr;
    QPushButton* m_stop = nullptr;
    QSlider* m_track = nullptr;
    QLabel* m_time = nullptr;
    QSizeGrip* m_grip = nullptr;
    QSize m_minimum;
    QRect m_trackRect;  // at the minimum size
    QRect m_timeRect;
};
