#include "gui/recovery/mask_dialog.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

#include "gui/app/product_texts.h"
#include "gui/recovery/file_date_mask.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/recovery/file_size_mask.h"

CMaskDialog::CMaskDialog(const CFileFilterCriteria& criteria, QWidget* parent) : CAdvancedDialog(parent)
{
    setWindowTitle(tr("Define File Mask"));

    auto* main = new QWidget(this);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    m_nameMask = new CFileNameMask(main);
    mainLayout->addWidget(m_nameMask);
    auto* columns = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    m_matchCase = new QCheckBox(tr("&Match case"), main);
    m_emptyFolders = new QCheckBox(tr("Show empty folders"), main);
    m_deleted = new QCheckBox(tr("&Deleted files"), main);
    m_existing = new QCheckBox(tr("&Existing files"), main);
    left->addWidget(m_matchCase);
    left->addWidget(m_emptyFolders);
    left->addStretch();
    right->addWidget(m_deleted);
    right->addWidget(m_existing);
    right->addStretch();
    columns->addLayout(left);
    columns->addLayout(right);
    mainLayout->addLayout(columns);

    auto* group = new QGroupBox(tr("Advanced"), this);
    auto* groupLayout = new QVBoxLayout(group);
    m_sizeMask = new CFileSizeMask(group);
    groupLayout->addWidget(m_sizeMask);
    m_dateMask = new CFileDateMask(group);
    addBelowLine(groupLayout, m_dateMask);

    buildLayout(main, group);
    setAdvancedState((criteria.flags & kCriteriaLimitsOn) != 0);
    setCriteria(criteria);
}

CMaskDialog::~CMaskDialog() = default;

void CMaskDialog::setCriteria(const CFileFilterCriteria& criteria)
{
    m_matchCase->setChecked((criteria.flags & kCriteriaMaskOption) != 0);
    m_deleted->setChecked((criteria.flags & 0x2) != 0);
    m_existing->setChecked((criteria.flags & 0x1) != 0);
    m_emptyFolders->setChecked((criteria.flags & 0x4) != 0);
    m_nameMask->setCriteria(criteria);
    m_sizeMask->setCriteria(criteria);
    m_dateMask->setCriteria(criteria);
}

void CMaskDialog::validateAndAccept()
{
    if (!m_deleted->isChecked() && !m_existing->isChecked()) {
        QMessageBox::critical(this, productNameWithVersion(2, true),
                              tr("At least one of the Deleted files and Existing files options must be selected."),
                              QMessageBox::Ok);
        return;
    }
    if (!m_nameMask->validate()) return;
    if (advancedState() && !m_sizeMask->validate()) return;
    accept();
}

void CMaskDialog::getCriteria(CFileFilterCriteria& criteria) const
{
    criteria.reset();
    criteria.flags = 0;
    if (m_matchCase->isChecked()) criteria.flags |= kCriteriaMaskOption;
    if (m_deleted->isChecked()) criteria.flags |= 0x2;
    if (m_existing->isChecked()) criteria.flags |= 0x1;
    if (m_emptyFolders->isChecked()) criteria.flags |= 0x4;
    m_nameMask->getCriteria(criteria);
    if (advancedState())
        criteria.flags |= kCriteriaLimitsOn;
    else
        criteria.flags &= ~kCriteriaLimitsOn;
    m_sizeMask->getCriteria(criteria);
    m_dateMask->getCriteria(criteria);
}
