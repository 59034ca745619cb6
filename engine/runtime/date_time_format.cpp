#include "engine/runtime/date_time_format.h"

#include <climits>
#include <cstring>
#include <ctime>

#include "engine/runtime/text_conversion.h"
#include "engine/runtime/time_calendar.h"
#include "platform/win32/time_api.h"

namespace {

constexpr uint32_t kDateAndTime = kDateTimeDate | kDateTimeTime;

// Room for every text of the patterns below in any locale.
constexpr size_t kTextSize = 512;

// The run-time library's long date form; the C library has no pattern of its
// own for it.
const char* const kLongDatePattern = "%A, %B %d, %Y";
const char* const kDatePattern = "%x";
const char* const kTimePattern = "%X";

// The system's date and time texts in one overload per width.
int SystemDateText(const SYSTEMTIME& time, char* target, int capacity)
{
    return GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, target, capacity);
}

int SystemDateText(const SYSTEMTIME& time, char16_t* target, int capacity)
{
    return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, target, capacity);
}

int SystemTimeText(const SYSTEMTIME& time, char* target, int capacity)
{
    return GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, target, capacity);
}

int SystemTimeText(const SYSTEMTIME& time, char16_t* target, int capacity)
{
    return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, target, capacity);
}

// Copies the library's UTF-8 text whole into the target in the target's
// width, or leaves the target empty when it does not fit.
void StoreLibraryText(const char* text, char16_t* target, int capacity)
{
    const int32_t needed = NarrowToWide(text, -1, nullptr, 0, kCodePageUtf8);
    if (needed <= 0 || needed > capacity || NarrowToWide(text, -1, target, capacity, kCodePageUtf8) != needed)
        target[0] = 0;
}

void StoreLibraryText(const char* text, char* target, int capacity)
{
    // Narrow engine text is in the ANSI code page: through UTF-16 to it.
    char16_t units[kTextSize];
    const int32_t count = NarrowToWide(text, -1, units, static_cast<int32_t>(kTextSize), kCodePageUtf8);
    if (count <= 0) {
        target[0] = '\0';
        return;
    }
    const int32_t needed = WideToNarrow(units, count, nullptr, 0, kCodePageAnsi);
    if (needed <= 0 || needed > capacity || WideToNarrow(units, count, target, capacity, kCodePageAnsi) != needed)
        target[0] = '\0';
}

// Formatting by the system's functions: the file time's fields as they are
// (no zone change), the long date, one blank, the time, each while room
// remains.
template <typename Char>
void FormatBySystem(uint64_t fileTime, Char* target, int capacity, uint32_t flags)
{
    FILETIME value;
    value.dwLowDateTime = static_cast<DWORD>(fileTime);
    value.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME time{};
    if (!FileTimeToSystemTime(&value, &time)) return;

    int position = 0;
    if ((flags & kDateTimeDate) != 0) {
        const int written = SystemDateText(time, target, capacity);
        if (written > 0)
            position = written - 1;
        else
            target[0] = 0;
    }
    if ((flags & kDateAndTime) == kDateAndTime && position + 1 < capacity) {
        target[position++] = ' ';
        target[position] = 0;
    }
    if ((flags & kDateTimeTime) != 0 && position + 1 < capacity) {
        if (SystemTimeText(time, target + position, capacity - position) == 0) target[position] = 0;
    }
}

// Formatting by the run-time library: the calendar split of the file time
// and strftime in a locale object of this call only.
template <typename Char>
void FormatByLibrary(uint64_t fileTime, Char* target, int capacity, uint32_t flags)
{
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, fileTime);
    struct tm time {};
    time.tm_year = calendar.year - 1900;
    time.tm_mon = calendar.month - 1;
    time.tm_mday = calendar.day;
    time.tm_yday = calendar.dayOfYear - 1;
    time.tm_wday = calendar.weekday - 1;
    time.tm_hour = calendar.hour;
    time.tm_min = calendar.minute;
    time.tm_sec = calendar.second;
    time.tm_isdst = 0;

    char pattern[64] = "";
    if ((flags & kDateTimeDate) != 0)
        std::strcat(pattern, (flags & kDateTimeLongDate) != 0 ? kLongDatePattern : kDatePattern);
    if ((flags & kDateAndTime) == kDateAndTime) std::strcat(pattern, " ");
    if ((flags & kDateTimeTime) != 0) std::strcat(pattern, kTimePattern);

    char text[kTextSize];
    const LCID locale = (flags & kDateTimeCLocale) != 0 ? LOCALE_INVARIANT : LOCALE_USER_DEFAULT;
    if (FormatTimeWithLocale(locale, text, sizeof text, pattern, &time) == 0) return;
    StoreLibraryText(text, target, capacity);
}

template <typename Char>
void FormatDateTime(uint64_t fileTime, Char* target, size_t capacity, uint32_t flags)
{
    if (target == nullptr || capacity == 0) return;
    target[0] = 0;
    if ((flags & kDateAndTime) == 0) return;
    const int limited = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
    if ((flags & (kDateTimeLongDate | kDateTimeCLocale)) == kDateTimeLongDate)
        FormatBySystem(fileTime, target, limited, flags);
    else
        FormatByLibrary(fileTime, target, limited, flags);
}

}  // namespace

void FormatDateTimeA(uint64_t fileTime, char* target, size_t capacity, uint32_t flags) noexcept
{
    FormatDateTime(fileTime, target, capacity, flags);
}

void FormatDateTimeW(uint64_t fileTime, char16_t* target, size_t capacity, uint32_t flags) noexcept
{
    FormatDateTime(fileTime, target, capacity, flags);
}
