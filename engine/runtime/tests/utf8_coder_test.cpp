#include "engine/runtime/utf8_coder.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/text_conversion.h"

namespace {

std::u16string Decode(const std::string& bytes, uint32_t flags = 0)
{
    const int32_t n = Utf8ToWide(bytes.data(), int32_t(bytes.size()), nullptr, 0, flags);
    std::u16string out(size_t(n), u'\0');
    EXPECT_EQ(Utf8ToWide(bytes.data(), int32_t(bytes.size()), out.data(), n, flags), n);
    return out;
}

std::string Encode(const std::u16string& text, uint32_t flags = 0)
{
    const int32_t n = WideToUtf8(text.data(), int32_t(text.size()), nullptr, 0, flags);
    std::string out(size_t(n), '\0');
    EXPECT_EQ(WideToUtf8(text.data(), int32_t(text.size()), out.data(), n, flags), n);
    return out;
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::u16string units;
};

TEST(Utf8CoderTest, DecodesCharactersAndReplacesEachBadPart)
{
    const DecodeCase cases[] = {
        {"ascii and two bytes",
         "A\xC3\xA9"
         "B",
         u"A\u00E9B"},
        {"three bytes", "\xE2\x82\xAC", u"\u20AC"},
        {"four bytes give a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"stray continuation byte",
         "A\x80"
         "B",
         u"A\uFFFDB"},
        {"cut sequence at the end", "A\xE2\x82", u"A\uFFFD"},
        {"cut sequence before ascii",
         "\xE2\x82"
         "A",
         u"\uFFFDA"},
        {"overlong slash C0 AF", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong NUL C0 80",
         "\xC0\x80"
         "x",
         u"\uFFFD\uFFFDx"},
        {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead without continuation",
         "\xC3"
         "A\xC3\xA9",
         u"\uFFFDA\u00E9"},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Decode(c.bytes), c.units);
    }
}

TEST(Utf8CoderTest, DecodeCharReportsValidityAndLength)
{
    const unsigned char pair[] = {0xF0, 0x9F, 0x98, 0x80};
    Utf8Decoded d = Utf8DecodeChar(pair, 4);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(d.codePoint, char32_t(0x1F600));
    EXPECT_EQ(d.used, 4);

    d = Utf8DecodeChar(pair, 3);  // the fourth byte is not available
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.codePoint, kReplacementCharacter);
    EXPECT_EQ(d.used, 3);

    const unsigned char overlong[] = {0xC0, 0xAF};
    d = Utf8DecodeChar(overlong, 2);
    EXPECT_FALSE(d.valid);
    EXPECT_EQ(d.used, 1);
}

TEST(Utf8CoderTest, EncodesPairsAsOneSequenceAndLoneSurrogatesAsReplacement)
{
    struct Case {
        const char* what;
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {"two bytes", u"\u00E9", "\xC3\xA9"},
        {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"A",
         "\xEF\xBF\xBD"
         "A"},
        {"lone low surrogate", std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
        {"reversed pair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Encode(c.units), c.bytes);
    }
}

TEST(Utf8CoderTest, EveryCharacterSurvivesARoundTrip)
{
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x10000 ? 1 : 0x3F)) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::u16string text;
        if (cp > 0xFFFF) {
            text.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            text.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            text.push_back(char16_t(cp));
        }
        const std::string bytes = Encode(text);
        const size_t expected = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        ASSERT_EQ(bytes.size(), expected) << std::hex << uint32_t(cp);
        ASSERT_EQ(Decode(bytes), text) << std::hex << uint32_t(cp);
    }
}

TEST(Utf8CoderTest, TerminatorIsWrittenOnlyForMinusOneLength)
{
    char out[8];
    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(WideToUtf8(u"\u00E9", -1, out, 8, 0), 3);
    EXPECT_EQ(std::string(out, 3), std::string("\xC3\xA9\0", 3));
    EXPECT_EQ(WideToUtf8(u"\u00E9", -1, nullptr, 0, 0), 3);

    std::fill(std::begin(out), std::end(out), 'x');
    EXPECT_EQ(WideToUtf8(u"\u00E9", 1, out, 8, 0), 2);
    EXPECT_EQ(out[2], 'x');

    char16_t wide[8];
    EXPECT_EQ(Utf8ToWide("ab", -1, wide, 8, 0), 3);
    EXPECT_EQ(wide[2], u'\0');
    // A NUL inside an explicit length ends the text and is counted.
    EXPECT_EQ(Utf8ToWide("a\0b", 3, wide, 8, 0), 2);
}

TEST(Utf8CoderTest, SmallTargetCutsAtTheLastWholeCharacter)
{
    struct Case {
        const char* what;
        std::u16string text;
        int32_t capacity;
        std::string expected;
    };
    const Case narrowCases[] = {
        {"no room for a two-byte character", u"a\u00E9", 2, "a"},
        {"pair needs four bytes", u"a\U0001F600", 4, "a"},
        {"exact fit", u"a\U0001F600", 5, "a\xF0\x9F\x98\x80"},
        {"terminator does not fit", u"ab", 2, "ab"},
    };
    for (const Case& c : narrowCases) {
        SCOPED_TRACE(c.what);
        std::u16string source = c.text;
        char out[8] = {};
        const int32_t n = WideToUtf8(source.c_str(), -1, out, c.capacity, 0);
        EXPECT_EQ(std::string(out, size_t(n)), c.expected);
    }

    // Decoding never leaves half a surrogate pair.
    char16_t wide[4] = {};
    EXPECT_EQ(Utf8ToWide("a\xF0\x9F\x98\x80", 5, wide, 2, 0), 1);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], u'\0');
    EXPECT_EQ(Utf8ToWide("a\xF0\x9F\x98\x80", 5, wide, 3, 0), 3);
}

TEST(Utf8CoderTest, MeasuresAndRefusesANullTargetWithRoom)
{
    EXPECT_EQ(Utf8ToWide("A\xC3\xA9"
                         "B",
                         4, nullptr, 0, 0),
              3);
    EXPECT_EQ(Utf8ToWide("A\xC3\xA9"
                         "B",
                         4, nullptr, 5, 0),
              0);
    EXPECT_EQ(WideToUtf8(u"A\u00E9B", 3, nullptr, 0, 0), 4);
    EXPECT_EQ(WideToUtf8(u"A\u00E9B", 3, nullptr, 5, 0), 0);
    EXPECT_EQ(Utf8ToWide(nullptr, -1, nullptr, 0, 0), 0);
    EXPECT_EQ(WideToUtf8(nullptr, -1, nullptr, 0, 0), 0);
}

TEST(Utf8CoderTest, ComposeAndDecomposeApplyOnTheWay)
{
    EXPECT_EQ(Decode("A\xC3\xA9"
                     "B"),
              u"A\u00E9B");
    EXPECT_EQ(Decode("A\xC3\xA9"
                     "B",
                     kCodePageDecompose),
              u"Ae\u0301B");
    EXPECT_EQ(Decode("Ae\xCC\x81"
                     "B",
                     kCodePageCompose),
              u"A\u00E9B");
    EXPECT_EQ(Decode("C\xCC\xA7\xCC\x81", kCodePageCompose), u"\u1E08");
    EXPECT_EQ(Encode(u"e\u0301", kCodePageCompose), "\xC3\xA9");
    EXPECT_EQ(Encode(u"\u00E9", kCodePageDecompose), "e\xCC\x81");

    // A decomposition that does not fit is left out whole.
    char16_t wide[2] = {};
    EXPECT_EQ(Utf8ToWide("a\xC3\xA9", 3, wide, 2, kCodePageDecompose), 1);
    char out[3] = {};
    EXPECT_EQ(WideToUtf8(u"a\u00E9", 2, out, 3, kCodePageDecompose), 1);
}

// The string form encodes every unit it is given: a listed name may hold a
// NUL unit (a deleted FAT entry keeps its lost first character as 0), and
// that unit is a NUL byte of the text, never its end.
TEST(Utf8CoderTest, StringFormKeepsEveryUnitNulIncluded)
{
    struct Case {
        const char* what;
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", u"", ""},
        {"plain", u"A\u00E9\u20AC", "A\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string(1, char16_t(0xD83D)) + u"A",
         "\xEF\xBF\xBD"
         "A"},
        {"NUL first", std::u16string(1, u'\0') + u"EEP1.DAT", std::string("\0EEP1.DAT", 9)},
        {"NUL inside and last", std::u16string(u"a\0\u00E9\0", 4), std::string("a\0\xC3\xA9\0", 5)},
        {"NULs only", std::u16string(2, u'\0'), std::string(2, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WideToUtf8String<std::string>(c.units.data(), uint32_t(c.units.size())), c.bytes);
    }
    EXPECT_EQ(WideToUtf8String<std::string>(nullptr, 3), "");
}

}  // namespace
