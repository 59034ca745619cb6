// Path splitting over any text with any further separator: the first two
// bytes are the separator, the rest UTF-16 units of the path.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QString>
#include <QStringList>

#include "gui/app/path_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const QChar separator(static_cast<char16_t>(data[0] | (data[1] << 8)));
    QString path(static_cast<qsizetype>((size - 2) / 2), Qt::Uninitialized);
    std::memcpy(path.data(), data + 2, static_cast<size_t>(path.size()) * 2);
    for (int flags = 0; flags < 4; ++flags) {
        CPathParts parts(path, (flags & 1) != 0, (flags & 2) != 0, separator);
        const bool splitValid = parts.isValid();
        QStringList names;
        if (parts.folders(names, separator) && parts.isValid()) {
            for (const QString& name : names)
                if (name.isEmpty()) __builtin_trap();
        }
        // A path that does not split keeps no parts.
        if (!splitValid && !parts.path().isEmpty()) __builtin_trap();
    }
    return 0;
}
