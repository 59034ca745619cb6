// CFindMarkDialog: the modal Find/Mark dialog of the file manager: a name
// mask, where to look, deleted and existing files, files and folders, the
// direction of a stepwise search, the mode (find all, find first, mark,
// unmark) and, in the advanced group, a size range, a file id and a date.
// It opens on the previous run's choices of this program run when it is
// given them, else on the Find* program parameters, which every accepted
// run writes back (in memory; the store reaches the settings file later).
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QRadioButton>
#include <QString>

#include "gui/app/file_filter_criteria.h"
#include "gui/recovery/advanced_dialog.h"

#include "gui/recovery/file_date_mask.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/recovery/file_size_mask.h"
#include "gui/widgets/checkable_widget.h"

class CFindMarkDialog : public CAdvancedDialog {
    Q_OBJECT
public:
    // Mode indices.
    enum { kFindAll = 0, kFindFirst = 1, kMark = 2, kUnmark = 3 };
    // Look-in indices.
    enum { kEntireDisk = 0, kFromCurrentFolder = 1, kFolderAndSubfolders = 2, kCurrentFolder = 3 };

    CFindMarkDialog(const QString& driveName, const CFindMarkSettings& options, QWidget* parent, bool findAll);
    ~CFindMarkDialog() override;

    void getOptions(CFindMarkSettings& options) const;
    int findMode() const;
    bool isDirectionDown() const;
    void validateAndAccept() override;

    CFileNameMask* nameMask() const { return m_nameMask; }
    CFileSizeMask* sizeMask() const { return m_sizeMask; }
    CFileDateMask* dateMask() const { return m_dateMask; }
    CCheckableWidget* fileIdField() const { return m_fileId; }
    QComboBox* lookInCombo() const { return m_lookIn; }
    QComboBox* modeCombo() const { return m_mode; }
    QCheckBox* matchCaseCheck() const { return m_matchCase; }
    QCheckBox* deletedCheck() const { return m_deleted; }
    QCheckBox* existingCheck() const { return m_existing; }
    QCheckBox* filesCheck() const { return m_files; }
    QCheckBox* foldersCheck() const { return m_folders; }
    QRadioButton* upRadio() const { return m_up; }
    QRadioButton* downRadio() const { return m_down; }

private slots:
    void _onFindModeChanged(int index);
    void _onLookInChanged(int index);
    void _onCaseEnabled(bool bEnabled);

private:
    void loadHistories();
    void loadFromParameters();
    void loadFromOptions(const CFindMarkSettings& options);
    void saveToParameters();
    void saveHistory(int parameterId);

    QString m_driveName;
    QPointer<CFileNameMask> m_nameMask;
    QPointer<QComboBox> m_lookIn;
    QPointer<QCheckBox> m_matchCase;
    QPointer<QCheckBox> m_deleted;
    QPointer<QCheckBox> m_existing;
    QPointer<QComboBox> m_mode;
    QPointer<QCheckBox> m_files;
    QPointer<QCheckBox> m_folders;
    QPointer<QRadioButton> m_up;
    QPointer<QRadioButton> m_down;
    QPointer<QWidget> m_directionGroup;
    QPointer<CFileSizeMask> m_sizeMask;
    QPointer<CCheckableWidget> m_fileId;
    QPointer<CFileDateMask> m_dateMask;
};
