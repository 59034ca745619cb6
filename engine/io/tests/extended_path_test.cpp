#include "engine/io/extended_path.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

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

// A recovery makes the extended form of every target path two or three
// times per file: a path that needs no long form is checked component by
// component without touching the heap. The sanitizer runtimes call
// registered hooks for every allocation; the hook counts while armed, on
// this thread only.
thread_local bool g_countAllocations = false;
std::atomic<int> g_allocations{0};

void CountMalloc(const volatile void*, size_t)
{
    if (g_countAllocations) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

void IgnoreFree(const volatile void*) {}

}  // namespace

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace {

TEST(ExtendedPath, OrdinaryPathsAreCheckedWithoutAllocating)
{
    if (__sanitizer_install_malloc_and_free_hooks == nullptr)
        GTEST_SKIP() << "allocation hooks exist only in sanitizer builds";
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountMalloc, IgnoreFree) != 0;
    ASSERT_TRUE(installed);

    // The hook sees this allocation, so a silent hook cannot pass the test.
    g_allocations = 0;
    g_countAllocations = true;
    delete[] new char[16];
    g_countAllocations = false;
    ASSERT_EQ(g_allocations.load(), 1);

    const char16_t* paths[] = {
        u"/tmp/out/p0-fat32/live/d009/e09/f00123.txt",
        u"/srv/r\u00e9cup\u00e9r\u00e9/\u4e2d\u6587/a/bb/ccc/dddd/eeeee",
        u"/out/co/com10/console/lptx",
    };
    g_allocations = 0;
    g_countAllocations = true;
    int32_t owned = 0;
    for (const char16_t* path : paths) {
        ExtendedPathRef ref;
        ExtendedPath(&ref, path, -1);
        owned += ref.owned;
        ref.Release();
    }
    g_countAllocations = false;
    EXPECT_EQ(owned, 0);
    EXPECT_EQ(g_allocations.load(), 0);
}

}  // namespace
