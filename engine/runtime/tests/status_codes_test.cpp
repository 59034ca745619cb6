#include "engine/runtime/status_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/runtime/message_texts.h"

namespace {

// The built-in English texts: any language without a registered translation.
class ErrorText : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = GetEngineLanguage();
        SetEngineLanguage(31);
    }
    void TearDown() override { SetEngineLanguage(m_saved); }

private:
    uint32_t m_saved = 0;
};

std::u16string U(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

TEST_F(ErrorText, ClassTextsAndDetailLayouts)
{
    const struct {
        uint32_t code;
        bool fallback;
        const char* expected;
    } cases[] = {
        {0x00000000, false, "The operation completed successfully."},
        {0x00020000, false, "The operation was canceled by the user."},
        {0x00010000, false, "Operation is in progress"},
        {0x2B820000, false, "Write to disk failed"},
        {0x2B820013, false, "Write to disk failed (error #13)"},
        {0x2B810005, false, "Read from disk failed (error #5)"},
        {0x2B81001F, false, "Read from disk failed (error #1F)"},
        {0x13440000, false, "Invalid password"},
        {0x66C20000, false, "Invalid password"},  // two classes, one text
        {0x00FF0000, false, "The operation was failed."},
        {0x00120007, true, "Specified parameter is invalid. (error #7)"},
        // Negative codes always show both details.
        {0xA0000000, false, "Internal error (error #0:0)"},
        {0xA0FF0000, false, "Internal error (error #0:FF)"},
        {0xA0FF0001, false, "Internal error (error #FF:1)"},
        {0xA1020003, false, "Not enough memory (error #2:3)"},
        {0xA1020000, false, "Not enough memory (error #0:2)"},
        {0xA100ABCD, false, "Not enough memory (error #0:ABCD)"},
        // Unknown classes with the fallback text.
        {0x12340000, true, "Error code 12340000"},
        {0x12340005, true, "Error code 12340005 (error #5)"},
        {0xA2000000, true, "Error code A2000000 (error #0:0)"},
        {0xA2010002, true, "Error code A2010002 (error #1:2)"},
        {0x00030000, true, "Error code 30000"},  // no leading zeros
    };
    for (const auto& c : cases) {
        char16_t buffer[128];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_TRUE(GetErrorText(c.code, buffer, 128, c.fallback)) << std::hex << c.code;
        EXPECT_EQ(std::u16string(buffer), U(c.expected)) << std::hex << c.code;
    }
}

TEST_F(ErrorText, UnknownClassWithoutFallback)
{
    char16_t buffer[32];
    // A plain non-negative code leaves the empty string.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_FALSE(GetErrorText(0x12340000, buffer, 32, false));
    EXPECT_EQ(buffer[0], 0);
    // Any other code leaves the buffer as it was.
    for (uint32_t code : {0x12340005u, 0xA2000000u, 0xA2010002u}) {
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_FALSE(GetErrorText(code, buffer, 32, false)) << std::hex << code;
        EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char16_t c) { return c == u'#'; }));
    }
}

TEST_F(ErrorText, NullBufferOrZeroCapacity)
{
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_FALSE(GetErrorText(0, nullptr, 128, true));
    EXPECT_FALSE(GetErrorText(0, buffer, 0, true));
    EXPECT_EQ(buffer[0], u'#');
}

TEST_F(ErrorText, CutToTheCallersCapacity)
{
    const struct {
        uint32_t code;
        uint32_t capacity;
        const char* expected;
    } cases[] = {
        {0x2B810005, 10, "Read from"}, {0x2B810000, 10, "Read from"},   {0x2B810005, 24, "Read from disk failed ("},
        {0xA1020003, 2, "N"},          {0x12340000, 12, "Error code "},  // fallback text cut as well
    };
    for (const auto& c : cases) {
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_TRUE(GetErrorText(c.code, buffer, c.capacity, true)) << std::hex << c.code;
        EXPECT_EQ(std::u16string(buffer), U(c.expected));
        EXPECT_EQ(buffer[c.capacity], u'#');  // nothing written past the capacity
    }
    // Capacity 1 leaves room for nothing but the terminator: no text.
    char16_t one[2] = {u'#', u'#'};
    EXPECT_FALSE(GetErrorText(0x2B810000, one, 1, true));
    EXPECT_EQ(one[0], 0);
}

TEST(StatusCodes, ClassesAndDetails)
{
    EXPECT_EQ(StatusClass(0x2B810005), 0x2B810000u);
    EXPECT_EQ(StatusClass(0xA1020003), 0xA1000000u);
    EXPECT_EQ(MakeStatus(kStatusReadFailed, 0x1F), 0x2B81001Fu);
    EXPECT_EQ(MakeNegativeStatus(kStatusOutOfMemory, 2, 3), 0xA1020003u);
    EXPECT_TRUE(IsNegativeStatus(kStatusInternalError));
    EXPECT_FALSE(IsNegativeStatus(kStatusLogonRefused));

    EXPECT_EQ(StatusMessageNumber(kStatusSuccess), 44801u);
    EXPECT_EQ(StatusMessageNumber(kStatusDiskFull), 44818u);
    EXPECT_EQ(StatusMessageNumber(kStatusOutOfMemory), 44809u);
    EXPECT_EQ(StatusMessageNumber(0x12340000), 0u);
    // A negative class never matches a non-negative row and back.
    EXPECT_EQ(StatusMessageNumber(StatusClass(0xA0010000)), 44807u);
    EXPECT_EQ(StatusMessageNumber(0x20000000), 0u);
}

TEST(StatusCodes, EveryClassHasItsText)
{
    EXPECT_EQ(kStatusTextTableCount, 37u);
    for (uint32_t i = 0; i < kStatusTextTableCount; ++i) {
        const StatusTextEntry& e = kStatusTextTable[i];
        const bool negativeRow = (e.statusClass & 0x80000000u) != 0;
        EXPECT_EQ(e.statusClass & (negativeRow ? 0x00FFFFFFu : 0x0000FFFFu), 0u);
        EXPECT_EQ(std::u16string(GetEngineText(e.messageNumber)).find(u"Unknown resource"), std::u16string::npos);
    }
}

}  // namespace
