#include "gui/vfs/path_string_helpers.h"

namespace {

bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

// The text without trailing characters that `strip` accepts; a text that
// starts with "/" and is made only of such characters keeps its "/".
template <class Strip>
QString stripTrailing(const QString& path, Strip strip)
{
    qsizetype n = path.size();
    while (n > 0 && strip(path[n - 1])) --n;
    if (n == 0 && !path.isEmpty() && path[0] == QLatin1Char('/')) return QStringLiteral("/");
    return path.left(n);
}

// Up to and including the last divider at or before the second-to-last
// character (a one-character text is searched whole).
template <class Divides>
QString parentUpTo(const QString& path, Divides divides)
{
    if (path.isEmpty()) return QString();
    qsizetype last = path.size() == 1 ? 0 : path.size() - 2;
    for (qsizetype i = last; i >= 0; --i)
        if (divides(path[i])) return path.left(i + 1);
    return QString();
}

}  // namespace

bool isUncPath(const QString& path) { return path.startsWith(QLatin1String("\\\\")); }

QString uncServer(const QString& path)
{
    if (!isUncPath(path)) return path;
    for (qsizetype i = 2; i < path.size(); ++i)
        if (isSeparator(path[i])) return path.left(i);
    return path;
}

QString uncServerName(const QString& path)
{
    if (!isUncPath(path)) return path;
    return uncServer(path).mid(2);
}

bool endsWithSeparator(const QString& path) { return !path.isEmpty() && isSeparator(path.back()); }

QString appendSeparator(const QString& path, QChar separator)
{
    if (path.isEmpty() || endsWithSeparator(path)) return path;
    return path + separator;
}

QString stripTrailingSeparators(const QString& path) { return stripTrailing(path, isSeparator); }

QString stripTrailingSlashes(const QString& path)
{
    return stripTrailing(path, [](QChar c) { return c == QLatin1Char('/'); });
}

QString firstComponent(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.left(slash);
}

QString restAfterFirstComponent(const QString& path)
{
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.mid(slash + 1);
}

QString lastComponent(const QString& path)
{
    const QString stripped = stripTrailingSeparators(path);
    if (stripped == QLatin1String("/")) return stripped;
    const qsizetype slash = stripped.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? stripped : stripped.mid(slash + 1);
}

QString parentFolder(const QString& path)
{
    return parentUpTo(path, [](QChar c) { return c == QLatin1Char('/'); });
}

QString parentFolderWith(const QString& path, QChar separator)
{
    if (separator == QLatin1Char('/')) return parentFolder(path);
    return parentUpTo(path, [separator](QChar c) { return c == QLatin1Char('/') || c == separator; });
}

QString joinPath(const QString& folder, const QString& name)
{
    return appendSeparator(folder, QLatin1Char('/')) + name;
}
