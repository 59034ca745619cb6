#include "gui/app/formatter.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <limits>

#include "engine/runtime/status_codes.h"

using qstring_helper::CFormatter;
using qstring_helper::kUnitBytes;
using qstring_helper::kUnitHex;
using qstring_helper::kUnitSectors;

namespace {
// The size of unit index 5, which is 1024^5 bytes. An i64 holds just under 8192 of them, since
// 2^63 / 2^50 = 8192; the overflow cases below sit around that number.
constexpr i64 kEB = i64{1} << 50;
}

// A unit index is a position in the list of offered units, not a fixed number. Byte units come
// first with six places, then one place for sectors and one for hex. A kind that isn't offered
// moves the later ones down: hex is 7 with all kinds but 1 without the byte units.
TEST(Formatter, UnitIndicesFollowTheOfferedKinds)
{
    // 7 joins all three kinds as bits: bytes 1, sectors 2 and hex 4, the same values the kind
    // column below expects.
    const CFormatter all(512, 7);
    EXPECT_EQ(all.unitCount(), 8);
    EXPECT_EQ(all.unitIndex(kUnitBytes, 3), 3);
    // A step beyond the largest byte unit is held at the last one, so 9 gives 5 and doesn't run on
    // into the sector index.
    EXPECT_EQ(all.unitIndex(kUnitBytes, 9), 5);
    EXPECT_EQ(all.unitIndex(kUnitSectors, 0), 6);
    EXPECT_EQ(all.unitIndex(kUnitHex, 0), 7);
    EXPECT_EQ(all.unitIndex(8, 0), -1);

    const CFormatter sectorsAndHex(4096, kUnitSectors | kUnitHex);
    EXPECT_EQ(sectorsAndHex.unitCount(), 2);
    // A valid kind that this formatter doesn't offer gives -1, just as the unknown kind 8 did
    // above.
    EXPECT_EQ(sectorsAndHex.unitIndex(kUnitBytes, 0), -1);
    EXPECT_EQ(sectorsAndHex.unitIndex(kUnitSectors, 0), 0);
    EXPECT_EQ(sectorsAndHex.unitIndex(kUnitHex, 0), 1);

    // Without a sector size there is no sector unit; nothing left means bytes.
    const CFormatter noSectors(0, kUnitSectors);
    EXPECT_EQ(noSectors.unitFlags(), kUnitBytes);
    EXPECT_EQ(noSectors.unitCount(), 6);

    struct Info {
        i64 index;
        bool plural;
        QString name;
        int kind;
        i64 multiplier;
    };
    for (const Info& c : {Info{0, true, "Bytes", 1, 1}, Info{0, false, "Byte", 1, 1}, Info{1, false, "KB", 1, 1024},
                          Info{5, true, "EB", 1, kEB}, Info{6, true, "Sectors", 2, 512},
                          Info{6, false, "Sector", 2, 512}, Info{7, true, "HEX", 4, 1}}) {
        QString name;
        int kind = 0;
        // The result is the size of one unit in bytes, while name and kind come back through the
        // pointers. Hex is another way to write bytes, so its size is 1.
        EXPECT_EQ(all.unitInfo(c.index, &name, c.plural, &kind), c.multiplier) << c.index;
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(kind, c.kind);
    }
    // 0 is the failure result for an index outside the list, so a caller has to check it before
    // dividing by it. The name and kind pointers can be left out.
    EXPECT_EQ(all.unitInfo(8), 0);
    EXPECT_EQ(all.unitInfo(-1), 0);
}

// The largest unit that the magnitude reaches is chosen before any rounding, so 1048575 stays in
// KB and reads 1024.00 KB, not 1 MB. Decimals are dropped if the value is a whole multiple of the
// unit: 1024 gives 1 KB, but 1025 keeps them and gives 1.00 KB.
TEST(Formatter, BestUnitTexts)
{
    const CFormatter bytes(0, kUnitBytes);
    struct Case {
        i64 value;
        int precision;
        QString text;
    };
    // The last two rows cover the ends of the range. Nothing lies above EB, so the number itself
    // grows to 1024, and the i64 minimum, which has no positive counterpart in 64 bits, must still
    // come out as -8192 EB.
    const Case cases[] = {
        {0, 2, "0 Bytes"},          {1, 2, "1 Byte"},
        {-1, 2, "-1 Bytes"},        {1023, 2, "1023 Bytes"},
        {1024, 2, "1 KB"},          {1536, 2, "1.50 KB"},
        {1025, 2, "1.00 KB"},       {1536, 0, "2 KB"},
        {-1536, 1, "-1.5 KB"},      {1048575, 2, "1024.00 KB"},
        {1572864, 2, "1.50 MB"},    {kEB, 2, "1 EB"},
        {kEB * 1024, 2, "1024 EB"}, {std::numeric_limits<i64>::min(), 2, "-8192 EB"},
    };
    for (const Case& c : cases) EXPECT_EQ(bytes.formatAuto(c.value, kUnitBytes, c.precision, true), c.text) << c.value;
    // The unsigned form reads values of 2^63 and more without a sign.
    EXPECT_EQ(bytes.formatSize(std::numeric_limits<u64>::max(), kUnitBytes, 2, true), "16384.00 EB");
    EXPECT_EQ(bytes.formatSize(u64{1} << 63, kUnitBytes, 2, true), "8192 EB");
}

// The last argument of formatInUnit says what happens to a part of a sector: true rounds away from
// zero, false cuts it off. 1000 bytes are about 1.95 sectors of 512, so they read 2 Sectors or 1
// Sector, and -1000 bytes read -2 Sectors.
TEST(Formatter, SectorsAreWholeAndHexIsLowerCase)
{
    const CFormatter all(512, 7);
    // Here -1 takes the singular, unlike the -1 Bytes expected from formatAuto above.
    EXPECT_EQ(all.formatInUnit(-1, 0, 2, true), "-1 Byte");
    EXPECT_EQ(all.formatInUnit(1000, 6, 2, false), "1 Sector");
    EXPECT_EQ(all.formatInUnit(1000, 6, 2, true), "2 Sectors");
    EXPECT_EQ(all.formatInUnit(-1000, 6, 2, true), "-2 Sectors");
    EXPECT_EQ(all.formatInUnit(100, 6, 2, true), "1 Sector");
    // The noun follows the rounded number, not the bytes: the same 100 bytes give 1 Sector when
    // rounded up and 0 Sectors, in the plural, when cut.
    EXPECT_EQ(all.formatInUnit(100, 6, 2, false), "0 Sectors");
    EXPECT_EQ(all.formatInUnit(255, 7, 2, true), "ff HEX");
    // Hex shows a minus sign and the digits of the magnitude, not the two's complement bits.
    EXPECT_EQ(all.formatInUnit(-255, 7, 2, true), "-ff HEX");
    EXPECT_EQ(all.formatInUnit(1536, 1, 2, true), "1.50 KB");
    EXPECT_EQ(all.formatInUnit(2048, 1, 2, true), "2 KB");
    EXPECT_EQ(all.formatInUnit(5, 8, 2, true), "");
    bool plural = false;
    // The second argument is a kind, not an index. A 0 as the third argument is refused even with
    // a valid kind, and kind 9 is refused too; both give an empty text.
    EXPECT_EQ(all.numberInUnit(5, kUnitBytes, 0, 2, true, &plural), "");
    EXPECT_EQ(all.numberInUnit(5, 9, 1, 2, true, &plural), "");

    // formatValue writes the best byte unit and adds the sector count in brackets. The rounding
    // flag changes only the bracket here: 1000 Bytes stays the same while the count is 2 or 1.
    EXPECT_EQ(all.formatValue(1572864, 2, true), "1.50 MB (3072 Sectors)");
    EXPECT_EQ(all.formatValue(1000, 2, true), "1000 Bytes (2 Sectors)");
    EXPECT_EQ(all.formatValue(1000, 2, false), "1000 Bytes (1 Sector)");
    EXPECT_EQ(all.formatValue(512, 2, true), "512 Bytes (1 Sector)");
    // Without a sector size the bracket disappears, although the kinds asked for include sectors.
    EXPECT_EQ(CFormatter(0, 7).formatValue(512, 2, true), "512 Bytes");
}

// These free functions take the sector size on each call, so the caller needs no formatter. With
// the flag false, formatNumber gives one value only: in sectors if there is a sector size,
// otherwise in the best byte unit.
TEST(Formatter, FrontEnds)
{
    EXPECT_EQ(formatNumber(1572864, true, 512, -1, 2), "1.50 MB (3072 Sectors)");
    EXPECT_EQ(formatNumber(100, true, 512, -1, 2), "100 Bytes");  // below one sector
    EXPECT_EQ(formatNumber(1024, false, 512, -1, 2), "2 Sectors");
    EXPECT_EQ(formatNumber(1024, false, 0, -1, 2), "1 KB");
    // With 3 in place of -1 the call fails, and the failure is itself a readable text. A caller
    // can't detect it by testing for an empty string.
    EXPECT_EQ(formatNumber(1024, false, 512, 3, 2), "Number conversion failed");
    EXPECT_EQ(formatSizeMode(1024, 512, 0), "1 KB");
    EXPECT_EQ(formatSizeMode(1024, 512, 1), "2 Sectors");
    // Mode 1 asks for sectors but falls back to byte units when the sector size is 0. Mode 3, in
    // contrast, gives an empty text.
    EXPECT_EQ(formatSizeMode(1024, 0, 1), "1 KB");
    EXPECT_EQ(formatSizeMode(1024, 512, 2), "1 KB (2 Sectors)");
    EXPECT_EQ(formatSizeMode(1024, 512, 3), "");
}

// parseInUnit reads the number and multiplies it by the size of the unit whose index is passed:
// 1.5 in unit 1 is 1.5 * 1024 = 1536. A text that is malformed, doesn't fit or comes with an
// unknown index returns false.
TEST(Formatter, ParsingInAUnit)
{
    const CFormatter all(512, 7);
    struct Case {
        const char* text;
        i64 unit;
        bool ok;
        i64 value;
    };
    // The index also selects the number base. In unit 7 a plain 10 is read as hexadecimal and
    // gives 16, while 0x1A in unit 0 is refused instead of switching to hex.
    const Case cases[] = {
        {"1.5", 1, true, 1536},
        {" 5 MB ", 1, true, 5120},  // the unit word is ignored: the unit index decides
        {"-3", 0, true, -3},
        {"- 2.5 kb", 1, true, -2560},
        {"2", 6, true, 1024},
        {"1.", 1, true, 1024},
        {"0x1A", 7, true, 26},
        {"1Ah", 7, true, 26},
        {"h ff", 7, true, 255},
        {"10", 7, true, 16},
        {"-10", 7, true, -16},
        {"0x1A", 0, false, 0},
        {"1.5", 7, false, 0},
        {"", 0, false, 0},
        {"abc", 0, false, 0},
        {"1 2", 0, false, 0},
        {"5", 8, false, 0},
        {"5", -1, false, 0},
        // Values that do not fit in 64 bits are refused, never wrapped.
        {"9223372036854775807", 0, true, std::numeric_limits<i64>::max()},
        {"9223372036854775808", 0, false, 0},
        {"8192", 5, false, 0},  // 8192 EB = 2^63
        {"8191", 5, true, 8191 * kEB},
        {"16385", 5, false, 0},              // would wrap to 2^50 with a wrapping multiply
        {"18014398509481985", 1, false, 0},  // 2^54 + 1 KB: wraps to 1024
        {"8192.0", 5, false, 0},             // read as a double: 2^63
        {"8191.5", 5, true, 8191 * kEB + kEB / 2},
        {"8192.5", 5, false, 0},
        {"1e400", 0, false, 0},
        {"99999999999999999999.5", 0, false, 0},
        {"0x7fffffffffffffff", 7, true, std::numeric_limits<i64>::max()},
        {"8000000000000000", 7, false, 0},
        {"ff", 7, false, 0},  // letters need "h" or "0x"
    };
    for (const Case& c : cases) {
        // No case expects 777, so any write to the output on a refused text shows up below.
        i64 value = 777;
        EXPECT_EQ(all.parseInUnit(QString::fromLatin1(c.text), c.unit, &value), c.ok) << c.text << " " << c.unit;
        EXPECT_EQ(value, c.ok ? c.value : 777) << c.text << " " << c.unit;
    }
    u64 size = 1;
    EXPECT_TRUE(all.parseSize("4 KB", 1, &size));
    EXPECT_EQ(size, 4096u);
    // size still holds 4096 from the call before, which shows that a refused text leaves it alone.
    EXPECT_FALSE(all.parseSize("x", 1, &size));
    EXPECT_EQ(size, 4096u);
}

// splitUnit returns the number as text and gives the unit index through a pointer. Short words
// such as k, s and e are enough. A hex marker at either end selects unit 7 and is removed, so -1fh
// gives -1f.
TEST(Formatter, SplittingUnitsAndNames)
{
    const CFormatter all(512, 7);
    struct Case {
        const char* text;
        QString number;
        i64 unit;
        bool missing;
    };
    // Index 0 alone doesn't say that bytes were typed: 12 and 3 byte both give 0, and only the
    // missing flag tells them apart. A text without a number returns an empty string and leaves
    // the index at its preset -9.
    const Case cases[] = {
        {"1.5 MB", "1.5", 2, false}, {"-2 k", "-2", 1, false},  {"7 sectors", "7", 6, false},
        {"7 s", "7", 6, false},      {"12", "12", 0, true},     {"0x1f", "1f", 7, false},
        {"-1fh", "-1f", 7, false},   {"3 byte", "3", 0, false}, {"4 e", "4", 5, false},
        {"nonsense", "", -9, true},
    };
    for (const Case& c : cases) {
        i64 unit = -9;
        bool missing = false;
        EXPECT_EQ(all.splitUnit(QString::fromLatin1(c.text), &unit, &missing), c.number) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
        EXPECT_EQ(missing, c.missing) << c.text;
    }

    struct Name {
        const char* word;
        i64 multiplier;
        i64 index;
    };
    // Case and surrounding blanks don't matter, but the whole word must match: kb is found and kbx
    // isn't.
    for (const Name& c :
         {Name{" kb ", 1024, 1}, Name{"b", 1, 0}, Name{"byte", 1, 0}, Name{"BYTES", 1, 0}, Name{"k", 1024, 1},
          Name{"m", 1048576, 2}, Name{"e", kEB, 5}, Name{"x", 0, -1}, Name{"", 0, -1}, Name{"kbx", 0, -1}}) {
        // Both presets are wrong for an unknown word, so the function has to write -1 and false
        // itself instead of leaving its outputs alone.
        i64 index = 99;
        bool found = true;
        EXPECT_EQ(CFormatter::unitByName(QString::fromLatin1(c.word), &index, &found), c.multiplier) << c.word;
        EXPECT_EQ(index, c.index) << c.word;
        EXPECT_EQ(found, c.multiplier != 0) << c.word;
    }

    i64 unit = -1;
    // The marker and blanks go, but the digits keep the case in which they were typed. Text that
    // isn't hexadecimal comes back empty.
    EXPECT_EQ(all.splitHexText(" 0x1F ", &unit), "1F");
    EXPECT_EQ(unit, 7);
    EXPECT_EQ(all.splitHexText("ab hex", &unit), "ab");
    EXPECT_EQ(all.splitHexText("xyz", &unit), "");
}

// The pattern is put together from the offered kinds: a decimal branch, whose word list grows when
// sectors are offered, and a hexadecimal branch. The flag adds only the optional minus sign.
TEST(Formatter, ValidatorPatternAcceptsWhatTheUnitsRead)
{
    const QString bytesOnly = CFormatter(0, kUnitBytes).validatorPattern(false);
    // The pattern text is compared character by character, so even a rewrite that accepts the same
    // inputs fails here.
    EXPECT_EQ(bytesOnly,
              "^\\s*\\s*(?:(?:(?:[0-9]+\\.?[0-9]*)\\s*(?:(?:b|bytes?|kb|k|mb|m|gb|g|tb|t|eb|e))?)\\s*$)\\s*$");
    const QString all = CFormatter(512, 7).validatorPattern(true);
    EXPECT_EQ(all,
              "^\\s*-?\\s*(?:(?:(?:[0-9]+\\.?[0-9]*)\\s*(?:(?:b|bytes?|kb|k|mb|m|gb|g|tb|t|eb|e|s|sec|sectors?))?)"
              "\\s*$|(?:(?:h|0x)?\\s*[\\da-f]+\\s*(?:h|hex)?))\\s*$");
    EXPECT_EQ(CFormatter(0, kUnitHex).validatorPattern(false),
              "^\\s*\\s*(?:(?:(?:h|0x)?\\s*[\\da-f]+\\s*(?:h|hex)?))\\s*$");

    // The pattern holds only lower-case words and digits, so whoever uses it must ask for
    // case-insensitive matching. Without that option 1.5 MB and 0x1F would be refused.
    const QRegularExpression accepts(all, QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(accepts.isValid());
    for (const char* text : {"12", "-1.5 MB", "3 sectors", "0x1F", "ffh", " 7 kb "})
        EXPECT_TRUE(accepts.match(QString::fromLatin1(text)).hasMatch()) << text;
    // The anchors matter here: the pattern must use up the whole text, so 12 parsecs isn't
    // accepted for its leading 12.
    for (const char* text : {"1.5.2", "--1", "12 parsecs", "0xg"})
        EXPECT_FALSE(accepts.match(QString::fromLatin1(text)).hasMatch()) << text;
    const QRegularExpression noMinus(bytesOnly, QRegularExpression::CaseInsensitiveOption);
    EXPECT_FALSE(noMinus.match("-1").hasMatch());
    EXPECT_FALSE(noMinus.match("5 s").hasMatch());
}

// Group 1 is the value before the bracket and keeps the blank that follows it; group 2 is the text
// inside, without the brackets.
TEST(Formatter, BracketPatternSplitsAValueAndItsSecondValue)
{
    const CFormatter all(512, 7);
    const QRegularExpressionMatch match = all.bracketPattern().match(" 1.50 MB (3072 Sectors) ");
    ASSERT_TRUE(match.hasMatch());
    EXPECT_EQ(match.captured(1), "1.50 MB ");
    EXPECT_EQ(match.captured(2), "3072 Sectors");
}

TEST(Formatter, MessageTexts)
{
    EXPECT_EQ(qstring_helper::integerExpectedText(), "Please enter an integer.");
    EXPECT_EQ(qstring_helper::numberExpectedText(), "Please enter a number.");
    EXPECT_EQ(qstring_helper::minimumText(1024, 512), "Please enter a number greater or equal 1 KB (2 Sectors).");
    EXPECT_EQ(qstring_helper::maximumText(1536, 0), "Please enter a number less or equal 1.50 KB.");
    // The last argument is a set of bits: 1 names the minimum, 2 the maximum and 3 both. With 0
    // the bounds are ignored and the plain request for an integer remains.
    EXPECT_EQ(qstring_helper::rangeText(0, 2048, 0, 3), "Please enter a number between 0 Bytes and 2 KB.");
    EXPECT_EQ(qstring_helper::rangeText(1, 2, 0, 0), "Please enter an integer.");
    EXPECT_EQ(qstring_helper::rangeText(1, 2, 0, 1), "Please enter a number greater or equal 1 Byte.");
    EXPECT_EQ(qstring_helper::rangeText(1, 2, 0, 2), "Please enter a number less or equal 2 Bytes.");
    EXPECT_EQ(qstring_helper::limitText(1000, 512, 2, false), "1000 Bytes (1 Sector)");

    // The expected text is fetched at run time, so the test doesn't depend on its wording. The
    // cast below relies on QChar having the size of char16_t, and QString reads up to the
    // terminating null.
    char16_t expected[256] = {};
    ASSERT_TRUE(GetErrorText(kStatusDiskFull, expected, 256, true));
    EXPECT_EQ(qstring_helper::errorText(kStatusDiskFull), QString(reinterpret_cast<const QChar*>(expected)));
    EXPECT_FALSE(qstring_helper::errorText(0x12345678).isEmpty());
}

// Unlike parseInUnit, parseText lets the typed word decide the unit. It also reports how many
// decimals were typed, counting trailing zeros: 1.5 MB and 1.50 MB have the same value but give 1
// and 2.
TEST(Formatter, ParseTextTakesTheUnitWordTyped)
{
    const CFormatter all(512, 7);
    struct Case {
        const char* text;
        bool ok;
        i64 value;
        i64 unit;
        int fraction;
    };
    // 0.1 KB is 102.4 bytes and becomes 102; the sign is applied to the cut magnitude, so -0.1 KB
    // gives -102, not -103. Negative values reach one further than positive ones: -8192 EB is
    // exactly -2^63 and fits. The 8191.999 EB case needs integer arithmetic, because doubles of
    // that size are 1024 apart.
    const Case cases[] = {
        {"1.5 MB", true, 1572864, 2, 1},
        {"-3 KB", true, -3072, 1, 0},
        {"2 Sectors", true, 1024, 6, 0},
        {"2 s", true, 1024, 6, 0},
        {"1F HEX", true, 31, 7, 0},
        {"0x1F HEX", true, 31, 7, 0},
        {"-0x10", true, -16, 7, 0},
        {"7", true, 7, -1, 0},  // no unit word: bytes, unit -1
        {"1.50 MB", true, 1572864, 2, 2},
        {"0.1 KB", true, 102, 1, 1},  // the fraction of a byte is cut off
        {"-0.1 KB", true, -102, 1, 1},
        {"2.25 m", true, 2359296, 2, 2},
        {"8191.999 EB", true, 9223370910954868965, 5, 3},
        {"8192 EB", false, 0, -1, 0},  // 2^63 does not fit
        {"-8192 EB", true, std::numeric_limits<i64>::min(), 5, 0},
        {"9223372036854775807", true, std::numeric_limits<i64>::max(), -1, 0},
        {"9223372036854775808", false, 0, -1, 0},
        {"18014398509481984 KB", false, 0, -1, 0},  // 2^54 x 2^10 wraps in 64 bits
        {"16 EB x", false, 0, -1, 0},
        {"8000000000000000h", false, 0, -1, 0},
        {"-8000000000000000h", true, std::numeric_limits<i64>::min(), 7, 0},
        {"", false, 0, -1, 0},
    };
    for (const Case& c : cases) {
        i64 value = 0;
        i64 unit = -9;
        int fraction = -1;
        ASSERT_EQ(all.parseText(QString::fromLatin1(c.text), &value, &unit, &fraction), c.ok) << c.text;
        // Outputs aren't checked after a refusal, so the value, unit and fraction columns of those
        // rows promise nothing.
        if (!c.ok) continue;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(unit, c.unit) << c.text;
        EXPECT_EQ(fraction, c.fraction) << c.text;
    }
    // A sector word without sectors, or a hexadecimal form without that unit,
    // names no unit of the formatter.
    i64 value = 0;
    EXPECT_FALSE(CFormatter(0, 7).parse(QStringLiteral("2 sectors"), &value));
    EXPECT_FALSE(CFormatter(512, kUnitSectors).parse(QStringLiteral("2 KB"), &value));
}

// decimalTimes takes the digits before and after the point as two texts and multiplies them by the
// unit size. What is left below one byte is cut off.
TEST(Formatter, FractionsOfAnyLengthAreExact)
{
    // 2^-50 EB is one byte exactly; a double or cut digits would give 0.
    u64 magnitude = 0;
    ASSERT_TRUE(qstring_helper::decimalTimes("0", "00000000000000088817841970012523233890533447265625", u64{1} << 50,
                                             false, &magnitude));
    EXPECT_EQ(magnitude, 1u);
    ASSERT_TRUE(qstring_helper::decimalTimes("123456789012", "5", 1024, false, &magnitude));
    EXPECT_EQ(magnitude, 126419751948288u + 512u);
    // Two outcomes pass: a refusal, or success with the half byte cut off. Only success with a
    // magnitude above 2^63 - 1 fails.
    EXPECT_FALSE(qstring_helper::decimalTimes("9223372036854775807", "5", 1, false, &magnitude) &&
                 magnitude > 0x7fffffffffffffffu);
    // 2^53 * 2^10 is 2^63, one more than the largest positive value.
    EXPECT_FALSE(qstring_helper::decimalTimes("9007199254740992", "0", 1024, false, &magnitude));
}

// A bound shown to the user is rounded, so the same text typed back can fall just outside it.
// parseInRange therefore also compares the bound at the unit and decimals typed. A text that
// matches the shown bound is accepted, and a value outside is moved to the exact bound.
TEST(Formatter, BoundsTypedAtTheirShownPrecision)
{
    const CFormatter bytes(0, kUnitBytes);
    const i64 minimum = 1572864 + 36;  // shown as 1.50 MB
    struct Case {
        const char* text;
        i64 minimum;
        i64 maximum;
        int kinds;
        bool ok;
        i64 value;
    };
    // 1572864 Bytes is refused because in bytes the bound reads 1572900, while 1.50 MB hides the
    // 36 bytes. A value already inside the range isn't moved: 1.50 MB under a maximum of 1572900
    // stays 1572864.
    const Case cases[] = {
        {"1.50 MB", minimum, 0, 1, true, minimum},  // the bound as shown: the exact bound
        {"1.5 MB", minimum, 0, 1, true, minimum},
        {"1.49 MB", minimum, 0, 1, false, 0},
        {"2 MB", minimum, 0, 1, true, 2097152},
        {"1572864 Bytes", minimum, 0, 1, false, 0},
        {"0.00 MB", 100, 0, 1, false, 0},  // a positive bound shown as 0 refuses 0
        {"0 MB", 0, 0, 1, true, 0},
        {"1.50 MB", 0, minimum, 2, true, 1572864},
        {"1.51 MB", 0, minimum, 2, false, 0},
        {"2 MB", 0, 1572864, 2, true, 1572864},  // 1.5 MB shown without decimals reads "2 MB"
        {"3 MB", 0, 1572864, 2, false, 0},
        {"1 MB", 2, 1, 3, false, 0},    // maximum below minimum
        {"5", 0, 10, 3, false, 0},      // no unit word
        {"5 Bytes", 0, 0, 0, true, 0},  // no bounds: in range, value untouched
    };
    for (const Case& c : cases) {
        i64 value = 0;
        EXPECT_EQ(bytes.parseInRange(QString::fromLatin1(c.text), c.minimum, c.maximum, c.kinds, &value), c.ok)
            << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    // Sectors are shown rounded up, so "2 Sectors" stands for a bound of
    // 1000 bytes and one sector lies below it.
    const CFormatter sectors(512, kUnitSectors);
    i64 value = 0;
    EXPECT_TRUE(sectors.parseInRange(QStringLiteral("2 Sectors"), 1000, 0, 1, &value));
    // 1024 already satisfies the minimum, so it stays and isn't pulled down to 1000.
    EXPECT_EQ(value, 1024);
    EXPECT_FALSE(sectors.parseInRange(QStringLiteral("1 Sector"), 1000, 0, 1, &value));
    // Here 1024 is above the maximum, but 2 Sectors is how 1000 bytes are shown, so the bound
    // itself comes back.
    EXPECT_TRUE(sectors.parseInRange(QStringLiteral("2 Sectors"), 0, 1000, 2, &value));
    EXPECT_EQ(value, 1000);
}
