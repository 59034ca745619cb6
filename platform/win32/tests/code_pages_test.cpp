/*
 * Pins how bytes and UTF-16 text are converted for the single-byte pages 1252, 437, 850 and 1251
 * and for UTF-8, along with the errors of refused calls. The ANSI and OEM pages are process-wide
 * state, so the fixture sets them around each test and CP_ACP means 1252 unless a test changes it.
 * Most tests go through ToWide and ToNarrow, which measure first, then convert and compare the two
 * counts. Tests of capacities and error codes call the conversion functions directly.
 */
#include "platform/win32/code_pages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// Every test starts and ends with the default pages, whatever a test set.
class CodePagesTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs on pages it does not
    // expect.
    void SetUp() override { ASSERT_TRUE(SetProcessCodePages(1252, 437)); }
    void TearDown() override { SetProcessCodePages(1252, 437); }
};

// The length is passed explicitly rather than as -1, so a zero byte inside the input is converted
// like the others and no terminator lands in the result. A refused call and an empty input both
// come back as an empty string.
std::u16string ToWide(UINT cp, DWORD flags, const std::string& bytes)
{
    const int n = MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    std::u16string out(size_t(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(n, MultiByteToWideChar(cp, flags, bytes.data(), int(bytes.size()), out.data(), n));
    }
    return out;
}

// The counterpart of ToWide. The same used pointer goes to the measuring and the converting call,
// so the caller sees what the last of them wrote.
std::string ToNarrow(UINT cp, DWORD flags, const std::u16string& text, const char* defaultChar = nullptr,
                     BOOL* used = nullptr)
{
    const int n = WideCharToMultiByte(cp, flags, text.data(), int(text.size()), nullptr, 0, defaultChar, used);
    std::string out(size_t(n), '\0');
    if (n > 0) {
        EXPECT_EQ(n, WideCharToMultiByte(cp, flags, text.data(), int(text.size()), out.data(), n, defaultChar, used));
    }
    return out;
}

// The byte values 0 to 255 in order, and the pages whose whole table the
// tests below walk.
std::string AllBytes()
{
    std::string all;
    // The counter is an int because a char cannot reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) all.push_back(char(b));
    return all;
}
constexpr UINT kTablePages[] = {1252u, 437u, 850u, 1251u};

TEST_F(CodePagesTest, DefaultsAre1252And437)
{
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
}

TEST_F(CodePagesTest, EveryBytePassesThroughEachPageUnchanged)
{
    const std::string all = AllBytes();
    for (UINT cp : kTablePages) {
        SCOPED_TRACE(cp);
        const std::u16string wide = ToWide(cp, MB_PRECOMPOSED, all);
        // One unit for each byte, so these pages hold no character that needs a surrogate pair.
        ASSERT_EQ(wide.size(), 256u);
        // Starts as TRUE so that the check below passes only if the call itself writes FALSE.
        BOOL used = TRUE;
        EXPECT_EQ(ToNarrow(cp, 0, wide, nullptr, &used), all);
        EXPECT_FALSE(used);
    }
}

// With the round trip above, this pins each page's whole unit-to-byte map:
// every unit that is none of the page's 256 characters gives the default.
TEST_F(CodePagesTest, EveryOtherUnitBecomesTheDefaultCharacter)
{
    const std::string all = AllBytes();
    for (UINT cp : kTablePages) {
        SCOPED_TRACE(cp);
        const std::u16string characters = ToWide(cp, MB_PRECOMPOSED, all);
        std::u16string others;
        // The counter is wider than 16 bits: a char16_t would wrap from 0xFFFF to 0 and never
        // leave the loop.
        for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
            if (characters.find(char16_t(unit)) == std::u16string::npos) others.push_back(char16_t(unit));
        }
        // 65536 - 256 = 65280 units remain only if the page's 256 characters are all different; a
        // character that appeared twice would leave more.
        ASSERT_EQ(others.size(), 0x10000u - 256u);
        // One at a time: a pair of surrogates would make one character.
        int mapped = 0;
        // Misses are counted and checked once for the page, so a broken table gives one failure
        // instead of thousands.
        for (char16_t unit : others) {
            char byte = 0;
            BOOL used = FALSE;
            const int n = WideCharToMultiByte(cp, 0, &unit, 1, &byte, 1, "#", &used);
            // The byte alone would not do, since '#' is also a real character of the page; used
            // tells that it came in as the default.
            if (n != 1 || byte != '#' || !used) ++mapped;
        }
        EXPECT_EQ(mapped, 0);
    }
}

TEST_F(CodePagesTest, BytesMapToTheirCharacters)
{
    struct Case {
        UINT cp;
        unsigned char byte;
        char16_t unit;
    };
    // Each row is checked in both directions. The same character can sit at different bytes:
    // U+00E9 is 0xE9 in 1252 but 0x82 in 437.
    const Case cases[] = {
        {1252, 0x41, u'A'},
        {1252, 0x80, 0x20AC},
        {1252, 0x9F, 0x0178},
        {1252, 0xE9, 0x00E9},
        // The five bytes cp1252 leaves undefined are the C1 controls.
        {1252, 0x81, 0x0081},
        {1252, 0x8D, 0x008D},
        {1252, 0x8F, 0x008F},
        {1252, 0x90, 0x0090},
        {1252, 0x9D, 0x009D},
        {437, 0x82, 0x00E9},
        {437, 0xB0, 0x2591},
        {437, 0xE1, 0x00DF},
        {437, 0xFF, 0x00A0},
        {850, 0xD5, 0x0131},
        {1251, 0xC0, 0x0410},
        {1251, 0x98, 0x0098},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cp << " byte " << int(c.byte));
        // Built by count and value, which makes a string of exactly one byte.
        const std::string byte(1, char(c.byte));
        EXPECT_EQ(ToWide(c.cp, 0, byte), std::u16string(1, c.unit));
        EXPECT_EQ(ToNarrow(c.cp, 0, std::u16string(1, c.unit)), byte);
    }
}

TEST_F(CodePagesTest, CharacterNotInThePageBecomesTheDefaultCharacter)
{
    // Starts as FALSE, the opposite of the expected answer, so the call has to set it.
    BOOL used = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, 0, u"a\u4E2Db", " ", &used), "a b");
    EXPECT_TRUE(used);
    // Without a default character the page's own is used; there is no
    // best-fit mapping (U+0100 does not become 'A').
    EXPECT_EQ(ToNarrow(CP_ACP, 0, u"\u0100"), "?");
    // In 437 the euro sign is missing, in 1252 it is 0x80.
    EXPECT_EQ(ToNarrow(CP_OEMCP, 0, u"\u20AC", "#"), "#");
    // The default character is offered here too but must not be used, because 1252 has the euro
    // sign.
    EXPECT_EQ(ToNarrow(CP_ACP, 0, u"\u20AC", "#"), "\x80");
    // A character beyond U+FFFF is one character: one default character.
    EXPECT_EQ(ToNarrow(CP_ACP, 0, u"x\U0001F600y", "_"), "x_y");
}

TEST_F(CodePagesTest, ProcessSettingSelectsThePagesOfAcpAndOemcp)
{
    // Pages other than the fixture's, so the conversions below show that CP_ACP and CP_OEMCP
    // follow the setting and are not fixed to 1252 and 437.
    ASSERT_TRUE(SetProcessCodePages(1251, 850));
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(GetOEMCP(), 850u);
    EXPECT_EQ(ToWide(CP_ACP, 0, "\xC0"), u"\u0410");
    EXPECT_EQ(ToWide(CP_OEMCP, 0, "\xD5"), u"\u0131");

    SetLastError(0);
    // The first refused call has a bad ANSI page, the second a bad OEM page. In the second the
    // ANSI page 1252 is acceptable, yet GetACP still answers 1251: both values must be checked
    // before either is stored.
    EXPECT_FALSE(SetProcessCodePages(932, 437));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(SetProcessCodePages(1252, CP_UTF8));
    EXPECT_EQ(GetACP(), 1251u);  // unchanged by the refused call
    EXPECT_EQ(GetOEMCP(), 850u);

    EXPECT_TRUE(IsValidCodePage(850));
    // UTF-8 counts as a valid page for conversions although it was refused above as the process's
    // OEM page.
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    EXPECT_FALSE(IsValidCodePage(932));
}

TEST_F(CodePagesTest, CompositeSplitsPrecomposedLetters)
{
    // Four bytes give five units, since the last letter becomes a base and a combining mark. A
    // result can therefore be longer than its source, and callers must measure.
    EXPECT_EQ(ToWide(1252, MB_COMPOSITE, "caf\xE9"), u"cafe\u0301");
    EXPECT_EQ(ToWide(1252, MB_COMPOSITE, "\xC5\xC6"), u"A\u030A\u00C6");  // AE has no decomposition
    EXPECT_EQ(ToWide(437, MB_COMPOSITE, "\x82"), u"e\u0301");
    EXPECT_EQ(ToWide(1251, MB_COMPOSITE, "\xB8"), u"\u0435\u0308");
    EXPECT_EQ(ToWide(1252, MB_PRECOMPOSED, "\xE9"), u"\u00E9");

    // The measured length counts both units, and a target one unit short fails.
    EXPECT_EQ(MultiByteToWideChar(1252, MB_COMPOSITE, "\xE9", 1, nullptr, 0), 2);
    // Room for the base letter but not for its mark: the call fails as a whole rather than
    // reporting half a letter.
    char16_t one[1];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, MB_COMPOSITE, "\xE9", 1, one, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(CodePagesTest, CompositeCheckJoinsBaseAndMark)
{
    struct Case {
        DWORD flags;
        const char16_t* text;
        const char* expected;
    };
    // The default character is '#', so a mark that finds no partner shows up as '#'. For q with an
    // acute, which has no single letter, the flags decide: kept apart gives "q#", discarding the
    // mark gives "q", and replacing the pair gives one '#', with the x after it untouched.
    const Case cases[] = {
        {WC_COMPOSITECHECK, u"cafe\u0301", "caf\xE9"},
        {WC_COMPOSITECHECK, u"A\u030A", "\xC5"},
        {WC_COMPOSITECHECK, u"q\u0301", "q#"},  // no such letter: apart
        {WC_COMPOSITECHECK | WC_SEPCHARS, u"q\u0301", "q#"},
        {WC_COMPOSITECHECK | WC_DISCARDNS, u"q\u0301", "q"},
        {WC_COMPOSITECHECK | WC_DEFAULTCHAR, u"q\u0301x", "#x"},
        {0, u"e\u0301", "e#"},  // without the flag the mark stays alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(ToNarrow(1252, c.flags, c.text, "#"), c.expected);
    }
}

TEST_F(CodePagesTest, ResultRulesFollowWindows)
{
    char16_t wide[8];
    char narrow[8];

    // -1 takes the terminator along and counts it; capacity 0 measures.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    // An ASSERT, because the next line reads the buffer up to its terminator and needs the call to
    // have written one.
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
    // With an explicit length of 3 no terminator is added, so the count is 3 and not 4.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", 3, narrow, 8, nullptr, nullptr), 3);

    // The calls differ in function and arguments, so each row carries a lambda. They capture
    // nothing, which lets them convert to a plain function pointer; the buffers come in as
    // parameters.
    struct Case {
        const char* what;
        int (*call)(char16_t* wide, char* narrow);
        DWORD error;
    };
    // The small targets are each one short: "abcd" needs four units and gets three, "abc" with its
    // terminator needs four bytes and gets three, and U+00E9 needs two bytes in UTF-8 and gets
    // one. Bad arguments and bad flags are told apart by ERROR_INVALID_PARAMETER and
    // ERROR_INVALID_FLAGS.
    const Case cases[] = {
        {"target too small", [](char16_t* w, char*) { return MultiByteToWideChar(CP_ACP, 0, "abcd", 4, w, 3); },
         ERROR_INSUFFICIENT_BUFFER},
        {"narrow target too small",
         [](char16_t*, char* n) { return WideCharToMultiByte(CP_ACP, 0, u"abc", -1, n, 3, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"utf-8 target too small",
         [](char16_t*, char* n) { return WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, n, 1, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"empty source", [](char16_t* w, char*) { return MultiByteToWideChar(CP_ACP, 0, "a", 0, w, 8); },
         ERROR_INVALID_PARAMETER},
        {"null source", [](char16_t* w, char*) { return MultiByteToWideChar(CP_ACP, 0, nullptr, 1, w, 8); },
         ERROR_INVALID_PARAMETER},
        {"null target with room", [](char16_t*, char*) { return MultiByteToWideChar(CP_ACP, 0, "a", 1, nullptr, 8); },
         ERROR_INVALID_PARAMETER},
        {"negative capacity", [](char16_t* w, char*) { return MultiByteToWideChar(CP_ACP, 0, "a", 1, w, -1); },
         ERROR_INVALID_PARAMETER},
        {"unknown page", [](char16_t* w, char*) { return MultiByteToWideChar(932, 0, "a", 1, w, 8); },
         ERROR_INVALID_PARAMETER},
        {"both forms",
         [](char16_t* w, char*) { return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_COMPOSITE, "a", 1, w, 8); },
         ERROR_INVALID_FLAGS},
        {"utf-8 composite", [](char16_t* w, char*) { return MultiByteToWideChar(CP_UTF8, MB_COMPOSITE, "a", 1, w, 8); },
         ERROR_INVALID_FLAGS},
        {"empty wide source",
         [](char16_t*, char* n) { return WideCharToMultiByte(CP_ACP, 0, u"a", 0, n, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"utf-8 flag on a single-byte page",
         [](char16_t*, char* n) {
             // The flag is accepted with CP_UTF8, as a later test shows, but not with a
             // single-byte page, even for text that would convert.
             return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"a", 1, n, 8, nullptr, nullptr);
         },
         ERROR_INVALID_FLAGS},
        {"default character with utf-8",
         [](char16_t*, char* n) { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, n, 8, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, or the error left by the row before could make this one pass.
        SetLastError(0);
        EXPECT_EQ(c.call(wide, narrow), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(CodePagesTest, Utf8DecodesToPairsAndReplacesBadBytes)
{
    struct Case {
        const char* bytes;
        const char16_t* units;
    };
    // A replacement stands for the longest valid beginning of a character, or for a single byte if
    // there is none. After 0xE0 the byte 0x80 cannot follow, so E0 80 AF gives three; E2 82 is a
    // proper beginning cut off, so it gives one. Literals are split before "B" because B is a hex
    // digit and would be read as part of the escape.
    const Case cases[] = {
        {"A\xC3\xA9"
         "B",
         u"A\u00E9B"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"A\x80"
         "B",
         u"A\uFFFDB"},
        {"A\xE2\x82", u"A\uFFFD"},  // cut: one replacement for the cut character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ToWide(CP_UTF8, 0, c.bytes), c.units);
    }
    char16_t wide[8];
    SetLastError(0);
    // With the flag the same kind of bad byte makes the call fail instead of being replaced.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "A\x80", 2, wide, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST_F(CodePagesTest, Utf8EncodesPairsAsOneSequence)
{
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, u"\u00E9"), "\xC3\xA9");
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, std::u16string(1, char16_t(0xD83D)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(ToNarrow(CP_UTF8, 0, std::u16string(1, char16_t(0xDE00))), "\xEF\xBF\xBD");
    // A single unit without a terminator, so the call below has to pass the length 1 and not -1.
    const char16_t lone[] = {0xD83D};
    char narrow[8];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, narrow, 8, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

}  // namespace
