/*
 * Checks the system error texts given by FormatMessageW and FormatMessageA: their wording, the
 * returned lengths, the last-error codes of refused calls and the effect of a line width. Expected
 * texts are plain ASCII literals that one helper widens, so a single row serves both the wide and
 * the narrow call. The last test leaves the two functions aside: it checks the order of the text
 * table itself, then reads the header of error constants from the source tree, so a decimal
 * constant added there without a text fails here.
 */
#include "platform/win32/error_text_api.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// IGNORE_INSERTS leaves sequences such as %1 in a text as they stand, so the calls need no
// argument list.
constexpr DWORD kSystem = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// Right for ASCII only. The step through unsigned char stops sign extension: byte 0xE9 becomes
// 0x00E9 and not 0xFFE9.
std::u16string Wide(const char* text)
{
    std::u16string out;
    for (const char* p = text; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

TEST(FormatMessage, GivesTheWindowsTextWithItsLineBreak)
{
    struct Case {
        DWORD code;
        const char* text;
    };
    const Case cases[] = {
        {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
        {ERROR_MORE_DATA, "More data is available.\r\n"},
        {ERROR_DISK_FULL, "There is not enough space on the disk.\r\n"},
    };
    for (const Case& c : cases) {
        char16_t buffer[300];
        const DWORD n = FormatMessageW(kSystem, nullptr, c.code, 0, buffer, 300, nullptr);
        EXPECT_EQ(std::u16string(buffer), Wide(c.text)) << c.code;
        // The returned length leaves out the terminator but counts the line break: "Access is
        // denied.\r\n" gives 19.
        EXPECT_EQ(n, std::char_traits<char>::length(c.text));
        char narrow[300];
        EXPECT_EQ(
            FormatMessageA(kSystem, nullptr, c.code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), narrow, 300, nullptr),
            n);
        EXPECT_STREQ(narrow, c.text);
    }
}

TEST(FormatMessage, FailsTheWayWindowsDoes)
{
    char16_t buffer[64] = {u'x'};
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, 0x20000001, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    // "The system cannot find the file specified.\r\n" needs 45 places.
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, 2, 0, buffer, 44, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // The terminator counts towards the size but not towards the result, so 45 places are the
    // least that work and the answer is 44.
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, 2, 0, buffer, 45, nullptr), 44u);
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, 2, MAKELANGID(0x07, SUBLANG_DEFAULT), buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_LANG_NOT_FOUND);
    EXPECT_EQ(FormatMessageW(kSystem | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, 2, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(FormatMessageW(kSystem, nullptr, 2, 0, nullptr, 64, nullptr), 0u);
    // A text with inserts is given only as it is.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_MR_MID_NOT_FOUND, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FormatMessage, LineWidthLeavesTheBreakOff)
{
    char16_t buffer[64];
    ASSERT_GT(FormatMessageW(kSystem | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 5, 0, buffer, 64, nullptr), 0u);
    EXPECT_EQ(std::u16string(buffer), u"Access is denied.");
    char16_t two[300];
    ASSERT_GT(FormatMessageW(kSystem, nullptr, ERROR_UNRECOGNIZED_VOLUME, 0, two, 300, nullptr), 0u);
    // The text has a break of its own between two sentences; the words before "file system." fill
    // places 0 to 40.
    EXPECT_EQ(std::u16string(two).find(u"file system.\r\nPlease"), 41u);
    // The low byte of the flags is the line width. With 80 the inner break becomes a space and the
    // final one goes, while the place stays 41.
    ASSERT_GT(FormatMessageW(kSystem | 80, nullptr, ERROR_UNRECOGNIZED_VOLUME, 0, two, 300, nullptr), 0u);
    const std::u16string joined = two;
    EXPECT_EQ(joined.find(u"file system. Please"), 41u);
    EXPECT_EQ(joined.find(u'\n'), std::u16string::npos);
}

TEST(SystemErrorTexts, TableIsSortedAndCoversEveryNumberOfTheLayer)
{
    // Strict order between neighbours rules out a code listed twice as well.
    for (size_t i = 1; i < kSystemErrorTextCount; ++i)
        EXPECT_LT(kSystemErrorTexts[i - 1].code, kSystemErrorTexts[i].code) << "row " << i;
    // Every constant in win_errors.h beside this test's folder has a text.
    // __FILE__ may be relative to the build folder, which is an ancestor of
    // this program's folder.
    std::string relative = __FILE__;
    relative = relative.substr(0, relative.rfind("/tests/")) + "/win_errors.h";
    std::ifstream in;
    std::filesystem::path base = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    in.open(relative);
    // The path is tried from the current folder first, then from up to six folders, starting at
    // the program's own and going up. A successful open clears the stream's error state, which
    // ends the loop.
    for (int up = 0; !in && up < 6 && !relative.empty() && relative[0] != '/'; ++up, base = base.parent_path())
        in.open(base / relative);
    ASSERT_TRUE(in) << relative;
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const std::regex constant(R"(constexpr DWORD (\w+) = (\d+);)");
    int seen = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator(); ++it) {
        const DWORD code = static_cast<DWORD>(std::stoul((*it)[2]));
        EXPECT_NE(FindSystemErrorText(code), nullptr) << (*it)[1] << " = " << code;
        ++seen;
    }
    // Without this floor, a pattern that no longer matched the header would check nothing and
    // still pass.
    EXPECT_GT(seen, 50);
}

}  // namespace
