#include "gui/app/time_span_value.h"

#include <limits>

int32_t combinedTimeState(int32_t a, int32_t b)
{
    if (a == 2 || b == 2) return 2;
    if (a != 0 || b != 0) return 1;
    return 0;
}

void addTimeTicks(int32_t stateA, i64 a, int32_t stateB, i64 b, int sign, int32_t* state, i64* ticks)
{
    *state = combinedTimeState(stateA, stateB);
    *ticks = 0;
    if (*state != 0) return;
    i64 sum = 0;
    const bool overflow = sign < 0 ? __builtin_sub_overflow(a, b, &sum) : __builtin_add_overflow(a, b, &sum);
    if (overflow) {
        *state = 1;
        return;
    }
    *ticks = sum;
}

bool ticksFromParts(i64 days, i64 hours, i64 minutes, i64 seconds, i64 milliseconds, i64 microseconds,
                    i64 hundredNanoseconds, i64* ticks)
{
    // The carries of each part into the next (minute = second / 60, ...) add
    // up to exactly this sum; 128 bits hold it for any 64-bit parts.
    const __int128 sum = static_cast<__int128>(days) * CTimeSpanValue::kTicksPerDay +
                         static_cast<__int128>(hours) * CTimeSpanValue::kTicksPerHour +
                         static_cast<__int128>(minutes) * CTimeSpanValue::kTicksPerMinute +
                         static_cast<__int128>(seconds) * CTimeSpanValue::kTicksPerSecond +
                         static_cast<__int128>(milliseconds) * CTimeSpanValue::kTicksPerMillisecond +
                         static_cast<__int128>(microseconds) * CTimeSpanValue::kTicksPerMicrosecond +
                         hundredNanoseconds;
    if (sum < std::numeric_limits<i64>::min() || sum > std::numeric_limits<i64>::max()) return false;
    *ticks = static_cast<i64>(sum);
    return true;
}

CTimeSpanValue CTimeSpanValue::fromParts(int32_t days, int32_t hours, int32_t minutes, int32_t seconds,
                                         int32_t milliseconds, int32_t microseconds, int32_t nanoseconds)
{
    const i64 hundreds = nanoseconds < 0 ? (i64{nanoseconds} - 50) / 100 : (i64{nanoseconds} + 50) / 100;
    i64 ticks = 0;
    if (!ticksFromParts(days, hours, minutes, seconds, milliseconds, microseconds, hundreds, &ticks))
        return CTimeSpanValue(0, 1);
    return CTimeSpanValue(ticks, 0);
}

i64 CTimeSpanValue::totalDays() const { return isValid() ? m_ticks / kTicksPerDay : -1; }
i64 CTimeSpanValue::totalHours() const { return isValid() ? m_ticks / kTicksPerHour : -1; }
i64 CTimeSpanValue::totalMinutes() const { return isValid() ? m_ticks / kTicksPerMinute : -1; }
i64 CTimeSpanValue::totalSeconds() const { return isValid() ? m_ticks / kTicksPerSecond : -1; }
i64 CTimeSpanValue::totalMilliseconds() const { return isValid() ? m_ticks / kTicksPerMillisecond : -1; }
i64 CTimeSpanValue::totalMicroseconds() const { return isValid() ? m_ticks / kTicksPerMicrosecond : -1; }

i64 CTimeSpanValue::totalNanoseconds() const
{
    if (!isValid()) return -1;
    i64 nanoseconds = 0;
    if (__builtin_mul_overflow(m_ticks, i64{100}, &nanoseconds))
        return m_ticks < 0 ? std::numeric_limits<i64>::min() : std::numeric_limits<i64>::max();
    return nanoseconds;
}

int32_t CTimeSpanValue::days() const { return isValid() ? static_cast<int32_t>(m_ticks / kTicksPerDay) : -1; }

int32_t CTimeSpanValue::hours() const
{
    return isValid() ? static_cast<int32_t>(m_ticks / kTicksPerSecond % 86400 / 3600) : -1;
}

int32_t CTimeSpanValue::minutes() const
{
    return isValid() ? static_cast<int32_t>(m_ticks / kTicksPerSecond % 3600 / 60) : -1;
}

int32_t CTimeSpanValue::seconds() const
{
    return isValid() ? static_cast<int32_t>(m_ticks / kTicksPerSecond % 60) : -1;
}

int32_t CTimeSpanValue::milliseconds() const
{
    return isValid() ? static_cast<int32_t>(m_ticks % kTicksPerSecond / kTicksPerMillisecond) : -1;
}

int32_t CTimeSpanValue::microseconds() const
{
    return isValid() ? static_cast<int32_t>(m_ticks % kTicksPerMillisecond / kTicksPerMicrosecond) : -1;
}

int32_t CTimeSpanValue::nanoseconds() const { return isValid() ? static_cast<int32_t>(m_ticks % 10 * 100) : -1; }

CTimeSpanValue CTimeSpanValue::operator+(const CTimeSpanValue& other) const
{
    CTimeSpanValue result;
    addTimeTicks(m_state, m_ticks, other.m_state, other.m_ticks, 1, &result.m_state, &result.m_ticks);
    return result;
}

CTimeSpanValue CTimeSpanValue::operator-(const CTimeSpanValue& other) const
{
    CTimeSpanValue result;
    addTimeTicks(m_state, m_ticks, other.m_state, other.m_ticks, -1, &result.m_state, &result.m_ticks);
    return result;
}
