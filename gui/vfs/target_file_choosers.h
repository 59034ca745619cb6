// Choosing a file of a target-file kind: to save (a suggested name made
// unique, the kind's extension added), to open one or several. With fewer
// than two providers the choosers run the file dialogs; with two or more the
// provider selection dialog, a path edit with the computer's choice. The
// result is remembered as the kind's last place.
#pragma once

#include <QDialog>

#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/target_file_kinds.h"
#include "gui/vfs/virtual_path.h"

class CSettingsFileNameEdit;

// Null when nothing was chosen or the kind is invalid.
VirtualPathPtr selectTargetFileToSave(int kind, QWidget* parent, ProvidersListPtr providers, VirtualPathPtr suggested);
VirtualPathPtr selectTargetFileToOpen(int kind, QWidget* parent, ProvidersListPtr providers);
// True when at least one file was chosen; `out` is cleared first.
bool selectTargetFilesToOpen(int kind, VirtualPathPtrList& out, QWidget* parent, ProvidersListPtr providers);

// The provider selection dialog: one path edit and "Ok" / "&Cancel".
class CSelectProviderDlg : public QDialog {
    Q_OBJECT

public:
    CSelectProviderDlg(ProvidersListPtr providers, const TargetFileKind& kind, bool forOpen, VirtualPathPtr preset,
                       QWidget* parent, bool several, int sourceDrive);

    // The edit's current provider and trimmed text.
    VirtualPathPtr chosenPath() const;
    // The browse chooser's list, else the one chosen path.
    VirtualPathPtrList chosenPaths();

    CSettingsFileNameEdit* pathEdit() const { return m_edit; }

private slots:
    void _onAccept();
    void _onListChanged(VirtualPathPtrList pathList);

private:
    CSettingsFileNameEdit* m_edit = nullptr;
    VirtualPathPtrList m_chosen;
};
