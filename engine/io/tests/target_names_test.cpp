#include "engine/io/target_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Text(const CWideCharArray& array)
{
    return array.GetCount() == 0 ? std::u16string() : std::u16string(array.ItemAt(0), array.GetCount());
}

void Fill(CWideCharArray& array, const std::u16string& text)
{
    array.Clear();
    ASSERT_TRUE(text.empty() || array.InsertAt(text.data(), 0, uint32_t(text.size())));
}

size_t Utf8Bytes(const std::u16string& text)
{
    size_t bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            bytes += 4;
            ++i;
        } else {
            bytes += c < 0x80 ? 1 : (c < 0x800 ? 2 : 3);
        }
    }
    return bytes;
}

// Names found on scanned disks that no target could take as they are.
TEST(MakeValidTargetName, EveryFoundNameBecomesOneWritableName)
{
    struct Case {
        std::u16string in;
        bool keepTrailing;
        bool emptyAsDollars;
        std::u16string out;
        int32_t answer;
    } cases[] = {
        {u"C:\\X", true, true, u"C$$X", 1},  // a FAT short name
        {u"a\xD800"
         u"b.txt",
         true, true, u"a$b.txt", 1},  // an unpaired surrogate
        {u"\xDC00", true, true, u"$", 1},
        {u"\xD83D\xDE00.txt", true, true, u"\xD83D\xDE00.txt", 0},  // a pair stays
        {std::u16string(u"g\0h", 3), true, true, u"g$h", 1},
        {u"..", true, true, u"$$", 1},
        {u".", true, true, u"$", 1},
        {u"", true, true, u"$$$", 1},
        {u"", true, false, u"", 1},
        {u"name. ", true, true, u"name. ", 0},
        {u"name. ", false, true, u"name", 1},
        {u"plain.txt", true, true, u"plain.txt", 0},
        {std::u16string(300, u'x'), true, true, std::u16string(255, u'x'), 1},
    };
    for (const Case& c : cases) {
        CWideCharArray name;
        Fill(name, c.in);
        EXPECT_EQ(MakeValidTargetName(name, c.keepTrailing, c.emptyAsDollars), c.answer);
        EXPECT_EQ(Text(name), c.out);
    }
}

TEST(MakeUniqueTargetName, IdNamesReplaceTheLastExtension)
{
    struct Case {
        std::u16string source;
        uint64_t id;
        uint32_t counter;
        std::u16string out;
    } cases[] = {
        {u"photo.jpg", 1234, 0, u"photo.Id_1234.jpg"},
        {u"photo.jpg", 1234, 99, u"photo.Id_1234_99.jpg"},
        {u"README", 7, 1, u"README.Id_7_1"},
        {u"archive.tar.gz", 5, 0, u"archive.tar.Id_5.gz"},
        {u"name.", 5, 0, u"name.Id_5"},
        {u".profile", 5, 0, u".Id_5.profile"},
        {u"dir.x\\file", 3, 0, u"dir.x\\file.Id_3.x\\file"},
        {u"big", 18446744073709551615ULL, 0, u"big.Id_18446744073709551615"},
    };
    for (const Case& c : cases) {
        CWideCharArray out;
        ASSERT_TRUE(MakeUniqueTargetName(c.source.data(), uint32_t(c.source.size()), c.id, c.counter, out));
        EXPECT_EQ(Text(out), c.out);
    }
    CWideCharArray out;
    Fill(out, u"kept");
    EXPECT_FALSE(MakeUniqueTargetName(u"a.txt", 5, 1, kMaxUniqueTargetNames, out));
    EXPECT_EQ(Text(out), u"kept");
}

// A name that already fills the 255 bytes of a Linux name must still get a
// distinct name that can be written: its stem gives way to the suffix.
TEST(MakeUniqueTargetName, ALongNameStaysWritable)
{
    struct Case {
        std::u16string source;
        std::u16string expectedEnd;
    } cases[] = {
        {std::u16string(251, u'n') + u".txt", u"n.Id_42_3.txt"},
        {std::u16string(127, u'\x00E9'), u"\x00E9.Id_42_3"},  // two bytes each
        {u"x." + std::u16string(253, u'e'), u"eee"},          // the extension's end goes
    };
    for (const Case& c : cases) {
        CWideCharArray out;
        ASSERT_TRUE(MakeUniqueTargetName(c.source.data(), uint32_t(c.source.size()), 42, 3, out));
        const std::u16string name = Text(out);
        EXPECT_LE(Utf8Bytes(name), 255u);
        EXPECT_GT(Utf8Bytes(name), 240u);
        ASSERT_GE(name.size(), c.expectedEnd.size());
        EXPECT_EQ(name.substr(name.size() - c.expectedEnd.size()), c.expectedEnd);
    }
}

}  // namespace
