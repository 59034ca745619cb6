#include "gui/app/date_time_value.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>

#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/win32/time_api.h"
#include "testsupport/run_program.h"

namespace {

constexpr i64 kTicksPerSecond = CTimeSpanValue::kTicksPerSecond;
constexpr i64 kTicksPerDay = CTimeSpanValue::kTicksPerDay;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr i64 kSeconds1601To1970 = 11644473600;

i64 TicksOfUnixSeconds(i64 seconds) { return (seconds + kSeconds1601To1970) * kTicksPerSecond; }

// What GNU date says of a moment: calendar fields, weekday 1 Sunday to 7
// Saturday, day of the year.
struct DateFields {
    int year, month, day, hour, minute, second, weekday, dayOfYear;
};

bool UnderCi() { return qEnvironmentVariable("CI") == QLatin1String("true"); }

// Runs `date -d @N` for each moment at once (one per input line) in the zone
// (UTC with -u). Empty when date cannot be run.
std::vector<DateFields> RunDate(const std::vector<int64_t>& moments, const QString& zone)
{
    testsupport::ChildProgram::Options options;
    options.environment = {{"TZ", zone.toStdString()}, {"LC_ALL", "C"}};
    options.input = std::string();
    for (const int64_t moment : moments) *options.input += "@" + std::to_string(moment) + "\n";
    std::vector<std::string> arguments;
    if (zone == QLatin1String("UTC")) arguments.push_back("-u");
    arguments.insert(arguments.end(), {"-f", "-", "+%Y %m %d %H %M %S %w %j"});
    testsupport::ChildProgram date;
    if (!date.Start("date", arguments, options) || !date.Wait(30000) || date.ExitCode() != 0) return {};
    std::vector<DateFields> result;
    for (const QByteArray& line : QByteArray::fromStdString(date.Out()).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() != 8) continue;
        result.push_back(DateFields{f[0].toInt(), f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4].toInt(), f[5].toInt(),
                                    f[6].toInt() + 1, f[7].toInt()});
    }
    return result;
}

#define REQUIRE_DATE(fields, count)                                                          \
    do {                                                                                     \
        if ((fields).size() != (count)) {                                                    \
            if (UnderCi()) FAIL() << "GNU date could not be run";                            \
            GTEST_SKIP() << "GNU date could not be run (coreutils); required under CI=true"; \
        }                                                                                    \
    } while (false)

void ExpectFields(const CDateTimeValue& value, const DateFields& d, i64 moment)
{
    SCOPED_TRACE(testing::Message() << "@" << moment);
    EXPECT_EQ(value.year(), d.year);
    EXPECT_EQ(value.month(), d.month);
    EXPECT_EQ(value.day(), d.day);
    EXPECT_EQ(value.hour(), d.hour);
    EXPECT_EQ(value.minute(), d.minute);
    EXPECT_EQ(value.second(), d.second);
    EXPECT_EQ(value.weekday(), d.weekday);
    EXPECT_EQ(value.dayOfYear(), d.dayOfYear);
}

// Sets TZ for one test and puts the old value back.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone) : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
    }
    ~ScopedZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
    }

private:
    bool m_had;
    QByteArray m_old;
};

const std::vector<int64_t> kMoments = {
    -62135596800,  // 0001-01-01, before 1601: negative ticks
    -11644473601,  // 1600-12-31 23:59:59, the last second before tick 0
    -11644473600,  // 1601-01-01, tick 0, a Monday
    -2208988800,   // 1900-01-01
    -2203977600,   // 1900-02-28
    -2203891200,   // 1900-03-01 (1900 is no leap year)
    -1,            // 1969-12-31 23:59:59
    0,
    951782400,   // 2000-02-29
    1330473600,  // 2012-02-29
    1330560000,  // 2012-03-01
    1352332800,  // 2012-11-08, where the 950 ns carry lands
    1341100800,  // 2012-07-01 (summer time in Berlin)
    1332637199,  // 2012-03-25 00:59:59 UTC, the last second of winter time in Berlin
    1332637200,  // 2012-03-25 01:00:00 UTC, summer time
    2147483647,  // 2038-01-19 03:14:07, the last 32-bit second
    2147483648,
    32503680000,   // 3000-01-01
    253402300799,  // 9999-12-31 23:59:59
    910692730085,  // 30828-09-14 02:48:05, the last whole second of the tick range
    852872774399,  // 28996-06-17 15:59:59, within the years parts are taken for
};

}  // namespace

TEST(DateTimeValue, SplitMatchesGnuDate)
{
    const std::vector<DateFields> expected = RunDate(kMoments, "UTC");
    REQUIRE_DATE(expected, kMoments.size());
    for (size_t i = 0; i < kMoments.size(); ++i) {
        const i64 ticks = TicksOfUnixSeconds(kMoments[i]);
        const DateFields& d = expected[i];
        // A fraction of a second splits into its parts without moving the rest.
        const CDateTimeValue value(ticks + 1234567);
        ExpectFields(value, d, kMoments[i]);
        EXPECT_EQ(value.millisecond(), 123);
        EXPECT_EQ(value.microsecond(), 456);
        EXPECT_EQ(value.nanosecond(), 700);
        // And date's fields give the same ticks back.
        const CDateTimeValue parts =
            CDateTimeValue::fromParts(d.year, d.month, d.day, d.hour, d.minute, d.second, 123, 456, 700);
        // Parts are taken up to the year 29000; the tick range goes on to 30828.
        if (d.year > 29000) {
            EXPECT_EQ(parts.state(), 1);
            continue;
        }
        EXPECT_TRUE(parts.isValid());
        EXPECT_EQ(parts.ticks(), ticks + 1234567) << "@" << kMoments[i];
    }
}

TEST(DateTimeValue, TimeTIsSplitInTheLocalZone)
{
    // The presets run with TZ=UTC: local time is date -u's.
    const std::vector<DateFields> expected = RunDate(kMoments, "UTC");
    REQUIRE_DATE(expected, kMoments.size());
    for (size_t i = 0; i < kMoments.size(); ++i) {
        const CDateTimeValue value = CDateTimeValue::fromTimeT(&kMoments[i]);
        if (expected[i].year > 29000) {  // beyond the years parts are taken for
            EXPECT_EQ(value.state(), 1);
            continue;
        }
        ASSERT_TRUE(value.isValid()) << kMoments[i];
        EXPECT_EQ(value.ticks(), TicksOfUnixSeconds(kMoments[i])) << kMoments[i];
        ExpectFields(value, expected[i], kMoments[i]);
    }
    EXPECT_FALSE(CDateTimeValue::fromTimeT(nullptr).isValid());
    // A moment whose year does not fit the C library's record.
    const int64_t far = std::numeric_limits<int64_t>::max() / 2;
    const CDateTimeValue failed = CDateTimeValue::fromTimeT(&far);
    EXPECT_EQ(failed.state(), 1);
    EXPECT_EQ(failed.year(), -1);
}

TEST(DateTimeValue, BerlinLocalTimesAndRoundTrips)
{
    const ScopedZone zone("Europe/Berlin");
    const std::vector<DateFields> expected = RunDate(kMoments, "Europe/Berlin");
    REQUIRE_DATE(expected, kMoments.size());
    for (size_t i = 0; i < kMoments.size(); ++i) {
        const CDateTimeValue value = CDateTimeValue::fromTimeT(&kMoments[i]);
        if (expected[i].year > 29000) {
            EXPECT_EQ(value.state(), 1);
            continue;
        }
        ASSERT_TRUE(value.isValid()) << kMoments[i];
        ExpectFields(value, expected[i], kMoments[i]);
    }

    // toLocal and toUtc shift by the offset in force now, which date +%z
    // tells; they keep whole milliseconds and undo each other.
    testsupport::ChildProgram date;
    ASSERT_TRUE(date.Start("date", {"+%z"}, {{{"TZ", "Europe/Berlin"}}, std::nullopt}));
    ASSERT_TRUE(date.Wait(10000));
    const QByteArray offsetText = QByteArray::fromStdString(date.Out()).trimmed();  // "+0100" or "+0200"
    ASSERT_EQ(offsetText.size(), 5);
    const i64 offsetMinutes = offsetText.mid(1, 2).toInt() * 60 + offsetText.mid(3, 2).toInt();
    const CTimeSpanValue offset = CTimeSpanValue::fromParts(0, 0, static_cast<int32_t>(offsetMinutes), 0, 0, 0, 0);

    for (const i64 moment : {i64{0}, i64{1330560000}, i64{1341100800}, i64{2147483648}}) {
        const CDateTimeValue utc(TicksOfUnixSeconds(moment) + 1234567);
        CDateTimeValue local = utc;
        local.toLocal();
        ASSERT_TRUE(local.isValid());
        // 0.1234567 s keeps its 123 ms; the rest is dropped.
        EXPECT_EQ(local.ticks(), TicksOfUnixSeconds(moment) + 1230000 + offset.ticks()) << moment;
        CDateTimeValue back = local;
        back.toUtc();
        EXPECT_EQ(back.ticks(), TicksOfUnixSeconds(moment) + 1230000) << moment;
    }

    // Before 1601 there is no file time to convert: invalid. An invalid value
    // stays as it is.
    CDateTimeValue early = CDateTimeValue::fromParts(1500, 1, 1);
    early.toLocal();
    EXPECT_EQ(early.state(), 1);
    CDateTimeValue other(5, 2);
    other.toUtc();
    EXPECT_EQ(other.state(), 2);
    EXPECT_EQ(other.ticks(), 5);
}

TEST(DateTimeValue, PartsToTicks)
{
    struct Case {
        int32_t year, month, day, hour, minute, second, millisecond, microsecond, nanosecond;
        bool valid;
        i64 ticks;
    };
    const Case cases[] = {
        {1601, 1, 1, 0, 0, 0, 0, 0, 0, true, 0},
        {2000, 1, 1, 0, 0, 0, 0, 0, 0, true, 145731 * kTicksPerDay},
        // 950 ns go up to a whole microsecond that carries through every part.
        {2012, 11, 7, 23, 59, 59, 999, 999, 950, true, TicksOfUnixSeconds(1352332800)},
        {2012, 11, 7, 23, 59, 59, 999, 999, 949, true, TicksOfUnixSeconds(1352332800) - 1},
        // Parts beyond their range carry, negative ones borrow.
        {2012, 12, 31, 23, 59, 60, 0, 0, 0, true, TicksOfUnixSeconds(1356998400)},
        {2012, 3, 1, -1, 0, 0, 0, 0, 0, true, TicksOfUnixSeconds(1330560000) - 3600 * kTicksPerSecond},
        {2012, 1, 32, 0, 0, 0, 0, 0, 0, true, TicksOfUnixSeconds(1328054400)},  // 2012-02-01
        {1601, 1, 1, 0, 0, 0, 0, 0, 149, true, 1},
        {29000, 12, 31, 0, 0, 0, 0, 0, 0, true, 0},  // ticks checked by the split below
        {2012, 13, 1, 0, 0, 0, 0, 0, 0, false, 0},
        {2012, 0, 1, 0, 0, 0, 0, 0, 0, false, 0},
        {29001, 1, 1, 0, 0, 0, 0, 0, 0, false, 0},
        {-29001, 1, 1, 0, 0, 0, 0, 0, 0, false, 0},
        // In range, but the ticks would not fit in 64 bits: invalid, not a
        // wrapped value.
        {-29000, 1, 1, 0, 0, 0, 0, 0, 0, false, 0},
        {2000, 1, std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, 0, 0, false, 0},
        {2000, 1, 1, std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, 0, false, 0},
        {2000, 1, 1, 1000000, 0, 0, 0, 0, 0, true, 145731 * kTicksPerDay + 1000000 * 36000000000LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour);
        CDateTimeValue value;
        EXPECT_EQ(value.setParts(c.year, c.month, c.day, c.hour, c.minute, c.second, c.millisecond, c.microsecond,
                                 c.nanosecond),
                  c.valid);
        EXPECT_EQ(value.state(), c.valid ? 0 : 1);
        if (c.valid && c.ticks != 0) {
            EXPECT_EQ(value.ticks(), c.ticks);
        }
        const CDateTimeValue made = CDateTimeValue::fromParts(c.year, c.month, c.day, c.hour, c.minute, c.second,
                                                              c.millisecond, c.microsecond, c.nanosecond);
        EXPECT_EQ(made.state(), value.state());
        EXPECT_EQ(made.ticks(), value.ticks());
    }
    const CDateTimeValue last = CDateTimeValue::fromParts(29000, 12, 31);
    EXPECT_EQ(last.year(), 29000);
    EXPECT_EQ(last.dayOfYear(), 365);

    // Leap days: one day apart in 2012, and 1900 has none.
    EXPECT_EQ((CDateTimeValue::fromParts(2012, 3, 1) - CDateTimeValue::fromParts(2012, 2, 29)).ticks(), kTicksPerDay);
    EXPECT_EQ((CDateTimeValue::fromParts(1900, 3, 1) - CDateTimeValue::fromParts(1900, 2, 28)).ticks(), kTicksPerDay);
    EXPECT_EQ(CDateTimeValue::fromParts(2000, 1, 1).weekday(), 7);
    EXPECT_EQ(CDateTimeValue::fromParts(1601, 1, 1).weekday(), 2);
    // Before 1601 the split still gives the calendar's days.
    const CDateTimeValue early = CDateTimeValue::fromParts(1500, 6, 15, 12, 30);
    EXPECT_LT(early.ticks(), 0);
    EXPECT_EQ(early.year(), 1500);
    EXPECT_EQ(early.month(), 6);
    EXPECT_EQ(early.day(), 15);
    EXPECT_EQ(early.hour(), 12);
    EXPECT_EQ(early.minute(), 30);
    const CDateTimeValue lowest(std::numeric_limits<i64>::min());
    EXPECT_EQ(lowest.year(), -27627);
}

TEST(DateTimeValue, SystemTimesFileTimesAndTm)
{
    SYSTEMTIME in{};
    in.wYear = 2012;
    in.wMonth = 11;
    in.wDay = 7;
    in.wHour = 13;
    in.wMinute = 45;
    in.wSecond = 10;
    in.wMilliseconds = 250;
    in.wDayOfWeek = 6;  // wrong on purpose: not read
    const CDateTimeValue value = CDateTimeValue::fromSystemTime(in);
    EXPECT_EQ(value.ticks(), 129967695100000000 + 2500000);
    SYSTEMTIME out{};
    ASSERT_TRUE(value.toSystemTime(&out));
    EXPECT_EQ(out.wYear, 2012);
    EXPECT_EQ(out.wMonth, 11);
    EXPECT_EQ(out.wDay, 7);
    EXPECT_EQ(out.wDayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(out.wHour, 13);
    EXPECT_EQ(out.wMinute, 45);
    EXPECT_EQ(out.wSecond, 10);
    EXPECT_EQ(out.wMilliseconds, 250);
    EXPECT_FALSE(value.toSystemTime(nullptr));
    EXPECT_FALSE(CDateTimeValue(0, 1).toSystemTime(&out));
    EXPECT_FALSE(CDateTimeValue(std::numeric_limits<i64>::min()).toSystemTime(&out));  // year below 0

    // File times go through the system-time split: whole milliseconds.
    const u64 fileTime = 129967695100000000 + 2501234;
    const CDateTimeValue fromFile =
        CDateTimeValue::fromFileTime(FILETIME{static_cast<DWORD>(fileTime), static_cast<DWORD>(fileTime >> 32)});
    EXPECT_EQ(fromFile.ticks(), 129967695100000000 + 2500000);
    EXPECT_EQ(CDateTimeValue::fromFileTime(FILETIME{0, 0x80000000u}).state(), 1);

    CCalendarParts parts{};
    ASSERT_TRUE(value.calendarParts(&parts));
    EXPECT_EQ(parts.dayOfYear, 312);
    struct tm split {};
    parts.toTm(&split);
    EXPECT_EQ(split.tm_year, 112);
    EXPECT_EQ(split.tm_mon, 10);
    EXPECT_EQ(split.tm_mday, 7);
    EXPECT_EQ(split.tm_hour, 13);
    EXPECT_EQ(split.tm_min, 45);
    EXPECT_EQ(split.tm_sec, 10);
    EXPECT_EQ(split.tm_wday, 3);
    EXPECT_EQ(split.tm_yday, 311);
    EXPECT_EQ(split.tm_isdst, 0);

    // now() is the local wall clock (UTC here), to the millisecond: it lies
    // between Qt's readings of that clock before and after.
    const auto qtTicks = [] {
        return (QDateTime::currentMSecsSinceEpoch() + kSeconds1601To1970 * 1000) * (kTicksPerSecond / 1000);
    };
    const i64 before = qtTicks();
    const CDateTimeValue now = CDateTimeValue::now();
    const i64 after = qtTicks();
    EXPECT_GE(now.ticks(), before);
    EXPECT_LE(now.ticks(), after);
}

TEST(DateTimeValue, InvalidValuesAndArithmetic)
{
    const CDateTimeValue invalid = CDateTimeValue::fromParts(2012, 13, 1);
    const CDateTimeValue valid = CDateTimeValue::fromParts(2012, 1, 1);
    const CTimeSpanValue result = invalid - valid;
    EXPECT_EQ(result.state(), 1);
    for (const int32_t field :
         {invalid.year(), invalid.month(), invalid.day(), invalid.hour(), invalid.minute(), invalid.second(),
          invalid.millisecond(), invalid.microsecond(), invalid.nanosecond(), invalid.weekday(), invalid.dayOfYear()})
        EXPECT_EQ(field, -1);

    struct Case {
        int32_t stateA, stateB, result;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 1}, Case{2, 0, 2}, Case{1, 2, 2}, Case{2, 1, 2}}) {
        const CDateTimeValue a(100, c.stateA);
        const CTimeSpanValue span(10, c.stateB);
        EXPECT_EQ((a + span).state(), c.result);
        EXPECT_EQ((a - span).state(), c.result);
        EXPECT_EQ((a - CDateTimeValue(10, c.stateB)).state(), c.result);
    }

    CDateTimeValue moving = valid;
    moving += CTimeSpanValue::fromParts(31, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(moving.month(), 2);
    EXPECT_EQ(moving.day(), 1);
    moving -= CTimeSpanValue::fromParts(0, 0, 0, 1, 0, 0, 0);
    EXPECT_EQ(moving.year(), 2012);
    EXPECT_EQ(moving.month(), 1);
    EXPECT_EQ(moving.day(), 31);
    EXPECT_EQ(moving.second(), 59);
    EXPECT_EQ((moving - valid).totalSeconds(), 31 * 86400 - 1);

    // A sum beyond 64 bits is invalid instead of wrapping.
    const CDateTimeValue top(std::numeric_limits<i64>::max());
    EXPECT_EQ((top + CTimeSpanValue(1)).state(), 1);
    EXPECT_EQ((CDateTimeValue(std::numeric_limits<i64>::min()) - CTimeSpanValue(1)).state(), 1);

    CDateTimeValue cleared = valid;
    cleared.clear();
    EXPECT_EQ(cleared.state(), 0);
    EXPECT_EQ(cleared.ticks(), 0);
}

TEST(TimeSpanValue, PartsTotalsAndArithmetic)
{
    const CTimeSpanValue dayAndHour = CTimeSpanValue::fromParts(0, 25, 0, 0, 0, 0, 0);
    EXPECT_EQ(dayAndHour.days(), 1);
    EXPECT_EQ(dayAndHour.hours(), 1);
    EXPECT_EQ(dayAndHour.totalHours(), 25);
    EXPECT_EQ(dayAndHour.totalMinutes(), 1500);

    struct Case {
        int32_t days, hours, minutes, seconds, milliseconds, microseconds, nanoseconds;
        i64 ticks;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 50, 1},
        {0, 0, 0, 0, 0, 0, 49, 0},
        {0, 0, 0, 0, 0, 0, 150, 2},
        {0, 0, 0, 0, 0, 0, -50, -1},
        {0, 0, 0, 0, 0, 0, -149, -1},
        {0, 0, 0, 0, 0, 0, 950, 10},
        {0, 0, 0, -90, 0, 0, 0, -900000000},
        {1, -24, 0, 0, 0, 0, 0, 0},
        {0, 0, 61, 0, 1001, 0, 0, 61 * 600000000LL + 10010000},
        {-1, 0, 0, 0, 0, -1, 0, -864000000000LL - 10},
    };
    for (const Case& c : cases) {
        const CTimeSpanValue span = CTimeSpanValue::fromParts(c.days, c.hours, c.minutes, c.seconds, c.milliseconds,
                                                              c.microseconds, c.nanoseconds);
        EXPECT_TRUE(span.isValid());
        EXPECT_EQ(span.ticks(), c.ticks) << c.days << " " << c.hours << " " << c.seconds << " " << c.nanoseconds;
    }

    // Parts of a mixed span: 2 days 3:04:05.006007800.
    const CTimeSpanValue mixed = CTimeSpanValue::fromParts(2, 3, 4, 5, 6, 7, 800);
    EXPECT_EQ(mixed.days(), 2);
    EXPECT_EQ(mixed.hours(), 3);
    EXPECT_EQ(mixed.minutes(), 4);
    EXPECT_EQ(mixed.seconds(), 5);
    EXPECT_EQ(mixed.milliseconds(), 6);
    EXPECT_EQ(mixed.microseconds(), 7);
    EXPECT_EQ(mixed.nanoseconds(), 800);
    EXPECT_EQ(mixed.totalSeconds(), 2 * 86400 + 3 * 3600 + 4 * 60 + 5);
    EXPECT_EQ(mixed.totalMilliseconds(), mixed.totalSeconds() * 1000 + 6);
    EXPECT_EQ(mixed.totalMicroseconds(), mixed.totalMilliseconds() * 1000 + 7);
    EXPECT_EQ(mixed.totalNanoseconds(), mixed.totalMicroseconds() * 1000 + 800);
    EXPECT_EQ(mixed.totalDays(), 2);
    // A negative span has negative parts.
    const CTimeSpanValue negative = CTimeSpanValue::fromParts(0, 0, 0, -90, 0, 0, 0);
    EXPECT_EQ(negative.minutes(), -1);
    EXPECT_EQ(negative.seconds(), -30);

    // Beyond 64 bits: invalid, its parts -1; nanoseconds held at the limit.
    const CTimeSpanValue huge = CTimeSpanValue::fromParts(std::numeric_limits<int32_t>::max(), 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(huge.state(), 1);
    EXPECT_EQ(huge.days(), -1);
    EXPECT_EQ(huge.totalSeconds(), -1);
    EXPECT_EQ(CTimeSpanValue(std::numeric_limits<i64>::max() / 10).totalNanoseconds(), std::numeric_limits<i64>::max());
    EXPECT_EQ(CTimeSpanValue(std::numeric_limits<i64>::min() / 10).totalNanoseconds(), std::numeric_limits<i64>::min());

    EXPECT_EQ((mixed + negative).ticks(), mixed.ticks() - 900000000);
    EXPECT_EQ((mixed - negative).ticks(), mixed.ticks() + 900000000);
    EXPECT_EQ((mixed + CTimeSpanValue(0, 2)).state(), 2);
    EXPECT_EQ((CTimeSpanValue(std::numeric_limits<i64>::max()) + CTimeSpanValue(1)).state(), 1);
}
