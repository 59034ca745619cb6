// CReplacementCharEdit: a one-character line edit for the character that
// replaces those not allowed in file names; an empty edit is refused with
// the owner's warning and reads as the default character.
#pragma once

#include <QChar>
#include <QLineEdit>

class CReplacementCharEdit : public QLineEdit {
public:
    CReplacementCharEdit(QWidget* parent, QChar defaultChar);

    void setErrorText(const QString& text) { m_errorText = text; }
    void setErrorTitle(const QString& title) { m_errorTitle = title; }
    QString errorText() const { return m_errorText; }
    bool validateInput();
    QChar character() const;

private:
    QChar m_defaultChar;
    QString m_errorText;
    QString m_errorTitle;
};
