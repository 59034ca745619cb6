// Small shared window helpers: whether the desktop draws the program with
// visual styles (never here: there is no theme library, so the classic
// paint paths run), the window flags of the program's dialogs, the start of
// the file-dialog filter builder and the file-type flag bits of the text
// kinds.
#pragma once

#include <QString>
#include <Qt>

#include "platform/win32/thread_message_api.h"

bool isVisualStyleActive();

// Opens the help file through the help launcher (help_viewer_host.h) with
// the four arguments unchanged; the wizard passes no owner, the current
// language's help file, command 1 (table of contents) and data 0.
void showHelpFile(HWND owner, const QString& helpFile, int command, int data);

// Title bar and system menu, no context-help button.
inline Qt::WindowFlags dialogWindowFlags() { return Qt::WindowTitleHint | Qt::WindowSystemMenuHint; }

// The builder of the open and save filters of the target-file kinds: the
// filter being built, the patterns and title of the current group, and
// whether the finished filter ends with an entry for all files.
struct FileDialogFilterBuilder {
    explicit FileDialogFilterBuilder(int allFiles) : allFilesEntry(allFiles == 1) {}
    QString filter;
    QString patterns;
    QString title;
    bool allFilesEntry;
};

// Text kind 0 "TXT_ANSI" 0x1000, 1 "TXT_UNICODE" 0x2000, 2 "NO_SCAN" 0x10,
// any other 0.
unsigned fileTypeFeatureFlag(int textKind);
