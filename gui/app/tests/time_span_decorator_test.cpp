#include "gui/app/time_span_decorator.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>

namespace {
constexpr i64 kDay = 86400000;
}

TEST(TimeSpanDecorator, Texts)
{
    CTimeSpanDecorator decorator;
    struct Case {
        i64 duration;
        int smallest;
        int units;
        bool lessThan;
        QString text;
    };
    const Case cases[] = {
        {3725000, 5, 2, false, "1h 2m"},
        {86460000, 5, 2, false, "1d"},  // the zero hour count uses up the second place
        {86460000, 5, 3, false, "1d 1m"},
        {500, 5, 2, false, "0s"},
        {500, 4, 2, true, "less than 1m"},
        {500, 5, 2, true, "0s"},  // less-than only for minutes and longer
        {0, 5, 2, false, "undefined"},
        {-5, 5, 2, true, "undefined"},
        {400 * kDay, 5, 2, false, "1y 1m"},
        {400 * kDay, 2, 3, false, "1y 1m 10d"},
        {1234, 9, 2, false, "1s 234ms"},  // 9 counts as milliseconds
        {1234, -1, 5, false, "1s 234ms"},
        {3725000, 5, 0, false, "1h"},
        {59999, 4, 2, false, "0m"},
        {61000, 5, 1, false, "1m"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decorator.format(c.duration, c.smallest, c.units, c.lessThan), c.text) << c.duration;
}

TEST(TimeSpanDecorator, LastShownUnit)
{
    CTimeSpanDecorator decorator;
    EXPECT_EQ(decorator.lastShownUnitLength(3725000, 5, 2), 60000u);
    EXPECT_EQ(decorator.lastShownUnitLength(3725000, 5, 9), 1000u);
    EXPECT_EQ(decorator.lastShownUnitLength(500, 5, 2), 1000u);
    EXPECT_EQ(decorator.lastShownUnitLength(400 * kDay, 9, 1), 31104000000u);
    EXPECT_EQ(decorator.lastShownUnitLength(3725000, 5, 0), 3600000u);
}

TEST(TimeSpanDecorator, MonthsAndMinutesTranslateApart)
{
    class Units : public QTranslator {
    public:
        QString translate(const char* context, const char* source, const char* comment, int) const override
        {
            if (QLatin1String(context) != QLatin1String("CTimeSpanDecorator")) return QString();
            if (QLatin1String(source) == QLatin1String("m"))
                return QLatin1String(comment) == QLatin1String("moths") ? QStringLiteral("Mon") : QStringLiteral("Min");
            return QString();
        }
        bool isEmpty() const override { return false; }
    } translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    CTimeSpanDecorator decorator;
    EXPECT_EQ(decorator.format(31 * kDay + 60000, 4, 5, false), "1Mon 1d 1Min");
    QCoreApplication::removeTranslator(&translator);
}
