// CProgressBarEx: a progress bar with a caption and a time line that tells
// the elapsed and the remaining time a drive task reports. The remaining
// time shows only once more than the elapsed-only period has passed.
#pragma once

#include <QProgressBar>
#include <QWidget>

#include "gui/app/time_span_decorator.h"

class CExtLabel;

class CProgressBarEx : public QWidget {
    Q_OBJECT
public:
    // layout 0 to 4 arrange caption, time line and bar (see the source).
    CProgressBarEx(const QString& text, int layout, QWidget* parent = nullptr);

    void setTextVisible(bool visible) { m_bar->setTextVisible(visible); }
    void setText(const QString& text);
    void setTimeVisible(bool visible);
    void setTimeUnits(int elapsedUnit, int remainingUnit);
    void setTimeUnitCounts(int elapsedCount, int remainingCount);
    void setElapsedOnlyPeriod(qint64 ms);
    QFont labelFont() const;
    void setLabelFont(const QFont& font);

    QProgressBar* bar() const { return m_bar; }
    CExtLabel* textLabel() const { return m_textLabel; }
    CExtLabel* timeLabel() const { return m_timeLabel; }

public slots:
    void reset();
    void setMaximum(int maximum);
    void setMinimum(int minimum);
    void setOrientation(Qt::Orientation orientation);
    void setRange(int minimum, int maximum);
    void setValue(int value, qint64 nTimeElapsedMs, qint64 nTimeRemainingMs);

private:
    struct TimeFormat {
        int smallestUnit;
        int unitCount;
    };

    QProgressBar* m_bar;
    CExtLabel* m_textLabel;
    CExtLabel* m_timeLabel;
    TimeFormat m_elapsedFormat{5, 2};
    TimeFormat m_remainingFormat{5, 2};
    CTimeSpanDecorator m_timeFormatter;
    qint64 m_elapsedOnlyPeriod = 20000;
    bool m_timeVisible = true;
};
