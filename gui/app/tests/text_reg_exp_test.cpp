/*
 * Checks CTextRegExp as an unanchored search over narrow and UTF-16 text, with patterns given in
 * either width. One table runs through both widths, which must agree, and a second test covers
 * Unicode classes, reuse through setPattern, null or invalid patterns and a pattern with explosive
 * back-tracking.
 */
#include "gui/app/text_reg_exp.h"

#include <gtest/gtest.h>

#include <string>

TEST(TextRegExp, FindsThePatternAnywhere)
{
    struct Case {
        const char* pattern;
        bool caseSensitive;
        const char* text;
        bool matches;
    };
    const Case cases[] = {
        {"abc", true, "xxabcxx", true},
        {"ABC", false, "xabcx", true},
        {"ABC", true, "xabcx", false},
        {"^a.*\\.txt$", false, "A.TXT", true},
        {"^a.*\\.txt$", false, "b.txt", false},
        {"\\.(jpe?g|png)$", false, "holiday.JPEG", true},
        {"\\.(jpe?g|png)$", false, "holiday.jpeg.bak", false},
        {"", true, "anything", true},
        // Narrow texts are Latin-1: e-acute and E-acute differ only in case.
        {"\xE9t\xE9", false, "\xC9T\xC9", true},
        {"\xE9t\xE9", true, "\xC9T\xC9", false},
    };
    for (const Case& c : cases) {
        const CTextRegExp narrow(c.pattern, c.caseSensitive);
        EXPECT_TRUE(narrow.isValid()) << c.pattern;
        EXPECT_EQ(narrow.matches(c.text), c.matches) << c.pattern << " / " << c.text;

        const std::string p(c.pattern), t(c.text);
        std::u16string widePattern, wideText;
        // The cast makes byte 0xE9 the unit U+00E9. Where char is signed, a direct conversion
        // would extend the sign to 0xFFE9, and the wide run would test another character.
        for (const char ch : p) widePattern.push_back(static_cast<unsigned char>(ch));
        for (const char ch : t) wideText.push_back(static_cast<unsigned char>(ch));
        const CTextRegExp wide(widePattern.c_str(), c.caseSensitive);
        EXPECT_EQ(wide.matches(wideText.c_str()), c.matches) << c.pattern << " / " << c.text;
        // Widths may be mixed: a wide pattern also searches narrow text.
        EXPECT_EQ(wide.matches(c.text), c.matches);
    }
}

TEST(TextRegExp, UnicodeClassesAndInvalidPatterns)
{
    // \w takes letters beyond ASCII, as the Qt 4 expressions did.
    const CTextRegExp word(u"^\\w+$", true);
    EXPECT_TRUE(word.matches(u"\u00E9t\u00E9"));
    EXPECT_TRUE(word.matches(u"\u0416\u0436"));
    EXPECT_FALSE(word.matches(u"a b"));

    CTextRegExp broken("(unclosed", true);
    EXPECT_FALSE(broken.isValid());
    EXPECT_FALSE(broken.matches("(unclosed"));
    // A failed object can be reused, since the new pattern replaces the old one together with its
    // case setting.
    broken.setPattern("clos", false);
    EXPECT_TRUE(broken.isValid());
    EXPECT_TRUE(broken.matches("UNCLOSED"));

    // A null pattern matches nothing (an empty one matches everything).
    CTextRegExp none(static_cast<const char*>(nullptr), true);
    EXPECT_FALSE(none.isValid());
    EXPECT_FALSE(none.matches("x"));
    const CTextRegExp empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_FALSE(word.matches(static_cast<const char16_t*>(nullptr)));

    // Catastrophic back-tracking ends at the engine's match limit instead of
    // hanging: no match.
    const CTextRegExp nested("^(a+)+$", true);
    // The nested quantifiers can split 40 letters into runs in 2^39 ways, and the final '!' makes
    // each of them fail at the end anchor.
    const std::string attack = std::string(40, 'a') + "!";
    EXPECT_FALSE(nested.matches(attack.c_str()));
}
