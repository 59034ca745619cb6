#include "engine/runtime/message_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/message_table.h"

namespace {

// Providers stay registered for the life of the process, so each test
// provider answers only in a language of its own; every other test, in the
// languages it uses, still sees the built-in texts.
constexpr uint32_t kLangTranslated = 0x7E570001;  // the program's provider
constexpr uint32_t kLangOrder = 0x7E570002;       // two providers for the same numbers
constexpr uint32_t kLangKinds = 0x7E570005;
// Tests that count the providers' calls need languages no earlier run of
// theirs asked for (texts stay cached for the life of the process, and a
// test may run again in the same process): each run takes fresh languages
// of its family, told apart by the high 16 bits.
constexpr uint32_t kLangCountingFamily = 0x7E580000;  // two languages per run
constexpr uint32_t kLangFlakyFamily = 0x7E590000;
constexpr uint32_t kLangFreshFamily = 0x7E5A0000;  // no provider of its own

bool InFamily(uint32_t language, uint32_t family) { return (language & 0xFFFF0000u) == family; }

uint32_t FreshLanguage(uint32_t family, uint32_t width)
{
    static std::atomic<uint32_t> runs{0};
    return family + runs.fetch_add(1) * width;
}

char16_t* NewWide(const std::u16string& s)
{
    auto* p = static_cast<char16_t*>(std::malloc((s.size() + 1) * sizeof(char16_t)));
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    return p;
}

// Stands in for the main program's provider: every number of 44800..54271 is
// answered with a "translation" of its English text, or of "Invalid resource"
// for a number without one; owned UTF-16 texts.
EngineTextResult* ProgramProvider(EngineTextResult* r, uint32_t language, uint32_t number) noexcept
{
    if (language != kLangTranslated || number < 44800 || number > 54271) return r;
    const char* english = "Invalid resource";
    for (uint32_t i = 0; i < kEnglishMessageTableCount; ++i)
        if (kEnglishMessageTable[i].number == number) english = kEnglishMessageTable[i].text;
    std::u16string t = u"tr:";
    for (const char* p = english; *p; ++p) t += static_cast<char16_t>(static_cast<unsigned char>(*p));
    if (number == 45377) t = u"KiB";  // a translated unit name
    r->kind = kEngineTextWide;
    r->owned = 1;
    r->text = NewWide(t);
    r->length = -1;
    return r;
}

EngineTextResult* OlderProvider(EngineTextResult* r, uint32_t language, uint32_t number) noexcept
{
    if (language != kLangOrder) return r;
    if (number == 60001) r->text = u"older 60001";
    if (number == 60002) r->text = u"older 60002";
    if (r->text) r->kind = kEngineTextWide2;
    return r;
}

EngineTextResult* NewerProvider(EngineTextResult* r, uint32_t language, uint32_t number) noexcept
{
    if (language != kLangOrder) return r;
    if (number == 60001) r->text = "newer 60001";
    if (number == 44801) r->text = "newer 44801";  // wins over the built-in English text
    if (r->text) r->kind = kEngineTextAnsi;
    return r;
}

std::atomic<int> g_countingCalls{0};

EngineTextResult* CountingProvider(EngineTextResult* r, uint32_t language, uint32_t number) noexcept
{
    if (!InFamily(language, kLangCountingFamily) || number != 60010) return r;
    g_countingCalls.fetch_add(1);
    r->kind = kEngineTextWide;
    r->text = (language & 1) == 0 ? u"first language" : u"second language";
    return r;
}

// Answers of every kind and ownership.
EngineTextResult* KindsProvider(EngineTextResult* r, uint32_t language, uint32_t number) noexcept
{
    if (language != kLangKinds) return r;
    switch (number) {
    case 60100:  // static ANSI (1252) text
        r->kind = kEngineTextAnsi;
        r->text = "caf\xE9";
        break;
    case 60101: {  // owned ANSI text, freed by the taker
        char* p = static_cast<char*>(std::malloc(6));
        std::memcpy(p, "owned", 6);
        r->kind = kEngineTextAnsi;
        r->owned = 1;
        r->text = p;
        break;
    }
    case 60102:  // static UTF-16 with a character no ANSI page holds
        r->kind = kEngineTextWide;
        r->text = u"\u00E9\u4E2D!";
        break;
    case 60103:  // reported length shorter than the text: only that much is copied
        r->kind = kEngineTextWide;
        r->text = u"abcdef";
        r->length = 3;
        break;
    case 60104: {  // owned text of an unknown kind: refused and freed
        r->kind = 9;
        r->owned = 1;
        r->text = NewWide(u"bad kind");
        break;
    }
    default:
        break;
    }
    return r;
}

std::atomic<int> g_flakyCalls{0};
std::atomic<uint32_t> g_flakyLanguage{0};

// Answers nothing the first time it is asked in a language, a text afterwards.
EngineTextResult* FlakyProvider(EngineTextResult* r, uint32_t language, uint32_t number) noexcept
{
    if (!InFamily(language, kLangFlakyFamily) || number != 60200) return r;
    g_flakyCalls.fetch_add(1);
    if (g_flakyLanguage.exchange(language) != language) return r;
    r->kind = kEngineTextWide;
    r->text = u"second time";
    return r;
}

void RegisterTestProvidersOnce()
{
    static const bool done = [] {
        RegisterTextProvider(ProgramProvider);
        RegisterTextProvider(OlderProvider);
        RegisterTextProvider(NewerProvider);
        RegisterTextProvider(CountingProvider);
        RegisterTextProvider(KindsProvider);
        RegisterTextProvider(FlakyProvider);
        return true;
    }();
    (void)done;
}

class MessageTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestProvidersOnce();
        m_saved = GetEngineLanguage();
    }
    void TearDown() override { SetEngineLanguage(m_saved); }

private:
    uint32_t m_saved = 0;
};

std::u16string Text(uint32_t number, int32_t* length = nullptr) { return GetEngineText(number, length); }

TEST_F(MessageTexts, BuiltInTablesAndUnknownNumbers)
{
    SetEngineLanguage(31);
    int32_t length = -7;
    EXPECT_EQ(Text(44801, &length), u"The operation completed successfully.");
    EXPECT_EQ(length, 37);
    EXPECT_EQ(Text(54273, &length), u"Debug");
    EXPECT_EQ(length, 5);
    EXPECT_NE(Text(46405).find(u"close.\nWe are sorry"), std::u16string::npos);

    for (uint32_t unknown : {0u, 44815u, 54272u, 0xFFFFFFFFu}) {
        length = -7;
        EXPECT_EQ(Text(unknown, &length), u"Unknown resource") << unknown;
        EXPECT_EQ(length, -7);  // not written for the fallback
    }
    EXPECT_STREQ(GetEngineTextA(0, nullptr), "Unknown resource");
    EXPECT_STREQ(GetEngineTextA(45062, &length), "Recover");
    EXPECT_EQ(length, 7);
}

TEST_F(MessageTexts, CachedTextsKeepTheirAddress)
{
    SetEngineLanguage(31);
    const char16_t* first = GetEngineText(45060);
    EXPECT_EQ(GetEngineText(45060), first);
    EXPECT_EQ(GetEngineTextW(45060), first);
    const char* firstA = GetEngineTextA(45060);
    EXPECT_EQ(GetEngineTextA(45060), firstA);
    EXPECT_STREQ(firstA, "File system");
}

TEST_F(MessageTexts, ProgramProviderTranslatesItsWholeRange)
{
    SetEngineLanguage(kLangTranslated);
    EXPECT_EQ(Text(44801), u"tr:The operation completed successfully.");
    EXPECT_EQ(Text(44815), u"tr:Invalid resource");  // no English text, still the provider's answer
    EXPECT_EQ(Text(54273), u"Debug");                // beyond its range: the debug table
    EXPECT_EQ(Text(54272), u"Unknown resource");     // outside its range and no table has it
    EXPECT_STREQ(GetEngineTextA(44817, nullptr), "tr:The operation was canceled by the user.");

    SetEngineLanguage(31);
    EXPECT_EQ(Text(44815), u"Unknown resource");
    EXPECT_EQ(Text(44801), u"The operation completed successfully.");
}

TEST_F(MessageTexts, NewestProviderIsAskedFirst)
{
    SetEngineLanguage(kLangOrder);
    EXPECT_EQ(Text(60001), u"newer 60001");
    EXPECT_EQ(Text(60002), u"older 60002");  // the newer one knows nothing of it
    EXPECT_EQ(Text(44801), u"newer 44801");
    EXPECT_EQ(Text(44802), u"Required parameter is not specified.");
    EXPECT_EQ(Text(54273), u"Debug");
}

TEST_F(MessageTexts, EachLanguageIsAskedAndCachedSeparately)
{
    const uint32_t firstLanguage = FreshLanguage(kLangCountingFamily, 2);
    const uint32_t secondLanguage = firstLanguage + 1;
    const int before = g_countingCalls.load();
    SetEngineLanguage(firstLanguage);
    const char16_t* first = GetEngineText(60010);
    EXPECT_EQ(std::u16string(first), u"first language");
    EXPECT_EQ(GetEngineText(60010), first);
    EXPECT_EQ(g_countingCalls.load(), before + 1);

    SetEngineLanguage(secondLanguage);
    EXPECT_EQ(Text(60010), u"second language");
    EXPECT_EQ(g_countingCalls.load(), before + 2);

    // The former language's text stays cached and valid.
    SetEngineLanguage(firstLanguage);
    EXPECT_EQ(GetEngineText(60010), first);
    EXPECT_EQ(g_countingCalls.load(), before + 2);
    EXPECT_EQ(GetEngineLanguage(), firstLanguage);
}

TEST_F(MessageTexts, AnswersOfEveryKindAreConverted)
{
    SetEngineLanguage(kLangKinds);
    int32_t length = 0;
    EXPECT_EQ(Text(60100, &length), u"caf\u00E9");
    EXPECT_EQ(length, 4);
    EXPECT_STREQ(GetEngineTextA(60100, nullptr), "caf\xE9");
    EXPECT_EQ(Text(60101), u"owned");
    EXPECT_STREQ(GetEngineTextA(60101, nullptr), "owned");
    EXPECT_EQ(Text(60102), u"\u00E9\u4E2D!");
    EXPECT_STREQ(GetEngineTextA(60102, &length), "\xE9 !");  // unmappable: a blank
    EXPECT_EQ(length, 3);
    EXPECT_EQ(Text(60103, &length), u"abc");
    EXPECT_EQ(length, 3);
    length = -7;
    EXPECT_EQ(Text(60104, &length), u"Unknown resource");
    EXPECT_EQ(length, -7);
    EXPECT_STREQ(GetEngineTextA(60104, nullptr), "Unknown resource");
}

TEST_F(MessageTexts, FailuresAreNotCached)
{
    SetEngineLanguage(FreshLanguage(kLangFlakyFamily, 1));
    const int before = g_flakyCalls.load();
    EXPECT_EQ(Text(60200), u"Unknown resource");
    EXPECT_EQ(Text(60200), u"second time");
    EXPECT_EQ(Text(60200), u"second time");
    EXPECT_EQ(g_flakyCalls.load(), before + 2);
}

TEST_F(MessageTexts, ConcurrentLookupsAgree)
{
    SetEngineLanguage(FreshLanguage(kLangFreshFamily, 1));  // fresh keys: every thread starts with misses
    std::vector<std::thread> threads;
    std::vector<const char16_t*> seen(8 * 64);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &seen] {
            for (uint32_t i = 0; i < 64; ++i) seen[t * 64 + i] = GetEngineText(kEnglishMessageTable[i].number);
        });
    }
    for (auto& th : threads) th.join();
    for (uint32_t i = 0; i < 64; ++i) {
        const char16_t* settled = GetEngineText(kEnglishMessageTable[i].number);
        std::u16string expected;
        for (const char* p = kEnglishMessageTable[i].text; *p; ++p) expected += static_cast<char16_t>(*p);
        EXPECT_EQ(std::u16string(settled), expected);
        for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t * 64 + i], settled);
    }
}

TEST(SizeToText, UnitsAndFractions)
{
    const uint32_t saved = GetEngineLanguage();
    const struct {
        uint64_t value;
        const char* expected;
    } cases[] = {
        {0, "0.00B"},
        {5, "5.00B"},
        {50, "50.0B"},
        {1023, "1023B"},
        {1024, "1.00KB"},
        {1536, "1.50KB"},
        {2047, "1.99KB"},  // truncated, never rounded
        {10240, "10.0KB"},
        {102400, "100KB"},
        {2000000, "1.90MB"},
        {1099511627776ull, "1.00TB"},
        {0xFFFFFFFFFFFFFFFFull, "15.9EB"},
    };
    for (const auto& c : cases) {
        char16_t wide[32];
        char narrow[32];
        SizeToText(c.value, wide, 32, true);
        SizeToTextA(c.value, narrow, 32, true);
        EXPECT_STREQ(narrow, c.expected) << c.value;
        EXPECT_EQ(std::u16string(wide), std::u16string(c.expected, c.expected + std::strlen(c.expected)));
        // The English message texts give the same units.
        SetEngineLanguage(31);
        SizeToTextA(c.value, narrow, 32, false);
        EXPECT_STREQ(narrow, c.expected);
    }
    SetEngineLanguage(saved);
}

TEST(SizeToText, TranslatedUnitNamesUnlessUntranslated)
{
    RegisterTestProvidersOnce();
    const uint32_t saved = GetEngineLanguage();
    SetEngineLanguage(kLangTranslated);
    char16_t wide[32];
    SizeToText(1536, wide, 32, false);
    EXPECT_EQ(std::u16string(wide), u"1.50KiB");
    SizeToText(1536, wide, 32, true);
    EXPECT_EQ(std::u16string(wide), u"1.50KB");
    char narrow[32];
    SizeToTextA(1536, narrow, 32, false);
    EXPECT_STREQ(narrow, "1.50KiB");
    SetEngineLanguage(saved);
}

TEST(SizeToText, CutAndAlwaysTerminated)
{
    char16_t wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    SizeToText(1536, wide, 4, true);
    EXPECT_EQ(std::u16string(wide), u"1.5");
    SizeToText(1536, wide, 6, true);  // the text fits without its terminator only
    EXPECT_EQ(std::u16string(wide), u"1.50K");

    char narrow[8] = "#######";
    SizeToTextA(1536, narrow, 0, true);
    EXPECT_STREQ(narrow, "#######");
    SizeToTextA(1536, nullptr, 8, true);
    SizeToTextA(1536, narrow, 1, true);
    EXPECT_STREQ(narrow, "");
}

TEST(SizeToText, SignedForms)
{
    const struct {
        int64_t value;
        uint32_t size;
        const char* expected;
    } cases[] = {
        {-2048, 32, "-2.00KB"},     {2048, 32, "2.00KB"}, {0, 32, "0.00B"}, {-1, 32, "-1.00B"},
        {INT64_MIN, 32, "-8.00EB"}, {-2048, 3, "-2"},     {-2048, 1, ""},  // only room for the terminator
    };
    for (const auto& c : cases) {
        char narrow[32];
        char16_t wide[32];
        std::memset(narrow, '#', sizeof narrow);
        std::fill(std::begin(wide), std::end(wide), u'#');
        SignedSizeToTextA(c.value, narrow, c.size, true);
        SignedSizeToText(c.value, wide, c.size, true);
        EXPECT_STREQ(narrow, c.expected) << c.value << " size " << c.size;
        EXPECT_EQ(std::u16string(wide), std::u16string(c.expected, c.expected + std::strlen(c.expected)));
    }
    char untouched[4] = "##";
    SignedSizeToTextA(-5, untouched, 0, true);
    EXPECT_STREQ(untouched, "##");
}

}  // namespace
