#include "engine/io/path_under_root.h"

#include <gtest/gtest.h>

namespace {

TEST(PathUnderRoot, LexicalChecks)
{
    struct Case {
        const char16_t* root;
        const char16_t* path;
        bool under;
    } cases[] = {
        {u"/target", u"/target/a/b.txt", true},
        {u"/target", u"/target", true},
        {u"/target/", u"/target/a", true},
        {u"/target", u"/targetx/a", false},
        {u"/target", u"/target/../etc/passwd", false},
        {u"/target", u"/target/a/../../etc", false},
        {u"/target", u"/target/a/../b", true},
        {u"/target", u"/target/./a//b", true},
        {u"/target", u"/target\\..\\x", false},
        {u"/target", u"\\\\?\\\\target\\a", true},
        {u"/target", u"relative/a", false},
        {u"/target", u"/../target/a", false},  // climbing above "/" is refused
        {u"/target", u"/Target/a", false},     // names compare by case
        {u"C:\\out", u"c:\\out\\x", true},     // drive letters do not
        {u"C:\\out", u"D:\\out\\x", false},
        {u"C:\\out", u"\\\\?\\C:\\out\\x", true},
        {u"\\\\srv\\share\\out", u"\\\\SRV\\Share\\out\\x", true},
        {u"\\\\srv\\share\\out", u"\\\\?\\UNC\\srv\\share\\out\\x", true},
        {u"\\\\srv\\share", u"\\\\srv\\share\\..\\other\\x", false},
        {u"\\\\srv\\share", u"\\\\srv\\other\\x", false},
        {u"", u"/a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsPathUnderRoot(c.root, c.path), c.under)
            << std::string(c.root, c.root + std::u16string(c.root).size()) << " | "
            << std::string(c.path, c.path + std::u16string(c.path).size());
    }
    EXPECT_FALSE(IsPathUnderRoot(nullptr, u"/a"));
    EXPECT_FALSE(IsPathUnderRoot(u"/a", nullptr));
}

}  // namespace
