/*
 * Checks how characters are classed for file names, which names are valid and which are reserved
 * device names. The functions come in a wide and a narrow form; the tables hold UTF-16 text, and
 * rows that are plain ASCII are run through both forms with one expected answer. The file system
 * kind and the relaxed flag choose the rule set. The last error and the process code pages are
 * shared state: one test checks that the former is left alone, and the last test changes the
 * latter and sets them again at its end.
 */
#include "engine/runtime/file_name_chars.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/text_conversion.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"

namespace {

// Kind 0 is not a Windows file system to IsWindowsNameFs, yet it gets the Windows rules even when
// relaxed: in the table below a blank is still classed 4 and "?" is still refused.
constexpr uint32_t kNone = 0;
constexpr uint32_t kNtfs = 16;
constexpr uint32_t kFat32 = 34;
constexpr uint32_t kExFat = 35;
constexpr uint32_t kExt4 = 50;
constexpr uint32_t kHfsPlus = 81;

TEST(FileNameChars, WindowsNameFileSystems)
{
    // Covers the numbers in between as well, so 32 and 33 must answer true although they have no
    // constant here.
    for (uint32_t kind = 0; kind < 130; ++kind)
        EXPECT_EQ(IsWindowsNameFs(kind), kind == 16 || (kind >= 32 && kind <= 35)) << kind;
}

// The expected value is a set of bits: 1 for a separator, 2 for a refused character, 4 for a dot
// or blank, and 8 added to 4 under strict rules, which makes 12.
struct ClassCase {
    char16_t c;
    uint32_t kind;
    bool relaxed;
    uint32_t expected;
};

TEST(FileNameChars, ClassifiesCharactersByRuleSet)
{
    const ClassCase cases[] = {
        // Windows rules.
        {u'/', kNone, false, 1},
        {u':', kNtfs, false, 1},
        {u'\\', kFat32, false, 1},
        {u'"', kNtfs, false, 2},
        {u'*', kNtfs, false, 2},
        {u'<', kNtfs, false, 2},
        {u'>', kNtfs, false, 2},
        {u'?', kNtfs, false, 2},
        {u'|', kNtfs, false, 2},
        {0x01, kNtfs, false, 2},
        {0x1F, kNtfs, false, 2},
        {0x00, kNtfs, false, 2},
        {u'.', kNtfs, false, 12},
        {u' ', kExFat, false, 12},
        {u'a', kNtfs, false, 0},
        {0x7F, kNtfs, false, 0},
        {0xE9, kNtfs, false, 0},
        {u'~', kFat32, false, 0},
        // Relaxed on a Windows file system: the same classes without bit 8.
        {u'.', kNtfs, true, 4},
        {u' ', kNone, true, 4},
        {u':', kFat32, true, 1},
        {u'?', kNone, true, 2},
        // Strict rules apply to any file system when not relaxed.
        {u':', kHfsPlus, false, 1},
        {u'?', kExt4, false, 2},
        {u'.', kExt4, false, 12},
        // Relaxed elsewhere: only "/" separates, only "." is classed, NUL is refused.
        {u'/', kHfsPlus, true, 1},
        {u'\\', kHfsPlus, true, 0},
        {u':', kHfsPlus, true, 0},
        {u'?', kExt4, true, 0},
        {0x01, kExt4, true, 0},
        {u'.', kHfsPlus, true, 4},
        {u' ', kHfsPlus, true, 0},
        {0x00, kHfsPlus, true, 2},
    };
    for (const ClassCase& c : cases) {
        EXPECT_EQ(ClassifyNameCharW(c.c, c.kind, c.relaxed), c.expected)
            << "unit " << int(c.c) << " kind " << c.kind << " relaxed " << c.relaxed;
        // Below 0x80 a byte and a UTF-16 unit mean the same character, so both forms must agree.
        // Above it they differ, as the next test shows.
        if (c.c < 0x80) {
            EXPECT_EQ(ClassifyNameCharA(static_cast<char>(c.c), c.kind, c.relaxed), c.expected)
                << "byte " << int(c.c) << " kind " << c.kind << " relaxed " << c.relaxed;
        }
    }
}

// The wide form gives U+00E9 class 0 on NTFS, but the single byte 0xE9 is refused there. Where
// char is signed these bytes are negative, so they must not slip in among the control characters
// or past a range check.
TEST(FileNameChars, NarrowFormRefusesHighBytesUnderWindowsRules)
{
    EXPECT_EQ(ClassifyNameCharA('\x80', kNtfs, false), 2u);
    EXPECT_EQ(ClassifyNameCharA('\xE9', kNone, true), 2u);
    EXPECT_EQ(ClassifyNameCharA('\xFF', kExt4, false), 2u);
    EXPECT_EQ(ClassifyNameCharA('\xE9', kHfsPlus, true), 0u);
}

struct NameCase {
    uint32_t kind;
    bool relaxed;
    // Kept as a string object because two rows contain a NUL, which a plain pointer could not
    // carry with its length.
    std::u16string name;
    int32_t length;  // -1: terminated
    bool valid;
};

TEST(FileNameChars, ValidNames)
{
    // Strict rules refuse a dot or blank at the end but allow a leading blank. Relaxed rules allow
    // "name." but still refuse a name made of dots alone. For counted names only the given units
    // matter: "name.txt" with length 4 is "name" and valid, with length 5 it is "name." and
    // refused.
    const NameCase cases[] = {
        {kNtfs, false, u"a:b", -1, false},
        {kNtfs, false, u"a?b", -1, false},
        {kNtfs, false, u"name.", -1, false},
        {kNtfs, false, u"...", -1, false},
        {kNtfs, false, u"name.txt", -1, true},
        {kNtfs, false, u" x", -1, true},
        {kNtfs, false, u"x ", -1, false},
        {kNtfs, false, u"", -1, false},
        {kNtfs, false, u" ", -1, false},
        {kNone, false, u"a/b", -1, false},
        {kFat32, false, u"caf\u00E9", -1, true},
        {kNtfs, false, u"tab\tname", -1, false},
        {kNtfs, true, u"name.", -1, true},
        {kNtfs, true, u"...", -1, false},
        {kNtfs, true, u"a:b", -1, false},
        {kHfsPlus, true, u"a:b?", -1, true},
        {kHfsPlus, true, u"name.", -1, true},
        {kHfsPlus, true, u"...", -1, false},
        {kHfsPlus, true, u"a/b", -1, false},
        {kHfsPlus, false, u"a:b", -1, false},
        {kExt4, true, u"a\\b", -1, true},
        // Counted names: the length decides; a NUL inside is refused.
        {kNtfs, false, u"name.txt", 4, true},
        {kNtfs, false, u"name.txt", 5, false},
        {kNtfs, false, std::u16string(u"ab\0c", 4), 4, false},
        {kHfsPlus, true, std::u16string(u"ab\0c", 4), 4, false},
        {kNtfs, false, u"abc", 0, false},
    };
    for (const NameCase& c : cases) {
        // Cuts each unit to a byte. That is exact for ASCII names; in the one other row the result
        // serves just as text for the failure message.
        const std::string shown(c.name.begin(), c.name.end());
        EXPECT_EQ(IsValidFileNameW(c.kind, c.relaxed, c.name.c_str(), c.length), c.valid)
            << "'" << shown << "' kind " << c.kind << " relaxed " << c.relaxed << " length " << c.length;
        bool ascii = true;
        for (char16_t u : c.name) ascii = ascii && u < 0x80;
        if (ascii) {
            EXPECT_EQ(IsValidFileNameA(c.kind, c.relaxed, shown.c_str(), c.length), c.valid)
                << "narrow '" << shown << "' kind " << c.kind << " relaxed " << c.relaxed;
        }
    }
}

TEST(FileNameChars, NarrowNamesWithHighBytes)
{
    // The wide form of this name is valid under strict rules; the narrow one fails because of its
    // high byte.
    EXPECT_FALSE(IsValidFileNameA(kNtfs, false, "caf\xE9", -1));
    EXPECT_TRUE(IsValidFileNameA(kHfsPlus, true, "caf\xE9", -1));
}

// False from IsReservedDeviceName therefore does not mean that a name is usable; a null name fails
// both questions, with or without a length.
TEST(FileNameChars, NullNamesAreNeitherValidNorReserved)
{
    EXPECT_FALSE(IsValidFileNameW(kNtfs, false, nullptr, -1));
    EXPECT_FALSE(IsValidFileNameA(kHfsPlus, true, nullptr, 5));
    EXPECT_FALSE(IsReservedDeviceNameA(nullptr, -1));
    EXPECT_FALSE(IsReservedDeviceNameW(nullptr, 3));
}

struct ReservedCase {
    std::u16string name;
    int32_t length;
    bool reserved;
};

TEST(FileNameChars, ReservedDeviceNames)
{
    // Reserved are CON, PRN, AUX and NUL, and COM or LPT followed by one digit from 0 to 9, in
    // upper or lower case. An extension is not cut off: "con.txt" is not reserved as a whole, but
    // with length 3 it is. A caller who cares about the base name has to pass its length.
    const ReservedCase cases[] = {
        {u"CON", -1, true},
        {u"con", -1, true},
        {u"Aux", -1, true},
        {u"nul", -1, true},
        {u"PRN", -1, true},
        {u"Lpt1", -1, true},
        {u"com9", -1, true},
        {u"COM0", -1, true},
        {u"lpt9", -1, true},
        {u"comA", -1, false},
        {u"co", -1, false},
        {u"console", -1, false},
        {u"con.txt", -1, false},
        {u"lpt", -1, false},
        {u"com10", -1, false},
        {u"", -1, false},
        {u"cox", -1, false},
        {u"lptx", -1, false},
        // Counted names: exactly the given length is compared.
        {u"con.txt", 3, true},
        {u"com1.log", 4, true},
        {u"con", 2, false},
        {std::u16string(u"con\0x", 5), 5, false},
        // Long names and characters beyond U+FFFF (one default character each).
        {std::u16string(300, u'a'), -1, false},
        {std::u16string(300, u'a'), 3, false},
        {u"co\U0001F600", -1, false},
        {u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600", -1, false},
    };
    for (const ReservedCase& c : cases) {
        // Keeps the low byte of each unit. U+1F600 is D83D DE00 and becomes 3D 00, so the narrow
        // "co" row reads as "co=" up to its terminator and is still not reserved.
        const std::string narrow(c.name.begin(), c.name.end());
        EXPECT_EQ(IsReservedDeviceNameA(narrow.c_str(), c.length), c.reserved) << narrow << " " << c.length;
        EXPECT_EQ(IsReservedDeviceNameW(c.name.c_str(), c.length), c.reserved) << narrow << " " << c.length;
    }
    // The answer leaves the caller's last error alone.
    SetLastError(1234);
    // One name that is not reserved and one that is, so both outcomes are checked against the
    // marker value set above.
    EXPECT_FALSE(IsReservedDeviceNameW(u"console.log", -1));
    EXPECT_TRUE(IsReservedDeviceNameW(u"aux", -1));
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST(FileNameChars, ReservedNamesNeedAsciiLettersAndDigits)
{
    // Characters outside the ANSI page become blanks, and a superscript
    // digit is no digit.
    EXPECT_FALSE(IsReservedDeviceNameW(u"c\u043En", -1));   // Cyrillic o
    EXPECT_FALSE(IsReservedDeviceNameW(u"com\u00B9", -1));  // superscript one
    // 0xB9 is the superscript one in code page 1252, so this is the narrow twin of the line
    // before.
    EXPECT_FALSE(IsReservedDeviceNameA("com\xB9", -1));
    // A best-fit conversion could turn this letter into a plain C and make the name read CON.
    EXPECT_FALSE(IsReservedDeviceNameW(u"\uFF23ON", -1));  // full-width C
}

TEST(FileNameChars, AsciiNamesAnswerAsTheirNarrowFormInEveryAnsiPage)
{
    // ASCII names are answered without a conversion: in every ANSI page
    // the answer is the one of the page's narrow form.
    const char16_t* const names[] = {u"CON",    u"cOn",     u"aux",     u"NUL",  u"prn",  u"Com1", u"lPt0",
                                     u"com9",   u"LPT5",    u"d000",    u"e05",  u"tmp",  u"dev",  u"shm",
                                     u"com",    u"lpt",     u"coms",    u"lpt.", u"con ", u" con", u"co1",
                                     u"c\x01n", u"p0-ntfs", u"con.txt", u"x",    u"ab"};
    for (const UINT page : {1252u, 437u, 850u, 1251u}) {
        // Only the ANSI page changes from round to round; the second page stays 437.
        ASSERT_TRUE(SetProcessCodePages(page, 437));
        for (const char16_t* name : names) {
            char narrow[16] = {};
            const int32_t bytes = WideToNarrow(name, -1, narrow, int32_t(sizeof narrow), kCodePageAnsi);
            ASSERT_GT(bytes, 0);
            // A length of -1 converts the terminator too, so bytes counts it and the name itself
            // is one shorter.
            EXPECT_EQ(IsReservedDeviceNameW(name, -1), IsReservedDeviceNameA(narrow, bytes - 1)) << page;
        }
    }
    // The pages belong to the process, so tests that run later would otherwise see 1251, the last
    // page of the loop.
    ASSERT_TRUE(SetProcessCodePages(1252, 437));
}

}  // namespace
