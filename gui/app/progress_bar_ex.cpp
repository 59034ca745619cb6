#include "gui/app/progress_bar_ex.h"

#include <QBoxLayout>

#include "gui/app/ext_label.h"

CProgressBarEx::CProgressBarEx(const QString& text, int layout, QWidget* parent)
    : QWidget(parent), m_bar(nullptr), m_textLabel(new CExtLabel(text, 0, this)), m_timeLabel(new CExtLabel(0, this))
{
    m_bar = new QProgressBar(this);
    m_bar->setMinimumWidth(250);
    auto labelsRow = [this](QBoxLayout* outer) {
        auto* row = new QHBoxLayout;
        m_textLabel->setContentsMargins(0, 0, 0, 0);
        m_timeLabel->setContentsMargins(0, 0, 0, 0);
        row->addWidget(m_textLabel);
        row->addSpacing(130);
        row->addWidget(m_timeLabel, 0, Qt::AlignRight);
        outer->addLayout(row);
    };
    switch (layout) {
    case 0:
    case 2: {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        if (layout == 2) box->addWidget(m_bar);
        labelsRow(box);
        if (layout == 0) box->addWidget(m_bar);
        break;
    }
    case 1:
    case 3: {
        auto* box = new QVBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        m_textLabel->setMinimumWidth(250);
        m_timeLabel->setMinimumWidth(250);
        if (layout == 1) {
            box->addWidget(m_textLabel);
            box->addWidget(m_timeLabel);
            box->addWidget(m_bar);
        } else {
            box->addWidget(m_bar);
            box->addWidget(m_timeLabel);
            box->addWidget(m_textLabel);
        }
        break;
    }
    case 4: {
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(0, 0, 0, 0);
        m_textLabel->setContentsMargins(0, 0, 0, 0);
        m_timeLabel->setContentsMargins(0, 0, 0, 0);
        box->addWidget(m_textLabel);
        box->addWidget(m_bar);
        box->addWidget(m_timeLabel);
        break;
    }
    default:
        break;
    }
}

void CProgressBarEx::reset() { m_bar->reset(); }

void CProgressBarEx::setMaximum(int maximum) { m_bar->setMaximum(maximum); }

void CProgressBarEx::setMinimum(int minimum) { m_bar->setMinimum(minimum); }

void CProgressBarEx::setOrientation(Qt::Orientation orientation)
{
    m_bar->setOrientation(orientation);
    updateGeometry();
}

void CProgressBarEx::setRange(int minimum, int maximum) { m_bar->setRange(minimum, maximum); }

void CProgressBarEx::setValue(int value, qint64 nTimeElapsedMs, qint64 nTimeRemainingMs)
{
    m_bar->setValue(value);
    if (m_timeVisible && m_timeLabel && nTimeElapsedMs > 0 && nTimeRemainingMs > 0) {
        const QString elapsed =
            m_timeFormatter.format(nTimeElapsedMs, m_elapsedFormat.smallestUnit, m_elapsedFormat.unitCount, false);
        QString line;
        if (nTimeElapsedMs <= m_elapsedOnlyPeriod) {
            line = tr("Time elapsed: %1").arg(elapsed);
        } else if (nTimeRemainingMs < 60000) {
            line = tr("Time elapsed: %1, remaining: less than 1 minute").arg(elapsed);
        } else {
            const QString remaining = m_timeFormatter.format(nTimeRemainingMs, m_remainingFormat.smallestUnit,
                                                             m_remainingFormat.unitCount, true);
            line = tr("Time elapsed: %1, remaining: %2").arg(elapsed, remaining);
        }
        m_timeLabel->setText(line);
    }
    updateGeometry();
}

void CProgressBarEx::setText(const QString& text)
{
    m_textLabel->setText(text);
    updateGeometry();
}

void CProgressBarEx::setTimeVisible(bool visible)
{
    m_timeVisible = visible;
    if (m_timeLabel->isVisibleTo(this) != visible) {
        m_timeLabel->setVisible(visible);
        updateGeometry();
    }
}

void CProgressBarEx::setTimeUnits(int elapsedUnit, int remainingUnit)
{
    m_elapsedFormat.smallestUnit = elapsedUnit;
    m_remainingFormat.smallestUnit = remainingUnit;
}

void CProgressBarEx::setTimeUnitCounts(int elapsedCount, int remainingCount)
{
    m_elapsedFormat.unitCount = elapsedCount <= 0 ? 2 : elapsedCount;
    m_remainingFormat.unitCount = remainingCount <= 0 ? 2 : remainingCount;
}

void CProgressBarEx::setElapsedOnlyPeriod(qint64 ms)
{
    if (ms >= 0) m_elapsedOnlyPeriod = ms;
}

QFont CProgressBarEx::labelFont() const { return m_textLabel->font(); }

void CProgressBarEx::setLabelFont(const QFont& font)
{
    m_textLabel->setTextFont(font);
    m_timeLabel->setTextFont(font);
    updateGeometry();
}
