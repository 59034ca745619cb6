// CForensicLogDialog: the case of the forensic audit log (case name, case
// number, operator, log file), entered before a recovery while forensic
// logging is on. Accepted values go to the forensic log object, which keeps
// them for the rest of the run only.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class CSettingsFileNameEdit;

class CForensicLogDialog : public QDialog {
    Q_OBJECT
public:
    explicit CForensicLogDialog(QWidget* parent = nullptr);

    // Trims and checks the three fields in order, then the log file; hands
    // them to the forensic log and accepts. A refusal keeps the dialog open.
    void accept() override;

    CSettingsFileNameEdit* logFileEdit() const { return m_logFile; }

private:
    QPointer<QLineEdit> m_caseName;
    QPointer<QLineEdit> m_caseNumber;
    QPointer<QLineEdit> m_operator;
    QString m_operatorFieldName;
    QString m_caseNumberFieldName;
    QString m_caseNameFieldName;
    QPointer<CSettingsFileNameEdit> m_logFile;
};

namespace recovery {

// True at once while forensic logging is off; else whether the case dialog
// was accepted.
bool askForensicCase(QWidget* parent);

}  // namespace recovery
