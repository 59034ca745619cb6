/*
 * Turns bytes into hexadecimal pairs and reads such text back, for two buffer types. Both
 * directions run through shared helpers, so the overloads differ only in how they store bytes.
 * Reading strips the blanks and checks the length first, and only then changes the caller's
 * buffer.
 */
#include "gui/app/hex_text.h"

namespace {

QString hexText(const uint8_t* data, int64_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    QString text;
    text.reserve(static_cast<qsizetype>(count * 3));
    for (int64_t i = 0; i < count; ++i) {
        if (i != 0) text += QLatin1Char(' ');
        text += QLatin1Char(kDigits[data[i] >> 4]);
        text += QLatin1Char(kDigits[data[i] & 0xF]);
    }
    return text;
}

// The text without blanks, or a null text when it cannot be read.
QString hexDigits(const QString& text)
{
    if (text.size() < 2) return QString();
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    if (digits.size() % 2 != 0) return QString();
    // Two blanks pass the length test and leave no digits. That must become an empty text, not a
    // null one, because the callers take null as a refusal.
    if (digits.isNull()) digits = QLatin1String("");
    return digits;
}

uint8_t pairValue(const QString& digits, qsizetype i)
{
    // The callers step by two through an even number of digits, so i + 1 exists. "1f" gives 1 * 16
    // + 15 = 31.
    return static_cast<uint8_t>(hexDigitValue(digits[i]) * 16 + hexDigitValue(digits[i + 1]));
}

}  // namespace

int hexDigitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'A' && u <= u'E') return u - u'A' + 10;
    if (u >= u'a' && u <= u'e') return u - u'a' + 10;
    // 'F' and 'f' end here too, together with characters that are no digits: "g0" reads as 15 * 16
    // + 0 = 240.
    return 15;
}

QString bytesToHexText(const CByteBuffer& bytes) { return hexText(bytes.data(), bytes.size()); }

QString bytesToHexText(const QByteArray& bytes)
{
    return hexText(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size());
}

bool hexTextToBytes(const QString& text, CByteBuffer& bytes)
{
    const QString digits = hexDigits(text);
    if (digits.isNull()) return false;
    bytes.resize(0, true);
    for (qsizetype i = 0; i < digits.size(); i += 2)
        if (!bytes.append(pairValue(digits, i))) return false;
    return true;
}

bool hexTextToBytes(const QString& text, QByteArray& bytes)
{
    const QString digits = hexDigits(text);
    if (digits.isNull()) return false;
    bytes.clear();
    bytes.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) bytes.append(static_cast<char>(pairValue(digits, i)));
    return true;
}
