/*
 * Checks the product name with its version, the build date text and the conversion of file times
 * to UTC. The fixture sets the time zone and then the product identity before each test, because
 * the parsed build date depends on the zone. A test may call UseZone again to repeat this for
 * another zone.
 */
#include "gui/app/product_texts.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <cstdlib>
#include <ctime>
#include <string>

#include "engine/runtime/time_calendar.h"

namespace {

// The main program's identity, as start-up sets it, with the build date
// parsed in the zone given (the engine takes local midnight).
class ProductTexts : public ::testing::Test {
protected:
    void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
        ResetProductContextForTest();
        // The zone must be in force before ParseBuildDate runs. A failed ASSERT leaves only this
        // helper, so a test body calling it would go on.
        ASSERT_TRUE(
            SetProductInfo(static_cast<uint32_t>(ParseBuildDate(kBuildDateText)), kBuildFlags, 0, kProductNumber));
    }
    void SetUp() override { UseZone("UTC"); }
    // TZ holds for the whole process, so a test that ends in New York time must not pass it on.
    void TearDown() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        ResetProductContextForTest();
    }
    // Follows the system locale, so the expected text is no fixed string.
    static QString ShortDate(int year, int month, int day)
    {
        return QLocale::system().toString(QDate(year, month, day), QLocale::ShortFormat);
    }
};

}  // namespace

TEST_F(ProductTexts, FormsOfTheNameWithVersion)
{
    const QString name = applicationNameFromEngine();
    EXPECT_EQ(name, QStringLiteral("Vellmarch Quillmend"));
    const QString date = ShortDate(2012, 11, 7);
    ASSERT_EQ(buildDateText(), date);
    struct Case {
        int form;
        bool compact;
        QString suffix;
    };
    // Forms 1 to 4 each add a piece to the one before: version, build, date, revision. Form 0 and
    // the numbers outside, 5 and -1, give the bare name.
    const Case cases[] = {
        {0, true, QString()},
        {0, false, QString()},
        {1, true, QStringLiteral(" 2.0")},
        {2, true, QStringLiteral(" 2.0.9721")},
        {2, false, QStringLiteral(" 2.0 (build: 9721)")},
        {3, true, QStringLiteral(" 2.0.9721/") + date},
        {3, false, QStringLiteral(" 2.0 (build: 9721/") + date + QLatin1Char(')')},
        {4, true, QStringLiteral(" 2.0.9721/") + date + QStringLiteral("/1000")},
        {4, false, QStringLiteral(" 2.0 (build: 9721/") + date + QStringLiteral(" rev. 1000)")},
        {5, true, QString()},
        {5, false, QString()},
        {-1, true, QString()},
        {-1, false, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(productNameWithVersion(c.form, c.compact), name + c.suffix) << c.form << " " << c.compact;
}

TEST_F(ProductTexts, BuildDateIsSplitWithoutAZone)
{
    EXPECT_EQ(buildDateText(), ShortDate(2012, 11, 7));
    // Local midnight in Berlin is 23:00 UTC the day before.
    UseZone("Europe/Berlin");
    EXPECT_EQ(buildDateText(), ShortDate(2012, 11, 6));
    // West of UTC the day stays.
    UseZone("America/New_York");
    // Midnight in New York is 05:00 UTC on the same day.
    EXPECT_EQ(buildDateText(), ShortDate(2012, 11, 7));
}

TEST_F(ProductTexts, FileTimesAsUtcDateTimes)
{
    const QDateTime origin = dateTimeFromFileTime(0);
    EXPECT_EQ(origin, QDateTime(QDate(1601, 1, 1), QTime(0, 0), Qt::UTC));
    // Comparing QDateTime values compares moments, so the UTC spec needs its own check.
    EXPECT_EQ(origin.timeSpec(), Qt::UTC);
    // 2012-11-07 12:34:56.999 keeps only the whole second.
    const uint64_t moment = (1352291696ull * 1000 + 999) * 10000 + 116444736000000000ull;
    // The moment counts steps of 100 ns from 1601: milliseconds since 1970 times 10000, plus the
    // distance between the two origins.
    EXPECT_EQ(dateTimeFromFileTime(moment), QDateTime(QDate(2012, 11, 7), QTime(12, 34, 56), Qt::UTC));
}
