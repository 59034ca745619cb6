/*
 * Checks by example how the path helpers cut, trim and join path strings. A table runs the helpers
 * that turn one string into another, and a second test covers those that return a bool or take a
 * separator or a second part. Both mix "/" and backslash paths, because the helpers do not treat
 * the two alike.
 */
#include "gui/vfs/path_string_helpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

QString S(const char* text) { return QString::fromUtf8(text); }

TEST(PathStringHelpers, TableOfHelpers)
{
    using Helper = std::function<QString(const QString&)>;
    // The rows pin where the separators differ: lastComponent() returns a pure backslash path
    // whole, stripTrailingSeparators() removes both kinds, and stripTrailingSlashes() stops at the
    // first backslash from the end. A lone "/" is kept, as it is the root.
    const struct {
        const char* helper;
        Helper function;
        const char* input;
        const char* output;
    } cases[] = {
        {"parentFolder", parentFolder, "C:/a/b/", "C:/a/"},
        {"parentFolder", parentFolder, "C:/a/b", "C:/a/"},
        {"parentFolder", parentFolder, "C:", ""},
        {"parentFolder", parentFolder, "/", "/"},
        {"parentFolder", parentFolder, "/home", "/"},
        {"lastComponent", lastComponent, "C:/a/b//", "b"},
        {"lastComponent", lastComponent, "C:", "C:"},
        {"lastComponent", lastComponent, "C:\\a\\b", "C:\\a\\b"},
        {"lastComponent", lastComponent, "/", "/"},
        {"lastComponent", lastComponent, "/home/", "home"},
        {"uncServer", uncServer, "\\\\srv\\share\\x", "\\\\srv"},
        {"uncServer", uncServer, "C:/x", "C:/x"},
        {"uncServer", uncServer, "\\\\srv", "\\\\srv"},
        {"uncServerName", uncServerName, "\\\\srv\\share\\x", "srv"},
        {"uncServerName", uncServerName, "C:/x", "C:/x"},
        {"firstComponent", firstComponent, "C:/a/b/", "C:"},
        {"firstComponent", firstComponent, "C:", "C:"},
        {"restAfterFirstComponent", restAfterFirstComponent, "C:/a/b/", "a/b/"},
        {"restAfterFirstComponent", restAfterFirstComponent, "C:", ""},
        {"stripTrailingSeparators", stripTrailingSeparators, "C:/a\\/", "C:/a"},
        {"stripTrailingSeparators", stripTrailingSeparators, "/", "/"},
        {"stripTrailingSeparators", stripTrailingSeparators, "//", "/"},
        {"stripTrailingSeparators", stripTrailingSeparators, "", ""},
        {"stripTrailingSlashes", stripTrailingSlashes, "C:\\a\\//", "C:\\a\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.function(S(c.input)), S(c.output)) << c.helper << "(" << c.input << ")";
}

TEST(PathStringHelpers, SeparatorsAndJoining)
{
    EXPECT_TRUE(isUncPath(S("\\\\srv")));
    EXPECT_FALSE(isUncPath(S("//srv")));
    // An empty path stays empty; adding "/" would turn it into the root.
    EXPECT_EQ(appendSeparator(QString(), QLatin1Char('/')), QString());
    EXPECT_EQ(appendSeparator(S("C:"), QLatin1Char('/')), S("C:/"));
    EXPECT_EQ(appendSeparator(S("C:\\"), QLatin1Char('/')), S("C:\\"));
    EXPECT_EQ(parentFolderWith(S("C:\\a\\b"), QLatin1Char('\\')), S("C:\\a\\"));
    // Only the separator passed in cuts: the "/" here is kept as it is, and a path without that
    // separator has an empty parent.
    EXPECT_EQ(parentFolderWith(S("C:/a\\b"), QLatin1Char('\\')), S("C:/a\\"));
    EXPECT_EQ(parentFolderWith(S("C:\\a\\b"), QLatin1Char('/')), QString());
    EXPECT_EQ(joinPath(S("/tmp"), S("x")), S("/tmp/x"));
    // The root already ends in a separator, so no second one is added.
    EXPECT_EQ(joinPath(S("/"), S("x")), S("/x"));
    EXPECT_TRUE(endsWithSeparator(S("a\\")));
    EXPECT_FALSE(endsWithSeparator(QString()));
}

}  // namespace
