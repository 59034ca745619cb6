// The order of found-item names: the drive list's name collation
// (gui/app/name_collation), locale-aware and case-insensitive, with runs
// of digits ordered as the numbers they write (2.jpg before 10.jpg). Every
// name sort of the found-file views goes through these functions.
#pragma once

#include <QCollatorSortKey>
#include <QString>

namespace file_system {

// < 0, 0 or > 0 as a comes before, with or after b.
int compareItemNames(const QString& a, const QString& b);

// A key whose compare() gives the order of compareItemNames; long lists
// sort on these, made once per item.
QCollatorSortKey itemNameSortKey(const QString& name);

}  // namespace file_system
