// A signed length of time in 100-nanosecond ticks with a validity state
// instead of error reports: 0 valid, 1 invalid (a conversion failed), 2 a
// second invalid state that arithmetic passes on. Parts, totals and sums
// of an invalid span answer -1 / pass the state on. Values keep no shared
// state and may be used on any thread.
#pragma once

#include <cstdint>

#include "gui/app/int_types.h"

class CTimeSpanValue {
public:
    static constexpr i64 kTicksPerMicrosecond = 10;
    static constexpr i64 kTicksPerMillisecond = 10000;
    static constexpr i64 kTicksPerSecond = 10000000;
    static constexpr i64 kTicksPerMinute = 600000000;
    static constexpr i64 kTicksPerHour = 36000000000;
    static constexpr i64 kTicksPerDay = 864000000000;

    CTimeSpanValue() = default;
    explicit CTimeSpanValue(i64 ticks, int32_t state = 0) : m_state(state), m_ticks(ticks) {}

    // Any part may be negative or beyond its natural range; nanoseconds go to
    // the nearest 100 (halves away from zero). Invalid (state 1) only when
    // the sum does not fit in 64 bits.
    static CTimeSpanValue fromParts(int32_t days, int32_t hours, int32_t minutes, int32_t seconds, int32_t milliseconds,
                                    int32_t microseconds, int32_t nanoseconds);

    int32_t state() const { return m_state; }
    i64 ticks() const { return m_ticks; }
    bool isValid() const { return m_state == 0; }

    // Totals: the ticks divided by the unit, truncated toward zero;
    // nanoseconds are ticks x 100, held at the 64-bit limits.
    i64 totalDays() const;
    i64 totalHours() const;
    i64 totalMinutes() const;
    i64 totalSeconds() const;
    i64 totalMilliseconds() const;
    i64 totalMicroseconds() const;
    i64 totalNanoseconds() const;

    // Parts: whole days, then hours of the day, minutes of the hour, ...;
    // all carry the span's sign.
    int32_t days() const;
    int32_t hours() const;
    int32_t minutes() const;
    int32_t seconds() const;
    int32_t milliseconds() const;
    int32_t microseconds() const;
    int32_t nanoseconds() const;

    CTimeSpanValue operator+(const CTimeSpanValue& other) const;
    CTimeSpanValue operator-(const CTimeSpanValue& other) const;

private:
    int32_t m_state = 0;
    i64 m_ticks = 0;
};

// The state of a sum or difference of two time values: 2 when either is 2,
// else 1 when either is not 0 (valid), else 0.
int32_t combinedTimeState(int32_t a, int32_t b);
// a + sign * b (sign 1 or -1) when both states are 0 and the result fits in
// 64 bits; the combined state otherwise, or 1 on overflow.
void addTimeTicks(int32_t stateA, i64 a, int32_t stateB, i64 b, int sign, int32_t* state, i64* ticks);
// Ticks of a count of days and further parts of any size and sign, and of
// hundreds of nanoseconds; false when the sum does not fit in 64 bits.
bool ticksFromParts(i64 days, i64 hours, i64 minutes, i64 seconds, i64 milliseconds, i64 microseconds,
                    i64 hundredNanoseconds, i64* ticks);
