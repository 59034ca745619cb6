// CDialogRecoveringOptions: the options of the second recovery run over the
// files that had bad sectors: output folder, what to restore, a file mask
// and how existing files, broken names and hidden attributes are handled
// without asking. Eight boxes are remembered in the parameters on Ok.
// recovery::runRecoverOptionsDialog runs it and fills an options record.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "gui/app/file_filter_criteria.h"
#include "gui/recovery/recover_options.h"
#include "gui/vfs/data_providers_list.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/widgets/replacement_char_edit.h"

class CDialogRecoveringOptions : public QDialog {
    Q_OBJECT
public:
    CDialogRecoveringOptions(const ProvidersListPtr& providers, int sourceDrive, uint32_t mode, bool realFolderChoice,
                             int metafileState, QWidget* parent = nullptr);
    ~CDialogRecoveringOptions() override;

    bool condenseEvents() const;
    bool restoreFolders() const;
    bool restoreRealFolders() const;
    bool restoreFromRoot() const;
    bool recoverMetafiles() const;
    bool ignoreFileMask() const { return false; }
    bool recoverStreams() const;
    bool recoverSecurity() const;
    bool recoverExtendedAttributes() const;
    bool skipBadSectorFiles() const;
    bool recoverExtraFound() const;
    QChar replacementChar() const;
    bool existsRename() const;
    bool existsOverwrite() const;
    bool existsSkip() const;
    bool brokenNameRename() const;
    bool brokenNameSkip() const;
    bool hiddenRemove() const;
    bool hiddenKeep() const;
    const CFileFilterCriteria& fileMask() const { return m_fileMask; }

    // The record's fields that this dialog decides (after acceptance).
    void fillOptions(recovery::CRecoverOptions& options, int sourceDrive) const;

    CSettingsFileNameEdit* outputEditor() const { return m_output; }
    QTabWidget* tabs() const { return m_tabs; }
    CReplacementCharEdit* replacementEdit() const { return m_replacement; }

private slots:
    void _onSomeCheckedChanged(int);
    void _onClickedOK();
    void _onFileMask();

private:
    QCheckBox* box(const QString& text);

    QPointer<QTabWidget> m_tabs;
    QPointer<CSettingsFileNameEdit> m_output;
    QPointer<QPushButton> m_maskButton;
    QPointer<QPushButton> m_ok;
    QPointer<QPushButton> m_cancel;
    QPointer<QCheckBox> m_condense;
    QPointer<QCheckBox> m_restoreFolders;
    QPointer<QCheckBox> m_restoreRealFolders;
    QPointer<QCheckBox> m_restoreFromRoot;
    QPointer<QCheckBox> m_metafiles;
    QPointer<QCheckBox> m_streams;
    QPointer<QCheckBox> m_security;
    QPointer<QCheckBox> m_attributes;
    QPointer<QCheckBox> m_skipBadSectors;
    QPointer<QCheckBox> m_extraFound;
    QPointer<QRadioButton> m_existsPrompt;
    QPointer<QRadioButton> m_existsRename;
    QPointer<QRadioButton> m_existsOverwrite;
    QPointer<QRadioButton> m_existsSkip;
    QPointer<QRadioButton> m_brokenPrompt;
    QPointer<QRadioButton> m_brokenRename;
    QPointer<QRadioButton> m_brokenSkip;
    QPointer<QRadioButton> m_hiddenPrompt;
    QPointer<QRadioButton> m_hiddenRemove;
    QPointer<QRadioButton> m_hiddenKeep;
    QPointer<CReplacementCharEdit> m_replacement;
    ProvidersListPtr m_providers;
    CFileFilterCriteria m_fileMask;
    bool m_inChange = false;
    bool m_realFolderChoice;
    uint32_t m_mode;
};

namespace recovery {

// Builds the target providers for the source drive into options.providers,
// runs the dialog and on Ok fills the record; false when it was cancelled
// (the record keeps its other fields).
bool runRecoverOptionsDialog(int sourceDrive, bool realFolderChoice, CRecoverOptions& options, QWidget* owner);

}  // namespace recovery
