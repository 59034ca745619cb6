// The colours of the scan map and its legend: one per scan group that the
// scanners fill (two ASCII letters and a number), a default for any other
// group, and the fixed colours of the title bar, unused and unrecognized
// space and the progress background. User-interface thread only.
#pragma once

#include <QColor>

#include <cstdint>

QColor scanGroupColor(uint32_t groupId);
QColor scanViewColor();
QColor unusedColor();
QColor unrecognizedColor();
QColor defaultGroupColor();
QColor progressBackgroundColor();
// The scan progress widget's window colour replaces the white start value.
void setProgressBackgroundColor(const QColor& color);
