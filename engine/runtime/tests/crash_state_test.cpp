/*
 * Checks the crash state's prepared texts, what clearing keeps and drops, and how the block and
 * its heap come and go. The fixture stores an identity and creates the state; a test that reads
 * texts first calls RefreshCrashTexts, which builds them from the stored identity.
 */
#include "engine/runtime/crash_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/runtime/crash_identity.h"
#include "engine/runtime/tests/crash_test_support.h"

namespace {

class CrashStateTest : public crash_test::CrashStateFixture {
protected:
    CrashStateTest() : CrashStateFixture("help@example.invalid") {}
};

// A null text becomes an empty string and a non-ASCII unit becomes '?', so either one shows as a
// failed comparison instead of a crash.
std::string Narrow(const char16_t* text)
{
    std::string s;
    for (; text != nullptr && *text != 0; ++text) s.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return s;
}

}  // namespace

TEST_F(CrashStateTest, TextsAreFormattedInBothWidths)
{
    RefreshCrashTexts(state);
    const struct {
        int index;
        const char* text;
    } cases[] = {
        {kCrashTextTitle, "Quillmend x64 - Error"},
        {kCrashTextCompose, "Compose"},
        {kCrashTextClose, "Close"},
        {kCrashTextMailFailed,
         "Can't create e-mail report automatically.\nPlease copy contents of the report and send it to "
         "help@example.invalid."},
        {kCrashTextSubject, "Quillmend x64 v2.0 Build 9721 crash report"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetCrashTextA(state, c.index), c.text) << c.index;
        EXPECT_EQ(Narrow(GetCrashTextW(state, c.index)), c.text) << c.index;
    }
    EXPECT_EQ(std::string(GetCrashTextA(state, kCrashTextMessage)).rfind("Quillmend x64 has encountered a problem", 0),
              0u);
    EXPECT_NE(std::string(GetCrashTextA(state, kCrashTextHint)).find("send it to help@example.invalid."),
              std::string::npos);
    // An index outside the table on either side gives null, and so does a null state.
    EXPECT_EQ(GetCrashTextA(state, 7), nullptr);
    EXPECT_EQ(GetCrashTextW(state, -1), nullptr);
    EXPECT_EQ(GetCrashTextA(nullptr, 0), nullptr);
}

TEST_F(CrashStateTest, RefreshReplacesTextsAfterTheIdentityChanged)
{
    RefreshCrashTexts(state);
    SCrashIdentity id = GetCrashIdentity();
    // The new name is longer than the first, so a refresh that reused space sized for the old
    // title would show up here. The other fields keep their stored values.
    std::strcpy(id.productText, "A much longer product name than before x64");
    StoreCrashIdentity(id);
    RefreshCrashTexts(state);
    EXPECT_STREQ(GetCrashTextA(state, kCrashTextTitle), "A much longer product name than before x64 - Error");
}

TEST_F(CrashStateTest, ClearingACrashKeepsThePreparedPart)
{
    RefreshCrashTexts(state);
    std::strcpy(state->reportText, "report");
    std::strcpy(state->dumpPath, "/tmp/x.dmp");
    state->stackRangeCount = 3;
    state->dumpEmbedded = 1;
    std::strcpy(state->tempFolder, "/tmp/");
    // Only what belongs to one crash is reset: report, dump path, stack ranges and the embedded
    // mark. The folder and the texts survive, ready for the next crash.
    ClearCrashTimeState(state);
    EXPECT_EQ(state->reportText[0], '\0');
    EXPECT_EQ(state->dumpPath[0], '\0');
    EXPECT_EQ(state->stackRangeCount, 0u);
    EXPECT_EQ(state->dumpEmbedded, 0u);
    EXPECT_STREQ(state->tempFolder, "/tmp/");
    EXPECT_STREQ(GetCrashTextA(state, kCrashTextClose), "Close");
}

TEST_F(CrashStateTest, TheBlockComesFromThePrivateHeap)
{
    EXPECT_NE(GetCrashHeap(), nullptr);
    EXPECT_EQ(GetCrashBuffer(), state);
    // Destroying the state also ends its heap, so both getters go back to null.
    DestroyCrashState();
    EXPECT_EQ(GetCrashBuffer(), nullptr);
    EXPECT_EQ(GetCrashHeap(), nullptr);
    // The old pointer is dangling by now. A fresh state replaces it and gives TearDown something
    // to destroy.
    state = CreateCrashState();
    EXPECT_NE(state, nullptr);
}
