// CGetPasswdDialog: asks for the password of an object (an enciphered image
// file) that can only be opened with one. The caller builds it on its
// stack, runs it and reads password() after acceptance. The field echoes
// nothing readable, and the text goes nowhere but to the caller. A caller
// that asks again after a refused password says so (setRefused).
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class CGetPasswdDialog : public QDialog {
    Q_OBJECT
public:
    CGetPasswdDialog(const QString& objectName, QWidget* parent);

    QString password() const;
    // Asked again after the object refused the password typed before: the
    // dialog says so above the empty field.
    void setRefused(bool refused);
    bool isRefused() const;

private:
    QPointer<QLineEdit> m_password;
    QPointer<QLabel> m_refused;
};
