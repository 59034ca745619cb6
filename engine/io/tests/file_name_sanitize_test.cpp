#include "engine/io/file_name_sanitize.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/runtime/file_name_chars.h"

namespace {

struct Result {
    std::u16string name;
    bool changed;
};

Result Sanitize(std::u16string name, uint32_t kind, bool relaxed, char16_t replacement = u'$')
{
    name.push_back(u'#');  // a guard: the terminator is written only when the name got shorter
    int32_t length = static_cast<int32_t>(name.size() - 1);
    const bool changed = SanitizeFileName(name.data(), &length, kind, relaxed, replacement);
    return {name.substr(0, static_cast<size_t>(length)), changed};
}

size_t Utf8Bytes(const std::u16string& text)
{
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            bytes += 4;
            ++i;
        } else {
            bytes += c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
        }
    }
    return bytes;
}

TEST(SanitizeFileName, WindowsRules)
{
    struct Case {
        std::u16string in;
        std::u16string out;
        bool changed;
    } cases[] = {
        {u"a?b. ", u"a$b", true},
        {u"...", u"$$$", true},
        {u".", u"$", true},
        {u"..", u"$$", true},
        {u" . ", u"$$$", true},
        {u"plain.txt", u"plain.txt", false},
        {u"a:b*c\"d<e>f|g", u"a$b$c$d$e$f$g", true},
        {u"dir\\..\\..\\etc", u"dir$..$..$etc", true},
        {u"x/y", u"x$y", true},
        {u"tab\there", u"tab$here", true},
        {u"name.", u"name", true},
        {u".hidden", u".hidden", false},
    };
    for (const Case& c : cases) {
        const Result r = Sanitize(c.in, 16, false);
        EXPECT_EQ(r.name, c.out);
        EXPECT_EQ(r.changed, c.changed);
    }
}

TEST(SanitizeFileName, RelaxedRulesStillRefuseSeparatorsAndDotNames)
{
    // ext4 with relaxed rules allows ":" and "*", but a name never becomes
    // a path or a folder reference.
    EXPECT_EQ(Sanitize(u"a:b*c", 50, true).name, u"a:b*c");
    EXPECT_EQ(Sanitize(u"..\\..\\x", 50, true).name, u"..$..$x");
    EXPECT_EQ(Sanitize(u"a/b", 50, true).name, u"a$b");
    EXPECT_EQ(Sanitize(u"..", 50, true).name, u"$$");
    EXPECT_EQ(Sanitize(u"name.", 50, true).name, u"name.");  // trailing dots are allowed there
    std::u16string withNul(u"a\0b", 3);
    EXPECT_EQ(Sanitize(withNul, 50, true).name, u"a$b");
}

// Target names (file-system kind 0, both settings of relaxed): every ASCII
// unit, inside a name and at its end, is replaced exactly when the
// classifier refuses it and dropped from the end exactly when the
// classifier says it may not end a name.
TEST(SanitizeFileName, EveryAsciiUnitOfATargetNameFollowsTheClassifier)
{
    for (const bool relaxed : {false, true}) {
        for (char16_t c = 0; c < 128; ++c) {
            const uint32_t kind = ClassifyNameCharW(c, 0, relaxed);
            const bool refused =
                c == u'/' || c == u'\\' || c == 0 || (kind & (kNameCharSeparator | kNameCharInvalid)) != 0;
            const char16_t kept = refused ? u'$' : c;
            SCOPED_TRACE(std::to_string(int(c)) + (relaxed ? " relaxed" : ""));
            const Result inside = Sanitize(std::u16string(u"x") + c + u"y", 0, relaxed);
            EXPECT_EQ(inside.name, std::u16string(u"x") + kept + u"y");
            EXPECT_EQ(inside.changed, refused);
            const Result last = Sanitize(std::u16string(u"x") + c, 0, relaxed);
            const bool dropped = !refused && (kind & kNameCharNoTrailing) != 0;
            EXPECT_EQ(last.name, dropped ? std::u16string(u"x") : std::u16string(u"x") + kept);
            EXPECT_EQ(last.changed, refused || dropped);
        }
    }
}

TEST(SanitizeFileName, CutsTo255UnitsAnd255Utf8Bytes)
{
    const Result ascii = Sanitize(std::u16string(300, u'a'), 16, false);
    EXPECT_EQ(ascii.name.size(), 255u);
    EXPECT_TRUE(ascii.changed);

    // "é" takes two bytes: 127 of them fit.
    const Result twoByte = Sanitize(std::u16string(200, u'\u00e9'), 16, false);
    EXPECT_EQ(twoByte.name.size(), 127u);
    EXPECT_TRUE(twoByte.changed);
    // Three-byte characters: 85 fit exactly.
    const Result threeByte = Sanitize(std::u16string(100, u'\u65e5'), 16, false);
    EXPECT_EQ(threeByte.name.size(), 85u);
    EXPECT_EQ(Utf8Bytes(threeByte.name), 255u);
    // A mix that puts a boundary in the middle of a character.
    const Result mixed = Sanitize(u"a" + std::u16string(100, u'\u65e5'), 16, false);
    EXPECT_EQ(Utf8Bytes(mixed.name), 253u);
    EXPECT_EQ(mixed.name.back(), u'\u65e5');

    // Characters beyond U+FFFF are never split.
    std::u16string emoji;
    for (int i = 0; i < 70; ++i) emoji += u"\U0001F600";
    const Result pairs = Sanitize(emoji, 16, false);
    EXPECT_EQ(pairs.name.size(), 126u);
    EXPECT_EQ(Utf8Bytes(pairs.name), 252u);
    std::u16string cutAtPair = u"aa";
    for (int i = 0; i < 130; ++i) cutAtPair += u"\U0001F600";
    const Result cut = Sanitize(cutAtPair, 50, true);
    EXPECT_FALSE(cut.name.back() >= 0xD800 && cut.name.back() <= 0xDBFF);

    // A cut that leaves a trailing dot loses it too.
    const Result dotted = Sanitize(std::u16string(254, u'a') + u". b", 16, false);
    EXPECT_EQ(dotted.name, std::u16string(254, u'a'));
    // The 127-character limit of a name of replacement characters.
    const Result filled = Sanitize(std::u16string(200, u'.'), 16, false, u'\u00e9');
    EXPECT_EQ(filled.name, std::u16string(127, u'\u00e9'));
}

TEST(SanitizeFileName, LoneSurrogatesAndBadReplacements)
{
    const std::u16string lone = u"a\xD800z\xDC00";
    EXPECT_EQ(Sanitize(lone, 16, false).name, u"a$z$");
    // A replacement that is itself refused would leave a bad name.
    EXPECT_EQ(Sanitize(u"a?b", 16, false, u'/').name, u"a_b");
    EXPECT_EQ(Sanitize(u"a?b", 16, false, u':').name, u"a_b");
}

TEST(SanitizeFileName, NullAndEmpty)
{
    int32_t length = 5;
    EXPECT_FALSE(SanitizeFileName(nullptr, &length, 16, false, u'$'));
    EXPECT_EQ(length, 0);
    char16_t empty[1] = {0};
    length = -1;
    EXPECT_FALSE(SanitizeFileName(empty, &length, 16, false, u'$'));
    EXPECT_EQ(length, 0);
    char16_t name[] = u"a?.";
    length = -1;
    EXPECT_TRUE(SanitizeFileName(name, &length, 16, false, u'$'));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(std::u16string(name), u"a$");  // terminated at the new length
}

TEST(SanitizeFileName, ClassifyForVfsForwards)
{
    EXPECT_NE(ClassifyNameCharForVfs(u'?', 16, false) & 0x2, 0u);
    EXPECT_EQ(ClassifyNameCharForVfs(u'a', 16, false), 0u);
}

}  // namespace
