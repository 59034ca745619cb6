#include "engine/runtime/crash_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/runtime/crash_identity.h"
#include "engine/runtime/crash_mail.h"
#include "engine/runtime/tests/crash_test_support.h"
#include "platform/win32/private_heap_api.h"
#include "testsupport/scratch_dir.h"

using namespace direct_api;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string WriteScript(const std::string& folder, const std::string& name, const std::string& body)
{
    const std::string path = folder + name;
    std::ofstream(path) << "#!/bin/sh\n" << body;
    chmod(path.c_str(), 0700);
    return path;
}

class CrashDialogTest : public crash_test::CrashStateFixture {
protected:
    CrashDialogTest() : CrashStateFixture("support@example.invalid") {}

    void SetUp() override
    {
        CrashStateFixture::SetUp();
        if (HasFatalFailure()) return;
        state->templateBuffer =
            static_cast<unsigned char*>(HeapAlloc(GetCrashHeap(), HEAP_ZERO_MEMORY, kCrashTemplateBytes));
        ASSERT_TRUE(scratch.IsValid());
        std::strcpy(state->tempFolder, Scratch().c_str());
        RefreshCrashTexts(state);
        std::strcpy(state->reportText, "[Environment information]\r\n report body\r\n");
    }
    void TearDown() override
    {
        SetCrashDialogCommand(nullptr);
        SetCrashMailCommand(nullptr);
        CrashStateFixture::TearDown();
    }
    // The scratch folder with its trailing '/', as the crash state keeps it.
    std::string Scratch() const { return scratch.Path() + "/"; }

    testsupport::ScratchDir scratch{"qm-crashdialog"};
};

}  // namespace

TEST_F(CrashDialogTest, TemplateHoldsTheSixControls)
{
    CCrashDialog dialog(state);
    ASSERT_NE(dialog.getTemplate(), nullptr);
    const uint8_t* t = dialog.getTemplate();
    EXPECT_EQ(t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24, 0x90C800C0u);
    EXPECT_EQ(t[8], 6);
    EXPECT_EQ(t[14] | t[15] << 8, 400);
    EXPECT_EQ(t[16] | t[17] << 8, 240);
    // The title is crash text 0 in UTF-16.
    std::u16string title;
    for (size_t at = 22; t[at] | t[at + 1]; at += 2) title.push_back(static_cast<char16_t>(t[at] | t[at + 1] << 8));
    EXPECT_EQ(title, u"Quillmend x64 - Error");
}

TEST_F(CrashDialogTest, NoTemplateBufferMeansNoDialog)
{
    SetAssertReporter([](const char*, int, const char*) {});
    state->templateBuffer = nullptr;
    CCrashDialog dialog(state);
    EXPECT_EQ(dialog.getTemplate(), nullptr);
    EXPECT_EQ(dialog.DoModal(nullptr), -1);
    SetAssertReporter(nullptr);
}

TEST(CrashDialogLayout, MeasureWrapsWordsInTheWidth)
{
    CrashRect r{0, 0, 7 * 10, 1};
    MeasureTextA("aaaa bbbb cccc", &r, false);
    EXPECT_EQ(r.bottom, 2 * 13);
    r = {0, 0, 7 * 10, 1};
    MeasureTextA("aaaa bbbb cccc", &r, true);
    EXPECT_EQ(r.right, 14 * 7);
    EXPECT_EQ(r.bottom, 13);
}

TEST(CrashDialogLayout, CenterKeepsTheWindowInsideTheFrame)
{
    const CrashRect frame{0, 0, 1000, 800};
    EXPECT_EQ(CenterRect({0, 0, 200, 100}, {400, 300, 600, 500}, frame).left, 400);
    EXPECT_EQ(CenterRect({0, 0, 200, 100}, {-100, -100, 0, 0}, frame).left, 0);
    EXPECT_EQ(CenterRect({0, 0, 200, 100}, {950, 750, 1050, 850}, frame).right, 1000);
    EXPECT_EQ(CenterRect({0, 0, 200, 100}, {950, 750, 1050, 850}, frame).bottom, 800);
}

TEST_F(CrashDialogTest, HelperSeesTheLayoutAndComposeMailsTheReport)
{
    const std::string seen = Scratch() + "dialog_seen.txt";
    const std::string args = Scratch() + "mail_args.txt";
    const std::string copy = Scratch() + "mail_report.txt";
    std::remove(seen.c_str());
    std::remove(args.c_str());
    const std::string helper =
        WriteScript(Scratch(), "dialog_helper.sh", "cat > '" + seen + "'\necho 1\nsleep 0.2\necho 8\n");
    // The mail script records its arguments and copies the attached report.
    const std::string mail = WriteScript(Scratch(), "mail_cmd.sh",
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args +
                                             "'; done\n"
                                             "cp \"$5\" '" +
                                             copy + "'\nexit 0\n");
    SetCrashDialogCommand(helper.c_str());
    SetCrashMailCommand(mail.c_str());
    CCrashDialog dialog(state);
    EXPECT_EQ(dialog.DoModal(nullptr), 0);
    EXPECT_TRUE(WaitCrashMailThread(10000));

    const std::string description = ReadAll(seen);
    EXPECT_EQ(description.rfind("DIALOG ", 0), 0u);
    EXPECT_NE(description.find("\nQuillmend x64 - Error\n"), std::string::npos);
    EXPECT_NE(description.find("CONTROL 1001 "), std::string::npos);
    EXPECT_NE(description.find(" report body"), std::string::npos);
    EXPECT_NE(description.find("\nCompose\n"), std::string::npos);
    EXPECT_EQ(description.substr(description.size() - 4), "END\n");

    const std::string recorded = ReadAll(args);
    const std::string reportFile =
        recorded.substr(recorded.find("--attach\n") + 9,
                        recorded.find('\n', recorded.find("--attach\n") + 9) - recorded.find("--attach\n") - 9);
    EXPECT_EQ(recorded, "--utf8\n--subject\nQuillmend x64 v2.0 Build 9721 crash report\n--attach\n" + reportFile +
                            "\nsupport@example.invalid\n");
    EXPECT_EQ(ReadAll(copy), state->reportText);
    struct stat st {};
    ASSERT_EQ(stat(reportFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::remove(reportFile.c_str());
    EXPECT_EQ(CrashStage().load(), 2);
    CrashStage().store(0);
}

TEST_F(CrashDialogTest, DumpNotEmbeddedIsAttached)
{
    const std::string args = Scratch() + "mail_args2.txt";
    std::remove(args.c_str());
    const std::string mail = WriteScript(Scratch(), "mail_cmd2.sh",
                                         "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + args + "'; done\nexit 3\n");
    SetCrashMailCommand(mail.c_str());
    const std::string dump = Scratch() + "some.dmp";
    std::strcpy(state->dumpPath, dump.c_str());
    state->dumpEmbedded = 0;
    ASSERT_TRUE(StartCrashMailThread());
    ASSERT_TRUE(WaitCrashMailThread(10000));
    const std::string recorded = ReadAll(args);
    EXPECT_NE(recorded.find("--attach\n" + dump + "\n"), std::string::npos);
    // The command failed: the mail step reports failure and the dump is not kept for it.
    EXPECT_FALSE(CrashMailKeepsDump());
    const size_t at = recorded.find("--attach\n") + 9;
    std::remove(recorded.substr(at, recorded.find('\n', at) - at).c_str());
    CrashStage().store(0);
}

TEST_F(CrashDialogTest, ShortMessageReportStartsBelowTheIcon)
{
    // Without a helper the dialog ends as Close; the layout is done on open.
    SetCrashDialogCommand(nullptr);
    struct Probe : CCrashDialog {
        using CCrashDialog::CCrashDialog;
        CrashRect report{}, close{}, window{};
        intptr_t MessageHandler(HDLG w, uint32_t m, uintptr_t wp, intptr_t lp) noexcept override
        {
            const intptr_t r = CCrashDialog::MessageHandler(w, m, wp, lp);
            if (m == WM_INITDIALOG) {
                report = GetControlRect(w, kCrashIdReport);
                close = GetControlRect(w, kCrashIdClose);
                window = GetWindowRect(w);
            }
            return r;
        }
    };
    // A one-line message ends at 10 + 13 + 6 = 29; 29 + 5 is above the icon's
    // bottom, so the report starts at icon height + 15 = 47.
    static const char16_t kShort[] = u"Oops.";
    char16_t* saved = state->textsW[kCrashTextMessage];
    state->textsW[kCrashTextMessage] = const_cast<char16_t*>(kShort);
    Probe probe(state);
    probe.DoModal(nullptr);
    state->textsW[kCrashTextMessage] = saved;
    EXPECT_EQ(probe.report.top, 32 + 15);
    EXPECT_EQ(probe.report.Height(), 306);
    EXPECT_EQ(probe.close.top, 47 + 306 + 5 + probe.close.Height() + 5);
}
