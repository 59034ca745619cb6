/*
 * Checks CWildcardMaskList from both ends. One table runs matchOne on single mask and name pairs,
 * another compares the masks that setMasks parses from a text, and a timed test keeps the matcher
 * from slowing down on long names. The tests share no state, so a new case is just one more table
 * row.
 */
#include "gui/fsview/wildcard_mask.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {

using file_system::CWildcardMaskList;

TEST(WildcardMask, MatchTable)
{
    struct Case {
        const char16_t* mask;
        const char16_t* name;
        bool caseSensitive;
        bool matches;
    };
    const Case cases[] = {
        {u"*", u"anything", true, true},
        {u"*", u"", true, true},
        {u"?", u"x", true, true},
        {u"?", u"", true, false},
        {u"?", u"xy", true, false},
        {u"a?c", u"abc", true, true},
        {u"a?c", u"ac", true, false},
        {u"*.*", u"a.b", true, true},
        {u"*.*", u"a.", true, true},
        {u"*.*", u"file", true, false},
        {u"*.txt", u"a.b.txt", true, true},
        {u"*.txt", u"a.txt.bak", true, false},
        {u"*.txt", u"txt", true, false},
        {u"*..txt", u"a.txt", true, false},
        {u"*..txt", u"a..txt", true, true},
        {u"r*me.t?t", u"readme.txt", true, true},
        {u"ginger.*", u"ginger.jpg", true, true},
        {u"txt ", u"txt", true, false},
        {u"txt ", u"txt ", true, true},
        // A run of stars is one star, and a star in a name is a character.
        {u"a**b", u"axb", true, true},
        {u"a**", u"axb", true, true},
        {u"*b", u"*ab", true, true},
        {u"*b", u"*a", true, false},
        {u"a*b*c", u"aXbYbZc", true, true},
        {u"a*b*c", u"aXbYbZ", true, false},
        // Case.
        {u"*.JPG", u"photo.jpg", false, true},
        {u"*.JPG", u"photo.jpg", true, false},
        {u"Ж*", u"жук", false, true},
        {u"d", u"ф", false, false},
    };
    for (const Case& c : cases) {
        const QString mask = QString::fromUtf16(c.mask);
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(CWildcardMaskList::matchOne(mask, name, c.caseSensitive), c.matches)
            << mask.toStdString() << " vs " << name.toStdString();
    }
}

TEST(WildcardMask, ParsingTable)
{
    struct Case {
        const char* text;
        bool extension;
        QStringList masks;
    };
    // Spaces are dropped before a mask but kept after it, so "txt ;" gives "txt " with its space.
    // The extension form puts "*." before whatever was typed, which is why ".txt" becomes "*..txt"
    // with two dots.
    const Case cases[] = {
        {" txt; doc; xls;", true, {"*.txt", "*.doc", "*.xls"}},
        {" r*me.t?t; ginger.*;", false, {"r*me.t?t", "ginger.*"}},
        {"txt ;", false, {"txt "}},
        {" ; ;;  ", false, {}},
        {".txt", true, {"*..txt"}},
    };
    for (const Case& c : cases) {
        CWildcardMaskList list;
        const QString text = QString::fromUtf8(c.text);
        // ASSERT rather than EXPECT: without a parsed list the checks below would compare nothing
        // useful.
        ASSERT_TRUE(list.setMasks(&text, true, c.extension));
        EXPECT_TRUE(list.isParsed());
        EXPECT_EQ(list.masks(), c.masks) << c.text;
    }
    CWildcardMaskList list;
    EXPECT_FALSE(list.setMasks(nullptr, true, false));
    EXPECT_FALSE(list.isParsed());
    // A text without masks still parses, but the list then matches no name.
    const QString empty = QStringLiteral(" ; ");
    list.setMasks(&empty, true, false);
    EXPECT_FALSE(list.matches(QStringLiteral("a")));
    EXPECT_FALSE(list.matches(nullptr));
    const QString star = QStringLiteral("*");
    // The same list is filled again, so this also checks that new masks replace the old ones. A
    // null name counts as empty, which a lone star accepts.
    list.setMasks(&star, true, false);
    EXPECT_TRUE(list.matches(nullptr));
}

TEST(WildcardMask, ManyStarsOverALongNameStayFast)
{
    // Five stars that cannot all fit: a backtracking search would try every
    // split of the name.
    const QString mask = QStringLiteral("*a*b*c*d*e*z");
    QString name(5120, QChar(u'x'));
    // The letters stand 7 apart and come in the order a, c, e, b, d (0, 7, 14, 21, 28 modulo 5).
    // No z occurs, so the mask must fail.
    for (int i = 0; i < 5120; i += 7) name[i] = QChar(u"abcde"[i % 5]);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(CWildcardMaskList::matchOne(mask, name, false));
    // The mask ends in z, so only a z at the very end lets it match. Index 5119 is no multiple of
    // 7 and held an x.
    name[5119] = QChar(u'z');
    EXPECT_TRUE(CWildcardMaskList::matchOne(mask, name, false));
    EXPECT_LT(timer.elapsed(), 500);
}

}  // namespace
