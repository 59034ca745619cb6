#include "gui/fsview/name_order.h"

#include <algorithm>

#include "gui/app/name_collation.h"

namespace file_system {

namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The name with each run of digits written as its count of significant
// digits (two digits) and then those digits, so that the collation, which
// orders digits one by one, orders the runs as the numbers they write:
// "2.jpg" becomes "012.jpg" and comes before "10.jpg", "0210.jpg". Not
// every collator of the platform has a numeric mode of its own.
QString numbersInOrder(const QString& name)
{
    QString out;
    out.reserve(name.size() + 8);
    for (qsizetype i = 0; i < name.size();) {
        if (!isDigit(name[i])) {
            out += name[i++];
            continue;
        }
        qsizetype end = i;
        while (end < name.size() && isDigit(name[end])) ++end;
        qsizetype first = i;
        while (first + 1 < end && name[first] == u'0') ++first;
        const qsizetype digits = std::min<qsizetype>(end - first, 99);
        out += QChar(char16_t(u'0' + digits / 10));
        out += QChar(char16_t(u'0' + digits % 10));
        out += QStringView(name).mid(first, end - first);
        i = end;
    }
    return out;
}

}  // namespace

int compareItemNames(const QString& a, const QString& b)
{
    const int order = compareNames(numbersInOrder(a), numbersInOrder(b));
    return order != 0 ? order : compareNames(a, b);
}

QCollatorSortKey itemNameSortKey(const QString& name) { return nameSortKey(numbersInOrder(name)); }

}  // namespace file_system
