#include "platform/win32/wildcard_match.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

bool Match(const std::u16string& mask, const std::u16string& name)
{
    return MatchFileMask(mask.data(), mask.size(), name.data(), name.size());
}

struct MaskCase {
    const char16_t* mask;
    const char16_t* name;
    bool matches;
};

class FileMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FileMaskTest, FollowsWindowsRules)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(Match(c.mask, c.name), c.matches)
        << "mask '" << std::string(c.mask, c.mask + std::u16string(c.mask).size()) << "' name '"
        << std::string(c.name, c.name + std::u16string(c.name).size()) << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Masks, FileMaskTest,
    ::testing::Values(
        // "*" takes everything, the folder entries included.
        MaskCase{u"*", u"", true}, MaskCase{u"*", u".", true}, MaskCase{u"*", u"..", true},
        MaskCase{u"*", u"a.b.c", true},
        // "*.*" matches names with and without a dot.
        MaskCase{u"*.*", u"readme", true}, MaskCase{u"*.*", u"a.txt", true}, MaskCase{u"*.*", u".", true},
        MaskCase{u"*.*", u"..", true}, MaskCase{u"*.*", u".bashrc", true}, MaskCase{u"*.*", u"a.b.c", true},
        // "*." matches only names without an extension.
        MaskCase{u"*.", u"readme", true}, MaskCase{u"*.", u"a.txt", false}, MaskCase{u"*.", u".", true},
        // Extensions; case counts.
        MaskCase{u"*.txt", u"a.txt", true}, MaskCase{u"*.txt", u"a.b.txt", true}, MaskCase{u"*.txt", u"txt", false},
        MaskCase{u"*.txt", u"a.TXT", false}, MaskCase{u"*.txt", u"a.txt.bak", false}, MaskCase{u"foo.*", u"foo", true},
        MaskCase{u"foo.*", u"foo.tar.gz", true}, MaskCase{u"foo.*", u"foobar", false},
        // "?" is one character, or nothing at a dot or at the end.
        MaskCase{u"file?.txt", u"file1.txt", true}, MaskCase{u"file?.txt", u"file.txt", true},
        MaskCase{u"file?.txt", u"file12.txt", false}, MaskCase{u"a?b", u"axb", true}, MaskCase{u"a?b", u"a.b", false},
        MaskCase{u"??", u"a", true}, MaskCase{u"??", u"ab", true}, MaskCase{u"??", u"abc", false},
        MaskCase{u"?", u"\U0001F600", true},
        // Literal names and stars in the middle.
        MaskCase{u"readme", u"readme", true}, MaskCase{u"readme", u"Readme", false}, MaskCase{u"a*c", u"abbbc", true},
        MaskCase{u"a*c", u"abbbd", false}, MaskCase{u"*ab*ab", u"xabyabab", true}, MaskCase{u"", u"", true},
        MaskCase{u"", u"a", false}));

TEST(FileMask, PathologicalMaskFinishesFast)
{
    // A recursive matcher needs exponential time here; one back-track point
    // keeps it at mask length x name length.
    const std::u16string name(100000, u'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Match(u"*a*a*a*a*b", name));
    EXPECT_TRUE(Match(u"*a*a*a*a*a", name));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 5000);
}

TEST(FileMask, WildcardDetection)
{
    EXPECT_TRUE(HasFileMaskWildcards(u"*.txt", 5));
    EXPECT_TRUE(HasFileMaskWildcards(u"a?", 2));
    EXPECT_FALSE(HasFileMaskWildcards(u"readme.txt", 10));
    EXPECT_FALSE(HasFileMaskWildcards(nullptr, 3));
}

}  // namespace
