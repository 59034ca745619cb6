// CIPAddrEdit: a line edit that accepts an IPv4 address in dotted form. An
// address as a 32-bit value holds the first number in its lowest byte,
// whatever the host's byte order.
#pragma once

#include <QLineEdit>
#include <QValidator>

// 0 invalid, 1 empty, 2 incomplete, 3 complete.
int parseIPv4Address(const QString& text, quint32* address);
QString formatIPv4Address(quint32 address);

class CIPAddrValidator : public QValidator {
public:
    explicit CIPAddrValidator(QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;
};

class CIPAddrEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CIPAddrEdit(QWidget* parent = nullptr);

private:
    CIPAddrValidator* m_validator;
};
