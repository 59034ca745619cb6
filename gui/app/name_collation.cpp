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
