#include "platform/win32/time_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr uint64_t kUnitsPerMillisecond = 10000;
// 2012-11-07 13:45:10 as a file time.
constexpr uint64_t kNovember7 = 129967695100000000ull;

uint64_t Value(const FILETIME& fileTime)
{
    return (static_cast<uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
}

FILETIME Make(uint64_t value) { return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)}; }

SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0, WORD millisecond = 0)
{
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    time.wMilliseconds = millisecond;
    return time;
}

std::string Ascii(const char16_t* text)
{
    std::string result;
    for (; *text != 0; ++text) result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

// Sets one environment variable for a test (null: unsets it) and puts the
// old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name)
    {
        const char* old = std::getenv(name);
        m_hadValue = old != nullptr;
        if (m_hadValue) m_old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
        tzset();
    }
    ~ScopedEnv()
    {
        if (m_hadValue)
            setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            unsetenv(m_name.c_str());
        tzset();
    }

private:
    std::string m_name;
    std::string m_old;
    bool m_hadValue = false;
};

// The texts below are those of the "C" locale, whatever the machine has.
class CLocaleEnv : public ::testing::Test {
protected:
    ScopedEnv m_locale{"LC_ALL", "C.UTF-8"};
};

TEST(TimeApiTest, SystemTimeAndFileTimeConvertBothWays)
{
    struct Case {
        SYSTEMTIME time;
        uint64_t fileTime;
        WORD dayOfWeek;
    };
    const Case cases[] = {
        {Date(1601, 1, 1), 0, 1},
        {Date(1970, 1, 1), 116444736000000000ull, 4},
        {Date(2000, 2, 29), 125962560000000000ull, 2},
        {Date(2000, 12, 31), 126226944000000000ull, 0},
        {Date(2012, 11, 7, 13, 45, 10, 0), kNovember7, 3},
        {Date(2012, 2, 29, 12, 34, 56, 789), 129749924967890000ull, 3},
        {Date(30827, 12, 31, 23, 59, 59, 999), 0x7FFF35F4F06C58F0ull, 5},
    };
    for (const Case& c : cases) {
        FILETIME fileTime{};
        ASSERT_EQ(SystemTimeToFileTime(&c.time, &fileTime), TRUE) << c.fileTime;
        EXPECT_EQ(Value(fileTime), c.fileTime);

        SYSTEMTIME back{};
        const FILETIME source = Make(c.fileTime);
        ASSERT_EQ(FileTimeToSystemTime(&source, &back), TRUE) << c.fileTime;
        EXPECT_EQ(back.wYear, c.time.wYear) << c.fileTime;
        EXPECT_EQ(back.wMonth, c.time.wMonth) << c.fileTime;
        EXPECT_EQ(back.wDay, c.time.wDay) << c.fileTime;
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.fileTime;
        EXPECT_EQ(back.wHour, c.time.wHour) << c.fileTime;
        EXPECT_EQ(back.wMinute, c.time.wMinute) << c.fileTime;
        EXPECT_EQ(back.wSecond, c.time.wSecond) << c.fileTime;
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds) << c.fileTime;
    }

    // Units below the millisecond are dropped.
    const FILETIME fine = Make(kNovember7 + 9999);
    SYSTEMTIME split{};
    ASSERT_EQ(FileTimeToSystemTime(&fine, &split), TRUE);
    EXPECT_EQ(split.wMilliseconds, 0);
}

TEST(TimeApiTest, RefusesFieldsOutOfRangeAndTooLargeFileTimes)
{
    const SYSTEMTIME bad[] = {
        Date(1600, 12, 31),   Date(30828, 1, 1),       Date(2012, 0, 1),           Date(2012, 13, 1),
        Date(2012, 1, 0),     Date(2012, 2, 30),       Date(2100, 2, 29),          Date(2012, 4, 31),
        Date(2012, 1, 1, 24), Date(2012, 1, 1, 0, 60), Date(2012, 1, 1, 0, 0, 60), Date(2012, 1, 1, 0, 0, 0, 1000),
    };
    for (const SYSTEMTIME& time : bad) {
        FILETIME fileTime{123, 456};
        SetLastError(0);
        EXPECT_EQ(SystemTimeToFileTime(&time, &fileTime), FALSE)
            << time.wYear << "-" << time.wMonth << "-" << time.wDay << " " << time.wHour;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(fileTime.dwLowDateTime, 123u);
    }
    FILETIME fileTime{};
    EXPECT_EQ(SystemTimeToFileTime(nullptr, &fileTime), FALSE);

    const FILETIME tooLarge = Make(0x8000000000000000ull);
    SYSTEMTIME time{};
    SetLastError(0);
    EXPECT_EQ(FileTimeToSystemTime(&tooLarge, &time), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FileTimeToSystemTime(nullptr, &time), FALSE);
}

TEST(TimeApiTest, UtcAndLocalFileTimesAreEqualInUtc)
{
    ScopedEnv zone("TZ", "UTC");
    const uint64_t values[] = {0, kNovember7, 0x7FFFFFFFFFFFFFFFull};
    for (uint64_t value : values) {
        const FILETIME utc = Make(value);
        FILETIME local{};
        ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
        EXPECT_EQ(Value(local), value);
        FILETIME back{};
        ASSERT_EQ(LocalFileTimeToFileTime(&local, &back), TRUE);
        EXPECT_EQ(Value(back), value);
    }
}

TEST(TimeApiTest, LocalToUtcTakesTheOffsetOfThatDate)
{
    // Central European time with its summer rule, written out so no zone
    // database is needed: +1 in January, +2 in July, whatever today is.
    ScopedEnv zone("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const uint64_t hour = 3600 * kUnitsPerSecond;
    struct Case {
        SYSTEMTIME local;
        int offsetHours;
    };
    const Case cases[] = {
        {{2023, 1, 0, 15, 12, 0, 0, 0}, 1}, {{2023, 7, 0, 1, 12, 0, 0, 0}, 2},
        {{2023, 3, 0, 26, 1, 30, 0, 0}, 1},  // before the change at 02:00
        {{2023, 3, 0, 26, 3, 30, 0, 0}, 2},  // after it
        {{2023, 10, 0, 29, 4, 0, 0, 0}, 1},  // after the change back
    };
    for (const Case& c : cases) {
        FILETIME local{};
        ASSERT_EQ(SystemTimeToFileTime(&c.local, &local), TRUE);
        SYSTEMTIME split{};
        ASSERT_EQ(TzSpecificLocalTimeToSystemTime(nullptr, &c.local, &split), TRUE);
        FILETIME utc{};
        ASSERT_EQ(SystemTimeToFileTime(&split, &utc), TRUE);
        EXPECT_EQ(Value(utc), Value(local) - c.offsetHours * hour) << c.local.wMonth << "/" << c.local.wDay;
    }
    SYSTEMTIME out{};
    EXPECT_EQ(TzSpecificLocalTimeToSystemTime(nullptr, nullptr, &out), FALSE);
}

// The conversion a file system that keeps local times uses, one step after
// the other, as the kept offsets must reproduce it.
bool LocalToUtcStepByStep(uint64_t local, uint64_t* utc)
{
    const FILETIME in = Make(local);
    SYSTEMTIME split{};
    SYSTEMTIME universal{};
    FILETIME out{};
    if (!FileTimeToSystemTime(&in, &split) || !TzSpecificLocalTimeToSystemTime(nullptr, &split, &universal) ||
        !SystemTimeToFileTime(&universal, &out))
        return false;
    *utc = Value(out);
    return true;
}

// Local readings around the changes of each zone, a second and a
// millisecond apart where it counts, every zone asked twice and the zones
// in turn, so a kept offset is reused only for its own second of its own
// zone: zones with changes at odd minutes (St. John's at 00:01 local) or
// odd seconds, half-hour steps (Lord Howe), no changes at all, and the
// ends of the file time range.
TEST(TimeApiTest, KeptLocalOffsetsGiveTheStepByStepConversionInEveryZone)
{
    const char* const zones[] = {
        "UTC",
        "CET-1CEST,M3.5.0,M10.5.0/3",
        "EST5EDT,M3.2.0,M11.1.0",
        "AAA3BBB,M3.2.0/2:00:30,M11.1.0/1:59:59",  // changes at odd seconds
        "<+0530>-5:30",
        "America/St_Johns",
        "Australia/Lord_Howe",
        "Europe/London",
        "Pacific/Chatham",
        "Asia/Tehran",
    };
    const uint64_t second = kUnitsPerSecond;
    std::vector<uint64_t> readings;
    const SYSTEMTIME days[] = {
        Date(1980, 1, 1),  Date(1987, 4, 5),  Date(1987, 10, 25), Date(2007, 3, 11),
        Date(2007, 11, 4), Date(2011, 11, 6), Date(2023, 3, 26),  Date(2023, 4, 2),
        Date(2023, 9, 24), Date(2023, 10, 1), Date(2023, 10, 29), Date(2107, 12, 31),
    };
    for (const SYSTEMTIME& day : days) {
        FILETIME start{};
        ASSERT_EQ(SystemTimeToFileTime(&day, &start), TRUE);
        // Every 15 minutes through the day and its neighbours, and seconds
        // and milliseconds on both sides of each quarter hour.
        for (int64_t quarter = -96; quarter < 192; ++quarter) {
            const uint64_t at = Value(start) + uint64_t(quarter * 900) * second;
            for (const int64_t step : {0, -1, 1, 30, 31, 59, 60, 61}) readings.push_back(at + uint64_t(step) * second);
            readings.push_back(at + 12345);  // below a millisecond
            readings.push_back(at + 5 * kUnitsPerMillisecond + 3);
        }
    }
    readings.push_back(1);
    readings.push_back(0x7FFFFFFFFFFFFFFFull);
    FILETIME last{};
    const SYSTEMTIME lastDay = Date(30827, 12, 31, 23, 59, 59, 999);
    ASSERT_EQ(SystemTimeToFileTime(&lastDay, &last), TRUE);
    readings.push_back(Value(last));
    readings.push_back(Value(last) + kUnitsPerMillisecond);

    for (int round = 0; round < 2; ++round) {
        for (const char* zone : zones) {
            ScopedEnv tz("TZ", zone);
            size_t differing = 0;
            for (const uint64_t local : readings) {
                uint64_t expected = 0;
                uint64_t kept = 0;
                const bool expectedOk = LocalToUtcStepByStep(local, &expected);
                const bool keptOk = LocalFileTimeValueToUtc(local, &kept) == TRUE;
                if (expectedOk != keptOk || (keptOk && kept != expected)) {
                    if (++differing <= 5)
                        ADD_FAILURE() << zone << " round " << round << ": local " << local << " gives " << kept << " ("
                                      << keptOk << "), step by step " << expected << " (" << expectedOk << ")";
                }
            }
            EXPECT_EQ(differing, 0u) << zone;
            // Three at a time, as a directory entry's times are asked.
            for (size_t at = 0; at + 3 <= readings.size(); at += 3) {
                uint64_t kept[3] = {};
                size_t expectedCount = 0;
                const size_t count = LocalFileTimeValuesToUtc(&readings[at], kept, 3);
                for (size_t k = 0; k < 3; ++k) {
                    uint64_t expected = 0;
                    expectedCount += LocalToUtcStepByStep(readings[at + k], &expected) ? 1 : 0;
                    ASSERT_EQ(kept[k], expected) << zone << " round " << round << ": local " << readings[at + k];
                }
                ASSERT_EQ(count, expectedCount) << zone;
            }
        }
    }
    // A few readings that stay kept, asked zone after zone: a changed TZ
    // forgets what the zone before it kept.
    const SYSTEMTIME july = Date(2023, 7, 1, 12, 0, 0);
    FILETIME summer{};
    ASSERT_EQ(SystemTimeToFileTime(&july, &summer), TRUE);
    for (int round = 0; round < 2; ++round) {
        for (const char* zone : zones) {
            ScopedEnv tz("TZ", zone);
            for (uint64_t k = 0; k < 8; ++k) {
                const uint64_t local = Value(summer) + k * second;
                uint64_t expected = 0;
                uint64_t kept = 0;
                ASSERT_TRUE(LocalToUtcStepByStep(local, &expected));
                ASSERT_EQ(LocalFileTimeValueToUtc(local, &kept), TRUE);
                EXPECT_EQ(kept, expected) << zone << " round " << round << ": local " << local;
            }
        }
    }
    uint64_t out = 0;
    EXPECT_EQ(LocalFileTimeValueToUtc(0x8000000000000000ull, &out), FALSE);
    EXPECT_EQ(LocalFileTimeValueToUtc(1, nullptr), FALSE);
}

TEST(TimeApiTest, LocalFileTimeUsesTheZoneOffset)
{
    // A zone without daylight saving, five hours west of UTC.
    ScopedEnv zone("TZ", "EST5");
    const uint64_t fiveHours = 5 * 3600 * kUnitsPerSecond;

    const FILETIME utc = Make(kNovember7);
    FILETIME local{};
    ASSERT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
    EXPECT_EQ(Value(local), kNovember7 - fiveHours);
    FILETIME back{};
    ASSERT_EQ(LocalFileTimeToFileTime(&local, &back), TRUE);
    EXPECT_EQ(Value(back), kNovember7);

    // Results before 1601 or beyond the range are refused.
    const FILETIME early = Make(fiveHours - 1);
    SetLastError(0);
    EXPECT_EQ(FileTimeToLocalFileTime(&early, &local), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    const FILETIME late = Make(0x7FFFFFFFFFFFFFFFull - fiveHours + 1);
    EXPECT_EQ(LocalFileTimeToFileTime(&late, &back), FALSE);
    EXPECT_EQ(FileTimeToLocalFileTime(nullptr, &local), FALSE);

    // The local clock runs five hours behind the UTC clock: read between two
    // readings of the UTC clock (both from the one wall clock), it lies
    // between them once five hours are added.
    SYSTEMTIME systemBefore{};
    SYSTEMTIME localNow{};
    SYSTEMTIME systemAfter{};
    GetSystemTime(&systemBefore);
    GetLocalTime(&localNow);
    GetSystemTime(&systemAfter);
    FILETIME before{};
    FILETIME localValue{};
    FILETIME after{};
    ASSERT_EQ(SystemTimeToFileTime(&systemBefore, &before), TRUE);
    ASSERT_EQ(SystemTimeToFileTime(&localNow, &localValue), TRUE);
    ASSERT_EQ(SystemTimeToFileTime(&systemAfter, &after), TRUE);
    EXPECT_GE(Value(localValue) + fiveHours, Value(before));
    EXPECT_LE(Value(localValue) + fiveHours, Value(after));
}

TEST(TimeApiTest, LocalTimeSplitFollowsTheZoneAtThatMoment)
{
    ScopedEnv zone("TZ", "Europe/Berlin");
    struct Case {
        int64_t seconds;
        int year, month, day, hour, minute, second, weekday, dayOfYear, daylight;
    };
    const Case cases[] = {
        {1352332800, 112, 10, 8, 1, 0, 0, 4, 312, 0},  // 2012-11-08 00:00 UTC, winter (+1)
        {1341100800, 112, 6, 1, 2, 0, 0, 0, 182, 1},   // 2012-07-01 00:00 UTC, summer (+2)
        {-1, 70, 0, 1, 0, 59, 59, 4, 0, 0},            // before 1970
        {-2208988800, 0, 0, 1, 1, 0, 0, 1, 0, 0},      // 1900-01-01 00:00 UTC
    };
    for (const Case& c : cases) {
        struct tm split {};
        ASSERT_EQ(_localtime64_s(&split, &c.seconds), 0) << c.seconds;
        EXPECT_EQ(split.tm_year, c.year) << c.seconds;
        EXPECT_EQ(split.tm_mon, c.month) << c.seconds;
        EXPECT_EQ(split.tm_mday, c.day) << c.seconds;
        EXPECT_EQ(split.tm_hour, c.hour) << c.seconds;
        EXPECT_EQ(split.tm_min, c.minute) << c.seconds;
        EXPECT_EQ(split.tm_sec, c.second) << c.seconds;
        EXPECT_EQ(split.tm_wday, c.weekday) << c.seconds;
        EXPECT_EQ(split.tm_yday, c.dayOfYear) << c.seconds;
        EXPECT_EQ(split.tm_isdst, c.daylight) << c.seconds;
    }
}

// Each setup of the zone with TZ unset stats /etc/localtime; a recovery of
// many files converts three times per file. It is done once while TZ stays
// unset, and a TZ set, changed or unset in between still takes effect at the
// next call.
std::atomic<int> g_zoneSetups{0};

void CountedZoneSetup()
{
    ++g_zoneSetups;
    tzset();
}

TEST(TimeApiTest, ZoneIsSetUpOnceWhileTzStaysUnsetAndFollowsEachChangeOfTz)
{
    struct HookGuard {
        ZoneSetupFunction previous = SetZoneSetupForTest(&CountedZoneSetup);
        ~HookGuard() { SetZoneSetupForTest(previous); }
    } hook;
    ScopedEnv zone("TZ", nullptr);
    const int64_t july1 = 1341100800;  // 2012-07-01 00:00 UTC
    auto hourAt = [&july1] {
        struct tm split {};
        EXPECT_EQ(_localtime64_s(&split, &july1), 0);
        return split.tm_hour;
    };

    g_zoneSetups = 0;
    const int machineHour = hourAt();
    const SYSTEMTIME noon = Date(2012, 7, 1, 12);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(hourAt(), machineHour);
        const FILETIME utc = Make(kNovember7);
        FILETIME local{};
        EXPECT_EQ(FileTimeToLocalFileTime(&utc, &local), TRUE);
        EXPECT_EQ(LocalFileTimeToFileTime(&local, &local), TRUE);
        SYSTEMTIME split{};
        EXPECT_EQ(TzSpecificLocalTimeToSystemTime(nullptr, &noon, &split), TRUE);
        GetLocalTime(&split);
    }
    EXPECT_LE(g_zoneSetups.load(), 1);

    // Changed behind the calls' back, as a test or a user's shell does.
    setenv("TZ", "EST5", 1);
    EXPECT_EQ(hourAt(), 19);
    setenv("TZ", "JST-9", 1);
    EXPECT_EQ(hourAt(), 9);
    const char* last = machineHour == 19 ? "JST-9" : "EST5";
    setenv("TZ", last, 1);
    EXPECT_EQ(hourAt(), machineHour == 19 ? 9 : 19);
    unsetenv("TZ");
    EXPECT_EQ(hourAt(), machineHour);
}

TEST(TimeApiTest, LocalTimeSplitRefusesNullAndUnrepresentableMoments)
{
    EXPECT_EQ(_localtime64_s(nullptr, nullptr), EINVAL);
    struct tm split {};
    split.tm_year = 5;
    EXPECT_EQ(_localtime64_s(&split, nullptr), EINVAL);
    EXPECT_EQ(split.tm_year, -1);
    EXPECT_EQ(split.tm_mday, -1);
    // Its year would not fit the record's int.
    const int64_t far = INT64_MAX / 2;
    EXPECT_EQ(_localtime64_s(&split, &far), EINVAL);
    EXPECT_EQ(split.tm_hour, -1);
}

TEST(TimeApiTest, SystemTimeFollowsTheWallClock)
{
    // time() may read the coarse clock, a tick behind the one the system
    // time comes from: compare with the fine clock.
    const auto wallSeconds = [] {
        return static_cast<time_t>(
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const time_t before = wallSeconds();
    SYSTEMTIME now{};
    GetSystemTime(&now);
    const time_t after = wallSeconds();
    FILETIME value{};
    ASSERT_EQ(SystemTimeToFileTime(&now, &value), TRUE);
    const int64_t seconds = static_cast<int64_t>(Value(value) / kUnitsPerSecond) - 11644473600;
    EXPECT_GE(seconds, static_cast<int64_t>(before));
    EXPECT_LE(seconds, static_cast<int64_t>(after));
}

TEST(TimeApiTest, TickCountAndPerformanceCounterMoveForward)
{
    LARGE_INTEGER frequency{};
    ASSERT_EQ(QueryPerformanceFrequency(&frequency), TRUE);
    EXPECT_EQ(frequency.QuadPart, 1000000000);

    LARGE_INTEGER count1{};
    LARGE_INTEGER count2{};
    const ULONGLONG tick1 = GetTickCount64();
    const DWORD shortTick1 = GetTickCount();
    ASSERT_EQ(QueryPerformanceCounter(&count1), TRUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(QueryPerformanceCounter(&count2), TRUE);
    const DWORD shortTick2 = GetTickCount();
    const ULONGLONG tick2 = GetTickCount64();

    EXPECT_GE(count2.QuadPart - count1.QuadPart, 25 * frequency.QuadPart / 1000);
    EXPECT_GE(tick2 - tick1, 24u);
    EXPECT_GE(static_cast<DWORD>(shortTick2 - shortTick1), 24u);  // modulo 2^32, as callers use it
    // The short count is the low half of the long one.
    const ULONGLONG longTick = GetTickCount64();
    const DWORD shortTick = GetTickCount();
    EXPECT_LE(static_cast<DWORD>(shortTick - static_cast<DWORD>(longTick)), 100u);

    SetLastError(0);
    EXPECT_EQ(QueryPerformanceCounter(nullptr), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(QueryPerformanceFrequency(nullptr), FALSE);
}

using DateFormatTest = CLocaleEnv;

TEST_F(DateFormatTest, FormatsTheLocaleDatesAndTime)
{
    struct Case {
        LCID locale;
        DWORD flags;
        bool date;  // else time
        const char* text;
    };
    const Case cases[] = {
        {LOCALE_USER_DEFAULT, DATE_SHORTDATE, true, "11/07/12"},
        {LOCALE_USER_DEFAULT, 0, true, "11/07/12"},
        {LOCALE_USER_DEFAULT, DATE_LONGDATE, true, "Wednesday, November 07, 2012"},
        {LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE | LOCALE_NOUSEROVERRIDE, true, "Wednesday, November 07, 2012"},
        {LOCALE_INVARIANT, DATE_SHORTDATE, true, "11/07/12"},
        {LOCALE_NEUTRAL, DATE_LONGDATE, true, "Wednesday, November 07, 2012"},
        {LOCALE_USER_DEFAULT, 0, false, "13:45:10"},
        {LOCALE_INVARIANT, LOCALE_NOUSEROVERRIDE, false, "13:45:10"},
    };
    // The day of the week given is not read: the date decides it.
    SYSTEMTIME time = Date(2012, 11, 7, 13, 45, 10, 500);
    time.wDayOfWeek = 6;
    for (const Case& c : cases) {
        const int expected = static_cast<int>(std::string(c.text).size()) + 1;
        char16_t wide[64] = {};
        char narrow[64] = {};
        const int wideCount = c.date ? GetDateFormatW(c.locale, c.flags, &time, nullptr, wide, 64)
                                     : GetTimeFormatW(c.locale, c.flags, &time, nullptr, wide, 64);
        const int narrowCount = c.date ? GetDateFormatA(c.locale, c.flags, &time, nullptr, narrow, 64)
                                       : GetTimeFormatA(c.locale, c.flags, &time, nullptr, narrow, 64);
        EXPECT_EQ(wideCount, expected) << c.text;
        EXPECT_EQ(Ascii(wide), c.text);
        EXPECT_EQ(narrowCount, expected) << c.text;
        EXPECT_STREQ(narrow, c.text);

        // Capacity 0 measures; one unit short fails and the measure still holds.
        const int measured = c.date ? GetDateFormatW(c.locale, c.flags, &time, nullptr, nullptr, 0)
                                    : GetTimeFormatW(c.locale, c.flags, &time, nullptr, nullptr, 0);
        EXPECT_EQ(measured, expected) << c.text;
        SetLastError(0);
        const int cut = c.date ? GetDateFormatA(c.locale, c.flags, &time, nullptr, narrow, expected - 1)
                               : GetTimeFormatA(c.locale, c.flags, &time, nullptr, narrow, expected - 1);
        EXPECT_EQ(cut, 0) << c.text;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.text;
    }
}

TEST_F(DateFormatTest, RefusesBadArguments)
{
    const SYSTEMTIME time = Date(2012, 11, 7, 13, 45, 10);
    SYSTEMTIME badDate = time;
    badDate.wDay = 31;  // November has 30 days
    SYSTEMTIME badTime = time;
    badTime.wHour = 24;
    char16_t text[64];
    const char16_t picture[] = u"yyyy";

    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    };
    const Case cases[] = {
        {"both date kinds",
         [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, &time, nullptr, text, 64); },
         ERROR_INVALID_FLAGS},
        {"unknown date flag", [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, 0x10, &time, nullptr, text, 64); },
         ERROR_INVALID_FLAGS},
        {"time variant", [&] { return GetTimeFormatW(LOCALE_USER_DEFAULT, 0x2, &time, nullptr, text, 64); },
         ERROR_INVALID_FLAGS},
        {"picture format", [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, picture, text, 64); },
         ERROR_INVALID_PARAMETER},
        {"named locale", [&] { return GetDateFormatW(0x0409, 0, &time, nullptr, text, 64); }, ERROR_INVALID_PARAMETER},
        {"invalid date", [&] { return GetDateFormatA(LOCALE_USER_DEFAULT, 0, &badDate, nullptr, nullptr, 0); },
         ERROR_INVALID_PARAMETER},
        {"invalid time", [&] { return GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &badTime, nullptr, text, 64); },
         ERROR_INVALID_PARAMETER},
        {"negative capacity", [&] { return GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, -1); },
         ERROR_INVALID_PARAMETER},
        {"null target", [&] { return GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &time, nullptr, nullptr, 64); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }

    // A time call reads only the time of day.
    SYSTEMTIME noDate = time;
    noDate.wYear = 0;
    noDate.wMonth = 0;
    noDate.wDay = 0;
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &noDate, nullptr, text, 64), 9);
    EXPECT_EQ(Ascii(text), "13:45:10");
}

TEST_F(DateFormatTest, NullDateMeansNowLocal)
{
    char16_t text[64] = {};
    char16_t expected[64] = {};
    for (int attempt = 0; attempt < 5; ++attempt) {
        SYSTEMTIME now{};
        GetLocalTime(&now);
        ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, nullptr, nullptr, text, 64), 0);
        ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_LONGDATE, &now, nullptr, expected, 64), 0);
        SYSTEMTIME after{};
        GetLocalTime(&after);
        if (after.wDay == now.wDay) break;  // else midnight passed in between: try again
    }
    EXPECT_EQ(Ascii(text), Ascii(expected));
}

TEST(TimeLocaleTest, UnknownUserLocaleFallsBackToC)
{
    ScopedEnv locale("LC_ALL", "xx_NOWHERE.UTF-8");
    const SYSTEMTIME time = Date(2012, 11, 7, 13, 45, 10);
    char text[64] = {};
    EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, text, 64), 29);
    EXPECT_STREQ(text, "Wednesday, November 07, 2012");
}

// Threads format in the user locale and the invariant one at once. glibc
// shares a loaded locale's data between locale objects and frees it with the
// last one under a lock of its own; ThreadSanitizer must see every load and
// free of it ordered by ours.
TEST_F(DateFormatTest, ThreadsFormattingAtOnceShareTheLocaleData)
{
    const SYSTEMTIME time = Date(2012, 11, 7, 13, 45, 10);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&time, &wrong, t] {
            for (int i = 0; i < 200; ++i) {
                const LCID locale = (t + i) % 2 == 0 ? LOCALE_USER_DEFAULT : LOCALE_INVARIANT;
                char narrow[64] = {};
                char16_t wide[64] = {};
                if (GetDateFormatA(locale, DATE_LONGDATE, &time, nullptr, narrow, 64) != 29 ||
                    std::string(narrow) != "Wednesday, November 07, 2012")
                    wrong.fetch_add(1);
                if (GetTimeFormatW(locale, 0, &time, nullptr, wide, 64) != 9 || Ascii(wide) != "13:45:10")
                    wrong.fetch_add(1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// More user locale names than the kept objects, and one too long to keep:
// each still formats, by an object of its own for the call.
TEST(TimeLocaleTest, NamesBeyondTheKeptOnesStillFormat)
{
    const SYSTEMTIME time = Date(2012, 11, 7, 13, 45, 10);
    for (int n = 0; n <= 12; ++n) {
        const std::string name =
            n == 12 ? "xx_" + std::string(300, 'N') + ".UTF-8" : "xx_NOWHERE" + std::to_string(n) + ".UTF-8";
        ScopedEnv locale("LC_ALL", name.c_str());
        char text[64] = {};
        EXPECT_EQ(GetDateFormatA(LOCALE_USER_DEFAULT, DATE_LONGDATE, &time, nullptr, text, 64), 29) << n;
        EXPECT_STREQ(text, "Wednesday, November 07, 2012") << n;
    }
}

TEST_F(DateFormatTest, FormatsLibraryPatternsWithoutTouchingTheProcessLocale)
{
    const std::string before = setlocale(LC_TIME, nullptr);
    struct tm time {};
    time.tm_year = 112;
    time.tm_mon = 10;
    time.tm_mday = 7;
    time.tm_wday = 3;
    time.tm_hour = 13;
    time.tm_min = 45;
    time.tm_sec = 10;

    char text[32];
    EXPECT_EQ(FormatTimeWithLocale(LOCALE_INVARIANT, text, sizeof text, "%a %b %d %Y %X", &time), 24u);
    EXPECT_STREQ(text, "Wed Nov 07 2012 13:45:10");
    EXPECT_EQ(FormatTimeWithLocale(LOCALE_USER_DEFAULT, text, sizeof text, "%x", &time), 8u);
    EXPECT_STREQ(text, "11/07/12");

    // Too small: an empty text. Unknown locale or missing arguments: untouched.
    EXPECT_EQ(FormatTimeWithLocale(LOCALE_INVARIANT, text, 8, "%x", &time), 0u);
    EXPECT_STREQ(text, "");
    text[0] = 'z';
    EXPECT_EQ(FormatTimeWithLocale(0x0409, text, sizeof text, "%x", &time), 0u);
    EXPECT_EQ(FormatTimeWithLocale(LOCALE_INVARIANT, text, sizeof text, nullptr, &time), 0u);
    EXPECT_EQ(FormatTimeWithLocale(LOCALE_INVARIANT, text, sizeof text, "%x", nullptr), 0u);
    EXPECT_EQ(FormatTimeWithLocale(LOCALE_INVARIANT, text, 0, "%x", &time), 0u);
    EXPECT_EQ(text[0], 'z');

    EXPECT_EQ(before, setlocale(LC_TIME, nullptr));
}

}  // namespace
