#include "gui/app/gui_helpers.h"

#include "engine/io/target_names.h"

int makeValidFileName(QString& name, bool keepTrailingDotsAndSpaces, bool emptyAsDollars)
{
    CWideCharArray units;
    if (!name.isEmpty() &&
        !units.InsertAt(reinterpret_cast<const char16_t*>(name.utf16()), 0, static_cast<uint32_t>(name.size())))
        return 0;
    if (MakeValidTargetName(units, keepTrailingDotsAndSpaces, emptyAsDollars) <= 0) return 0;
    name = units.GetCount() == 0
               ? QString()
               : QString(reinterpret_cast<const QChar*>(units.ItemAt(0)), static_cast<qsizetype>(units.GetCount()));
    return 1;
}
