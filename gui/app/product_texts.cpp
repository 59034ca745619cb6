#include "gui/app/product_texts.h"

#include <QCoreApplication>
#include <QDate>
#include <QLocale>
#include <QTime>

#include "engine/runtime/time_calendar.h"
#include "gui/app/rstring.h"

namespace {

constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;

const QString& versionAndBuildText()
{
    // Made on the first call, during start-up on the user-interface thread.
    static const QString text = QStringLiteral(" %1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kBuildNumber);
    return text;
}

}  // namespace

SProductRecord currentProductRecord() { return SProductRecord{kProductRecordKind, GetProductInfo()}; }

QString applicationNameFromEngine()
{
    const SProductRecord record = currentProductRecord();
    return common::RString(GetProductName(&record));
}

QString productNameWithVersion(int form, bool compact)
{
    QString text = applicationNameFromEngine();
    switch (form) {
    case 1:
        text += QStringLiteral(" %1.%2").arg(kVersionMajor).arg(kVersionMinor);
        break;
    case 2:
        if (compact)
            text += versionAndBuildText();
        else
            text += QCoreApplication::translate("stubs", " %1.%2 (build: %3)")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kBuildNumber);
        break;
    case 3:
        if (compact)
            text += versionAndBuildText() + QLatin1Char('/') + buildDateText();
        else
            text += QCoreApplication::translate("stubs", " %1.%2 (build: %3/%4)")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kBuildNumber)
                        .arg(buildDateText());
        break;
    case 4:
        if (compact)
            text += versionAndBuildText() + QLatin1Char('/') + buildDateText() + QLatin1Char('/') +
                    QLatin1String(kRevisionText);
        else
            text += QCoreApplication::translate("stubs", " %1.%2 (build: %3/%4 rev. %5)")
                        .arg(kVersionMajor)
                        .arg(kVersionMinor)
                        .arg(kBuildNumber)
                        .arg(buildDateText(), QLatin1String(kRevisionText));
        break;
    default:
        break;
    }
    return text;
}

QString buildDateText()
{
    const uint64_t fileTime = static_cast<uint64_t>(GetBuildDate()) * 10000000ull + kFileTimeOf1970;
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, fileTime);
    return QLocale::system().toString(QDate(calendar.year, calendar.month, calendar.day), QLocale::ShortFormat);
}

QDateTime dateTimeFromFileTime(uint64_t fileTime)
{
    SCalendarTime calendar{};
    FileTimeToCalendar(&calendar, fileTime);
    return QDateTime(QDate(calendar.year, calendar.month, calendar.day),
                     QTime(calendar.hour, calendar.minute, calendar.second, 0), Qt::UTC);
}
