/*
 * Builds the whole form once, in the constructor, from the item passed in, and answers through
 * getters that read the widgets as they stand. Nothing is copied out on acceptance, so the getters
 * must be called while the dialog's widgets exist. The two folder boxes are made only for a
 * folder.
 */
#include "gui/recovery/save_file_names_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/app/dialog_buttons.h"
#include "gui/vfs/settings_file_name_edit.h"

namespace {

// The target-file kind of file-name lists.
constexpr int kFileNamesListKind = 16;

}  // namespace

CSaveFileNamesDialog::CSaveFileNamesDialog(const file_system::CCommonFile& item, QWidget* parent) : QDialog(parent)
{
    setModal(true);
    setWindowTitle(tr("Save File Names"));
    auto* layout = new QVBoxLayout(this);

    m_fileEdit =
        new CSettingsFileNameEdit(this, kFileNamesListKind, CSettingsFileNameEdit::SaveFile, -1, ProvidersListPtr());
    m_fileEdit->setComment(tr("File name:"));
    layout->addWidget(m_fileEdit);

    // For a plain file both boxes stay null QPointers, so users of markedOnlyBox() and
    // subFoldersBox() must allow for null.
    if (item.isFolder()) {
        m_markedOnly = new QCheckBox(item.itemId() == file_system::kRootId
                                         ? tr("Save only marked files/folders from the disk")
                                         : tr("Save only marked files/folders from the selected folder"),
                                     this);
        m_markedOnly->setChecked(false);
        // With a mark state of 0 the box is unticked and cannot be ticked by the user.
        m_markedOnly->setEnabled(item.markState() != 0);
        layout->addWidget(m_markedOnly);
        m_subFolders = new QCheckBox(tr("Save sub folders"), this);
        m_subFolders->setChecked(true);
        layout->addWidget(m_subFolders);
    }

    auto* formatBox = new QGroupBox(tr("File format"), this);
    auto* formatRow = new QHBoxLayout(formatBox);
    formatRow->addStretch();
    m_formatGroup = new QButtonGroup(this);
    m_utf8 = new QRadioButton(tr("UTF-8"), formatBox);
    m_utf16Le = new QRadioButton(tr("UTF-16LE"), formatBox);
    // The button ids are the format numbers themselves, so checkedId() needs no mapping. Zero is a
    // real choice here (UTF-16LE), not a sign of none.
    m_formatGroup->addButton(m_utf8, kFormatUtf8);
    m_formatGroup->addButton(m_utf16Le, kFormatUtf16Le);
    m_bom = new QCheckBox(tr("Write BOM"), formatBox);
    m_bom->setChecked(true);
    formatRow->addWidget(m_utf8);
    formatRow->addWidget(m_utf16Le);
    formatRow->addWidget(m_bom);
    // A button group answers -1 while nothing is checked. Checking one button here, in a group
    // that is exclusive by default, keeps fileFormat() to 0 or 2.
    m_formatGroup->button(kFormatUtf8)->setChecked(true);
    layout->addWidget(formatBox);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    addClosingButtons(layout, this, ok, new QPushButton(tr("Cancel"), this));
    connect(ok, &QPushButton::clicked, this, &CSaveFileNamesDialog::accept);

    setMinimumWidth(400);
    adjustSize();
    // Fixed only after adjustSize() has found the height for the rows present; the width can still
    // grow from 400.
    setFixedHeight(height());
}

int CSaveFileNamesDialog::fileFormat() const { return m_formatGroup->checkedId(); }

// False for a plain file too, which has no such box.
bool CSaveFileNamesDialog::saveSubFolders() const { return m_subFolders && m_subFolders->isChecked(); }

bool CSaveFileNamesDialog::saveMarkedOnly() const { return m_markedOnly && m_markedOnly->isChecked(); }

bool CSaveFileNamesDialog::writeBom() const { return m_bom->isChecked(); }

VirtualPathPtr CSaveFileNamesDialog::filePath() const { return m_fileEdit->currentPath(); }
