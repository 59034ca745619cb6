#include "engine/runtime/wide_char_array.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Contents(const CWideCharArray& array)
{
    if (array.GetCount() == 0) return {};
    return std::u16string(array.ItemAt(0), array.GetCount());
}

void Append(CWideCharArray& array, const std::u16string& text)
{
    ASSERT_TRUE(array.InsertAt(text.data(), array.GetCount(), static_cast<uint32_t>(text.size())));
}

TEST(WideCharArrayTest, InsertsAndRemovesWithClampedPositions)
{
    CWideCharArray array;
    for (char16_t c : std::u16string(u"abc")) ASSERT_TRUE(array.AppendChar(&c));
    EXPECT_EQ(Contents(array), u"abc");

    EXPECT_TRUE(array.InsertAt(u"XY", 1, 2));
    EXPECT_EQ(Contents(array), u"aXYbc");
    EXPECT_TRUE(array.InsertAt(u"!", 100, 1));  // beyond the count: appended
    EXPECT_EQ(Contents(array), u"aXYbc!");

    EXPECT_TRUE(array.RemoveAt(1, 2));
    EXPECT_EQ(Contents(array), u"abc!");
    EXPECT_TRUE(array.RemoveAt(2, 100));  // count clamped
    EXPECT_EQ(Contents(array), u"ab");
    EXPECT_TRUE(array.RemoveAt(5, 1));  // position clamped: nothing to remove
    EXPECT_EQ(Contents(array), u"ab");

    const char16_t terminator = 0;
    EXPECT_TRUE(array.AppendChar(&terminator));  // the count includes an appended terminator
    EXPECT_EQ(array.GetCount(), 3u);
    EXPECT_EQ(std::u16string(array.ItemAt(0)), u"ab");
}

TEST(WideCharArrayTest, GrowthKeepsTheTextOnBothSidesOfTheGap)
{
    CWideCharArray array(4);
    Append(array, u"abcd");  // fills the reserved room
    ASSERT_TRUE(array.InsertAt(u"XY", 2, 2));
    EXPECT_EQ(Contents(array), u"abXYcd");
    ASSERT_TRUE(array.InsertAt(u"0", 0, 1));
    EXPECT_EQ(Contents(array), u"0abXYcd");

    std::u16string expected = Contents(array);
    for (int i = 0; i < 1000; ++i) {
        const char16_t c = static_cast<char16_t>(u'A' + i % 26);
        ASSERT_TRUE(array.InsertAt(&c, 3, 1));
        expected.insert(expected.begin() + 3, c);
    }
    EXPECT_EQ(Contents(array), expected);
}

TEST(WideCharArrayTest, TextFromTheArrayItselfCanBeInserted)
{
    CWideCharArray full(4);
    Append(full, u"abcd");
    // Growth frees the block the text lies in.
    ASSERT_TRUE(full.InsertAt(full.ItemAt(0), 2, 4));
    EXPECT_EQ(Contents(full), u"ababcdcd");

    CWideCharArray roomy(16);
    Append(roomy, u"abcd");
    // Without growth the gap moves the characters the text points to.
    ASSERT_TRUE(roomy.InsertAt(roomy.ItemAt(1), 0, 3));
    EXPECT_EQ(Contents(roomy), u"bcdabcd");
}

TEST(WideCharArrayTest, RefusedInsertsLeaveTheArrayAsItWas)
{
    CWideCharArray array;
    Append(array, u"ab");
    // count + n beyond 32 bits must not wrap into a small allocation.
    EXPECT_FALSE(array.InsertGap(1, UINT32_MAX));
    EXPECT_FALSE(array.InsertAt(u"x", 1, UINT32_MAX));
    EXPECT_FALSE(array.InsertAt(nullptr, 0, 1));
    EXPECT_FALSE(array.AppendChar(nullptr));
    EXPECT_EQ(Contents(array), u"ab");

    EXPECT_TRUE(array.InsertGap(1, 0));
    EXPECT_TRUE(array.InsertAt(u"x", 1, 0));
    EXPECT_EQ(Contents(array), u"ab");
}

TEST(WideCharArrayTest, ClearKeepsTheArrayUsableAndFreeReleasesIt)
{
    CWideCharArray array(8);
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.ItemAt(0), nullptr);
    Append(array, u"abc");
    EXPECT_EQ(array.ItemAt(3), nullptr);  // no character at the count
    ASSERT_NE(array.ItemAt(2), nullptr);
    EXPECT_EQ(*array.ItemAt(2), u'c');

    array.Clear();
    EXPECT_EQ(array.GetCount(), 0u);
    Append(array, u"de");
    EXPECT_EQ(Contents(array), u"de");

    array.Free();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.ItemAt(0), nullptr);
    Append(array, u"fg");
    EXPECT_EQ(Contents(array), u"fg");
}

}  // namespace
