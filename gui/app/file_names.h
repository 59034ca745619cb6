// The suffix of a file name and the replacement of a path's extension.
#pragma once

#include <QString>

// The text after the last "." of the path's file-name part (after its last
// "/" or "\"); empty when that part has no "." or ends with one.
QString fileSuffix(const QString& path);

// The path with native separators ("\") and `extension` (a "." put in front
// when it has none) in place of the text from its last "." on; appended
// when the path has no "." or the last one belongs to a folder name.
QString replaceExtension(const QString& path, const QString& extension);
