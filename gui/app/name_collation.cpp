#include "gui/app/name_collation.h"

#include <QCollator>
#include <QLocale>

namespace {

// One collator per thread: a QCollator must not be used by two threads at
// once.
const QCollator& nameCollator()
{
    thread_local const QCollator collator = [] {
        QCollator made(QLocale::system());
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(false);
        made.setIgnorePunctuation(false);
        return made;
    }();
    return collator;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The end of the run that starts at `from`: digits, or anything else.
qsizetype runEnd(const QString& text, qsizetype from)
{
    const bool digits = isDigit(text[from]);
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end]) == digits) ++end;
    return end;
}

// Two runs of digits by the numbers they write.
int compareNumbers(QStringView a, QStringView b)
{
    while (a.size() > 1 && a.front() == u'0') a = a.mid(1);
    while (b.size() > 1 && b.front() == u'0') b = b.mid(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int order = a.compare(b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

char16_t foldAsciiLetter(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit; }

}  // namespace

int compareNames(const QString& a, const QString& b)
{
    const int result = nameCollator().compare(a, b);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

QCollatorSortKey nameSortKey(const QString& name)
{
    // The collator's key keeps case apart in the C locale; the folded text
    // gives it the case-insensitive order compare() has.
    return nameCollator().sortKey(name.toCaseFolded());
}

int compareDriveNames(const QString& a, const QString& b)
{
    // Run by run: digits as numbers, the text between in the names' order
    // (no collator of every locale has a numeric mode).
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const qsizetype endA = runEnd(a, i), endB = runEnd(b, j);
        const QStringView runA = QStringView(a).mid(i, endA - i), runB = QStringView(b).mid(j, endB - j);
        const int order = isDigit(a[i]) && isDigit(b[j]) ? compareNumbers(runA, runB)
                                                         : compareNames(runA.toString(), runB.toString());
        if (order != 0) return order;
        i = endA;
        j = endB;
    }
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    return compareNames(a, b);
}

int compareLabels(const QString& a, const QString& b)
{
    const qsizetype length = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t x = foldAsciiLetter(a[i].unicode());
        const char16_t y = foldAsciiLetter(b[i].unicode());
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}
