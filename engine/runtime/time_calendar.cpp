#include "engine/runtime/time_calendar.h"

#include <cstring>

#include "engine/runtime/string_routines.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/time_api.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr uint64_t kUnitsPerDay = 864000000000;
constexpr uint64_t kSecondsPerDay = 86400;

// Days from 0000-01-01 to 1601-01-01 (year 0 being a leap year).
constexpr uint64_t kDaysYear0To1601 = 584754;
constexpr uint64_t kDaysPer400Years = 146097;
constexpr uint64_t kDaysPerLeapCentury = 36525;  // the first century of a cycle
constexpr uint64_t kDaysPerCentury = 36524;
constexpr uint64_t kDaysPer4Years = 1461;
constexpr uint64_t kDaysPer4YearsNoLeap = 1460;  // begins with a non-leap century year

// First day of each month, counted from 0, in a common year.
constexpr int32_t kMonthStarts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

uint64_t FromFileTime(const FILETIME& fileTime)
{
    return (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value)
{
    FILETIME fileTime;
    fileTime.dwLowDateTime = static_cast<DWORD>(value);
    fileTime.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return fileTime;
}

uint64_t SystemTimeValue(const SYSTEMTIME& systemTime)
{
    FILETIME fileTime{};
    return SystemTimeToFileTime(&systemTime, &fileTime) ? FromFileTime(fileTime) : 0;
}

// Splits days since 0000-01-01 into the year and the day of the year (from
// 0); tells whether the year is a leap year.
void SplitDays(uint64_t days, int64_t& year, uint32_t& dayOfYear, bool& leapYear)
{
    year = static_cast<int64_t>(days / kDaysPer400Years) * 400;
    uint64_t rest = days % kDaysPer400Years;

    bool leapGroup = true;  // the 4-year group begins with a leap year
    if (rest < kDaysPerLeapCentury) {
        year += static_cast<int64_t>(rest / kDaysPer4Years) * 4;
        rest %= kDaysPer4Years;
    } else {
        rest -= kDaysPerLeapCentury;
        year += (static_cast<int64_t>(rest / kDaysPerCentury) + 1) * 100;
        rest %= kDaysPerCentury;
        if (rest < kDaysPer4YearsNoLeap) {
            leapGroup = false;
        } else {
            rest -= kDaysPer4YearsNoLeap;
            year += (static_cast<int64_t>(rest / kDaysPer4Years) + 1) * 4;
            rest %= kDaysPer4Years;
        }
    }

    leapYear = false;
    if (leapGroup) {
        if (rest < 366) {
            leapYear = true;
        } else {
            rest -= 366;
            year += static_cast<int64_t>(rest / 365) + 1;
            rest %= 365;
        }
    } else {
        year += static_cast<int64_t>(rest / 365);
        rest %= 365;
    }
    dayOfYear = static_cast<uint32_t>(rest);
}

// The decimal value of text[first .. first + count), stopping at the
// terminator; leading blanks are skipped, the value ends at a non-digit.
int32_t FieldValue(const char* text, size_t length, size_t first, size_t count)
{
    int32_t value = 0;
    size_t i = first;
    const size_t end = first + count < length ? first + count : length;
    while (i < end && text[i] == ' ') ++i;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return value;
}

}  // namespace

uint64_t GetUtcFileTime() noexcept
{
    SYSTEMTIME now{};
    GetSystemTime(&now);
    return SystemTimeValue(now);
}

uint64_t GetLocalFileTime() noexcept
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return SystemTimeValue(now);
}

uint64_t UtcToLocalFileTime(uint64_t fileTime) noexcept
{
    const FILETIME utc = ToFileTime(fileTime);
    FILETIME local{};
    return FileTimeToLocalFileTime(&utc, &local) ? FromFileTime(local) : 0;
}

uint64_t LocalToUtcFileTime(uint64_t fileTime) noexcept
{
    const FILETIME local = ToFileTime(fileTime);
    FILETIME utc{};
    return LocalFileTimeToFileTime(&local, &utc) ? FromFileTime(utc) : 0;
}

uint32_t GetTickMs() noexcept { return GetTickCount(); }

int64_t QueryPerfCounter() noexcept
{
    LARGE_INTEGER count{};
    return QueryPerformanceCounter(&count) ? count.QuadPart : 0;
}

uint32_t GetProcessIdValue() noexcept { return GetCurrentProcessId(); }

SCalendarTime* FileTimeToCalendar(SCalendarTime* calendar, uint64_t fileTime) noexcept
{
    if (calendar == nullptr) return nullptr;

    const uint64_t days = fileTime / kUnitsPerDay;
    // 1601-01-01 was a Monday (2).
    calendar->weekday = static_cast<int32_t>((days + 584753) % 7 + 1);

    int64_t year = 0;
    uint32_t dayIndex = 0;
    bool leapYear = false;
    SplitDays(days + kDaysYear0To1601, year, dayIndex, leapYear);
    calendar->year = static_cast<int32_t>(year);
    calendar->dayOfYear = static_cast<int32_t>(dayIndex) + 1;

    int32_t day = calendar->dayOfYear;
    if (leapYear && day == 60) {
        calendar->month = 2;
        calendar->day = 29;
    } else {
        if (leapYear && day > 60) --day;
        int32_t month = 11;
        while (kMonthStarts[month] >= day) --month;
        calendar->month = month + 1;
        calendar->day = day - kMonthStarts[month];
    }

    const uint64_t secondOfDay = fileTime / kUnitsPerSecond % kSecondsPerDay;
    calendar->hour = static_cast<int32_t>(secondOfDay / 3600);
    calendar->minute = static_cast<int32_t>(secondOfDay / 60 % 60);
    calendar->second = static_cast<int32_t>(secondOfDay % 60);

    const uint64_t fraction = fileTime % kUnitsPerSecond;
    calendar->millisecond = static_cast<int32_t>(fraction / 10000);
    calendar->microsecond = static_cast<int32_t>(fraction / 10 % 1000);
    calendar->nanosecond = static_cast<int32_t>(fraction % 10 * 100);
    return calendar;
}

int64_t MakeTime64(struct tm* time) noexcept
{
    if (time == nullptr) return -1;
    return static_cast<int64_t>(mktime(time));
}

uint64_t MixUniqueSeed(uint32_t mixIn, uint64_t fileTime, uint32_t tick, uint32_t processId) noexcept
{
    const uint32_t low = static_cast<uint32_t>(fileTime);
    const uint32_t high = static_cast<uint32_t>(fileTime >> 32);
    const uint32_t upper = (tick + processId) ^ (low + mixIn);
    const uint32_t lower = tick + high;
    return static_cast<uint64_t>(mixIn + processId) ^ fileTime ^ ((static_cast<uint64_t>(upper) << 32) | lower);
}

uint64_t MakeUniqueSeed(uint32_t mixIn) noexcept
{
    return MixUniqueSeed(mixIn, GetUtcFileTime(), GetTickMs(), GetProcessIdValue());
}

uint32_t MakeUniqueSeed32(uint32_t mixIn) noexcept
{
    const uint64_t seed = MakeUniqueSeed(mixIn);
    return static_cast<uint32_t>(seed >> 32) ^ static_cast<uint32_t>(seed);
}

int64_t ParseBuildDate(const char* text) noexcept
{
    if (text == nullptr || text[0] == '\0') return 0;
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Only the 11 characters of the form are ever looked at.
    const size_t length = SafeStrLenMax(text, 11);

    int32_t month = 0;
    if (length >= 3) {
        for (int32_t i = 0; i < 12; ++i) {
            if (std::memcmp(text, kMonths[i], 3) == 0) {
                month = i;
                break;
            }
        }
    }

    struct tm date {};
    date.tm_mday = FieldValue(text, length, 4, 2);
    date.tm_mon = month;
    date.tm_year = FieldValue(text, length, 7, 4) - 1900;
    date.tm_isdst = 0;
    return MakeTime64(&date);
}
