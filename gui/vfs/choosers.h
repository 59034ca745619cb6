// The choosers: ask the user for a file or folder name on behalf of the
// target-file kinds and the path editor. With a single provider that is the
// local computer they run QFileDialog's own dialogs (never a desktop portal
// for root, which cannot serve it); with several computers, or a remote
// one, the program's dialogs over the providers with a computer selector.
// Either way the choice ends up as the current item of the list's current
// provider, so the caller also learns which computer was chosen.
//
// User-interface thread only; nothing is kept between calls.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/virtual_path.h"

// True when the path text is empty, whatever the provider.
bool vfsPathIsEmpty(const VirtualPath& path);

// A new list holding one provider of the local computer.
ProvidersListPtr makeLocalDataProvidersList();
// A new list of every computer of the engine's drive list, or (localOnly,
// or no computer there) the local list.
ProvidersListPtr makeDataProvidersList(bool localOnly);

namespace vfs {

// The chosen file ("" when cancelled): a provider path, trimmed. `check`
// asks for an existing file when opening and about replacing one when
// saving. `filter` has QFileDialog's form ("Text (*.txt);;All (*)").
QString getFileName(bool open, bool check, const QString& caption, const QString& filter, const QString& initialPath,
                    ProvidersListPtr list, QWidget* parent);
// Existing files to open; the program's dialog gives at most one.
QStringList getOpenFileNames(const QString& caption, const QString& filter, const QString& initialPath,
                             ProvidersListPtr list, QWidget* parent);
// The chosen folder as a provider path ("" when cancelled), trimmed.
QString getExistingDirectory(const QString& title, const QString& selectorCaption, const QString& systemCaption,
                             const QString& initialPath, ProvidersListPtr list, QWidget* parent);

// The system dialogs the choosers run; tests put their own in. The options
// given are the chooser's; the dialogs add DontUseNativeDialog for root.
struct SystemFileDialogs {
    QString (*openFileName)(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                            QFileDialog::Options options);
    QString (*saveFileName)(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                            QFileDialog::Options options);
    QStringList (*openFileNames)(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                                 QFileDialog::Options options);
    QString (*existingDirectory)(QWidget* parent, const QString& caption, const QString& start,
                                 QFileDialog::Options options);
};
// Null puts QFileDialog's back.
void setSystemFileDialogsForTest(const SystemFileDialogs* dialogs);

}  // namespace vfs
