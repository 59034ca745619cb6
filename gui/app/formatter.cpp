/*
 * Turns byte values into texts with units and reads such texts back, including texts that show one
 * value twice, as bytes and as sectors. Writing splits a value into sign and magnitude, picks a
 * unit and joins the number with the unit name. Reading runs one regular expression and works on
 * its numbered groups. The range and dual-value checks use both directions: they write a value as
 * the user would see it and parse that text again, so a change of rounding in the writing half
 * also changes what they accept. limitText and formatNumber each build a formatter for a single
 * call.
 */
#include "gui/app/formatter.h"

#include <QCoreApplication>

#include <cmath>
#include <limits>

#include "engine/runtime/status_codes.h"

namespace qstring_helper {

namespace {

struct ByteUnit {
    const char* name;
    i64 multiplier;
};

// The position in this table is the unit index of a byte unit. bestOfMagnitude finds it by
// repeated division by 1024, so each entry must be 1024 times the one before. The count in
// byteUnitCount() and the limit 5 used below depend on the table's length.
constexpr ByteUnit kByteUnits[] = {
    {"Bytes", 1},       {"KB", 1024},          {"MB", 1048576},
    {"GB", 1073741824}, {"TB", 1099511627776}, {"EB", 1125899906842624},  // 2^50
};

// The parsers use the groups by number: 1 minus sign, 2 decimal number, 3 its whole digits, 4 its
// fraction digits, 5 byte unit, 6 sector unit, 7 hexadecimal form, 8 its digits after a prefix, 9
// its digits before a suffix. The decimal branch is tried first, so "12e" is 12 of the unit "e",
// while "0x12e" and "12eh" are hexadecimal. Adding a group shifts the numbers after it.
const QString kValuePatternText = QStringLiteral(
    "^\\s*(\\-?)\\s*(?:(?:(([0-9]+)\\.?([0-9]*))\\s*(?:(b|bytes?|kb|k|mb|m|gb|g|tb|t|eb|e)|(s|sec|sectors?))?)|"
    "((?:(?:h|0x)\\s*([\\da-f]+)\\s*(?:h|hex)?)|(?:(?:h|0x)?\\s*([\\da-f]+)\\s*(?:h|hex))))\\s*$");
// The bracket is optional, so a text with a single form matches too and leaves group 2 empty.
const QString kBracketPatternText = QStringLiteral("^\\s*([^\\(\\)]*)(?:\\((.*)\\))?\\s*$");
const QString kHexPatternText = QStringLiteral("^\\s*(?:h|0x)?\\s*([\\da-f]+)\\s*(?:h|hex)?\\s*$");

// Subtracting in unsigned arithmetic gives 2^63 for the smallest i64, whose negation would
// overflow as a signed value.
u64 Magnitude(i64 value) { return value < 0 ? 0 - static_cast<u64>(value) : static_cast<u64>(value); }

}  // namespace

CFormatter::CFormatter(int sectorSize, int unitFlags, QObject* parent)
    : QObject(parent),
      m_sectorSize(static_cast<u32>(sectorSize)),
      m_unitFlags(unitFlags),
      m_valuePattern(kValuePatternText, QRegularExpression::CaseInsensitiveOption),
      m_bracketPattern(kBracketPatternText, QRegularExpression::CaseInsensitiveOption)
{
    // Sectors without a size are dropped before the fallback to bytes is tested, so asking for
    // sectors alone with size 0 yields a byte formatter and not one without units.
    if (m_sectorSize == 0) m_unitFlags &= ~kUnitSectors;
    if ((m_unitFlags & (kUnitBytes | kUnitSectors | kUnitHex)) == 0) m_unitFlags = kUnitBytes;
    if (m_unitFlags & kUnitBytes) m_unitCount += byteUnitCount();
    // Indices follow the kinds offered: with all three, bytes take 0 to 5, sectors 6 and hex 7;
    // without bytes, sectors take 0. An index is therefore meaningful only for formatters with the
    // same flags.
    if (m_unitFlags & kUnitSectors) m_sectorUnitIndex = m_unitCount++;
    if (m_unitFlags & kUnitHex) m_hexUnitIndex = m_unitCount++;
}

i64 CFormatter::unitIndex(int kind, int indexWithinKind) const
{
    switch (kind) {
    case kUnitBytes:
        return (m_unitFlags & kUnitBytes) ? std::min(indexWithinKind, 5) : -1;
    case kUnitSectors:
        return m_sectorUnitIndex;
    case kUnitHex:
        return m_hexUnitIndex;
    default:
        return -1;
    }
}

i64 CFormatter::unitInfo(i64 index, QString* name, bool plural, int* kind, int* indexWithinKind) const
{
    // A kind that is not offered keeps its index at -1. Without this early return, an index of -1
    // would match it in the comparisons below.
    if (index < 0) return 0;
    if ((m_unitFlags & kUnitBytes) && index < byteUnitCount()) {
        if (name) *name = QLatin1String(index == 0 && !plural ? "Byte" : kByteUnits[index].name);
        if (kind) *kind = kUnitBytes;
        if (indexWithinKind) *indexWithinKind = static_cast<int>(index);
        return kByteUnits[index].multiplier;
    }
    if (index == m_sectorUnitIndex) {
        if (name) *name = plural ? QStringLiteral("Sectors") : QStringLiteral("Sector");
        if (kind) *kind = kUnitSectors;
        if (indexWithinKind) *indexWithinKind = 0;
        return m_sectorSize;
    }
    if (index == m_hexUnitIndex) {
        if (name) *name = QStringLiteral("HEX");
        if (kind) *kind = kUnitHex;
        if (indexWithinKind) *indexWithinKind = 0;
        return 1;
    }
    return 0;
}

// Works on sign and magnitude so that both i64 and u64 values can be written. The result is empty
// for a divisor of 0 or an unknown kind. plural stays true for hex numbers and fractions and
// becomes false only for a whole quotient of 1.
QString CFormatter::numberOfMagnitude(bool negative, u64 magnitude, int kind, u64 divisor, int precision, bool rounding,
                                      bool* plural) const
{
    if (plural) *plural = true;
    if (divisor == 0) return QString();
    const QString sign = negative ? QStringLiteral("-") : QString();
    if (kind == kUnitHex) return sign + QString::number(magnitude, 16);
    if (kind == kUnitSectors) {
        // Whole sectors only: cut toward zero, then one further away from
        // zero when rounding asks for it.
        const u64 rest = magnitude % divisor;
        if (rest != 0) {
            magnitude -= rest;
            // With 512-byte sectors, 1000 is cut to 512 and then raised to 1024, which reads as 2.
            // The step up is left out where it would wrap past the u64 range.
            if (rounding && magnitude <= std::numeric_limits<u64>::max() - divisor) magnitude += divisor;
        }
    }
    if (kind != kUnitBytes && kind != kUnitSectors) return QString();
    // Only a value that does not divide evenly gets decimals: in KB at precision 2, 1536 gives
    // "1.50" but 2048 gives "2". After the cut above, sector counts always divide evenly and skip
    // this branch.
    if (divisor != 1 && magnitude % divisor != 0) {
        const double quotient = static_cast<double>(magnitude) / static_cast<double>(divisor);
        return sign + QString::number(quotient, 'f', std::max(precision, 0));
    }
    const u64 quotient = magnitude / divisor;
    if (plural) *plural = quotient != 1;
    return sign + QString::number(quotient);
}

QString CFormatter::numberInUnit(i64 value, int kind, i64 divisor, int precision, bool rounding, bool* plural) const
{
    // unitInfo reports a unit that is not offered with the multiplier 0, which ends here as an
    // empty text.
    if (divisor <= 0) {
        if (plural) *plural = true;
        return QString();
    }
    return numberOfMagnitude(value < 0, Magnitude(value), kind, static_cast<u64>(divisor), precision, rounding, plural);
}

QString CFormatter::bestOfMagnitude(bool negative, u64 magnitude, int allowedKinds, i64* index, int precision,
                                    bool rounding) const
{
    // Written as one conditional on a local copy on purpose: GCC 12.2 at -O2
    // turned "kinds = allowed & flags; if (kinds == 0) kinds = flags;" here
    // into an AND with the register that held the address of the returned
    // QString (its x86 peephole pass rewrote the load of the flags feeding
    // the AND and the CMOV, but left the AND on the register the load no
    // longer filled), so the kinds asked for were lost depending on the
    // caller's stack layout. The Release tests of formatValue catch it.
    const int offered = m_unitFlags;
    // Kinds that are not offered fall back to everything offered, and 0 asks for that directly.
    // formatNumber relies on it: its request for bytes on a formatter with sectors alone comes out
    // in sectors.
    const int kinds = (allowedKinds & offered) != 0 ? allowedKinds & offered : offered;
    i64 unit = -1;
    int kind = 0;
    u64 divisor = 0;
    if (kinds & kUnitBytes) {
        int step = 0;
        if (magnitude >= 1024) {
            // The largest unit whose multiplier does not exceed the value.
            double rest = static_cast<double>(magnitude);
            step = 5;
            // For 1536 the quotient is 1.5 after the first division and below 1 after the second,
            // so step becomes 1, KB. A value of 2^50 or more never drops below 1 and keeps step 5.
            for (int i = 1; i <= 5; ++i) {
                rest /= 1024;
                if (rest < 1) {
                    step = i - 1;
                    break;
                }
            }
        }
        unit = step;
        kind = kUnitBytes;
        divisor = static_cast<u64>(kByteUnits[step].multiplier);
    } else if ((kinds & kUnitSectors) && m_sectorSize != 0) {
        unit = m_sectorUnitIndex;
        kind = kUnitSectors;
        divisor = m_sectorSize;
    } else if (kinds & kUnitHex) {
        unit = m_hexUnitIndex;
        kind = kUnitHex;
        divisor = 1;
    }
    if (index) *index = unit;
    // Reached with unit -1 when no branch applied; index has already been set to -1 for the
    // caller.
    if (unit < 0 || divisor == 0) return QString();
    return numberOfMagnitude(negative, magnitude, kind, divisor, precision, rounding, nullptr);
}

QString CFormatter::numberInBestUnit(i64 value, int allowedKinds, i64* index, int precision, bool rounding) const
{
    return bestOfMagnitude(value < 0, Magnitude(value), allowedKinds, index, precision, rounding);
}

QString CFormatter::withUnitName(const QString& number, i64 index) const
{
    QString name;
    const i64 multiplier = unitInfo(index, &name, number != QLatin1String("1"));
    // An empty number means that no unit could be chosen, and the empty result passes this on to
    // the callers.
    if (multiplier <= 0 || number.isEmpty()) return QString();
    return QStringLiteral("%1 %2").arg(number, name);
}

QString CFormatter::formatAuto(i64 value, int allowedKinds, int precision, bool rounding) const
{
    i64 index = -1;
    const QString number = numberInBestUnit(value, allowedKinds, &index, precision, rounding);
    return withUnitName(number, index);
}

QString CFormatter::formatSize(u64 value, int allowedKinds, int precision, bool rounding) const
{
    i64 index = -1;
    const QString number = bestOfMagnitude(false, value, allowedKinds, &index, precision, rounding);
    return withUnitName(number, index);
}

QString CFormatter::formatInUnit(i64 value, i64 index, int precision, bool rounding) const
{
    int kind = 0;
    const i64 multiplier = unitInfo(index, nullptr, true, &kind);
    // kind is still 0 when unitInfo did not know the index, so an index this formatter does not
    // offer gives an empty text.
    if (multiplier <= 0 || kind == 0) return QString();
    bool plural = true;
    const QString number = numberInUnit(value, kind, multiplier, precision, rounding, &plural);
    if (number.isEmpty()) return QString();
    QString name;
    unitInfo(index, &name, plural);
    return QStringLiteral("%1 %2").arg(number, name);
}

QString CFormatter::formatValue(i64 value, int precision, bool rounding) const
{
    // The byte part is written with rounding on whatever the caller passes; the argument reaches
    // the sector part alone. With 512-byte sectors and precision 2, 1500 gives "1.46 KB (3
    // Sectors)" with rounding and "1.46 KB (2 Sectors)" without.
    QString text = formatAuto(value, kUnitBytes, precision, true);
    if (m_sectorSize != 0)
        text += QStringLiteral(" (") + formatAuto(value, kUnitSectors, precision, rounding) + QLatin1Char(')');
    return text;
}

// The unit comes from the index and a unit word in the text does not change it: "5 KB" with index
// 0 gives 5. parseText is the counterpart that goes by the word.
bool CFormatter::parseInUnit(const QString& text, i64 index, i64* value) const
{
    int kind = 0;
    const i64 multiplier = unitInfo(index, nullptr, true, &kind);
    if (multiplier < 1) return false;
    const QRegularExpressionMatch match = m_valuePattern.match(text);
    if (!match.hasMatch()) return false;
    const bool negative = !match.captured(1).isEmpty();
    i64 result = 0;
    if (kind == kUnitHex) {
        if (!match.captured(4).isEmpty()) return false;
        // In the hex unit, plain decimal digits are read in base 16 too, so "10" gives 16. The
        // pattern puts them in group 3, and marked forms such as "0x10" or "10h" in group 8 or 9.
        QString digits = match.captured(3);
        if (digits.isEmpty()) digits = match.captured(8);
        if (digits.isEmpty()) digits = match.captured(9);
        bool ok = false;
        const i64 number = digits.toLongLong(&ok, 16);
        if (!ok) return false;
        result = negative ? -number : number;
    } else if (match.captured(4).isEmpty()) {
        bool ok = false;
        // A hexadecimal text leaves group 3 empty, so the conversion fails here and the text is
        // refused for byte and sector units.
        const i64 number = match.captured(3).toLongLong(&ok, 10);
        if (!ok) return false;
        // A product beyond 64 bits is refused, not wrapped into range.
        if (__builtin_mul_overflow(number, multiplier, &result)) return false;
        if (negative) result = -result;
    } else {
        bool ok = false;
        const double number = match.captured(2).toDouble(&ok);
        if (!ok) return false;
        // Fractions go through double and are cut toward zero: "0.1" in KB is 102.4 and becomes
        // 102.
        const double product = std::trunc(number * static_cast<double>(multiplier));
        // 2^63 itself is out of range; a double below it converts exactly.
        if (!std::isfinite(product) || product >= 9223372036854775808.0) return false;
        result = static_cast<i64>(product);
        if (negative) result = -result;
    }
    *value = result;
    return true;
}

bool CFormatter::parseSize(const QString& text, i64 index, u64* value) const
{
    i64 parsed = 0;
    if (!parseInUnit(text, index, &parsed)) return false;
    *value = static_cast<u64>(parsed);
    return true;
}

// Separates number and unit without calculating: "-1.5 mb" gives "-1.5", index 2 and unitMissing
// false. A text that does not match leaves index as it was and unitMissing true.
QString CFormatter::splitUnit(const QString& text, i64* index, bool* unitMissing) const
{
    *unitMissing = true;
    const QRegularExpressionMatch match = m_valuePattern.match(text);
    if (!m_valuePattern.isValid() || !match.hasMatch()) return QString();
    const QString sign = match.captured(1).isEmpty() ? QString() : QStringLiteral("-");
    if (!match.captured(7).isEmpty()) {
        QString digits = match.captured(8);
        if (digits.isEmpty()) digits = match.captured(9);
        if (!digits.isEmpty()) {
            *index = m_hexUnitIndex;
            *unitMissing = false;
            return sign + digits;
        }
    }
    if (!match.captured(6).isEmpty()) {
        *index = m_sectorUnitIndex;
        *unitMissing = false;
    } else if (!match.captured(5).isEmpty()) {
        i64 byteIndex = -1;
        // unitByName is given its own variable, so index changes only after the word has been
        // recognised.
        if (unitByName(match.captured(5), &byteIndex) == 0) return QString();
        *index = byteIndex;
        *unitMissing = false;
    } else {
        *index = 0;
    }
    return sign + match.captured(2);
}

i64 CFormatter::unitByName(const QString& word, i64* index, bool* found)
{
    if (index) *index = -1;
    if (found) *found = false;
    const QString trimmed = word.trimmed();
    // Every name starts with the empty string, so without this test an empty word would be taken
    // for the first unit by the loop over beginnings.
    if (trimmed.isEmpty()) return 0;
    auto take = [&](int i) {
        if (index) *index = i;
        if (found) *found = true;
        return kByteUnits[i].multiplier;
    };
    for (int i = 0; i < byteUnitCount(); ++i)
        if (trimmed.compare(QLatin1String(kByteUnits[i].name), Qt::CaseInsensitive) == 0) return take(i);
    // Beginnings are tried in table order: "b" finds Bytes at index 0 and "m" finds MB at index 2.
    for (int i = 0; i < byteUnitCount(); ++i)
        if (QLatin1String(kByteUnits[i].name).startsWith(trimmed, Qt::CaseInsensitive)) return take(i);
    return 0;
}

// Prefix and suffix are both optional here, so a bare "ff" is accepted, which m_valuePattern
// refuses. A minus sign does not match, and a failed match leaves index alone.
QString CFormatter::splitHexText(const QString& text, i64* index) const
{
    static const QRegularExpression hexPattern(kHexPatternText, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = hexPattern.match(text);
    if (!match.hasMatch()) return QString();
    *index = m_hexUnitIndex;
    return match.captured(1);
}

// Assembled from the kinds offered, so a unit word of another kind does not match. The numeric
// part opens groups that its last piece closes; the pieces must be changed together to stay
// balanced.
QString CFormatter::validatorPattern(bool allowMinus) const
{
    QString pattern = QStringLiteral("^\\s*");
    if (allowMinus) pattern += QStringLiteral("-?");
    pattern += QStringLiteral("\\s*(?:");
    const bool bytes = m_unitFlags & kUnitBytes;
    const bool sectors = m_unitFlags & kUnitSectors;
    const bool numeric = bytes || sectors;
    if (numeric) {
        pattern += QStringLiteral("(?:(?:[0-9]+\\.?[0-9]*)\\s*(?:(?:");
        if (bytes) pattern += QStringLiteral("b|bytes?|kb|k|mb|m|gb|g|tb|t|eb|e");
        if (bytes && sectors) pattern += QLatin1Char('|');
        if (sectors) pattern += QStringLiteral("s|sec|sectors?");
        pattern += QStringLiteral("))?)\\s*$");
    }
    if (m_unitFlags & kUnitHex) {
        if (numeric) pattern += QLatin1Char('|');
        pattern += QStringLiteral("(?:(?:h|0x)?\\s*[\\da-f]+\\s*(?:h|hex)?)");
    }
    pattern += QStringLiteral(")\\s*$");
    return pattern;
}

namespace {

// floor(multiplier x 0.<digits>) without rounding: Horner's rule from the
// last digit keeps only whole parts, which is exact because adding a
// fraction below 1 to a whole number never crosses a multiple of 10.
bool FractionTimes(const QString& digits, u64 multiplier, u64* result)
{
    u64 whole = 0;
    // For the digits "25" and the multiplier 1024, the 5 gives 5120 / 10 = 512, then the 2 gives
    // (2048 + 512) / 10 = 256, which is 0.25 x 1024. whole stays below the multiplier, so the
    // narrowing to u64 loses nothing.
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        const int digit = digits.at(i).unicode() - '0';
        if (digit < 0 || digit > 9) return false;
        unsigned __int128 step = static_cast<unsigned __int128>(multiplier) * static_cast<unsigned>(digit) + whole;
        whole = static_cast<u64>(step / 10);
    }
    *result = whole;
    return true;
}

}  // namespace

// The magnitude of "<whole>.<fraction>" times the multiplier; false when it
// exceeds the signed range (2^63 itself only for a negative value).
bool decimalTimes(const QString& wholeDigits, const QString& fractionDigits, u64 multiplier, bool negative,
                  u64* magnitude)
{
    bool ok = false;
    const u64 whole = wholeDigits.isEmpty() ? 0 : wholeDigits.toULongLong(&ok, 10);
    if (!wholeDigits.isEmpty() && !ok) return false;
    u64 fraction = 0;
    if (!FractionTimes(fractionDigits, multiplier, &fraction)) return false;
    u64 product = 0;
    // Whole and fraction are multiplied apart and then added, all in integers: "1.5" MB is 1048576
    // + 524288 = 1572864. Both steps are checked, because a wrapped sum could pass the limit test
    // below.
    if (__builtin_mul_overflow(whole, multiplier, &product)) return false;
    if (__builtin_add_overflow(product, fraction, &product)) return false;
    const u64 limit = negative ? u64{1} << 63 : (u64{1} << 63) - 1;
    if (product > limit) return false;
    *magnitude = product;
    return true;
}

// The regular expression decides the form, and each output pointer may be null. Outputs are
// written at the very end, so a refused text changes none of them.
bool CFormatter::parseText(const QString& text, i64* value, i64* unitIndex, int* fractionDigits) const
{
    if (!m_valuePattern.isValid()) return false;
    const QRegularExpressionMatch match = m_valuePattern.match(text);
    if (!match.hasMatch()) return false;
    const bool negative = !match.captured(1).isEmpty();
    i64 unit = -1;
    u64 magnitude = 0;
    int fraction = 0;
    if (!match.captured(7).isEmpty()) {
        QString digits = match.captured(8);
        if (digits.isEmpty()) digits = match.captured(9);
        bool ok = false;
        magnitude = digits.toULongLong(&ok, 16);
        if (!ok || magnitude > (negative ? u64{1} << 63 : (u64{1} << 63) - 1)) return false;
        // This is -1 when the formatter does not offer hex. The text still parses, but
        // parseInRange then treats it as a text without a unit.
        unit = m_hexUnitIndex;
    } else {
        i64 multiplier = 1;
        if (!match.captured(6).isEmpty()) {
            // A unit word of a kind that is not offered sets the multiplier to 0 and is refused
            // below, so "5 kb" fails on a formatter with sectors alone. Without a word the
            // multiplier stays 1 and unit stays -1.
            multiplier = m_sectorUnitIndex >= 0 ? static_cast<i64>(m_sectorSize) : 0;
            unit = m_sectorUnitIndex;
        } else if (!match.captured(5).isEmpty()) {
            multiplier = (m_unitFlags & kUnitBytes) ? unitByName(match.captured(5), &unit) : 0;
        }
        if (multiplier < 1) return false;
        fraction = static_cast<int>(match.captured(4).size());
        if (!decimalTimes(match.captured(3), match.captured(4), static_cast<u64>(multiplier), negative, &magnitude))
            return false;
    }
    // The negation is done on the unsigned magnitude, so 2^63 turns into the smallest i64 without
    // a signed overflow.
    if (value) *value = negative ? static_cast<i64>(0 - magnitude) : static_cast<i64>(magnitude);
    if (unitIndex) *unitIndex = unit;
    if (fractionDigits) *fractionDigits = fraction;
    return true;
}

bool CFormatter::parse(const QString& text, i64* value) const { return parseText(text, value, nullptr, nullptr); }

bool CFormatter::parseInRange(const QString& text, i64 minimum, i64 maximum, int boundKinds, i64* value) const
{
    if ((boundKinds & 3) == 0) return true;
    if ((boundKinds & 3) == 3 && maximum < minimum) return false;
    i64 parsed = 0;
    i64 unit = -1;
    int fraction = 0;
    // A bare number is refused here, because its unit of -1 gives no unit in which the bounds
    // could be shown.
    if (!parseText(text, &parsed, &unit, &fraction) || unit == -1) return false;
    if (!snapToRange(&parsed, minimum, maximum, boundKinds, unit, fraction)) return false;
    if (value) *value = parsed;
    return true;
}

// Accepts a value slightly outside the range when it reads the same as the bound. With a minimum
// of 1500, the typed "1.46 KB" is 1495; the minimum is also shown as "1.46 KB", so the result
// becomes 1500. The typed "1.45 KB" is 1484 and is refused.
bool CFormatter::snapToRange(i64* value, i64 minimum, i64 maximum, int boundKinds, i64 unitIndex,
                             int fractionDigits) const
{
    const bool aboveMinimum = !(boundKinds & 1) || *value >= minimum;
    const bool belowMaximum = !(boundKinds & 2) || *value <= maximum;
    if (aboveMinimum && belowMaximum) return true;
    // The value as it reads at the precision typed.
    const QString shown =
        unitIndex >= 0 ? formatInUnit(*value, unitIndex, fractionDigits, true) : formatAuto(*value, 0, 2, true);
    // The bounds work on this copy, so the caller's value is replaced only after both have passed.
    i64 snapped = 0;
    if (!parse(shown, &snapped)) return false;
    if ((boundKinds & 1) && !snapToBound(&snapped, minimum, true, unitIndex, fractionDigits)) return false;
    if ((boundKinds & 2) && !snapToBound(&snapped, maximum, false, unitIndex, fractionDigits)) return false;
    *value = snapped;
    return true;
}

// Compares with the bound as it reads after being written and parsed again, then moves the value
// to the true bound. With a maximum of 1530 and one decimal, the bound shows as "1.5 KB" and reads
// back as 1536, so a typed 1536 passes and becomes 1530.
bool CFormatter::snapToBound(i64* value, i64 bound, bool isMinimum, i64 unitIndex, int fractionDigits) const
{
    const QString shown =
        unitIndex >= 0 ? formatInUnit(bound, unitIndex, fractionDigits, true) : formatAuto(bound, 0, 2, true);
    i64 shownBound = 0;
    if (!parse(shown, &shownBound)) return false;
    if (isMinimum) {
        // A positive minimum can be shown as zero, such as 1 byte in MB without decimals. A typed
        // zero is refused then instead of being raised to the minimum.
        if ((*value == 0 && shownBound == 0 && bound > 0) || *value < shownBound) return false;
        if (*value < bound) *value = bound;
    } else {
        if (*value > shownBound) return false;
        if (*value > bound) *value = bound;
    }
    return true;
}

// Compares the values after writing and reading them back, so 1495 and 1500 match in KB at
// precision 2, where both show "1.46".
bool CFormatter::matchesCurrent(i64 value, i64 current, i64 unitIndex, int precision) const
{
    if (value == current) return true;
    const QString valueText =
        unitIndex >= 0 ? formatInUnit(value, unitIndex, precision, true) : formatAuto(value, 0, 2, true);
    // Rounding is on, so for sectors the edited text must have been written with rounding too:
    // 1500 counts as 3 sectors of 512 bytes, not 2.
    const QString currentText =
        unitIndex >= 0 ? formatInUnit(current, unitIndex, precision, true) : formatAuto(current, 0, 2, true);
    i64 valueBack = 0;
    i64 currentBack = 0;
    if (!parse(valueText, &valueBack) || !parse(currentText, &currentBack)) return false;
    return valueBack == currentBack;
}

bool CFormatter::parseDualValue(const QString& text, i64 current, i64* value, i64* unitIndex, int* precision) const
{
    if (!m_bracketPattern.isValid()) return false;
    const QRegularExpressionMatch match = m_bracketPattern.match(text);
    if (!match.hasMatch()) return false;
    struct Form {
        bool present = false;
        i64 value = 0;
        i64 unit = -1;
        int precision = 0;
    };
    auto read = [this](const QString& part) {
        Form form;
        const QString trimmed = part.trimmed();
        // A part that is empty or does not parse counts as absent, so an unreadable bracket does
        // not spoil a good first form.
        if (!trimmed.isEmpty()) form.present = parseText(trimmed, &form.value, &form.unit, &form.precision);
        return form;
    };
    const Form first = read(match.captured(1));
    const Form second = read(match.captured(2));
    const Form* chosen = nullptr;
    if (first.present && second.present) {
        if (first.value == second.value) {
            chosen = &first;
        } else {
            // Take "1.46 KB (3 Sectors)" for a current value of 1500: the forms read as 1495 and
            // 1536, yet both match and 1500 is kept. If the bracket is changed to 4 sectors, it
            // reads as 2048, no longer matches, and is chosen.
            const bool firstMatches = matchesCurrent(first.value, current, first.unit, first.precision);
            const bool secondMatches = matchesCurrent(second.value, current, second.unit, second.precision);
            if (firstMatches && !secondMatches) {
                chosen = &second;
            } else if (secondMatches && !firstMatches) {
                chosen = &first;
            } else if (firstMatches) {
                // Neither form was edited: the text still shows the current
                // value, so reading it back must not replace that value by
                // the rounded byte form.
                if (value) *value = current;
                if (unitIndex) *unitIndex = first.unit;
                if (precision) *precision = first.precision;
                return true;
            } else {
                chosen = first.precision < second.precision ? &second : &first;
            }
        }
    } else if (first.present) {
        chosen = &first;
    } else if (second.present) {
        chosen = &second;
    } else {
        return false;
    }
    if (value) *value = chosen->value;
    if (unitIndex) *unitIndex = chosen->unit;
    if (precision) *precision = chosen->precision;
    return true;
}

bool CFormatter::parseDualInt64(const QString& text, i64 current, i64* value) const
{
    return parseDualValue(text, current, value, nullptr, nullptr);
}

bool CFormatter::parseDualInt32(const QString& text, qint32 current, qint32* value) const
{
    i64 parsed = 0;
    if (!parseDualValue(text, current, &parsed, nullptr, nullptr)) return false;
    // The limits are tested on the 64-bit result before the cast, which would otherwise cut off
    // the upper bits.
    if (parsed < std::numeric_limits<qint32>::min() || parsed > std::numeric_limits<qint32>::max()) return false;
    *value = static_cast<qint32>(parsed);
    return true;
}

QString integerExpectedText() { return QCoreApplication::translate("qstring_helper", "Please enter an integer."); }

QString numberExpectedText() { return QCoreApplication::translate("qstring_helper", "Please enter a number."); }

QString limitText(i64 value, u32 sectorSize, int precision, bool rounding)
{
    // The hex unit is offered but not used by formatValue, so a limit reads as bytes, with sectors
    // in brackets unless sectorSize is 0.
    const CFormatter formatter(static_cast<int>(sectorSize), kUnitBytes | kUnitSectors | kUnitHex);
    return formatter.formatValue(value, precision, rounding);
}

QString minimumText(i64 minimum, u32 sectorSize)
{
    return QCoreApplication::translate("qstring_helper", "Please enter a number greater or equal %1.")
        .arg(limitText(minimum, sectorSize, 2, true));
}

QString maximumText(i64 maximum, u32 sectorSize)
{
    return QCoreApplication::translate("qstring_helper", "Please enter a number less or equal %1.")
        .arg(limitText(maximum, sectorSize, 2, true));
}

QString rangeText(i64 minimum, i64 maximum, u32 sectorSize, int boundKinds)
{
    switch (boundKinds) {
    case 0:
        return integerExpectedText();
    case 1:
        return minimumText(minimum, sectorSize);
    case 2:
        return maximumText(maximum, sectorSize);
    default:
        return QCoreApplication::translate("qstring_helper", "Please enter a number between %1 and %2.")
            .arg(limitText(minimum, sectorSize, 2, true), limitText(maximum, sectorSize, 2, true));
    }
}

QString errorText(u32 code)
{
    // The zero fill ends any text shorter than the buffer, which the QString constructor below
    // needs because it reads up to the first zero. A successful call with an empty text also falls
    // through to the general message.
    char16_t buffer[256] = {};
    if (GetErrorText(code, buffer, 256, true) && buffer[0] != 0) return QString(reinterpret_cast<const QChar*>(buffer));
    return QCoreApplication::translate("qstring_helper", "General failure.");
}

}  // namespace qstring_helper

QString formatNumber(i64 value, bool asSize, u32 sectorSize, i64 unitIndex, int precision)
{
    using namespace qstring_helper;
    int flags = 0;
    // Without asSize, a sector size makes sectors the sole kind, so unit index 0 then means
    // sectors and not bytes.
    if (asSize || sectorSize == 0) flags |= kUnitBytes;
    if (sectorSize != 0) flags |= kUnitSectors;
    const CFormatter formatter(static_cast<int>(sectorSize), flags);
    QString text;
    // A size smaller than one sector gets no bracket: with 512-byte sectors and unitIndex -1, 100
    // is shown as "100 Bytes".
    if (asSize && value >= static_cast<i64>(sectorSize))
        text = formatter.formatValue(value, precision, true);
    else if (unitIndex == -1)
        text = formatter.formatAuto(value, kUnitBytes, precision, true);
    else
        text = formatter.formatInUnit(value, unitIndex, precision, true);
    // Reached, for example, when unitIndex names a unit that the flags chosen above do not offer.
    if (text.isEmpty()) text = QCoreApplication::translate("QObject", "Number conversion failed");
    return text;
}

// In mode 1 a started sector counts as a whole one, so 1000 with 512-byte sectors gives "2
// Sectors". A sector size of 0 makes modes 1 and 2 fall back to bytes, and an unknown mode gives
// an empty text.
QString formatSizeMode(i64 value, u32 sectorSize, int mode)
{
    switch (mode) {
    case 0:
        return formatNumber(value, false, 0, -1, 2);
    case 1:
        return formatNumber(value, false, sectorSize, -1, 2);
    case 2:
        return formatNumber(value, true, sectorSize, -1, 2);
    default:
        return QString();
    }
}
