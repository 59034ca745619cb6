#include "engine/runtime/text_ref_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Pieces(const CTextRefArray& array)
{
    std::vector<std::string> pieces;
    for (const CTextRefA& piece : array) {
        EXPECT_GE(piece.length, 0);
        pieces.emplace_back(piece.chars == nullptr ? "" : std::string(piece.chars, size_t(piece.length)));
    }
    return pieces;
}

using List = std::vector<std::string>;

TEST(TextRefArraySplit, CutsAtEachSeparatorCharacter)
{
    const struct {
        const char* text;
        int32_t length;
        const char* separators;
        int32_t separatorLength;
        List plain;     // without skip empty
        List skipping;  // with skip empty
    } cases[] = {
        {"a,,b", -1, ",", -1, {"a", "", "b"}, {"a", "b"}},
        {",a", -1, ",", -1, {"", "a"}, {"a"}},
        {"a,", -1, ",", -1, {"a"}, {"a"}},
        {"a,b,", -1, ",", -1, {"a", "b"}, {"a", "b"}},
        {",", -1, ",", -1, {""}, {}},
        {",,", -1, ",", -1, {"", ""}, {}},
        {"x/y z", -1, "/ ", -1, {"x", "y", "z"}, {"x", "y", "z"}},
        {"abc", -1, ",", -1, {"abc"}, {"abc"}},     // no separator in the text
        {"a,b", -1, nullptr, 0, {"a,b"}, {"a,b"}},  // null separator set
        {"a,b", -1, "", -1, {"a,b"}, {"a,b"}},      // empty separator set
        {"a,b", -1, ",", 0, {"a,b"}, {"a,b"}},      // separator set of length 0
        {"", -1, ",", -1, {""}, {""}},              // an empty text is one piece
        {"a,b,c", 3, ",", -1, {"a", "b"}, {"a", "b"}},
        {"a,b,c", 0, ",", -1, {""}, {""}},
        {"a\0b,c", 5, ",", -1, {std::string("a\0b", 3), "c"}, {std::string("a\0b", 3), "c"}},  // NUL is a byte
        {"a\0b,c", -1, ",", -1, {"a"}, {"a"}},                                                 // ends at the terminator
        {"a\0b", 3, "\0", 1, {"a", "b"}, {"a", "b"}},         // NUL as a separator by length
        {"\xE9;\xFF", -1, "\xFF", -1, {"\xE9;"}, {"\xE9;"}},  // bytes compared unsigned
    };
    for (const auto& c : cases) {
        for (bool skip : {false, true}) {
            CTextRefArray array;
            array.Split({c.text, c.length}, {c.separators, c.separatorLength}, skip);
            EXPECT_EQ(Pieces(array), skip ? c.skipping : c.plain)
                << "'" << c.text << "' length " << c.length << " skip " << skip;
        }
    }
}

TEST(TextRefArraySplit, PiecesPointIntoTheText)
{
    const char* text = "ab cd";
    CTextRefArray array;
    array.Split({text, -1}, {" ", -1}, false);
    ASSERT_EQ(array.Count(), 2u);
    EXPECT_EQ(array[0].chars, text);
    EXPECT_EQ(array[0].length, 2);
    EXPECT_EQ(array[1].chars, text + 3);
    EXPECT_EQ(array[1].length, 2);
}

TEST(TextRefArraySplit, NullTextGivesOneNullPiece)
{
    for (bool skip : {false, true}) {
        CTextRefArray array;
        array.Split({nullptr, 5}, {",", -1}, skip);
        ASSERT_EQ(array.Count(), 1u);
        EXPECT_EQ(array[0].chars, nullptr);
        EXPECT_EQ(array[0].length, 0);
    }
}

TEST(TextRefArraySplit, AppendSplitKeepsEarlierPiecesAndSplitReplacesThem)
{
    CTextRefArray array;
    array.AppendSplit({"a b", -1}, {" ", -1}, false);
    array.AppendSplit({"c", -1}, {" ", -1}, false);
    EXPECT_EQ(Pieces(array), (List{"a", "b", "c"}));

    const uint32_t capacity = array.Capacity();
    array.Split({"d e", -1}, {" ", -1}, false);
    EXPECT_EQ(Pieces(array), (List{"d", "e"}));
    EXPECT_EQ(array.Capacity(), capacity);  // the storage stays
}

}  // namespace
