#include "gui/app/gui_helpers.h"

#include <vector>

#include "engine/io/file_name_sanitize.h"

int makeValidFileName(QString& name, bool keepTrailingDotsAndSpaces, bool emptyAsDollars)
{
    if (name.isEmpty()) {
        if (emptyAsDollars) name = QStringLiteral("$$$");
        return 1;
    }
    std::vector<char16_t> units(name.utf16(), name.utf16() + name.size());
    units.push_back(0);
    int32_t length = static_cast<int32_t>(name.size());
    const bool changed = SanitizeFileName(units.data(), &length, 0, keepTrailingDotsAndSpaces, u'$');
    if (!changed) return 0;
    if (length > 0)
        name = QString(reinterpret_cast<const QChar*>(units.data()), length);
    else
        name = QStringLiteral("$$$");
    return 1;
}
