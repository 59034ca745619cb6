/*
 * Asks for file and folder names in one of two ways behind a common first step. open() settles the
 * list, puts the start path into a local current provider and picks the system dialog or the
 * program's own. The chooser runs that dialog; a system dialog's answer is converted and stored in
 * the provider, and the result is mostly read back from the current item. System dialogs are
 * called through a replaceable table, the only state shared between calls besides the caller's
 * list.
 */
#include "gui/vfs/choosers.h"

#include <QFileInfo>

#include <unistd.h>

#include "engine/objects/if_ptr.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/vfs/irvfs_data_provider.h"
#include "gui/vfs/irvfs_providers_list.h"
#include "gui/vfs/path_string_helpers.h"
#include "gui/vfs/virtual_file_dialog.h"
#include "gui/vfs/virtual_folder_dialog.h"

bool vfsPathIsEmpty(const VirtualPath& path) { return path.path().length() < 1; }

ProvidersListPtr makeLocalDataProvidersList()
{
    ProvidersListPtr list = vfs::makeProvidersList();
    // The first provider added becomes current, so the list can go to open() as it is.
    list->add(vfs::makeEngineProvider(vfs::ComputerRef{vfs::ComputerRef::OsFileSystem, nullptr, -1}));
    return list;
}

ProvidersListPtr makeDataProvidersList(bool localOnly)
{
    if (!localOnly) {
        // driveRecognize hands out a reference of its own.
        if_ptr<IRIfsContainer> recognize;
        recognize.attach(CDriveListManager::instance().driveRecognize());
        ProvidersListPtr list = vfs::makeEngineProvidersList(nullptr, recognize.get(), -1);
        // A null or empty list falls through to the local one, so the caller still gets a
        // provider.
        if (list && list->count() > 0) return list;
    }
    return makeLocalDataProvidersList();
}

namespace vfs {

namespace {

// QFileDialog's own dialog for root (a portal or GTK dialog runs in the
// user's session and cannot serve another account) and on the offscreen
// platform of the tests.
QFileDialog::Options systemOptions(QFileDialog::Options options)
{
    // The effective user id decides, so a program started through sudo counts as root as well.
    if (geteuid() == 0) options |= QFileDialog::DontUseNativeDialog;
    return options;
}

QString qtOpenFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                       QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, start, filter, nullptr, systemOptions(options));
}

QString qtSaveFileName(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                       QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(parent, caption, start, filter, nullptr, systemOptions(options));
}

QStringList qtOpenFileNames(QWidget* parent, const QString& caption, const QString& start, const QString& filter,
                            QFileDialog::Options options)
{
    return QFileDialog::getOpenFileNames(parent, caption, start, filter, nullptr, systemOptions(options));
}

QString qtExistingDirectory(QWidget* parent, const QString& caption, const QString& start, QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, start, systemOptions(options));
}

// The wrappers give the table its plain signatures: QFileDialog's own functions also take a
// pointer for the selected filter, which is passed as null here.
const SystemFileDialogs kQtDialogs{&qtOpenFileName, &qtSaveFileName, &qtOpenFileNames, &qtExistingDirectory};
// Never null, as the setter below replaces null with kQtDialogs, so the choosers call through it
// unchecked. Only the pointer is kept: a test's table must live until it is replaced.
const SystemFileDialogs* g_dialogs = &kQtDialogs;

// What the common opening of the choosers decided.
struct Opening {
    // The caller's list, or the local one made in its place when that was null.
    ProvidersListPtr list;
    bool ownDialog = false;
    // Stays null for a single remote provider, which leaves no computer to select.
    CSelectTargetComputerWidget* selector = nullptr;
};

// False when there is no provider to show.
bool open(ProvidersListPtr list, const QString& initialPath, bool alwaysFolder, QWidget* parent, Opening& out)
{
    if (!list) list = makeLocalDataProvidersList();
    out.list = list;
    const ProviderPtr provider = list->current();
    if (list->count() == 0 || !provider) return false;
    // The initial path is in OS form, which means something to a local provider only; a remote one
    // keeps its current item.
    if (!initialPath.isEmpty() && provider->isLocal()) {
        const QString path = provider->fromOsPath(initialPath);
        // Unless alwaysFolder is set, a trailing separator decides: "/home/a/" is taken as a
        // folder, "/home/a" as a file name.
        provider->setCurrentPath(path, alwaysFolder || endsWithSeparator(path));
    }
    // One local provider leads to the system dialog, one remote provider to the program's dialog
    // without a selector, and two or more to that dialog with one.
    out.ownDialog = list->count() >= 2 || !provider->isLocal();
    if (out.ownDialog && list->count() >= 2) out.selector = new CSelectTargetComputerWidget(false, parent);
    return true;
}

// "Text (*.txt);;All (*)" gives two entries; an empty filter gives an empty list, as empty parts
// are dropped.
QStringList splitFilter(const QString& filter) { return filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts); }

}  // namespace

void setSystemFileDialogsForTest(const SystemFileDialogs* dialogs)
{
    g_dialogs = dialogs != nullptr ? dialogs : &kQtDialogs;
}

QString getFileName(bool openMode, bool check, const QString& caption, const QString& filter,
                    const QString& initialPath, ProvidersListPtr list, QWidget* parent)
{
    Opening opening;
    if (!open(list, initialPath, false, parent, opening)) return QString();
    if (opening.ownDialog) {
        int options = 0;
        // The flag means a different check in each mode; without it the options stay 0.
        if (check) options = openMode ? CVirtualFileDialog::FileMustExist : CVirtualFileDialog::ConfirmOverwrite;
        CVirtualFileDialog dialog(openMode, options, caption, opening.list, opening.selector, parent);
        dialog.setNameFilters(splitFilter(filter));
        // 1 is the value of QDialog::Accepted; any other result counts as cancelled.
        if (dialog.exec() != 1) return QString();
    } else {
        const ProviderPtr provider = opening.list->current();
        QString answer;
        if (openMode) {
            // With check set, naming a missing file opens the dialog again, from the same start
            // because the provider is not touched inside the loop. Cancelling ends it.
            for (;;) {
                const QString start = provider->toOsPath(itemFullPath(provider->currentItem()));
                answer = g_dialogs->openFileName(parent, caption, start, filter, QFileDialog::Options());
                if (answer.isEmpty() || !check || QFileInfo::exists(answer)) break;
            }
        } else {
            const QString start = provider->toOsPath(itemFullPath(provider->currentItem()));
            // QFileDialog asks about replacing a file by default, so it is the unchecked case that
            // needs an option.
            answer = g_dialogs->saveFileName(parent, caption, start, filter,
                                             check ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite);
        }
        // The answer, empty after a cancel, has to go into the provider, because the result below
        // is read from the current item and not from this variable.
        provider->setCurrentPath(answer.isEmpty() ? QString() : provider->fromOsPath(answer), false);
    }
    // Fetched after the dialog, since the selector may have made another computer current.
    const ProviderPtr chosen = opening.list->current();
    if (!chosen) return QString();
    return itemFullPath(chosen->currentItem()).trimmed();
}

QStringList getOpenFileNames(const QString& caption, const QString& filter, const QString& initialPath,
                             ProvidersListPtr list, QWidget* parent)
{
    Opening opening;
    if (!open(list, initialPath, false, parent, opening)) return QStringList();
    if (opening.ownDialog) {
        CVirtualFileDialog dialog(true, CVirtualFileDialog::FileMustExist, caption, opening.list, opening.selector,
                                  parent);
        dialog.setNameFilters(splitFilter(filter));
        if (dialog.exec() != 1) return QStringList();
        const ProviderPtr chosen = opening.list->current();
        if (!chosen) return QStringList();
        const QString file = itemFullPath(chosen->currentItem()).trimmed();
        // An empty name becomes an empty list, not a list holding one empty string, so callers can
        // test for cancelling with isEmpty().
        return file.isEmpty() ? QStringList() : QStringList{file};
    }
    const ProviderPtr provider = opening.list->current();
    // Starts in the folder alone, where getFileName passes the full path of the current item.
    const QString start = provider->toOsPath(provider->currentItem().folderPath);
    const QStringList files = g_dialogs->openFileNames(parent, caption, start, filter, QFileDialog::Options());
    if (files.isEmpty()) return files;
    // A provider has a single current item, so only the first file is stored there, while all the
    // names are returned as the dialog gave them.
    provider->setCurrentPath(provider->fromOsPath(files.first()), false);
    return files;
}

QString getExistingDirectory(const QString& title, const QString& selectorCaption, const QString& systemCaption,
                             const QString& initialPath, ProvidersListPtr list, QWidget* parent)
{
    Opening opening;
    // True makes the initial path a folder even without a trailing separator.
    if (!open(list, initialPath, true, parent, opening)) return QString();
    if (opening.ownDialog) {
        CVirtualFolderDialog dialog(title, opening.list, selectorCaption, opening.selector, parent);
        if (dialog.exec() != 1) return QString();
    } else {
        const ProviderPtr provider = opening.list->current();
        const QString start = provider->toOsPath(provider->currentItem().folderPath);
        const QString answer = g_dialogs->existingDirectory(parent, systemCaption, start, QFileDialog::ShowDirsOnly);
        // Returning before setCurrentPath leaves the provider's folder as it was when the user
        // cancels.
        if (answer.isEmpty()) return QString();
        provider->setCurrentPath(provider->fromOsPath(answer), true);
    }
    const ProviderPtr chosen = opening.list->current();
    if (!chosen) return QString();
    // The provider's path: a computer without OS paths (a remote one) has
    // no OS form of it, and on the local computer both forms are the same.
    return chosen->currentItem().folderPath.trimmed();
}

}  // namespace vfs
