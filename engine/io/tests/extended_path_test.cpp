#include "engine/io/extended_path.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/allocation_count.h"

namespace {

std::u16string Text(const ExtendedPathRef& ref) { return std::u16string(ref.text, ref.length); }

TEST(ExtendedPath, ShortOrdinaryPathsStayAsTheyAre)
{
    const char16_t* path = u"C:\\dir\\name.txt";
    ExtendedPathRef ref;
    ExtendedPath(&ref, path, -1);
    EXPECT_EQ(ref.text, path);
    EXPECT_EQ(ref.owned, 0);
    EXPECT_EQ(Text(ref), path);
    ExtendedPath(&ref, path, 6);
    EXPECT_EQ(Text(ref), u"C:\\dir");
    ExtendedPath(&ref, nullptr, -1);
    EXPECT_EQ(ref.text, nullptr);
}

TEST(ExtendedPath, PrefixWhereNeeded)
{
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"C:\\dir\\name.", u"\\\\?\\C:\\dir\\name."},
        {u"C:\\dir \\x", u"\\\\?\\C:\\dir \\x"},
        {u"C:\\dir\\con", u"\\\\?\\C:\\dir\\con"},
        {u"/tmp/x./y", u"\\\\?\\\\tmp\\x.\\y"},  // "/" becomes "\"
        {u"/srv/NUL/a", u"\\\\?\\\\srv\\NUL\\a"},
        {u"C:\\con.txt", u"C:\\con.txt"},  // a reserved name with an extension is fine
        {u"\\\\?\\C:\\x.", u"\\\\?\\C:\\x."},
        {u"\\\\.\\PhysicalDrive0.", u"\\\\.\\PhysicalDrive0."},
    };
    for (const Case& c : cases) {
        ExtendedPathRef ref;
        ExtendedPath(&ref, c.in.c_str(), -1);
        EXPECT_EQ(Text(ref), c.out);
        EXPECT_EQ(ref.owned != 0, c.in != c.out);
    }
}

TEST(ExtendedPath, LongPathsAndUnc)
{
    const std::u16string longName(300, u'a');
    ExtendedPathRef ref;
    const std::u16string local = u"C:/" + longName;
    ExtendedPath(&ref, local.c_str(), -1);
    EXPECT_EQ(Text(ref), u"\\\\?\\C:\\" + longName);

    const std::u16string unc = u"\\\\server\\share\\" + longName;
    ExtendedPath(&ref, unc.c_str(), -1);
    EXPECT_EQ(Text(ref), u"\\\\?\\UNC\\server\\share\\" + longName);
    EXPECT_EQ(ref.owned, 1);
    ref.Release();
    EXPECT_EQ(ref.text, nullptr);
    EXPECT_EQ(ref.length, 0);

    const std::u16string justShort(255, u'b');
    ExtendedPath(&ref, justShort.c_str(), -1);
    EXPECT_EQ(ref.owned, 0);
    const std::u16string justLong(256, u'b');
    ExtendedPath(&ref, justLong.c_str(), -1);
    EXPECT_EQ(ref.owned, 1);
}

// The folder of the last ordinary path is kept per thread: each path must
// still be judged as itself, whatever came before (folders of one length that
// need the long form or not, the same folder with names that need it).
TEST(ExtendedPath, EachPathIsJudgedAsItselfWhateverCameBefore)
{
    struct Case {
        const char16_t* path;
        bool longForm;
    } cases[] = {
        {u"/out/cox/f1", false}, {u"/out/con/f1", true},  {u"/out/cox/f2", false}, {u"/out/cox/f3.", true},
        {u"/out/cox/nul", true}, {u"/out/cox/f4", false}, {u"/out/co /f4", true},  {u"/out/cox/f5", false},
        {u"/out/cox/", false},   {u"/out/cox ", true},    {u"/out/cox/f6", false}, {u"/out\\cox\\f7", false},
        {u"/prn/cox/f8", true},  {u"/out/cox/f9", false}, {u"f10", false},         {u"con", true},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            ExtendedPathRef ref;
            ExtendedPath(&ref, c.path, -1);
            EXPECT_EQ(ref.owned != 0, c.longForm) << round << " " << std::string(c.path, c.path + 12);
        }
    }
}

// A recovery makes the extended form of every target path two or three
// times per file: a path that needs no long form is checked component by
// component without touching the heap. The sanitizer runtimes call
// registered hooks for every allocation; the hook counts while armed, on
// this thread only.

TEST(ExtendedPath, OrdinaryPathsAreCheckedWithoutAllocating)
{
    if (!testsupport::AllocationCountingWorks()) GTEST_SKIP() << "allocation hooks exist only in sanitizer builds";

    const char16_t* paths[] = {
        u"/tmp/out/p0-fat32/live/d009/e09/f00123.txt",
        u"/srv/r\u00e9cup\u00e9r\u00e9/\u4e2d\u6587/a/bb/ccc/dddd/eeeee",
        u"/out/co/com10/console/lptx",
    };
    int32_t owned = 0;
    const int allocations = testsupport::AllocationsIn([&] {
        for (const char16_t* path : paths) {
            ExtendedPathRef ref;
            ExtendedPath(&ref, path, -1);
            owned += ref.owned;
            ref.Release();
        }
    });
    EXPECT_EQ(owned, 0);
    EXPECT_EQ(allocations, 0);
}

}  // namespace
