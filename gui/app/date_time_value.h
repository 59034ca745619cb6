// A point in time as {state, signed 64-bit count of 100-ns ticks since
// 1601-01-01 00:00}, the scale of a Windows file time, with a validity state
// instead of error reports (the states of CTimeSpanValue). Conversions from
// and to calendar parts, system times, file times and time_t values, and the
// arithmetic of points and spans. A value does not know its zone: now() and
// fromTimeT give local time, fromFileTime what the file time holds. Every
// calendar getter answers -1 when the state is not 0. Values keep no shared
// state and may be used on any thread.
#pragma once

#include <cstdint>
#include <ctime>

#include "gui/app/int_types.h"
#include "gui/app/time_span_value.h"
#include "platform/win32/win_types.h"

// Calendar parts in this order; conversions into ticks read the first nine,
// the split of ticks fills all eleven.
struct CCalendarParts {
    int32_t year;
    int32_t month;  // 1-12
    int32_t day;    // 1-31
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
    int32_t microsecond;  // within the millisecond
    int32_t nanosecond;   // within the microsecond, a multiple of 100
    int32_t dayOfYear;    // 1-366
    int32_t weekday;      // 1 Sunday to 7 Saturday

    // year - 1900, month - 1, day, hour, minute, second, weekday - 1, day of
    // the year - 1, no daylight saving.
    void toTm(struct tm* out) const;
};
static_assert(sizeof(CCalendarParts) == 44);

class CDateTimeValue {
public:
    // A cleared value: state 0, tick 0 (1601-01-01 00:00).
    CDateTimeValue() = default;
    explicit CDateTimeValue(i64 ticks, int32_t state = 0) : m_state(state), m_ticks(ticks) {}

    // The local time now, to the millisecond.
    static CDateTimeValue now();
    // Years -29000 to 29000 and months 1-12; the other parts may lie beyond
    // their range and carry (second 60 is the next minute); nanoseconds go
    // to the nearest 100. Invalid (state 1) outside those ranges or when the
    // ticks would not fit in 64 bits.
    static CDateTimeValue fromParts(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0,
                                    int32_t second = 0, int32_t millisecond = 0, int32_t microsecond = 0,
                                    int32_t nanosecond = 0);
    bool setParts(int32_t year, int32_t month, int32_t day, int32_t hour = 0, int32_t minute = 0, int32_t second = 0,
                  int32_t millisecond = 0, int32_t microsecond = 0, int32_t nanosecond = 0);
    // Year to millisecond; the weekday field is not read.
    static CDateTimeValue fromSystemTime(const SYSTEMTIME& time);
    // Through the system-time split, so to the millisecond; invalid for a
    // file time the split refuses (above 0x7FFFFFFFFFFFFFFF).
    static CDateTimeValue fromFileTime(const FILETIME& time);
    // The local calendar time of a time_t moment (zone of TZ, daylight saving
    // at that moment), to the second; invalid for null or a failed split.
    static CDateTimeValue fromTimeT(const int64_t* time);

    // In place: the value taken as local time becomes UTC, or taken as UTC
    // becomes local, by the zone's offset in force now; rebuilt through
    // fromFileTime, so to the millisecond. A value before 1601 or a failed
    // conversion becomes invalid; an invalid one stays as it is.
    void toUtc();
    void toLocal();

    void clear() { *this = CDateTimeValue(); }
    int32_t state() const { return m_state; }
    i64 ticks() const { return m_ticks; }
    bool isValid() const { return m_state == 0; }

    // The split of the ticks (proleptic Gregorian, before 1601 too); false
    // when the value is not valid.
    bool calendarParts(CCalendarParts* parts) const;
    int32_t year() const;
    int32_t month() const;
    int32_t day() const;
    int32_t hour() const;
    int32_t minute() const;
    int32_t second() const;
    int32_t millisecond() const;
    int32_t microsecond() const;
    int32_t nanosecond() const;
    int32_t weekday() const;
    int32_t dayOfYear() const;

    // False when not valid or when the year does not fit the record's
    // 16-bit field (before year 0); the day of the week is 0 for Sunday.
    bool toSystemTime(SYSTEMTIME* time) const;

    CDateTimeValue operator+(const CTimeSpanValue& span) const;
    CDateTimeValue operator-(const CTimeSpanValue& span) const;
    CTimeSpanValue operator-(const CDateTimeValue& other) const;
    CDateTimeValue& operator+=(const CTimeSpanValue& span);
    CDateTimeValue& operator-=(const CTimeSpanValue& span);

private:
    int32_t field(int32_t CCalendarParts::*member) const;

    int32_t m_state = 0;
    i64 m_ticks = 0;
};
