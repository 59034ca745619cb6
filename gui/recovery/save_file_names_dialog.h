// CSaveFileNamesDialog: asks how a list of found file names is saved: the
// list file, the text encoding and byte-order mark, and for a folder
// whether only marked items are saved and whether sub folders are walked.
// The dialog only collects the answers; the file manager's save task
// writes the list.
#pragma once

#include <QDialog>
#include <QPointer>

#include "gui/fsview/common_file.h"
#include "gui/vfs/virtual_path.h"

class CSettingsFileNameEdit;
class QButtonGroup;
class QCheckBox;
class QRadioButton;

class CSaveFileNamesDialog : public QDialog {
    Q_OBJECT

public:
    // The encodings offered, numbered as the list writer numbers them.
    static constexpr int kFormatUtf8 = 2;
    static constexpr int kFormatUtf16Le = 0;

    CSaveFileNamesDialog(const file_system::CCommonFile& item, QWidget* parent);

    int fileFormat() const;
    bool saveSubFolders() const;
    bool saveMarkedOnly() const;
    bool writeBom() const;
    VirtualPathPtr filePath() const;

    CSettingsFileNameEdit* fileEdit() const { return m_fileEdit; }
    QCheckBox* markedOnlyBox() const { return m_markedOnly; }
    QCheckBox* subFoldersBox() const { return m_subFolders; }

public slots:
    void accept() override { QDialog::accept(); }

private:
    QPointer<CSettingsFileNameEdit> m_fileEdit;
    QPointer<QButtonGroup> m_formatGroup;
    QPointer<QCheckBox> m_subFolders;
    QPointer<QCheckBox> m_markedOnly;
    QPointer<QCheckBox> m_bom;
    QPointer<QRadioButton> m_utf16Le;
    QPointer<QRadioButton> m_utf8;
};
