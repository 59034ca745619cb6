// One path split into its parts: the root (a drive "D:" or a network root
// "//server/"), the folder, the base name and the extension, and on request
// the list of folder names. "\" and "/" separate, and so does one further
// character the caller names (the separator of a file-name list); the parts
// use "/". Paths come from file-name lists too, so any text is taken: a path
// that does not split leaves the object invalid.
#pragma once

#include <QString>
#include <QStringList>

class CPathParts {
public:
    CPathParts(const QString& path, bool isFolder, bool buildFolderList, QChar separator);

    bool isValid() const { return m_valid; }
    QString drive() const { return m_drive; }
    QString networkRoot() const { return m_networkRoot; }
    QString folder() const { return m_folder; }
    QString baseName() const { return m_baseName; }
    QString extension() const { return m_extension; }
    // Drive + "/" + folder, network root + folder, or the folder alone.
    QString directory() const { return m_directory; }
    // Base name, and "." + extension when there is one.
    QString fileName() const { return m_fileName; }
    QString path() const { return m_path; }

    // The folder names, built first (with `separator` as the further
    // separator) when they were not; false, making the object invalid, when
    // two separators stand in a row.
    bool folders(QStringList& out, QChar separator);

private:
    void reset();
    bool split();
    bool buildFolders(QChar separator);
    bool isSeparator(QChar c) const { return c == QLatin1Char('/') || c == m_separator; }

    bool m_valid = false;
    int m_folderListState = 0;  // 0 not built, 1 built, 2 a build failed
    QChar m_separator;
    QString m_drive;
    QString m_networkRoot;
    QString m_folder;
    QString m_baseName;
    QString m_extension;
    QString m_directory;
    QString m_fileName;
    QString m_path;
    QStringList m_folderNames;
};
