// CGetPasswdDialog: asks for the password of an object (an enciphered image
// file) that can only be opened with one. The caller builds it on its
// stack, runs it and reads password() after acceptance. The field echoes
// nothing readable, and the text goes nowhere but to the caller.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>

class CGetPasswdDialog : public QDialog {
    Q_OBJECT
public:
    CGetPasswdDialog(const QString& objectName, QWidget* parent);

    QString password() const;

private:
    QPointer<QLineEdit> m_password;
};
