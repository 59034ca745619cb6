/*
 * Converts between dotted text and a 32-bit address and lets a line edit check its input with the
 * same parser. The validator maps the parser's four results to Qt's three states, so text counts
 * as complete in both places alike.
 */
#include "gui/widgets/ip_addr_edit.h"

#include <QStringList>

int parseIPv4Address(const QString& text, quint32* address)
{
    quint32 value = 0;
    // The output is cleared first, so it stays 0 for empty or invalid text; incomplete text yields
    // the numbers read so far.
    if (address) *address = 0;
    if (text.isEmpty()) return 1;
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() > 4) return 0;
    int empty = 0;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        const QString s = parts.at(k).trimmed();
        if (s.isEmpty()) {
            ++empty;
            continue;
        }
        bool ok = false;
        const uint number = s.toUInt(&ok, 10);
        if (!ok || number >= 256) return 0;
        value |= static_cast<quint32>(number) << (8 * k);
    }
    if (address) *address = value;
    if (empty == parts.size()) return 1;
    // "10." splits into "10" and an empty part and is incomplete, while "..." has nothing but
    // empty parts and counts as empty.
    if (parts.size() < 4 || empty > 0) return 2;
    return 3;
}

QString formatIPv4Address(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 24) & 0xFF);
}

CIPAddrValidator::CIPAddrValidator(QObject* parent) : QValidator(parent) {}

QValidator::State CIPAddrValidator::validate(QString& input, int&) const
{
    switch (parseIPv4Address(input, nullptr)) {
    // Empty text is acceptable too, so the field may be left blank.
    case 1:
    case 3:
        return Acceptable;
    case 2:
        return Intermediate;
    default:
        return Invalid;
    }
}

CIPAddrEdit::CIPAddrEdit(QWidget* parent) : QLineEdit(parent), m_validator(new CIPAddrValidator(this))
{
    setValidator(m_validator);
}
