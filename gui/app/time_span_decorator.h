// Durations in milliseconds as short unit-count texts ("1h 2m", "3d 4h"),
// with the unit names translated in the context "CTimeSpanDecorator". A
// year counts 360 days and a month 30. format writes the instance's counts,
// so one instance serves one thread at a time.
#pragma once

#include <QObject>
#include <QString>

#include "gui/app/int_types.h"

class CTimeSpanDecorator : public QObject {
    Q_OBJECT
public:
    explicit CTimeSpanDecorator(QObject* parent = nullptr);

    // Unit indices: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second,
    // 6 millisecond.
    QString format(i64 duration, int smallestUnit, int maxUnits, bool lessThan);
    u64 lastShownUnitLength(i64 duration, int smallestUnit, int maxUnits) const;

    static constexpr int kUnits = 7;

private:
    struct Unit {
        QString name;
        u64 length;
    };
    Unit m_units[kUnits];
    i64 m_counts[kUnits] = {};
};
