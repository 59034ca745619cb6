#include "platform/win32/time_api.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr uint64_t kUnitsPerMillisecond = 10000;
constexpr uint64_t kSecondsPerDay = 86400;
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;
// Days from 1601-01-01 to 1970-01-01.
constexpr int64_t kDays1601To1970 = 134774;

// Large enough for every text of the patterns used here in any locale.
constexpr size_t kTextBufferSize = 512;

const char* const kShortDatePattern = "%x";
const char* const kLongDatePattern = "%A, %B %d, %Y";
const char* const kTimePattern = "%X";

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

bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int64_t year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date (eras of 400 years
// counted from 0000-03-01, so the leap day is the last day of its year).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

void CivilFromDays(int64_t days, int64_t& year, unsigned& month, unsigned& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

bool IsValidDate(const SYSTEMTIME& time)
{
    return time.wYear >= 1601 && time.wYear <= 30827 && time.wMonth >= 1 && time.wMonth <= 12 && time.wDay >= 1 &&
           time.wDay <= DaysInMonth(time.wYear, time.wMonth);
}

bool IsValidTimeOfDay(const SYSTEMTIME& time)
{
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

void FileTimeValueToSystemTime(uint64_t value, SYSTEMTIME& systemTime)
{
    const uint64_t seconds = value / kUnitsPerSecond;
    const uint64_t days = seconds / kSecondsPerDay;
    const uint64_t secondOfDay = seconds % kSecondsPerDay;
    int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    CivilFromDays(static_cast<int64_t>(days) - kDays1601To1970, year, month, day);
    systemTime.wYear = static_cast<WORD>(year);
    systemTime.wMonth = static_cast<WORD>(month);
    systemTime.wDay = static_cast<WORD>(day);
    // 1601-01-01 was a Monday.
    systemTime.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
    systemTime.wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime.wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime.wSecond = static_cast<WORD>(secondOfDay % 60);
    systemTime.wMilliseconds = static_cast<WORD>(value % kUnitsPerSecond / kUnitsPerMillisecond);
}

timespec ReadClock(clockid_t clock)
{
    timespec now{};
    if (clock_gettime(clock, &now) != 0) now = timespec{};
    return now;
}

std::atomic<ZoneSetupFunction> g_zoneSetup{&tzset};

// Sets the C library's zone up before a local-time split. With TZ set the C
// library keeps the value it last read and only compares it, so the call
// costs no system call and a changed TZ takes effect at once. With TZ unset
// every tzset() stats /etc/localtime again, which a bulk conversion pays for
// each time it asks: that zone is set up once, and again only after TZ has
// been set in between.
void SetUpZone() noexcept
{
    static std::atomic<bool> unsetZoneReady{false};
    if (std::getenv("TZ") != nullptr) {
        unsetZoneReady.store(false, std::memory_order_relaxed);
        g_zoneSetup.load(std::memory_order_relaxed)();
        return;
    }
    if (unsetZoneReady.load(std::memory_order_acquire)) return;
    g_zoneSetup.load(std::memory_order_relaxed)();
    unsetZoneReady.store(true, std::memory_order_release);
}

// The zone's offset from UTC in force now, in seconds east of Greenwich.
int64_t CurrentUtcOffsetSeconds()
{
    SetUpZone();
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

BOOL ShiftFileTime(const FILETIME* source, FILETIME* target, int64_t offsetSeconds)
{
    if (source == nullptr || target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t value = FromFileTime(*source);
    const uint64_t magnitude =
        static_cast<uint64_t>(offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) * kUnitsPerSecond;
    uint64_t result = 0;
    if (offsetSeconds >= 0) {
        if (value > kMaxFileTime || magnitude > kMaxFileTime - value) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        result = value + magnitude;
    } else {
        if (value < magnitude || value - magnitude > kMaxFileTime) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        result = value - magnitude;
    }
    *target = ToFileTime(result);
    return TRUE;
}

// Opens the locale objects of the time formatting calls by name: the UTF-8
// form of the named locale, else "C". The process locale is never touched.
class TimeLocaleOpener {
public:
    static locale_t Open(const char* name)
    {
        locale_t locale = newlocale(kMask, name, static_cast<locale_t>(0));
        if (locale != static_cast<locale_t>(0)) {
            // The texts leave this layer as UTF-8; the "C" locale's are ASCII.
            if (IsPlainC(name) || HasUtf8Codeset(locale)) return locale;
            freelocale(locale);
            char variant[256];
            if (Utf8Variant(name, variant, sizeof variant)) {
                locale = newlocale(kMask, variant, static_cast<locale_t>(0));
                if (locale != static_cast<locale_t>(0)) {
                    if (HasUtf8Codeset(locale)) return locale;
                    freelocale(locale);
                }
            }
        }
        return newlocale(kMask, "C", static_cast<locale_t>(0));
    }

private:
    static constexpr int kMask = LC_CTYPE_MASK | LC_TIME_MASK;

    static bool IsPlainC(const char* name) { return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0; }

    static bool HasUtf8Codeset(locale_t locale)
    {
        const char* codeset = nl_langinfo_l(CODESET, locale);
        return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    }

    // The UTF-8 variant of a locale name: "de_DE.ISO-8859-1@euro" gives
    // "de_DE.UTF-8@euro". False when the name does not fit.
    static bool Utf8Variant(const char* name, char* variant, size_t capacity)
    {
        const char* modifier = std::strchr(name, '@');
        const size_t modifierLength = modifier != nullptr ? std::strlen(modifier) : 0;
        size_t baseLength = std::strcspn(name, ".@");
        static const char kUtf8[] = ".UTF-8";
        if (baseLength + sizeof kUtf8 - 1 + modifierLength + 1 > capacity) return false;
        std::memcpy(variant, name, baseLength);
        std::memcpy(variant + baseLength, kUtf8, sizeof kUtf8 - 1);
        baseLength += sizeof kUtf8 - 1;
        if (modifierLength > 0) std::memcpy(variant + baseLength, modifier, modifierLength);
        variant[baseLength + modifierLength] = '\0';
        return true;
    }
};

// The locale objects of the time calls, opened once per locale name and kept
// for the life of the process; a locale object is only read once made, so
// threads share it. glibc shares a loaded locale's data between its objects
// and frees it with the last one, counting them under a lock of its own that
// other code cannot see: objects opened and freed on every call had threads
// load and free the same data again and again. Every open and free here
// happens under this cache's lock; names beyond its room (or too long for
// it) get an object of their own for the one call.
class TimeLocaleCache {
public:
    static TimeLocaleCache& Instance()
    {
        static TimeLocaleCache cache;
        return cache;
    }

    // The object for the name, null when not even "C" opens; *owned says
    // whether the caller gives it back with Release.
    locale_t Acquire(const char* name, bool* owned)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        *owned = false;
        const size_t length = std::strlen(name);
        for (size_t i = 0; i < m_count; ++i) {
            if (std::strcmp(m_entries[i].name, name) == 0) return m_entries[i].locale;
        }
        const locale_t locale = TimeLocaleOpener::Open(name);
        if (locale == static_cast<locale_t>(0) || m_count == kEntries || length >= kNameCapacity) {
            *owned = locale != static_cast<locale_t>(0);
            return locale;
        }
        Entry& entry = m_entries[m_count++];
        std::memcpy(entry.name, name, length + 1);
        entry.locale = locale;
        return locale;
    }

    void Release(locale_t locale)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        freelocale(locale);
    }

private:
    static constexpr size_t kEntries = 8;
    static constexpr size_t kNameCapacity = 128;
    struct Entry {
        char name[kNameCapacity];
        locale_t locale;
    };

    TimeLocaleCache() = default;

    std::mutex m_lock;
    Entry m_entries[kEntries] = {};
    size_t m_count = 0;
};

// The locale object of one time formatting call.
class TimeLocale {
public:
    explicit TimeLocale(LCID locale)
    {
        if (locale == LOCALE_INVARIANT) {
            m_locale = TimeLocaleCache::Instance().Acquire("C", &m_owned);
        } else if (locale == LOCALE_USER_DEFAULT || locale == LOCALE_SYSTEM_DEFAULT || locale == LOCALE_NEUTRAL) {
            m_locale = TimeLocaleCache::Instance().Acquire(UserLocaleName(), &m_owned);
        }
    }
    ~TimeLocale()
    {
        if (m_owned) TimeLocaleCache::Instance().Release(m_locale);
    }
    TimeLocale(const TimeLocale&) = delete;
    TimeLocale& operator=(const TimeLocale&) = delete;

    bool IsOpen() const { return m_locale != static_cast<locale_t>(0); }
    locale_t Get() const { return m_locale; }

private:
    static const char* UserLocaleName()
    {
        static const char* const kVariables[] = {"LC_ALL", "LC_TIME", "LANG"};
        for (const char* variable : kVariables) {
            const char* value = std::getenv(variable);
            if (value != nullptr && value[0] != '\0') return value;
        }
        return "C";
    }

    locale_t m_locale = static_cast<locale_t>(0);
    bool m_owned = false;
};

struct tm ToBrokenDownTime(const SYSTEMTIME& time)
{
    struct tm broken {};
    broken.tm_year = time.wYear - 1900;
    broken.tm_mon = time.wMonth - 1;
    broken.tm_mday = time.wDay;
    broken.tm_hour = time.wHour;
    broken.tm_min = time.wMinute;
    broken.tm_sec = time.wSecond;
    broken.tm_isdst = 0;
    // The weekday and the day of the year come from the date, not from the
    // caller's day of the week.
    const int64_t days = DaysFromCivil(time.wYear, time.wMonth, time.wDay);
    broken.tm_wday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    broken.tm_yday = static_cast<int>(days - DaysFromCivil(time.wYear, 1, 1));
    return broken;
}

// Shared checks of the four text calls; false with the last error set.
bool CheckTextArguments(LCID locale, const void* format, const void* target, int capacity)
{
    if (capacity < 0 || (capacity > 0 && target == nullptr) || format != nullptr ||
        (locale != LOCALE_USER_DEFAULT && locale != LOCALE_SYSTEM_DEFAULT && locale != LOCALE_NEUTRAL &&
         locale != LOCALE_INVARIANT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// Formats the pattern into UTF-16 units (terminator included); the count, or
// 0 with the last error set.
int FormatToWide(LCID locale, const char* pattern, const SYSTEMTIME& time, char16_t* units, int capacity)
{
    char text[kTextBufferSize];
    const struct tm broken = ToBrokenDownTime(time);
    if (FormatTimeWithLocale(locale, text, sizeof text, pattern, &broken) == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return MultiByteToWideChar(CP_UTF8, 0, text, -1, units, capacity);
}

int FormatToAnsiTarget(LCID locale, const char* pattern, const SYSTEMTIME& time, LPSTR target, int capacity)
{
    char16_t units[kTextBufferSize];
    const int count = FormatToWide(locale, pattern, time, units, static_cast<int>(kTextBufferSize));
    if (count == 0) return 0;
    return WideCharToMultiByte(CP_ACP, 0, units, count, target, capacity, nullptr, nullptr);
}

// The pattern for a date call, or null with the last error set.
const char* DatePattern(DWORD flags)
{
    const DWORD kind = flags & ~LOCALE_NOUSEROVERRIDE;
    if (kind == DATE_LONGDATE) return kLongDatePattern;
    if (kind == DATE_SHORTDATE || kind == 0) return kShortDatePattern;
    SetLastError(ERROR_INVALID_FLAGS);
    return nullptr;
}

const char* TimePattern(DWORD flags)
{
    if ((flags & ~LOCALE_NOUSEROVERRIDE) == 0) return kTimePattern;
    SetLastError(ERROR_INVALID_FLAGS);
    return nullptr;
}

// The date (or now, local) when its fields are valid; false with the last
// error set.
bool TakeDate(const SYSTEMTIME* date, SYSTEMTIME& taken)
{
    if (date == nullptr)
        GetLocalTime(&taken);
    else
        taken = *date;
    if (!IsValidDate(taken)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

bool TakeTime(const SYSTEMTIME* time, SYSTEMTIME& taken)
{
    if (time == nullptr) {
        GetLocalTime(&taken);
    } else {
        taken = *time;
        // Only the time of day is read; a fixed valid date fills the rest.
        taken.wYear = 2000;
        taken.wMonth = 1;
        taken.wDay = 1;
    }
    if (!IsValidTimeOfDay(taken)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The four text calls: the arguments checked, the pattern of the flags, the
// value taken (now when null), then the text in the target's form; 0 with
// the last error set when any step fails.
template <class Char>
int FormatDateOrTime(LCID locale, DWORD flags, const SYSTEMTIME* value, const void* format, Char* target, int capacity,
                     const char* (*patternOf)(DWORD), bool (*take)(const SYSTEMTIME*, SYSTEMTIME&))
{
    SYSTEMTIME taken{};
    if (!CheckTextArguments(locale, format, target, capacity)) return 0;
    const char* pattern = patternOf(flags);
    if (pattern == nullptr || !take(value, taken)) return 0;
    if constexpr (std::is_same_v<Char, char>)
        return FormatToAnsiTarget(locale, pattern, taken, target, capacity);
    else
        return FormatToWide(locale, pattern, taken, target, capacity);
}

}  // namespace

ZoneSetupFunction SetZoneSetupForTest(ZoneSetupFunction setup) noexcept
{
    return g_zoneSetup.exchange(setup != nullptr ? setup : &tzset);
}

void GetSystemTime(SYSTEMTIME* systemTime) noexcept
{
    if (systemTime == nullptr) return;
    const timespec now = ReadClock(CLOCK_REALTIME);
    const uint64_t value = static_cast<uint64_t>(now.tv_sec + kDays1601To1970 * 86400) * kUnitsPerSecond +
                           static_cast<uint64_t>(now.tv_nsec) / 100;
    FileTimeValueToSystemTime(value, *systemTime);
}

void GetLocalTime(SYSTEMTIME* systemTime) noexcept
{
    if (systemTime == nullptr) return;
    const timespec now = ReadClock(CLOCK_REALTIME);
    SetUpZone();
    struct tm local {};
    if (localtime_r(&now.tv_sec, &local) == nullptr) {
        GetSystemTime(systemTime);
        return;
    }
    systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    systemTime->wDay = static_cast<WORD>(local.tm_mday);
    systemTime->wHour = static_cast<WORD>(local.tm_hour);
    systemTime->wMinute = static_cast<WORD>(local.tm_min);
    // A leap second shows as the last second of its minute.
    systemTime->wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

errno_t _localtime64_s(struct tm* result, const int64_t* seconds) noexcept
{
    if (result == nullptr) return EINVAL;
    SetUpZone();
    const time_t moment = seconds != nullptr ? static_cast<time_t>(*seconds) : 0;
    if (seconds == nullptr || localtime_r(&moment, result) == nullptr) {
        struct tm failed {};
        failed.tm_sec = failed.tm_min = failed.tm_hour = -1;
        failed.tm_mday = failed.tm_mon = failed.tm_year = -1;
        failed.tm_wday = failed.tm_yday = failed.tm_isdst = -1;
        *result = failed;
        return EINVAL;
    }
    return 0;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, FILETIME* fileTime) noexcept
{
    if (systemTime == nullptr || fileTime == nullptr || !IsValidDate(*systemTime) || !IsValidTimeOfDay(*systemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t days = DaysFromCivil(systemTime->wYear, systemTime->wMonth, systemTime->wDay) + kDays1601To1970;
    const uint64_t seconds = static_cast<uint64_t>(days) * kSecondsPerDay + systemTime->wHour * 3600u +
                             systemTime->wMinute * 60u + systemTime->wSecond;
    *fileTime = ToFileTime(seconds * kUnitsPerSecond + systemTime->wMilliseconds * kUnitsPerMillisecond);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, SYSTEMTIME* systemTime) noexcept
{
    if (fileTime == nullptr || systemTime == nullptr || FromFileTime(*fileTime) > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FileTimeValueToSystemTime(FromFileTime(*fileTime), *systemTime);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, FILETIME* localFileTime) noexcept
{
    return ShiftFileTime(fileTime, localFileTime, CurrentUtcOffsetSeconds());
}

BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, FILETIME* fileTime) noexcept
{
    return ShiftFileTime(localFileTime, fileTime, -CurrentUtcOffsetSeconds());
}

// The zone's offset from UTC in force at the UTC moment (seconds since
// 1970); false when the C library cannot split that moment.
static bool SplitUtcOffset(int64_t seconds, int64_t* offset)
{
    const time_t moment = static_cast<time_t>(seconds);
    struct tm local {};
    if (localtime_r(&moment, &local) == nullptr) return false;
    *offset = local.tm_gmtoff;
    return true;
}

// The offset of a local clock reading (seconds since 1970 as read on the
// local clock): first guessed from the reading taken as UTC, then taken
// again at the moment that guess gives, which settles it on both sides of
// a daylight-saving change. Where the C library cannot split a moment the
// current offset stands in, and `split` says so.
static int64_t OffsetOfLocalReading(int64_t localSeconds, bool* split)
{
    int64_t guess = 0;
    int64_t offset = 0;
    const bool first = SplitUtcOffset(localSeconds, &guess);
    if (!first) guess = CurrentUtcOffsetSeconds();
    const bool second = SplitUtcOffset(localSeconds - guess, &offset);
    if (!second) offset = CurrentUtcOffsetSeconds();
    *split = first && second;
    return offset;
}

constexpr int64_t kEpochSeconds = 11644473600LL;  // 1601-01-01 to 1970-01-01

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* timeZone, const SYSTEMTIME* localTime,
                                     SYSTEMTIME* universalTime) noexcept
{
    if (timeZone != nullptr || localTime == nullptr || universalTime == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FILETIME local{};
    if (!SystemTimeToFileTime(localTime, &local)) return FALSE;
    SetUpZone();
    const int64_t localSeconds = static_cast<int64_t>(FromFileTime(local) / kUnitsPerSecond) - kEpochSeconds;
    bool split = false;
    const int64_t offset = OffsetOfLocalReading(localSeconds, &split);
    FILETIME utc{};
    if (!ShiftFileTime(&local, &utc, -offset)) return FALSE;
    return FileTimeToSystemTime(&utc, universalTime);
}

namespace {

// The offsets found for local seconds, for one zone: TZ's text, or the
// machine's zone while TZ is unset.
struct LocalOffsetMemo {
    static constexpr size_t kSlots = 64;
    bool ready = false;
    bool unset = false;
    std::string zone;
    struct Slot {
        bool used = false;
        int64_t seconds = 0;
        int64_t offset = 0;
    } slots[kSlots];

    // Forgets every offset when the zone is no longer the one they were
    // found for.
    void FollowZone()
    {
        const char* tz = std::getenv("TZ");
        if (ready && (tz == nullptr ? unset : !unset && zone == tz)) return;
        for (Slot& slot : slots) slot.used = false;
        ready = false;
        unset = tz == nullptr;
        try {
            zone = tz != nullptr ? tz : "";
            ready = true;
        } catch (...) {
            zone.clear();  // not kept: the next call compares again
        }
    }
    Slot& SlotOf(int64_t seconds) { return slots[static_cast<uint64_t>(seconds) % kSlots]; }
};

thread_local LocalOffsetMemo t_localOffsets;

}  // namespace

namespace {

// One value for the zone memo.FollowZone found.
BOOL ConvertLocalValue(LocalOffsetMemo& memo, uint64_t local, uint64_t* utc) noexcept
{
    // A SYSTEMTIME holds years up to 30827 and whole milliseconds.
    static const uint64_t kPastLastYear =
        static_cast<uint64_t>(DaysFromCivil(30828, 1, 1) + kDays1601To1970) * kSecondsPerDay * kUnitsPerSecond;
    if (utc == nullptr || local > kMaxFileTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t whole = local - local % kUnitsPerMillisecond;
    if (whole >= kPastLastYear) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t localSeconds = static_cast<int64_t>(whole / kUnitsPerSecond) - kEpochSeconds;
    LocalOffsetMemo::Slot& slot = memo.SlotOf(localSeconds);
    int64_t offset = 0;
    if (memo.ready && slot.used && slot.seconds == localSeconds) {
        offset = slot.offset;
    } else {
        SetUpZone();
        bool split = false;
        offset = OffsetOfLocalReading(localSeconds, &split);
        // The current offset that stands in for an unsplit moment may change.
        if (memo.ready && split) slot = LocalOffsetMemo::Slot{true, localSeconds, offset};
    }
    const FILETIME from = ToFileTime(whole);
    FILETIME to{};
    if (!ShiftFileTime(&from, &to, -offset)) return FALSE;
    if (FromFileTime(to) >= kPastLastYear) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *utc = FromFileTime(to);
    return TRUE;
}

}  // namespace

BOOL LocalFileTimeValueToUtc(uint64_t local, uint64_t* utc) noexcept
{
    LocalOffsetMemo& memo = t_localOffsets;
    memo.FollowZone();
    return ConvertLocalValue(memo, local, utc);
}

size_t LocalFileTimeValuesToUtc(const uint64_t* local, uint64_t* utc, size_t count) noexcept
{
    if (count == 0 || local == nullptr || utc == nullptr) return 0;
    LocalOffsetMemo& memo = t_localOffsets;
    memo.FollowZone();
    size_t converted = 0;
    for (size_t i = 0; i < count; ++i) {
        if (ConvertLocalValue(memo, local[i], &utc[i]))
            ++converted;
        else
            utc[i] = 0;
    }
    return converted;
}

ULONGLONG GetTickCount64() noexcept
{
    timespec now{};
    // CLOCK_BOOTTIME counts suspended time as the Windows tick count does.
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) now = ReadClock(CLOCK_MONOTONIC);
    return static_cast<ULONGLONG>(now.tv_sec) * 1000 + static_cast<ULONGLONG>(now.tv_nsec) / 1000000;
}

DWORD GetTickCount() noexcept { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) noexcept
{
    if (count == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) noexcept
{
    if (frequency == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    frequency->QuadPart = 1000000000;
    return TRUE;
}

size_t FormatTimeWithLocale(LCID locale, char* target, size_t capacity, const char* pattern,
                            const struct tm* time) noexcept
{
    if (target == nullptr || capacity == 0 || pattern == nullptr || time == nullptr) return 0;
    TimeLocale timeLocale(locale);
    if (!timeLocale.IsOpen()) return 0;
    const size_t length = strftime_l(target, capacity, pattern, time, timeLocale.Get());
    if (length == 0) target[0] = '\0';
    return length;
}

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR dateText,
                   int capacity) noexcept
{
    return FormatDateOrTime(locale, flags, date, format, dateText, capacity, &DatePattern, &TakeDate);
}

int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR dateText,
                   int capacity) noexcept
{
    return FormatDateOrTime(locale, flags, date, format, dateText, capacity, &DatePattern, &TakeDate);
}

int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR timeText,
                   int capacity) noexcept
{
    return FormatDateOrTime(locale, flags, time, format, timeText, capacity, &TimePattern, &TakeTime);
}

int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR timeText,
                   int capacity) noexcept
{
    return FormatDateOrTime(locale, flags, time, format, timeText, capacity, &TimePattern, &TakeTime);
}
