#include "gui/recovery/forensic_log_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/dialog_buttons.h"
#include "gui/vfs/virtual_path.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/recovery/forensic_log.h"

namespace {

// The forensic audit log among the target-file kinds.
constexpr int kForensicLogKind = 5;

}  // namespace

CForensicLogDialog::CForensicLogDialog(QWidget* parent)
    : QDialog(parent),
      m_operatorFieldName(tr("Operator/Investigator name")),
      m_caseNumberFieldName(tr("Case number")),
      m_caseNameFieldName(tr("Case name"))
{
    setWindowTitle(tr("Forensic Log Settings"));
    auto* top = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_caseName = new QLineEdit(this);
    m_caseNumber = new QLineEdit(this);
    m_operator = new QLineEdit(this);
    m_logFile =
        new CSettingsFileNameEdit(this, kForensicLogKind, CSettingsFileNameEdit::SaveFile, -1, ProvidersListPtr());
    m_logFile->setCommentVisible(false);
    const std::pair<QString, QWidget*> rows[] = {
        {m_caseNameFieldName + QLatin1Char(':'), m_caseName},
        {m_caseNumberFieldName + QLatin1Char(':'), m_caseNumber},
        {m_operatorFieldName + QLatin1Char(':'), m_operator},
        {tr("File name:"), m_logFile},
    };
    int row = 0;
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field == m_logFile ? static_cast<QWidget*>(m_logFile->lineEdit()) : field);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    top->addLayout(grid);
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setDefault(true);
    addClosingButtons(top, this, ok, new QPushButton(tr("Cancel"), this));
    connect(ok, &QPushButton::clicked, this, &CForensicLogDialog::accept);

    CForensicLogManager& log = forensicLog();
    if (log.isReady()) {
        const ForensicCaseSettings current = log.caseSettings();
        m_caseName->setText(current.caseName);
        m_caseNumber->setText(current.caseNumber);
        m_operator->setText(current.operatorName);
        m_logFile->setPath(VirtualPath::make(log.unnumberedPath()));
    }
}

void CForensicLogDialog::accept()
{
    ForensicCaseSettings settings;
    const struct {
        QLineEdit* field;
        const QString& name;
        QString* value;
    } fields[] = {
        {m_caseName, m_caseNameFieldName, &settings.caseName},
        {m_caseNumber, m_caseNumberFieldName, &settings.caseNumber},
        {m_operator, m_operatorFieldName, &settings.operatorName},
    };
    for (const auto& entry : fields) {
        *entry.value = entry.field->text().trimmed();
        if (entry.value->isEmpty()) {
            QMessageBox::critical(this, tr("Empty filed"), tr("Please fill the %1").arg(entry.name), QMessageBox::Ok);
            entry.field->setFocus();
            return;
        }
    }
    if (!m_logFile->validate()) return;
    forensicLog().applySettings(settings, m_logFile->currentPath());
    QDialog::accept();
}

namespace recovery {

bool askForensicCase(QWidget* parent)
{
    if (!forensicLog().isForensicModeEnabled()) return true;
    CForensicLogDialog dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace recovery
