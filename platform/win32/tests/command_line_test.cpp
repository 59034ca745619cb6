#include "platform/win32/command_line.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<std::u16string> Split(const std::u16string& line)
{
    std::vector<std::u16string> arguments;
    EXPECT_TRUE(SplitWindowsCommandLine(line.data(), line.size(), &arguments));
    return arguments;
}

TEST(SplitWindowsCommandLine, FollowsTheWindowsArgumentRules)
{
    const struct {
        const char16_t* line;
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"  prog \t a   b  ", {u"prog", u"a", u"b"}},
        {u"", {}},
        {u" \t ", {}},
        // The program keeps its backslashes; quotes only group.
        {uR"("C:\Program Files\tool.exe" x)", {uR"(C:\Program Files\tool.exe)", u"x"}},
        {uR"("p q"r s)", {u"p qr", u"s"}},
        {uR"(dir\\"x y" z)", {uR"(dir\\x y)", u"z"}},
        // Later arguments: quotes group, backslashes escape only before a quote.
        {uR"(p "a b" c)", {u"p", u"a b", u"c"}},
        {uR"(p a\\b c\)", {u"p", uR"(a\\b)", uR"(c\)"}},
        {uR"(p a\"b)", {u"p", uR"(a"b)"}},
        {uR"(p a\\\"b)", {u"p", uR"(a\"b)"}},
        {uR"(p a\\"b c")", {u"p", uR"(a\b c)"}},
        {uR"(p "a\\" b)", {u"p", uR"(a\)", u"b"}},
        {uR"(p "" x)", {u"p", u"", u"x"}},
        // Two quotes inside a quoted part: a literal quote, and the part ends.
        {uR"(p "a""b")", {u"p", uR"(a"b)"}},
        {uR"(p "a""b c")", {u"p", uR"(a"b)", u"c"}},
        {uR"(p """")", {u"p", uR"(")"}},
        {uR"(p """ x)", {u"p", uR"(")", u"x"}},
        {uR"(p "unclosed to the end)", {u"p", u"unclosed to the end"}},
        // Shell characters are plain text.
        {uR"(p a;rm -rf x|y $HOME `id` >out)", {u"p", u"a;rm", u"-rf", u"x|y", u"$HOME", u"`id`", u">out"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line)));
        EXPECT_EQ(Split(c.line), c.expected);
    }
}

TEST(SplitWindowsCommandLine, StopsAtTheLengthOrAnEmbeddedNul)
{
    const char16_t text[] = u"prog one two";
    std::vector<std::u16string> arguments;
    ASSERT_TRUE(SplitWindowsCommandLine(text, 8, &arguments));
    EXPECT_EQ(arguments, (std::vector<std::u16string>{u"prog", u"one"}));

    const char16_t withNul[] = {u'a', u' ', u'b', 0, u'c', 0};
    ASSERT_TRUE(SplitWindowsCommandLine(withNul, 5, &arguments));
    EXPECT_EQ(arguments, (std::vector<std::u16string>{u"a", u"b"}));

    ASSERT_TRUE(SplitWindowsCommandLine(nullptr, 10, &arguments));
    EXPECT_TRUE(arguments.empty());
}

}  // namespace
