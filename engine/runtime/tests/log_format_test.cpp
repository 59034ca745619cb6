#include "engine/runtime/log_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/tests/log_dispatcher_test_sink.h"

namespace {

// Records what the engine's dispatcher delivers while a test runs.
class LogFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_index = AddLogHandler(new RecordingHandler(&record), nullptr, 1);
        ASSERT_GE(m_index, 0);
    }
    void TearDown() override { EXPECT_TRUE(RemoveLogSink(m_index)); }

    // The single message delivered since the last call.
    std::u16string Take(uint32_t expectedType)
    {
        std::lock_guard<std::mutex> guard(record.lock);
        EXPECT_EQ(record.messages.size(), 1u);
        if (record.messages.size() != 1) {
            record.messages.clear();
            return u"<none>";
        }
        EXPECT_EQ(record.messages[0].type, expectedType);
        std::u16string text = record.messages[0].text;
        record.messages.clear();
        return text;
    }

    LogRecord record;

private:
    int32_t m_index = -1;
};

// Whole up to 524286 characters (the largest buffer, 524288, keeps room
// beyond the text); longer texts are delivered empty, never cut.
struct LengthCase {
    size_t length;
    bool whole;
};
const LengthCase kLengthCases[] = {
    {0, true},    {10, true},    {4094, true},   {4095, true},    {4096, true},
    {5000, true}, {70000, true}, {524286, true}, {524287, false}, {600000, false},
};

TEST_F(LogFormatTest, PrintfTextsOfEveryLength)
{
    for (const LengthCase& c : kLengthCases) {
        const std::u16string text(c.length, u'w');
        LogFormat(0x2002, u"%s", text.c_str());
        const std::u16string got = Take(0x2002);
        EXPECT_EQ(got.size(), c.whole ? c.length : 0) << "length " << c.length;
        if (c.whole) {
            EXPECT_TRUE(got == text) << "length " << c.length;
        }
    }
}

TEST_F(LogFormatTest, NarrowPrintfTextsOfEveryLength)
{
    for (const LengthCase& c : kLengthCases) {
        const std::string text(c.length, 'n');
        LogFormatA(0x2004, "%s", text.c_str());
        const std::u16string got = Take(0x2004);
        EXPECT_EQ(got.size(), c.whole ? c.length : 0) << "length " << c.length;
        if (c.whole) {
            EXPECT_TRUE(got == std::u16string(c.length, u'n')) << "length " << c.length;
        }
    }
}

TEST_F(LogFormatTest, WidePrintfArguments)
{
    LogFormat(0x402, u"%s/%S: %d %lu %I64u %X", u"caf\u00E9", "ansi\xE9", -3, 4000000000u,
              static_cast<uint64_t>(1) << 40, 0xBEEFu);
    EXPECT_EQ(Take(0x402), u"caf\u00E9/ansi\u00E9: -3 4000000000 1099511627776 BEEF");
}

TEST_F(LogFormatTest, NarrowPrintfTakesNarrowArguments)
{
    // %s is narrow text in a narrow template; the whole result comes from the
    // ANSI page (1252), so e acute and the euro sign arrive as UTF-16.
    LogFormatA(0x1004, "open %s failed: %d", "caf\xE9.txt", 5);
    EXPECT_EQ(Take(0x1004), u"open caf\u00E9.txt failed: 5");
    LogFormatA(0x4, "%s %S %c", "\x80", u"wide", 'z');
    EXPECT_EQ(Take(0x4), u"\u20AC wide z");
    LogFormatA(0x4, "exp_item[0x%x:%d] return 0", 0x1Fu, 7);
    EXPECT_EQ(Take(0x4), u"exp_item[0x1f:7] return 0");
}

TEST_F(LogFormatTest, NullTemplatesLogNothing)
{
    LogFormat(0x1, nullptr);
    LogFormatA(0x1, nullptr);
    CAFmtArg a;
    a.SetInt(1, 0, 0);
    const CAFmtArg* args[] = {&a};
    LogFormatArgs(0x1, nullptr, args, 1);
    LogFormatArgs(0x1, u"%1", nullptr, 1);
    LogFormatArgs(0x1, u"%1", args, 0);
    LogFormatArgsA(0x1, nullptr, args, 1);
    LogFormatArgsA(0x1, "%1", args, 0);
    LogMessageArg1(0x1, nullptr, a);
    TraceW2(0x1, nullptr, a, a);
    TraceA2(0x1, nullptr, a, a);
    EXPECT_EQ(record.Count(), 0u);
}

CAFmtArg Text(const char16_t* text)
{
    CAFmtArg a;
    a.SetWStr(text, 0, 0, 256);
    return a;
}

CAFmtArg NarrowText(const char* text)
{
    CAFmtArg a;
    a.SetStr(text, 0, 0, 256);
    return a;
}

CAFmtArg Int(int32_t value, uint32_t flags = kFmtSigned, int32_t width = 0)
{
    CAFmtArg a;
    a.SetInt(value, width, flags);
    return a;
}

CAFmtArg Int64(int64_t value)
{
    CAFmtArg a;
    a.SetInt64(value, 0, kFmtUnsigned);
    return a;
}

struct PositionalCase {
    int count;  // 1 LogMessageArg1, 2 TraceW2, 3 TraceW3, 4 TraceW4
    const char16_t* templ;
    const char16_t* expected;
};

TEST_F(LogFormatTest, PositionalTemplates)
{
    const CAFmtArg a = Text(u"a");
    const CAFmtArg b = Text(u"b");
    const CAFmtArg n = Int(-5);
    const CAFmtArg hex = Int(255, kFmtHexUpper | kFmtZeroFill, 4);
    const CAFmtArg* all[] = {&a, &b, &n, &hex};
    const PositionalCase cases[] = {
        {1, u"record %1 failed", u"record a failed"},
        {2, u"%2-%1", u"b-a"},
        {2, u"%3", u""},
        {2, u"100%% %1", u"100% a"},
        {3, u"%3 %1%2", u"-5 ab"},
        {4, u"%4 (error #%3) %2%1", u"00FF (error #-5) ba"},
        {4, u"%1%1%1", u"aaa"},
    };
    for (const PositionalCase& c : cases) {
        switch (c.count) {
        case 1:
            LogMessageArg1(0x2004, c.templ, a);
            break;
        case 2:
            TraceW2(0x2004, c.templ, a, b);
            break;
        case 3:
            TraceW3(0x2004, c.templ, a, b, n);
            break;
        default:
            TraceW4(0x2004, c.templ, a, b, n, hex);
            break;
        }
        const std::u16string expected = c.expected;
        EXPECT_EQ(Take(0x2004), expected) << c.count << " args";
        LogFormatArgs(0x2004, c.templ, all, c.count);
        EXPECT_EQ(Take(0x2004), expected) << "LogFormatArgs, " << c.count << " args";
    }
}

TEST_F(LogFormatTest, MftWarningTemplate)
{
    const CAFmtArg number = Int64(123456789012LL);
    const CAFmtArg position = Text(u"4096");
    TraceW2(0x2002, u"Unexpected MFT record %1 at %2.", number, position);
    EXPECT_EQ(Take(0x2002), u"Unexpected MFT record 123456789012 at 4096.");
}

TEST_F(LogFormatTest, NarrowPositionalTemplates)
{
    const CAFmtArg name = NarrowText("disk\xE9");
    const CAFmtArg size = Int(42, kFmtUnsigned);
    TraceA2(0x10002, "caf\xE9 %1: %2", name, size);
    EXPECT_EQ(Take(0x10002), u"caf\u00E9 disk\u00E9: 42");
    const CAFmtArg* args[] = {&size, &name};
    LogFormatArgsA(0x10004, "%2 %1", args, 2);
    EXPECT_EQ(Take(0x10004), u"disk\u00E9 42");
}

TEST_F(LogFormatTest, LongPositionalTextsGrowOnTheHeap)
{
    const std::u16string longText(20000, u'p');
    const CAFmtArg text = Text(longText.c_str());
    const CAFmtArg number = Int(9);
    TraceW2(0x8002, u"[%1] %2", text, number);
    const std::u16string got = Take(0x8002);
    EXPECT_EQ(got.size(), 20000u + 4);
    EXPECT_TRUE(got == u"[" + longText + u"] 9");
}

}  // namespace
