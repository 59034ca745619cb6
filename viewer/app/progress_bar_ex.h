// CProgressBarEx: a progress bar that paints its own moving block (an
// indeterminate display) and otherwise is the standard bar. While the block
// is on, timer steps move it 10 pixels and draw it at once; it is drawn in
// chunks, with the visual style when a theme is open and plainly otherwise.
#pragma once

#include <QPointer>
#include <QProgressBar>

#include <cstdint>

#include "platform/frame/frame_types.h"
#include "viewer/app/theme.h"

// Style bits of a progress control.
constexpr uint32_t PBS_SMOOTH = 0x01;
constexpr uint32_t PBS_VERTICAL = 0x04;

// The chunks of the moving block along the bar's axis, as positions
// relative to the inner rectangle's start s: up to two runs of chunks.
struct MarqueeRun {
    int position;  // start of the run's first chunk, relative to s
    int count;
};
struct MarqueeLayout {
    int chunks = 0;  // n, the block's chunks
    int chunkLength = 1;
    int runCount = 0;
    MarqueeRun runs[2] = {};
};

// Steps 3 to 8 of the drawing: s and e the inner rectangle's start and end
// along the axis; the block offset is reduced modulo (e - s + 1) and stored.
MarqueeLayout LayoutMarquee(int start, int end, int chunkLength, int numerator, int denominator,
                            int32_t* blockOffset) noexcept;

class CProgressBarEx : public QProgressBar, public Theme::CThemeImpl<CProgressBarEx> {
public:
    explicit CProgressBarEx(QWidget* parent = nullptr);
    ~CProgressBarEx() override;

    // Takes the place of an existing progress control: its parent, geometry,
    // range, value and style bits (property "qmStyle"), then the control
    // goes. Resets the members, opens the "PROGRESS" theme when theming is
    // available and measures the chunks.
    bool Subclass(QProgressBar* control);

    void SetMarquee(bool on, int intervalMs, int numerator, int denominator);
    bool IsMarqueeOn() const noexcept { return m_marquee; }

    // PBM_SETBARCOLOR and PBM_SETBKCOLOR: the previous colour.
    COLORREF SetBarColor(COLORREF color);
    COLORREF SetBkColor(COLORREF color);

    int32_t BlockOffset() const noexcept { return m_blockOffset; }
    int32_t ChunkWidth() const noexcept { return m_chunkWidth; }
    int32_t ChunkHeight() const noexcept { return m_chunkHeight; }
    bool IsVertical() const noexcept { return m_vertical; }
    bool IsSmooth() const noexcept { return m_smooth; }

    // Draws the moving block over the client rectangle (any painter).
    void DrawMarquee(QPainter& painter);
    // One timer step (what timer 1 does).
    void StepMarquee();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void ResetMembers();
    void MeasureChunks();
    QColor BarColor() const;
    QBrush BackgroundBrush() const;

    COLORREF m_highlight;
    COLORREF m_barColor = CLR_DEFAULT;
    COLORREF m_backgroundColor = CLR_DEFAULT;
    QBrush* m_backgroundBrush = nullptr;
    int32_t m_blockOffset = 0;
    bool m_marquee = false;
    int32_t m_chunkWidth = 0;
    int32_t m_chunkHeight = 0;
    bool m_vertical = false;
    bool m_smooth = false;
    int32_t m_numerator = 1;
    int32_t m_denominator = 4;
    int m_timerId = 0;
};
