#include "gui/app/time_span_decorator.h"

namespace {

int SmallestUnit(int index) { return index < 0 || index >= CTimeSpanDecorator::kUnits ? 6 : index; }

}  // namespace

CTimeSpanDecorator::CTimeSpanDecorator(QObject* parent)
    : QObject(parent),
      m_units{
          {tr("y", "years"), 31104000000ull}, {tr("m", "moths"), 2592000000ull}, {tr("d", "days"), 86400000ull},
          {tr("h", "hours"), 3600000ull},     {tr("m", "minutes"), 60000ull},    {tr("s", "seconds"), 1000ull},
          {tr("ms", "milliseconds"), 1ull},
      }
{
}

QString CTimeSpanDecorator::format(i64 duration, int smallestUnit, int maxUnits, bool lessThan)
{
    smallestUnit = SmallestUnit(smallestUnit);
    if (duration <= 0) return tr("undefined");
    if (maxUnits < 1) maxUnits = 1;
    u64 rest = static_cast<u64>(duration);
    for (int i = 0; i < kUnits; ++i) m_counts[i] = 0;
    for (int i = 0; i <= smallestUnit; ++i) {
        m_counts[i] = static_cast<i64>(rest / m_units[i].length);
        rest %= m_units[i].length;
    }
    int first = 0;
    while (first < smallestUnit && m_counts[first] == 0) ++first;
    QString text;
    for (int i = first; i <= smallestUnit && i < first + maxUnits; ++i) {
        if (m_counts[i] <= 0) continue;
        if (!text.isEmpty()) text += QLatin1Char(' ');
        text += QString::number(m_counts[i]) + m_units[i].name;
    }
    if (text.isEmpty()) {
        if (lessThan && smallestUnit <= 4) return tr("less than 1%1").arg(m_units[smallestUnit].name);
        return QStringLiteral("0") + m_units[smallestUnit].name;
    }
    return text;
}

u64 CTimeSpanDecorator::lastShownUnitLength(i64 duration, int smallestUnit, int maxUnits) const
{
    smallestUnit = SmallestUnit(smallestUnit);
    if (maxUnits < 1) maxUnits = 1;
    int leading = smallestUnit;
    for (int i = 0; i <= smallestUnit; ++i) {
        if (duration >= 0 && m_units[i].length <= static_cast<u64>(duration)) {
            leading = i;
            break;
        }
    }
    return m_units[std::min(leading + maxUnits - 1, smallestUnit)].length;
}
