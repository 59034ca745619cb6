#include "gui/app/date_time_value.h"

#include "engine/runtime/time_calendar.h"
#include "gui/app/silent_parameter_checks.h"
#include "platform/win32/time_api.h"

namespace {

constexpr int32_t kMinimumYear = -29000;
constexpr int32_t kMaximumYear = 29000;
// Days before each month in a common year.
constexpr int32_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// 400 Gregorian years: a whole number of weeks, so a shift by them keeps
// the weekday and the day of the year.
constexpr i64 kDaysPer400Years = 146097;
constexpr u64 kTicksPer400Years = static_cast<u64>(kDaysPer400Years) * CTimeSpanValue::kTicksPerDay;

bool IsLeapYear(i64 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1601-01-01 to the first day of the month, plus day; divisions
// truncate toward zero.
i64 DayNumber(i64 year, int32_t month, i64 day)
{
    i64 days = year * 365 + year / 4 + year / 400 - year / 100 + kDaysBeforeMonth[month - 1] + day - 584754;
    if (IsLeapYear(year) && month <= 2) --days;
    return days;
}

FILETIME ToFileTime(i64 ticks)
{
    const u64 value = static_cast<u64>(ticks);
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

}  // namespace

void CCalendarParts::toTm(struct tm* out) const
{
    if (out == nullptr) return;
    *out = tm{};
    out->tm_year = year - 1900;
    out->tm_mon = month - 1;
    out->tm_mday = day;
    out->tm_hour = hour;
    out->tm_min = minute;
    out->tm_sec = second;
    out->tm_wday = weekday - 1;
    out->tm_yday = dayOfYear - 1;
    out->tm_isdst = 0;
}

CDateTimeValue CDateTimeValue::now()
{
    SYSTEMTIME time{};
    GetLocalTime(&time);
    return fromSystemTime(time);
}

CDateTimeValue CDateTimeValue::fromParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                                         int32_t second, int32_t millisecond, int32_t microsecond, int32_t nanosecond)
{
    CDateTimeValue value;
    value.setParts(year, month, day, hour, minute, second, millisecond, microsecond, nanosecond);
    return value;
}

bool CDateTimeValue::setParts(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second,
                              int32_t millisecond, int32_t microsecond, int32_t nanosecond)
{
    m_state = 1;
    m_ticks = 0;
    if (year < kMinimumYear || year > kMaximumYear || month < 1 || month > 12) return false;
    const i64 hundreds = (i64{nanosecond} + 50) / 100;
    i64 ticks = 0;
    if (!ticksFromParts(DayNumber(year, month, day), hour, minute, second, millisecond, microsecond, hundreds, &ticks))
        return false;
    m_state = 0;
    m_ticks = ticks;
    return true;
}

CDateTimeValue CDateTimeValue::fromSystemTime(const SYSTEMTIME& time)
{
    return fromParts(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
}

CDateTimeValue CDateTimeValue::fromFileTime(const FILETIME& time)
{
    SYSTEMTIME split{};
    if (!FileTimeToSystemTime(&time, &split)) return CDateTimeValue(0, 1);
    return fromSystemTime(split);
}

CDateTimeValue CDateTimeValue::fromTimeT(const int64_t* time)
{
    if (time == nullptr) return CDateTimeValue(0, 1);
    const CSilentParameterChecks silent(true);
    struct tm split {};
    if (_localtime64_s(&split, time) != 0) return CDateTimeValue(0, 1);
    return fromParts(split.tm_year + 1900, split.tm_mon + 1, split.tm_mday, split.tm_hour, split.tm_min, split.tm_sec);
}

void CDateTimeValue::toUtc()
{
    if (!isValid()) return;
    const FILETIME local = ToFileTime(m_ticks);
    FILETIME utc{};
    if (m_ticks < 0 || !LocalFileTimeToFileTime(&local, &utc)) {
        *this = CDateTimeValue(0, 1);
        return;
    }
    *this = fromFileTime(utc);
}

void CDateTimeValue::toLocal()
{
    if (!isValid()) return;
    const FILETIME utc = ToFileTime(m_ticks);
    FILETIME local{};
    if (m_ticks < 0 || !FileTimeToLocalFileTime(&utc, &local)) {
        *this = CDateTimeValue(0, 1);
        return;
    }
    *this = fromFileTime(local);
}

bool CDateTimeValue::calendarParts(CCalendarParts* parts) const
{
    if (parts == nullptr || !isValid()) return false;
    // The engine's split takes ticks from 1601 on; an earlier moment is moved
    // forward by whole 400-year cycles (the unsigned sum wraps to the right
    // value) and the cycles taken off the year again.
    u64 shifted = static_cast<u64>(m_ticks);
    i64 cycles = 0;
    if (m_ticks < 0) {
        cycles = static_cast<i64>((static_cast<u64>(-(m_ticks + 1)) / kTicksPer400Years) + 1);
        shifted = static_cast<u64>(m_ticks) + static_cast<u64>(cycles) * kTicksPer400Years;
    }
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, shifted);
    parts->year = static_cast<int32_t>(calendar.year - cycles * 400);
    parts->month = calendar.month;
    parts->day = calendar.day;
    parts->hour = calendar.hour;
    parts->minute = calendar.minute;
    parts->second = calendar.second;
    parts->millisecond = calendar.millisecond;
    parts->microsecond = calendar.microsecond;
    parts->nanosecond = calendar.nanosecond;
    parts->dayOfYear = calendar.dayOfYear;
    parts->weekday = calendar.weekday;
    return true;
}

int32_t CDateTimeValue::field(int32_t CCalendarParts::*member) const
{
    CCalendarParts parts{};
    return calendarParts(&parts) ? parts.*member : -1;
}

int32_t CDateTimeValue::year() const { return field(&CCalendarParts::year); }
int32_t CDateTimeValue::month() const { return field(&CCalendarParts::month); }
int32_t CDateTimeValue::day() const { return field(&CCalendarParts::day); }
int32_t CDateTimeValue::hour() const { return field(&CCalendarParts::hour); }
int32_t CDateTimeValue::minute() const { return field(&CCalendarParts::minute); }
int32_t CDateTimeValue::second() const { return field(&CCalendarParts::second); }
int32_t CDateTimeValue::millisecond() const { return field(&CCalendarParts::millisecond); }
int32_t CDateTimeValue::microsecond() const { return field(&CCalendarParts::microsecond); }
int32_t CDateTimeValue::nanosecond() const { return field(&CCalendarParts::nanosecond); }
int32_t CDateTimeValue::weekday() const { return field(&CCalendarParts::weekday); }
int32_t CDateTimeValue::dayOfYear() const { return field(&CCalendarParts::dayOfYear); }

bool CDateTimeValue::toSystemTime(SYSTEMTIME* time) const
{
    CCalendarParts parts{};
    if (time == nullptr || !calendarParts(&parts) || parts.year < 0) return false;
    time->wYear = static_cast<WORD>(parts.year);
    time->wMonth = static_cast<WORD>(parts.month);
    time->wDayOfWeek = static_cast<WORD>(parts.weekday - 1);
    time->wDay = static_cast<WORD>(parts.day);
    time->wHour = static_cast<WORD>(parts.hour);
    time->wMinute = static_cast<WORD>(parts.minute);
    time->wSecond = static_cast<WORD>(parts.second);
    time->wMilliseconds = static_cast<WORD>(parts.millisecond);
    return true;
}

CDateTimeValue CDateTimeValue::operator+(const CTimeSpanValue& span) const
{
    CDateTimeValue result;
    addTimeTicks(m_state, m_ticks, span.state(), span.ticks(), 1, &result.m_state, &result.m_ticks);
    return result;
}

CDateTimeValue CDateTimeValue::operator-(const CTimeSpanValue& span) const
{
    CDateTimeValue result;
    addTimeTicks(m_state, m_ticks, span.state(), span.ticks(), -1, &result.m_state, &result.m_ticks);
    return result;
}

CTimeSpanValue CDateTimeValue::operator-(const CDateTimeValue& other) const
{
    int32_t state = 0;
    i64 ticks = 0;
    addTimeTicks(m_state, m_ticks, other.m_state, other.m_ticks, -1, &state, &ticks);
    return CTimeSpanValue(ticks, state);
}

CDateTimeValue& CDateTimeValue::operator+=(const CTimeSpanValue& span) { return *this = *this + span; }
CDateTimeValue& CDateTimeValue::operator-=(const CTimeSpanValue& span) { return *this = *this - span; }
