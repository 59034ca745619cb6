/*
 * Cuts or swaps the text after a path's last dot, leaving alone a dot that stands in a folder
 * name.
 */
#include "gui/app/file_names.h"

QString fileSuffix(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype backslash = path.lastIndexOf(QLatin1Char('\\'));
    const qsizetype nameStart = (slash > backslash ? slash : backslash) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // In "a.b/c" the dot is at 1 and the name starts at 4, so the dot is the folder's and the
    // answer is empty.
    if (dot < nameStart || dot + 1 >= path.size()) return QString();
    return path.mid(dot + 1);
}

QString replaceExtension(const QString& path, const QString& extension)
{
    QString result = path;
    result.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const qsizetype dot = result.lastIndexOf(QLatin1Char('.'));
    const qsizetype separator = result.lastIndexOf(QLatin1Char('\\'));
    const QString withDot = extension.startsWith(QLatin1Char('.')) ? extension : QLatin1Char('.') + extension;
    if (dot < 0 || separator > dot) return result + withDot;
    return result.left(dot) + withDot;
}
