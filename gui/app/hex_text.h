// Byte patterns as text: lower-case hexadecimal pairs separated by one
// blank ("0a ff 10"), and back.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <cstdint>

#include "gui/app/growable_array.h"

using CByteBuffer = CGrowableArray<uint8_t>;

// "0"-"9" 0-9, "A"-"E" and "a"-"e" 10-14, every other character 15.
int hexDigitValue(QChar c);

QString bytesToHexText(const CByteBuffer& bytes);
QString bytesToHexText(const QByteArray& bytes);

// False (the buffer untouched) for a text shorter than 2 characters or an
// odd number of characters once the blanks are removed; other white space
// stays and reads as a digit. Otherwise the buffer holds one byte per pair.
bool hexTextToBytes(const QString& text, CByteBuffer& bytes);
bool hexTextToBytes(const QString& text, QByteArray& bytes);
