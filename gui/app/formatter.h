// Sizes and offsets as texts ("1.50 MB", "2 KB", "1.50 MB (3072 Sectors)",
// "ff HEX") and back.
//
// Three kinds of unit: the byte units Bytes, KB, MB, GB, TB and EB in steps
// of 1024 (so EB is 2^50 bytes; there is no PB), sectors of one size, and
// hexadecimal numbers. A formatter's unit indices run over the kinds it
// offers in that order. Unit names are never translated. A formatter serves
// one thread at a time; formatNumber and the message texts make their own.
#pragma once

#include <QObject>
#include <QRegularExpression>
#include <QString>

#include "gui/app/int_types.h"

namespace qstring_helper {

// Unit kinds (flags).
constexpr int kUnitBytes = 1;
constexpr int kUnitSectors = 2;
constexpr int kUnitHex = 4;

class CFormatter : public QObject {
public:
    CFormatter(int sectorSize, int unitFlags, QObject* parent = nullptr);

    static int byteUnitCount() { return 6; }

    i64 unitCount() const { return m_unitCount; }
    int unitFlags() const { return m_unitFlags; }
    // Unit index of an index within a kind, -1 when not offered.
    i64 unitIndex(int kind, int indexWithinKind) const;
    // Multiplier of a unit (0 when not offered), with its name (singular
    // with plural false), kind and index within the kind.
    i64 unitInfo(i64 unitIndex, QString* name = nullptr, bool plural = true, int* kind = nullptr,
                 int* indexWithinKind = nullptr) const;

    QString numberInUnit(i64 value, int kind, i64 divisor, int precision, bool rounding, bool* plural) const;
    QString numberInBestUnit(i64 value, int allowedKinds, i64* unitIndex, int precision, bool rounding) const;
    QString formatAuto(i64 value, int allowedKinds, int precision, bool rounding) const;
    QString formatSize(u64 value, int allowedKinds, int precision, bool rounding) const;
    QString formatInUnit(i64 value, i64 unitIndex, int precision, bool rounding) const;
    // Bytes, and the sector count in brackets when there are sectors.
    QString formatValue(i64 value, int precision, bool rounding) const;

    // The text's number times the unit's multiplier. False, leaving the
    // value alone, for a text that does not parse or whose value does not
    // fit in 64 bits.
    bool parseInUnit(const QString& text, i64 unitIndex, i64* value) const;
    bool parseSize(const QString& text, i64 unitIndex, u64* value) const;
    // The number part of a text, with the unit it names (or index 0 and
    // unitMissing true when it names none); empty when it does not parse.
    QString splitUnit(const QString& text, i64* unitIndex, bool* unitMissing) const;
    // The multiplier of a byte unit named by a word or its beginning ("k",
    // "kb", "byte"); 0 and index -1 when it names none.
    static i64 unitByName(const QString& word, i64* unitIndex, bool* found = nullptr);
    QString splitHexText(const QString& text, i64* unitIndex) const;
    // The pattern of the texts this formatter's units accept.
    QString validatorPattern(bool allowMinus) const;

    // A typed text in bytes by the unit word it carries (no word: unit -1,
    // multiplier 1), with the number of fraction digits typed. The fraction
    // is taken exactly (floor of fraction times multiplier, toward zero); a
    // text whose value does not fit in 64 bits is no number.
    bool parseText(const QString& text, i64* value, i64* unitIndex, int* fractionDigits) const;
    bool parse(const QString& text, i64* value) const;
    // boundKinds: bit 0 minimum, bit 1 maximum. The value of a text with a
    // unit, snapped to a bound typed at the precision it is shown in; false
    // when it does not parse or lies beyond a bound.
    bool parseInRange(const QString& text, i64 minimum, i64 maximum, int boundKinds, i64* value) const;
    bool snapToRange(i64* value, i64 minimum, i64 maximum, int boundKinds, i64 unitIndex, int fractionDigits) const;
    bool snapToBound(i64* value, i64 bound, bool isMinimum, i64 unitIndex, int fractionDigits) const;

    // A text holding a value in two forms, "<bytes> (<sectors>)", read back
    // after the user edited it. current is the value the text showed before
    // the edit: the form that no longer reads as current is the one the
    // user changed and wins; when both or neither do, the form typed with
    // more fraction digits wins, the first on a tie; when both still read
    // as current, the answer is current itself. One form alone is
    // taken as it is. False when the text holds no form that parses.
    bool parseDualValue(const QString& text, i64 current, i64* value, i64* unitIndex, int* precision) const;
    // Whether value still reads as current when both are written in the
    // unit and precision (unit -1: the best unit with precision 2).
    bool matchesCurrent(i64 value, i64 current, i64 unitIndex, int precision) const;
    // parseDualValue for a field of a type: the out value is set only when
    // the parsed value fits the type.
    bool parseDualInt64(const QString& text, i64 current, i64* value) const;
    bool parseDualInt32(const QString& text, qint32 current, qint32* value) const;

    // A value with a second value in brackets: group 1 before, 2 inside.
    const QRegularExpression& bracketPattern() const { return m_bracketPattern; }
    const QRegularExpression& valuePattern() const { return m_valuePattern; }

private:
    QString numberOfMagnitude(bool negative, u64 magnitude, int kind, u64 divisor, int precision, bool rounding,
                              bool* plural) const;
    QString bestOfMagnitude(bool negative, u64 magnitude, int allowedKinds, i64* unitIndex, int precision,
                            bool rounding) const;
    QString withUnitName(const QString& number, i64 unitIndex) const;

    i64 m_unitCount = 0;
    u32 m_sectorSize = 0;
    int m_unitFlags = 0;
    i64 m_sectorUnitIndex = -1;
    i64 m_hexUnitIndex = -1;
    QRegularExpression m_valuePattern;
    QRegularExpression m_bracketPattern;
};

// The magnitude of "<whole>.<fraction>" (decimal digits) times a
// multiplier, the fraction of a byte cut off; false when the result does not
// fit in a signed 64-bit value (2^63 is allowed for a negative one).
bool decimalTimes(const QString& wholeDigits, const QString& fractionDigits, u64 multiplier, bool negative,
                  u64* magnitude);

// Messages for a refused number, translated in the context "qstring_helper".
QString integerExpectedText();
QString numberExpectedText();
QString minimumText(i64 minimum, u32 sectorSize);
QString maximumText(i64 maximum, u32 sectorSize);
// boundKinds: 1 minimum only, 2 maximum only, 3 both, 0 integer expected.
QString rangeText(i64 minimum, i64 maximum, u32 sectorSize, int boundKinds);
QString limitText(i64 value, u32 sectorSize, int precision, bool rounding);
// The engine status code's text, or "General failure.".
QString errorText(u32 code);

}  // namespace qstring_helper

// A value as a size (bytes with sectors in brackets), in sectors, in the
// best byte unit or in a given unit; "Number conversion failed" when none
// fits.
QString formatNumber(i64 value, bool asSize, u32 sectorSize, i64 unitIndex, int precision);
// The drive tree's size column: 0 bytes, 1 sectors, 2 bytes with sectors.
QString formatSizeMode(i64 value, u32 sectorSize, int mode);
