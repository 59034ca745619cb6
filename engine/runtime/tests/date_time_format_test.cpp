/*
 * Checks the date and time texts for one fixed moment, in wide and narrow form, against a table of
 * flag values. It also covers targets that are missing or too small, a time out of range, and many
 * threads formatting at once. The fixture pins LC_ALL around each test, because flags without 0x10
 * follow the user's locale.
 */
#include "engine/runtime/date_time_format.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// 2012-11-07 13:45:10.250 (a Wednesday) as a local file time.
constexpr uint64_t kNovember7 = 129967695100000000ull + 2500000;

std::string Ascii(const char16_t* text)
{
    std::string result;
    for (; *text != 0; ++text) result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return result;
}

// The user default locale is taken from the environment: pin it to "C.UTF-8"
// so the expected texts hold on any machine.
class DateTimeFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* old = std::getenv("LC_ALL");
        m_hadLocale = old != nullptr;
        // Copied at once, because the setenv call below may invalidate the pointer that getenv
        // returned. The separate flag tells an unset variable from an empty one, so TearDown
        // restores exactly what was there.
        if (m_hadLocale) m_oldLocale = old;
        setenv("LC_ALL", "C.UTF-8", 1);
    }
    void TearDown() override
    {
        if (m_hadLocale)
            setenv("LC_ALL", m_oldLocale.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    std::string m_oldLocale;
    bool m_hadLocale = false;
};

// In the rows below, bit 0x01 asks for the date, 0x02 for the time and 0x20 for the long date
// form. 0x33 thus gives the long date and the time in the "C" locale, while a value with neither
// 0x01 nor 0x02 gives an empty text.
struct FormatCase {
    uint32_t flags;
    const char* text;
};

// Library formatting ("C" with 0x10, else the user default locale) and the
// system's formatting (0x20 without 0x10) of the same moment.
const FormatCase kFormatCases[] = {
    {0x13, "11/07/12 13:45:10"},
    {0x11, "11/07/12"},
    {0x12, "13:45:10"},
    {0x31, "Wednesday, November 07, 2012"},
    {0x33, "Wednesday, November 07, 2012 13:45:10"},
    {0x03, "11/07/12 13:45:10"},
    {0x01, "11/07/12"},
    {0x23, "Wednesday, November 07, 2012 13:45:10"},
    {0x21, "Wednesday, November 07, 2012"},
    {0x22, "13:45:10"},
    {0x10, ""},
    {0x00, ""},
    {0x30, ""},
};

TEST_F(DateTimeFormatTest, WritesTheDateAndTimeTextsOfTheFlags)
{
    for (const FormatCase& c : kFormatCases) {
        char16_t wide[64];
        char narrow[64];
        // The marker makes the empty cases meaningful: the function has to write a terminator, not
        // leave the buffer alone.
        wide[0] = u'x';
        narrow[0] = 'x';
        FormatDateTimeW(kNovember7, wide, 64, c.flags);
        FormatDateTimeA(kNovember7, narrow, 64, c.flags);
        EXPECT_EQ(Ascii(wide), c.text) << std::hex << c.flags;
        EXPECT_STREQ(narrow, c.text) << std::hex << c.flags;
    }
}

TEST_F(DateTimeFormatTest, NullTargetOrCapacityZeroWritesNothing)
{
    char16_t wide[4] = {u'x', u'y', 0, 0};
    char narrow[4] = {'x', 'y', 0, 0};
    FormatDateTimeW(kNovember7, wide, 0, 0x13);
    FormatDateTimeA(kNovember7, narrow, 0, 0x23);
    // With capacity zero there is no room even for a terminator, so the first character must
    // survive. The null calls below pass by returning.
    EXPECT_EQ(wide[0], u'x');
    EXPECT_EQ(narrow[0], 'x');
    FormatDateTimeW(kNovember7, nullptr, 64, 0x13);
    FormatDateTimeA(kNovember7, nullptr, 64, 0x23);
}

TEST_F(DateTimeFormatTest, TextThatDoesNotFit)
{
    struct Case {
        uint32_t flags;
        size_t capacity;
        const char* text;
    };
    // The short text has 17 characters and needs 18 with its terminator. The long date has 28, so
    // it fits in 29; a capacity of 30 also takes the separating space, and 28 + 1 + 8 + 1 = 38
    // takes everything. One below the date's need leaves the text empty.
    const Case cases[] = {
        // Library formatting: the whole text or nothing.
        {0x13, 18, "11/07/12 13:45:10"},
        {0x13, 17, ""},
        {0x31, 28, ""},
        // The system's formatting: each piece while room remains.
        {0x23, 38, "Wednesday, November 07, 2012 13:45:10"},
        {0x23, 29, "Wednesday, November 07, 2012"},
        {0x23, 30, "Wednesday, November 07, 2012 "},
        {0x21, 28, ""},
    };
    for (const Case& c : cases) {
        char16_t wide[64];
        char narrow[64];
        wide[0] = u'x';
        narrow[0] = 'x';
        FormatDateTimeW(kNovember7, wide, c.capacity, c.flags);
        FormatDateTimeA(kNovember7, narrow, c.capacity, c.flags);
        EXPECT_EQ(Ascii(wide), c.text) << std::hex << c.flags << " " << std::dec << c.capacity;
        EXPECT_STREQ(narrow, c.text) << std::hex << c.flags << " " << std::dec << c.capacity;
    }
}

TEST_F(DateTimeFormatTest, FileTimeBeyondTheSystemRangeGivesAnEmptySystemText)
{
    char16_t wide[64] = {u'x', 0};
    // A file time with its top bit set can't be converted to a system time. The text becomes
    // empty, and the earlier content is not kept.
    FormatDateTimeW(0x8000000000000000ull, wide, 64, 0x23);
    EXPECT_EQ(wide[0], 0);
}

TEST_F(DateTimeFormatTest, MixedLocalesOnSeveralThreadsLeaveTheProcessLocaleAlone)
{
    // Kept as a string because later setlocale calls may overwrite the storage behind the returned
    // pointer.
    const std::string before = setlocale(LC_TIME, nullptr);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < 200; ++i) {
                // The first ten rows are those with a text. Adding the thread's number makes the
                // threads format different rows, and so different locales, side by side.
                const FormatCase& c = kFormatCases[(t + i) % 10];
                char16_t wide[64];
                char narrow[64];
                FormatDateTimeW(kNovember7, wide, 64, c.flags);
                FormatDateTimeA(kNovember7, narrow, 64, c.flags);
                // Threads only count mismatches; the main thread reads the total after joining
                // them all.
                if (Ascii(wide) != c.text || std::string(narrow) != c.text)
                    mismatches.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(setlocale(LC_TIME, nullptr), before);
    // Nothing here sets the process locale, so it must still be the "C" locale that a program
    // starts with.
    EXPECT_EQ(setlocale(LC_ALL, nullptr), std::string("C"));
}

}  // namespace
