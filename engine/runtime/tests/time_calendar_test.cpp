#include "engine/runtime/time_calendar.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

namespace {

constexpr uint64_t kUnitsPerSecond = 10000000;
constexpr uint64_t kUnitsPerDay = 864000000000ull;
constexpr int64_t kSeconds1601To1970 = 11644473600;

// Sets TZ for one test and puts the old value back.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        if (m_hadZone) m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedZone()
    {
        if (m_hadZone)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_hadZone = false;
};

struct CalendarCase {
    const char* what;
    uint64_t fileTime;
    SCalendarTime expected;
};

void ExpectCalendar(const SCalendarTime& actual, const SCalendarTime& expected, const std::string& what)
{
    EXPECT_EQ(actual.year, expected.year) << what;
    EXPECT_EQ(actual.month, expected.month) << what;
    EXPECT_EQ(actual.day, expected.day) << what;
    EXPECT_EQ(actual.dayOfYear, expected.dayOfYear) << what;
    EXPECT_EQ(actual.weekday, expected.weekday) << what;
    EXPECT_EQ(actual.hour, expected.hour) << what;
    EXPECT_EQ(actual.minute, expected.minute) << what;
    EXPECT_EQ(actual.second, expected.second) << what;
    EXPECT_EQ(actual.millisecond, expected.millisecond) << what;
    EXPECT_EQ(actual.microsecond, expected.microsecond) << what;
    EXPECT_EQ(actual.nanosecond, expected.nanosecond) << what;
}

TEST(FileTimeToCalendarTest, SplitsKnownDates)
{
    // {year, month, day, day of year, weekday (1 Sunday), h, m, s, ms, us, ns}
    const CalendarCase cases[] = {
        {"zero", 0, {1601, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}},
        {"leap day plus 1234 units", 129749924967890000ull + 1234, {2012, 2, 29, 60, 4, 12, 34, 56, 789, 123, 400}},
        {"after a leap day", 129750336000000000ull, {2012, 3, 1, 61, 5, 0, 0, 0, 0, 0, 0}},
        {"century without leap day", 157520160000000000ull, {2100, 3, 1, 60, 2, 0, 0, 0, 0, 0, 0}},
        {"1900 without leap day", 94405824000000000ull, {1900, 3, 1, 60, 5, 0, 0, 0, 0, 0, 0}},
        {"leap day of 2000", 125962560000000000ull, {2000, 2, 29, 60, 3, 0, 0, 0, 0, 0, 0}},
        {"last day of a 400-year cycle", 126226944000000000ull, {2000, 12, 31, 366, 1, 0, 0, 0, 0, 0, 0}},
        {"first day after the cycle", 126227808000000000ull, {2001, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0}},
        {"last second of 1999", 125911583990000000ull + 9999999, {1999, 12, 31, 365, 6, 23, 59, 59, 999, 999, 900}},
        {"epoch", 116444736000000000ull, {1970, 1, 1, 1, 5, 0, 0, 0, 0, 0, 0}},
        {"leap 2400 year end", 252454752000000000ull, {2400, 12, 31, 366, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (const CalendarCase& c : cases) {
        SCalendarTime calendar{};
        ASSERT_EQ(FileTimeToCalendar(&calendar, c.fileTime), &calendar);
        ExpectCalendar(calendar, c.expected, c.what);
    }
    EXPECT_EQ(FileTimeToCalendar(nullptr, 0), nullptr);
}

// The C library's own calendar as an independent reference.
void ExpectLikeGmtime(uint64_t fileTime)
{
    const time_t seconds = static_cast<time_t>(static_cast<int64_t>(fileTime / kUnitsPerSecond) - kSeconds1601To1970);
    struct tm reference {};
    ASSERT_NE(gmtime_r(&seconds, &reference), nullptr);
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, fileTime);
    const uint64_t fraction = fileTime % kUnitsPerSecond;
    const SCalendarTime expected = {reference.tm_year + 1900,
                                    reference.tm_mon + 1,
                                    reference.tm_mday,
                                    reference.tm_yday + 1,
                                    reference.tm_wday + 1,
                                    reference.tm_hour,
                                    reference.tm_min,
                                    reference.tm_sec,
                                    static_cast<int32_t>(fraction / 10000),
                                    static_cast<int32_t>(fraction / 10 % 1000),
                                    static_cast<int32_t>(fraction % 10 * 100)};
    if (std::memcmp(&calendar, &expected, sizeof calendar) != 0)
        ExpectCalendar(calendar, expected, std::to_string(fileTime));
}

TEST(FileTimeToCalendarTest, AgreesWithTheLibraryCalendarOverEveryDayToYear3000)
{
    // Every day from 1601 to 3000, each at a different time of day.
    const uint64_t lastDay = 511000;
    for (uint64_t day = 0; day <= lastDay; ++day)
        ExpectLikeGmtime(day * kUnitsPerDay + (day * 7919 * 1000003) % kUnitsPerDay);
    // The far end of the 64-bit range.
    for (uint64_t back = 0; back < 800; ++back) ExpectLikeGmtime(UINT64_MAX - back * kUnitsPerDay * 3);
}

TEST(ParseBuildDateTest, GivesLocalMidnightOfTheDay)
{
    struct Case {
        const char* text;
        int64_t utcSeconds;  // midnight UTC; local midnight adds the zone
    };
    const Case cases[] = {
        {"Nov  7 2012", 1352246400}, {"Dec 31 1999", 946598400},
        {"Feb 29 2012", 1330473600}, {"Xyz  7 2012", 1325894400},  // no month matches: January
        {"nov  7 2012", 1325894400},                               // case-sensitive
    };
    {
        ScopedZone zone("UTC");
        for (const Case& c : cases) EXPECT_EQ(ParseBuildDate(c.text), c.utcSeconds) << c.text;
    }
    {
        ScopedZone zone("EST5");
        for (const Case& c : cases) EXPECT_EQ(ParseBuildDate(c.text), c.utcSeconds + 5 * 3600) << c.text;
    }
    EXPECT_EQ(ParseBuildDate(nullptr), 0);
    EXPECT_EQ(ParseBuildDate(""), 0);
}

TEST(ParseBuildDateTest, ShortTextIsReadOnlyUpToItsEnd)
{
    ScopedZone zone("UTC");
    // The missing year counts as 0 and the day as given: no read beyond the
    // terminator (AddressSanitizer would report one in this exact-size copy).
    const char full[] = "Mar 15";
    char* text = static_cast<char*>(std::malloc(sizeof full));
    std::memcpy(text, full, sizeof full);
    struct tm expected {};
    expected.tm_year = -1900;
    expected.tm_mon = 2;
    expected.tm_mday = 15;
    EXPECT_EQ(ParseBuildDate(text), MakeTime64(&expected));
    std::free(text);
}

TEST(MakeTime64Test, ConvertsAndNormalisesLocalTime)
{
    ScopedZone zone("EST5");
    struct tm time {};
    time.tm_year = 112;
    time.tm_mon = 10;
    time.tm_mday = 0;  // the day before 1 November
    time.tm_isdst = 0;
    EXPECT_EQ(MakeTime64(&time), 1351641600 + 5 * 3600);
    EXPECT_EQ(time.tm_mon, 9);
    EXPECT_EQ(time.tm_mday, 31);
    EXPECT_EQ(MakeTime64(nullptr), -1);
}

// The local clock read between two readings of the UTC clock lies between
// them once moved by the zone's offset: exact, however long the readings
// take (both clocks read the same wall clock).
void ExpectLocalClockBehindBy(uint64_t offset)
{
    const uint64_t before = GetUtcFileTime();
    const uint64_t local = GetLocalFileTime();
    const uint64_t after = GetUtcFileTime();
    EXPECT_GE(local + offset, before);
    EXPECT_LE(local + offset, after);
}

TEST(LocalFileTimeTest, RoundTripsThroughTheZone)
{
    const uint64_t november7 = 129967695100000000ull;
    {
        ScopedZone zone("UTC");
        EXPECT_EQ(UtcToLocalFileTime(november7), november7);
        EXPECT_EQ(LocalToUtcFileTime(november7), november7);
        ExpectLocalClockBehindBy(0);
    }
    {
        ScopedZone zone("EST5");
        const uint64_t fiveHours = 5 * 3600 * kUnitsPerSecond;
        EXPECT_EQ(UtcToLocalFileTime(november7), november7 - fiveHours);
        EXPECT_EQ(LocalToUtcFileTime(UtcToLocalFileTime(november7)), november7);
        // Before 1601 in local time: 0.
        EXPECT_EQ(UtcToLocalFileTime(fiveHours - 1), 0u);
        ExpectLocalClockBehindBy(fiveHours);
    }
}

TEST(ClockTest, UtcFileTimeFollowsTheWallClockToTheMillisecond)
{
    // time() may read the coarse clock, a tick behind the one the file time
    // comes from: compare with the fine clock, in milliseconds.
    const auto wallMs = [] {
        return static_cast<int64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count());
    };
    const int64_t before = wallMs();
    const uint64_t now = GetUtcFileTime();
    const int64_t after = wallMs();
    const int64_t ms = static_cast<int64_t>(now / 10000) - kSeconds1601To1970 * 1000;
    EXPECT_GE(ms, before);
    EXPECT_LE(ms, after);
    EXPECT_EQ(now % 10000, 0u);
}

TEST(ClockTest, TickAndPerformanceCounterAreMonotonic)
{
    uint32_t lastTick = GetTickMs();
    int64_t lastCount = QueryPerfCounter();
    ASSERT_GT(lastCount, 0);
    const uint32_t firstTick = lastTick;
    const int64_t firstCount = lastCount;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t tick = GetTickMs();
        const int64_t count = QueryPerfCounter();
        EXPECT_LE(static_cast<uint32_t>(tick - lastTick), 1000u);  // never backwards (modulo 2^32)
        EXPECT_GE(count, lastCount);
        lastTick = tick;
        lastCount = count;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(static_cast<uint32_t>(GetTickMs() - firstTick), 29u);
    EXPECT_GT(QueryPerfCounter(), firstCount);
}

TEST(UniqueSeedTest, MixesWithSumsModulo2To32)
{
    struct Case {
        uint32_t mixIn;
        uint64_t fileTime;
        uint32_t tick;
        uint32_t processId;
        uint64_t expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {1, 0x100000000ull, 2, 3, 0x500000007ull},
        // Every sum wraps.
        {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFF0ull, 0x10, 0x20, 0x20FFFFFFE0ull},
        {0x20090603u, 0x01CDBCF12A3B4C5Dull, 0xFFFFFF00u, 0x1234, 0x4B89FFA50BFFEF9Bull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MixUniqueSeed(c.mixIn, c.fileTime, c.tick, c.processId), c.expected) << c.mixIn;
}

TEST(UniqueSeedTest, TakesTheClocksAndProcessIdAfresh)
{
    EXPECT_EQ(GetProcessIdValue(), static_cast<uint32_t>(getpid()));
    // When the clocks do not move during the call, the seed is exactly the
    // mix of their values; retry until such a call happens.
    bool checked = false;
    for (int attempt = 0; attempt < 1000 && !checked; ++attempt) {
        const uint64_t time1 = GetUtcFileTime();
        const uint32_t tick1 = GetTickMs();
        const uint64_t seed = MakeUniqueSeed(0x20090603);
        const uint32_t seed32 = MakeUniqueSeed32(0x20090603);
        const uint32_t tick2 = GetTickMs();
        const uint64_t time2 = GetUtcFileTime();
        if (time1 != time2 || tick1 != tick2) continue;
        const uint64_t expected = MixUniqueSeed(0x20090603, time1, tick1, GetProcessIdValue());
        EXPECT_EQ(seed, expected);
        EXPECT_EQ(seed32, static_cast<uint32_t>(expected >> 32) ^ static_cast<uint32_t>(expected));
        checked = true;
    }
    EXPECT_TRUE(checked);
}

}  // namespace
