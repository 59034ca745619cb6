#include "gui/fsview/name_order.h"

#include "gui/app/name_collation.h"

namespace file_system {

int compareItemNames(const QString& a, const QString& b) { return compareNames(a, b); }

QCollatorSortKey itemNameSortKey(const QString& name) { return nameSortKey(name); }

}  // namespace file_system
