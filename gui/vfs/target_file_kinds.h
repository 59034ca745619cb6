// The sixteen kinds of files and folders the program opens or saves at the
// user's choice (scan information, images, logs, lists, the recovery target
// folder ...): their dialog titles, filters, default extensions and the
// names under which "settings.ini" remembers the last place of each; and
// the operations on them: the last place used, a default path for a new
// file, a unique file name, and a target folder checked (and on request
// created).
#pragma once

#include <QString>

#include <memory>

#include "gui/vfs/virtual_path.h"

class QWidget;

struct TargetFileKind {
    int kind = 0;
    QString title;
    QString filter;
    QString extension;
    QString settingsName;
    bool localOnly = false;
    bool isFolder = false;
};

// Assembles a file-dialog filter: entries "<description> (*.a *.b)" joined
// by ";;", and in mode 1 a last "All files (*.*)" entry unless an entry
// without patterns already matches every file.
class TargetFileFilterBuilder {
public:
    explicit TargetFileFilterBuilder(int mode);
    TargetFileFilterBuilder(int mode, const QString& description, const QString& extension);
    TargetFileFilterBuilder(int mode, const char* description, const char* extension);

    void addEntry(const QString& description, const QString& extension);
    void addEntry(const char* description, const char* extension);
    void addExtension(const QString& extension);
    QString filter();

private:
    void closeEntry();

    QString m_result;
    QString m_patterns;
    QString m_description;
    bool m_addAllFiles;
};

// False, `out` untouched, for a kind outside 1 to 16.
bool describeTargetFileKind(int kind, bool forOpen, TargetFileKind& out);
bool describeTargetFileKindForSave(int kind, TargetFileKind& out);

QString joinTargetPath(const QString& folder, const QString& name);
// The path, with the extension added when its file name has none ("Noname"
// for a folder), numbered "_1", "_2", ... before its extension until the
// provider knows no such file; after 1000 taken names "_1000" unchecked.
// An empty path on a local provider starts in settingsFolderPath.
QString makeUniqueTargetFileName(const ProviderPtr& provider, const QString& path, const QString& extension);

namespace path {

class PathDirector {
public:
    static std::shared_ptr<PathDirector> shared();

    VirtualPathPtr lastTargetPath(int kind);
    void setLastTargetPath(int kind, const VirtualPathPtr& place);
    VirtualPathPtr defaultTargetPath(int kind, int driveIndex);
    bool ensureTargetFolderExists(QWidget* parent, const VirtualPathPtr& folder, const QString& caption, bool& answered,
                                  unsigned attributes);
};

}  // namespace path

VirtualPathPtr lastTargetPath(int kind);
void setLastTargetPath(int kind, const VirtualPathPtr& place);
// "<drive display name>.<extension>" beside the last place of the kind, or
// in settingsFolderPath on the local computer.
VirtualPathPtr defaultTargetPath(int kind, int driveIndex);
// True when the folder exists or was created on the user's Yes; on false,
// `answered` tells whether the caller may go on without it.
bool ensureTargetFolderExists(QWidget* parent, const VirtualPathPtr& folder, const QString& caption, bool& answered,
                              unsigned attributes);
