#include "engine/runtime/text_conversion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/win32/code_pages.h"

namespace {

struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Conversions through the system pages read the process setting; each test
// runs with the defaults (ANSI 1252, OEM 437).
class TextConversionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SetProcessCodePages(1252, 437)); }
    void TearDown() override { SetProcessCodePages(1252, 437); }
};

std::u16string ToWide(const std::string& bytes, uint32_t flags)
{
    const int32_t n = NarrowToWide(bytes.data(), int32_t(bytes.size()), nullptr, 0, flags);
    std::u16string out(size_t(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(NarrowToWide(bytes.data(), int32_t(bytes.size()), out.data(), n, flags), n);
    }
    return out;
}

std::string ToNarrow(const std::u16string& text, uint32_t flags)
{
    const int32_t n = WideToNarrow(text.data(), int32_t(text.size()), nullptr, 0, flags);
    std::string out(size_t(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideToNarrow(text.data(), int32_t(text.size()), out.data(), n, flags), n);
    }
    return out;
}

TEST_F(TextConversionTest, KindSelectsTheConversion)
{
    struct Case {
        const char* what;
        std::string bytes;
        uint32_t flags;
        std::u16string units;
    };
    const Case cases[] = {
        {"ANSI 1252", "caf\xE9 \x80", kCodePageAnsi, u"caf\u00E9 \u20AC"},
        {"kind 0 is ANSI too", "\xE9", 0, u"\u00E9"},
        {"byte-preserving goes through ANSI here", "\xE9", kCodePageBytes, u"\u00E9"},
        {"OEM 437", "caf\x82 \xB0", kCodePageOem, u"caf\u00E9 \u2591"},
        {"UTF-8", "caf\xC3\xA9", kCodePageUtf8, u"caf\u00E9"},
        {"ANSI decompose is MB_COMPOSITE", "caf\xE9", kCodePageAnsi | kCodePageDecompose, u"cafe\u0301"},
        {"UTF-8 decompose", "\xC3\xA9", kCodePageUtf8 | kCodePageDecompose, u"e\u0301"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToWide(c.bytes, c.flags), c.units);
    }
}

TEST_F(TextConversionTest, WideToNarrowUsesThePageAndTheDefaultCharacter)
{
    struct Case {
        const char* what;
        std::u16string units;
        uint32_t flags;
        std::string bytes;
    };
    const Case cases[] = {
        {"missing character gives a blank", u"a\u4E2Db", kCodePageAnsi, "a b"},
        {"default character from bits 0-7", u"a\u4E2Db", kCodePageAnsi | '#', "a#b"},
        {"OEM page", u"\u00E9\u20AC", kCodePageOem | '?', "\x82?"},
        {"composite check joins base and mark", u"cafe\u0301", kCodePageAnsi | kCodePageDecompose, "caf\xE9"},
        {"without it the mark is missing", u"cafe\u0301", kCodePageAnsi, "cafe "},
        {"UTF-8", u"\U0001F600", kCodePageUtf8, "\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToNarrow(c.units, c.flags), c.bytes);
    }
}

TEST_F(TextConversionTest, ProcessPagesFollowTheSetting)
{
    ASSERT_TRUE(SetProcessCodePages(1251, 850));
    EXPECT_EQ(ToWide("\xC0", kCodePageAnsi), u"\u0410");
    EXPECT_EQ(ToNarrow(u"\u0131", kCodePageOem), "\xD5");
}

TEST_F(TextConversionTest, SystemPagesFailWhenTheTargetIsTooSmallUtf8Cuts)
{
    char16_t wide[2];
    EXPECT_EQ(NarrowToWide("abc", 3, wide, 2, kCodePageAnsi), 0);
    EXPECT_EQ(NarrowToWide("abc", 3, wide, 2, kCodePageUtf8), 2);
    char narrow[2];
    EXPECT_EQ(WideToNarrow(u"abc", 3, narrow, 2, kCodePageAnsi), 0);
    EXPECT_EQ(WideToNarrow(u"abc", 3, narrow, 2, kCodePageUtf8), 2);

    // Measuring, and the null target with room.
    EXPECT_EQ(NarrowToWide("abc", -1, nullptr, 0, kCodePageAnsi), 4);
    EXPECT_EQ(NarrowToWide("abc", -1, nullptr, 4, kCodePageAnsi), 0);
    EXPECT_EQ(WideToNarrow(u"abc", -1, nullptr, 0, kCodePageOem), 4);
    EXPECT_EQ(WideToNarrow(u"abc", -1, nullptr, 4, kCodePageOem), 0);
    EXPECT_EQ(NarrowToWide(nullptr, -1, nullptr, 0, kCodePageAnsi), 0);
}

TEST_F(TextConversionTest, NewCopiesAreTerminatedAndCountTheTerminator)
{
    int32_t length = 0;
    Owned<char16_t> wide(NarrowToNewWide("abc", -1, kCodePageAnsi, &length));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::u16string(wide.get()), u"abc");

    Owned<char16_t> utf8(NarrowToNewWide("\xF0\x9F\x98\x80", -1, kCodePageUtf8, &length));
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::u16string(utf8.get()), u"\U0001F600");

    Owned<char> narrow(WideToNewNarrow(u"caf\u00E9", -1, kCodePageAnsi, &length));
    ASSERT_NE(narrow, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(narrow.get()), "caf\xE9");

    Owned<char> utf8Narrow(WideToNewNarrow(u"caf\u00E9", 4, kCodePageUtf8, &length));
    ASSERT_NE(utf8Narrow, nullptr);
    EXPECT_EQ(length, 6);
    EXPECT_EQ(std::string(utf8Narrow.get()), "caf\xC3\xA9");

    Owned<char16_t> composed(ConvertCodePageToNew(u"e\u0301!", -1, kCodePageCompose, &length));
    ASSERT_NE(composed, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::u16string(composed.get()), u"\u00E9!");
}

TEST_F(TextConversionTest, MaximumLimitsTheSource)
{
    struct Case {
        const char* what;
        const char* text;
        int32_t length;
        int32_t maximum;
        const char16_t* expected;  // null: no copy
    };
    const Case cases[] = {
        {"limit cuts a terminated text", "abcdef", -1, 3, u"abc"},
        {"limit cuts an explicit length", "abcdef", 5, 2, u"ab"},
        {"shorter text than the limit", "ab", -1, 5, u"ab"},
        {"limit of 0", "abc", -1, 0, nullptr},
        {"empty text", "", -1, -1, nullptr},
        {"zero length", "abc", 0, -1, nullptr},
        {"null text", nullptr, -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t length = -7;
        Owned<char16_t> copy(NarrowToNewWide(c.text, c.length, kCodePageAnsi, &length, c.maximum));
        if (c.expected == nullptr) {
            EXPECT_EQ(copy, nullptr);
            EXPECT_EQ(length, -7);
        } else {
            ASSERT_NE(copy, nullptr);
            EXPECT_EQ(std::u16string(copy.get()), c.expected);
            EXPECT_EQ(length, int32_t(std::u16string(c.expected).size()) + 1);
        }
    }
    // The limit measures no further than maximum + 1: an unterminated buffer
    // of exactly that many bytes is never read past.
    const char unterminated[3] = {'x', 'y', 'z'};
    Owned<char16_t> copy(NarrowToNewWide(unterminated, -1, kCodePageAnsi, nullptr, 2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy.get()), u"xy");
}

TEST_F(TextConversionTest, ByteRulesKeepBytesOfKindThree)
{
    struct Case {
        unsigned char byte;
        uint32_t flags;
        char16_t unit;
    };
    const Case toUnit[] = {
        {0x41, kCodePageBytes, 0x0041}, {0x80, kCodePageBytes, 0x0880}, {0xE9, kCodePageBytes, 0x08E9},
        {0xFF, kCodePageBytes, 0x08FF}, {0xE9, kCodePageAnsi, 0x00E9},
    };
    for (const Case& c : toUnit) {
        SCOPED_TRACE(int(c.byte));
        EXPECT_EQ(ByteToUnit(c.byte, c.flags), c.unit);
        EXPECT_EQ(UnitToByte(c.unit, c.flags), char(c.byte));
    }
    // Units without a byte of their kind give the default character.
    EXPECT_EQ(UnitToByte(0x00E9, kCodePageBytes), ' ');
    EXPECT_EQ(UnitToByte(0x08E9, kCodePageAnsi | '*'), '*');
    EXPECT_EQ(UnitToByte(0x4E2D, kCodePageAnsi), ' ');

    std::string all;
    for (int b = 1; b < 256; ++b) all.push_back(char(b));
    std::u16string wide(all.size(), u'\0');
    ASSERT_EQ(NarrowToWideByChar(all.data(), int32_t(all.size()), wide.data(), int32_t(wide.size()), kCodePageBytes),
              255);
    std::string back(all.size(), '\0');
    ASSERT_EQ(WideToNarrowByChar(wide.data(), int32_t(wide.size()), back.data(), int32_t(back.size()), kCodePageBytes),
              255);
    EXPECT_EQ(back, all);
    EXPECT_EQ(NarrowToWideByChar("abc", -1, nullptr, 0, 0), 4);
    EXPECT_EQ(NarrowToWideByChar("abc", -1, wide.data(), 2, 0), 2);
}

TEST_F(TextConversionTest, ConvertCodePageAWorksOnBytes)
{
    struct Case {
        const char* what;
        std::string in;
        uint32_t flags;
        std::string out;
    };
    const Case cases[] = {
        {"decompose leaves the mark as the default character", "caf\xE9", kCodePageAnsi | kCodePageDecompose | '~',
         "cafe~"},
        {"kind 3 bytes come back unchanged", "caf\xE9\x80", kCodePageBytes | kCodePageDecompose, "caf\xE9\x80"},
        {"compose has nothing to join in bytes", "cafe", kCodePageAnsi | kCodePageCompose, "cafe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t n = ConvertCodePageA(c.in.data(), int32_t(c.in.size()), nullptr, 0, c.flags);
        std::string out(size_t(n), '\0');
        EXPECT_EQ(ConvertCodePageA(c.in.data(), int32_t(c.in.size()), out.data(), n, c.flags), n);
        EXPECT_EQ(out, c.out);
    }
    int32_t length = 0;
    Owned<char> copy(ConvertCodePageToNewA("\xE9", -1, kCodePageAnsi | kCodePageDecompose, &length));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(copy.get()), "e ");
}

}  // namespace
