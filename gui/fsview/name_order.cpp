#include "gui/fsview/name_order.h"

#include <QCollator>
#include <QLocale>

namespace file_system {

namespace {

// A QCollator must not be shared between threads: one per thread, made for
// the system locale when the thread first compares.
QCollator& threadCollator()
{
    thread_local QCollator collator = [] {
        QCollator made{QLocale::system()};
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

}  // namespace

int compareItemNames(const QString& a, const QString& b)
{
    return threadCollator().compare(a, b);
}

QCollatorSortKey itemNameSortKey(const QString& name)
{
    // The collator's key keeps case apart in the C locale; the folded text
    // gives it the case-insensitive order compare() has.
    return threadCollator().sortKey(name.toCaseFolded());
}

}  // namespace file_system
