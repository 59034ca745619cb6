// CViewLicenseDialog: a small read-only window for a legal text, in two
// forms: the legal notices ("Legal Notices") and the licence agreement
// ("License Agreement"). "OK" accepts; Escape and closing reject.
#pragma once

#include <QDialog>
#include <QString>

class QTextEdit;

class CViewLicenseDialog : public QDialog {
    Q_OBJECT

public:
    // legal: the legal-notices form; otherwise the agreement form.
    CViewLicenseDialog(QWidget* parent, const QString& text, bool legal = true);

    QTextEdit* textView() const { return m_text; }

private:
    QTextEdit* m_text;
};

// The acknowledgement of the recovery engine's maker (context "ogui").
QString legalNoticeText();
// Runs the legal notices modally; whether they were accepted.
bool showLegalNotices(QWidget* parent);
// The agreement text compiled into the program (":/about/eula.html").
QString licenseAgreementText();
