#include "gui/recovery/file_exists_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/recovery/recovery_prompts.h"

namespace recovery {

CFileAlreadyExistsDialog::CFileAlreadyExistsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("File already exists"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_fileName = new QLineEdit(this);
    m_fileName->setEnabled(false);
    m_newName = new QLineEdit(this);
    m_newName->setMinimumWidth(300);
    grid->addWidget(new QLabel(tr("File Name:"), this), 0, 0);
    grid->addWidget(m_fileName, 0, 1);
    grid->addWidget(new QLabel(tr("New Name:"), this), 1, 0);
    grid->addWidget(m_newName, 1, 1);
    top->addLayout(grid);
    m_applyToAll = new QCheckBox(tr("Apply the answer to all recovered files"), this);
    top->addWidget(m_applyToAll);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSizeConstraint(QLayout::SetMinimumSize);
    auto* overwrite = new QPushButton(tr("Overwrite"), this);
    auto* rename = new QPushButton(tr("Rename"), this);
    auto* skip = new QPushButton(tr("Skip"), this);
    auto* abort = new QPushButton(tr("Abort Recovering"), this);
    for (QPushButton* button : {overwrite, rename, skip, abort}) {
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->addWidget(button);
    }
    rename->setDefault(true);
    top->addLayout(row);
    connect(overwrite, &QPushButton::clicked, this, &CFileAlreadyExistsDialog::_onOverwriteClicked);
    connect(rename, &QPushButton::clicked, this, &CFileAlreadyExistsDialog::_onRenameClicked);
    connect(skip, &QPushButton::clicked, this, &CFileAlreadyExistsDialog::_onSkipClicked);
    connect(abort, &QPushButton::clicked, this, &CFileAlreadyExistsDialog::_onAbortRecoveringClicked);
    setFixedSize(minimumSizeHint());
    setSizeGripEnabled(false);
}

void CFileAlreadyExistsDialog::setTargetProvider(const ProviderPtr& provider) { m_provider = provider; }

void CFileAlreadyExistsDialog::setFileName(const QString& path)
{
    if (!m_fileName) return;
    m_fileName->setText(!path.isEmpty() && m_provider ? m_provider->toNativeSeparators(path) : path);
}

void CFileAlreadyExistsDialog::setNewName(const QString& name)
{
    if (m_newName) m_newName->setText(name);
}

QString CFileAlreadyExistsDialog::newName() const { return m_newName ? m_newName->text() : QString(); }

bool CFileAlreadyExistsDialog::isApplyToAll() const
{
    return m_applyToAll && m_applyToAll->checkState() == Qt::Checked;
}

void CFileAlreadyExistsDialog::answerWith(int single, int forAll)
{
    m_answer = isApplyToAll() ? forAll : single;
    accept();
}

void CFileAlreadyExistsDialog::_onOverwriteClicked() { answerWith(1, 2); }
void CFileAlreadyExistsDialog::_onRenameClicked() { answerWith(3, 4); }
void CFileAlreadyExistsDialog::_onSkipClicked() { answerWith(5, 6); }

void CFileAlreadyExistsDialog::_onAbortRecoveringClicked()
{
    if (!confirmAbortRecovery(this)) return;
    m_answer = 7;
    accept();
}

}  // namespace recovery
