// CMaskDialog: "Define File Mask", the modal editor of one criteria record:
// the name mask, match case, deleted and existing files and empty folders
// always, the size and date masks in the advanced group. The size and date
// criteria count (bit 0x10000000) only when the advanced group was shown as
// "Ok" was pressed; their values are kept in the record either way.
#pragma once

#include <QCheckBox>
#include <QPointer>

#include "gui/app/file_filter_criteria.h"
#include "gui/recovery/advanced_dialog.h"

#include "gui/recovery/file_date_mask.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/recovery/file_size_mask.h"

class CMaskDialog : public CAdvancedDialog {
    Q_OBJECT
public:
    CMaskDialog(const CFileFilterCriteria& criteria, QWidget* parent = nullptr);
    ~CMaskDialog() override;

    void setCriteria(const CFileFilterCriteria& criteria);
    void getCriteria(CFileFilterCriteria& criteria) const;
    void validateAndAccept() override;

    CFileNameMask* nameMask() const { return m_nameMask; }
    CFileSizeMask* sizeMask() const { return m_sizeMask; }
    CFileDateMask* dateMask() const { return m_dateMask; }
    QCheckBox* matchCaseCheck() const { return m_matchCase; }
    QCheckBox* deletedCheck() const { return m_deleted; }
    QCheckBox* existingCheck() const { return m_existing; }
    QCheckBox* emptyFoldersCheck() const { return m_emptyFolders; }

private:
    QPointer<CFileNameMask> m_nameMask;
    QPointer<QCheckBox> m_matchCase;
    QPointer<QCheckBox> m_deleted;
    QPointer<QCheckBox> m_existing;
    QPointer<QCheckBox> m_emptyFolders;
    QPointer<CFileSizeMask> m_sizeMask;
    QPointer<CFileDateMask> m_dateMask;
};
