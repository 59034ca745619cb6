// The path notation of data providers and the string helpers on it.
//
// Components are separated by "/"; a drive is "C:" with its root "C:/"; a
// UNC path keeps its two leading backslashes ("\\server/share/dir"); the
// empty path is a provider's top level. Where a helper says "separator" it
// means "/" or "\". A POSIX root "/" is a name of its own: stripping
// separators from it leaves "/", and its last component is "/".
#pragma once

#include <QChar>
#include <QString>

bool isUncPath(const QString& path);
// "\\server" of a UNC path (up to the first separator from the third
// character on); any other text unchanged.
QString uncServer(const QString& path);
// "server" of a UNC path; any other text unchanged.
QString uncServerName(const QString& path);
bool endsWithSeparator(const QString& path);
// The text with `separator` appended unless it is empty or already ends
// with a separator.
QString appendSeparator(const QString& path, QChar separator);
QString stripTrailingSeparators(const QString& path);
// Only trailing "/" removed.
QString stripTrailingSlashes(const QString& path);
QString firstComponent(const QString& path);
QString restAfterFirstComponent(const QString& path);
// After stripTrailingSeparators: the text after the last "/" (only "/"
// divides).
QString lastComponent(const QString& path);
// Up to and including the last "/" at or before the second-to-last
// character; empty when there is none.
QString parentFolder(const QString& path);
// The same, with `separator` dividing as well.
QString parentFolderWith(const QString& path, QChar separator);
QString joinPath(const QString& folder, const QString& name);
