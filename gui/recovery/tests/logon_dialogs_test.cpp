// The start-up rights check and the logon and password dialogs: the boxes'
// answers, a refused account keeping the dialog and its fields, the binding
// to the local computer's disk test, and the share logon's server root.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "gui/app/admin_rights.h"
#include "gui/tasks/get_passwd_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/recovery/unc_logon_dialog.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/tests/memory_provider.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/version_api.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

using recovery_testing::whileModal;

namespace {

bool g_ownAccess = false;
bool g_logon = false;
QString g_grantedAccount;
QStringList g_triedAccounts;

bool fakeOwnAccess() { return g_ownAccess; }
bool fakeLogon() { return g_logon; }
bool fakeAccountAccess(const QString& credentials)
{
    g_triedAccounts << credentials;
    return credentials == g_grantedAccount;
}

class AdminRights : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ownAccess = false;
        g_logon = false;
        g_grantedAccount = QStringLiteral("admin@corp:secret");
        g_triedAccounts.clear();
        setRawDiskAccessTestForTest(&fakeOwnAccess);
        setAccountAccessTestForTest(&fakeAccountAccess);
        setLogonAvailableTestForTest(&fakeLogon);
    }
    void TearDown() override
    {
        setRawDiskAccessTestForTest(nullptr);
        setAccountAccessTestForTest(nullptr);
        setLogonAvailableTestForTest(nullptr);
    }
};

const char kTwoButtonText[] = "The program may work incorrectly.";
const char kThreeButtonText[] = "Click Logon to enter a user name";
const char kRefused[] = "The specified account either does not exist";

TEST_F(AdminRights, RawAccessPassesSilently)
{
    g_ownAccess = true;
    g_logon = true;
    EXPECT_TRUE(checkAdministratorRights());  // a shown box would fail the test
}

TEST_F(AdminRights, TheBoxesAnswers)
{
    struct Case {
        bool logon;
        const char* text;
        const char* button;
        bool result;
    };
    const Case cases[] = {
        {false, kTwoButtonText, "&Continue", true},
        {false, kTwoButtonText, "&Exit", false},
        {true, kThreeButtonText, "&Continue", true},
        {true, kThreeButtonText, "&Exit", false},
    };
    for (const Case& c : cases) {
        g_logon = c.logon;
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expectButton(c.text, c.button);
        EXPECT_EQ(checkAdministratorRights(), c.result) << c.text << " " << c.button;
    }
    // Escape in the three-button box presses "&Exit".
    g_logon = true;
    EXPECT_FALSE(whileModal(
        "QMessageBox", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); },
        [] { return checkAdministratorRights(); }));
}

// Fills the logon dialog and presses "&OK".
void logOn(QWidget* dialog, const QString& user, const QString& password)
{
    const auto edits = dialog->findChildren<QLineEdit*>();
    edits[0]->setText(user);
    edits[1]->setText(password);
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("&OK")) button->click();
}

TEST_F(AdminRights, LogonAcceptsOnlyAnAccountWithAccessAndKeepsTheFieldsAfterARefusal)
{
    g_logon = true;
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expectButton(kThreeButtonText, "&Logon");
    answerer.expect(kRefused, QMessageBox::Ok);
    bool fieldsKept = false;
    bool stillOpen = false;
    const bool result = whileModal(
        "CAdminLogonWinDlg",
        [&](QWidget* dialog) {
            EXPECT_EQ(dialog->findChildren<QLineEdit*>()[1]->echoMode(), QLineEdit::Password);
            qm_testing::grabWidget(dialog, "CAdminLogonWinDlg");
            logOn(dialog, "bob", "wrong");
            stillOpen = dialog->isVisible();
            const auto edits = dialog->findChildren<QLineEdit*>();
            fieldsKept = edits[0]->text() == "bob" && edits[1]->text() == "wrong";
            logOn(dialog, "admin@corp", "secret");
        },
        [] { return checkAdministratorRights(); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(fieldsKept);
    EXPECT_EQ(g_triedAccounts, (QStringList{"bob:wrong", "admin@corp:secret"}));
}

TEST_F(AdminRights, LogonCancelledEndsTheProgram)
{
    g_logon = true;
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expectButton(kThreeButtonText, "&Logon");
    const bool result = whileModal(
        "CAdminLogonWinDlg",
        [](QWidget* dialog) {
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("&Cancel")) button->click();
        },
        [] { return checkAdministratorRights(); });
    EXPECT_FALSE(result);
    EXPECT_TRUE(g_triedAccounts.isEmpty());
}

TEST(AdminRightsOnThisComputer, BoundToTheLocalComputersDiskTest)
{
    setRawDiskAccessTestForTest(nullptr);
    setLogonAvailableTestForTest(nullptr);
    EXPECT_FALSE(canLogonAsOtherUser()) << "no logon as another user on this system";
    // Root with a disk present: a loop disk, so that a machine without
    // other disks (a container) has one to open.
    QM_REQUIRE_LOOP_DEVICES();
    testsupport::ScratchDir scratch("admin-rights-disk");
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.File("disk.img"), 1 << 20));
    EXPECT_TRUE(hasRawDiskAccess());
    EXPECT_TRUE(checkAdministratorRights());  // silent: no box
}

// The identity comes from a status file of our own and the machine has no
// disk at all (empty /sys and /dev): root or a user with the raw-disk
// capabilities has the rights and sees no box; a plain user has not.
TEST(AdminRightsOnThisComputer, AnAdministratorHasTheRightsWithoutADiskToOpen)
{
    setRawDiskAccessTestForTest(nullptr);
    setLogonAvailableTestForTest(nullptr);
    testsupport::ScratchDir scratch("admin-rights-identity");
    const std::string root = scratch.Path();
    for (const char* dir : {"/proc", "/proc/self", "/sys", "/sys/block", "/dev"})
        ASSERT_EQ(mkdir((root + dir).c_str(), 0755), 0) << dir;
    SetSystemFilesRootForTest(root.c_str());
    SetSystemRootsForTest((root + "/proc").c_str(), (root + "/sys").c_str(), (root + "/dev").c_str());
    struct Case {
        const char* who;
        unsigned euid;
        uint64_t capabilities;
        bool rights;
    };
    const Case cases[] = {
        {"root", 0, 0, true},
        {"CAP_SYS_ADMIN", 1000, uint64_t(1) << 21, true},
        {"CAP_SYS_RAWIO", 1000, uint64_t(1) << 17, true},
        {"plain user", 1000, uint64_t(1) << 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        {
            std::ofstream out(root + "/proc/self/status", std::ios::trunc);
            char caps[32];
            std::snprintf(caps, sizeof caps, "%016llx", static_cast<unsigned long long>(c.capabilities));
            out << "Uid:\t" << c.euid << "\t" << c.euid << "\t" << c.euid << "\t" << c.euid << "\nCapEff:\t" << caps
                << "\n";
        }
        EXPECT_EQ(hasRawDiskAccess(), c.rights);
        qm_testing::ModalBoxAnswerer answerer;
        if (!c.rights) answerer.expect(QString::fromLatin1(kTwoButtonText), QMessageBox::No);
        EXPECT_EQ(checkAdministratorRights(), c.rights);
        EXPECT_EQ(answerer.answered(), c.rights ? 0 : 1);
    }
    ResetSystemRootsForTest();
    SetSystemFilesRootForTest(nullptr);
}

TEST(GetPasswdDialog, AcceptedEmptyGivesAnEmptyText)
{
    CGetPasswdDialog dialog("image.ovz", nullptr);
    auto* field = dialog.findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    const int result = whileModal(
        "CGetPasswdDialog",
        [](QWidget* shown) {
            for (QPushButton* button : shown->findChildren<QPushButton*>())
                if (button->text() == QStringLiteral("OK")) button->click();
        },
        [&] { return dialog.exec(); });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dialog.password(), QString());
}

class RecordingProvider : public vfs_test::CMemoryProvider {
public:
    bool connectNetworkPath(const QString& path, const QString& user, const QString& password, QString& error) override
    {
        calls << path + "|" + user + "|" + password;
        if (password != QStringLiteral("right")) {
            error = QStringLiteral("The user name or password is incorrect.");
            return false;
        }
        return true;
    }
    QStringList calls;
};

TEST(UNCLogonDlg, ServerRootAndName)
{
    struct Case {
        const char* path;
        const char* root;
        const char* name;
    };
    const Case cases[] = {
        {"\\\\server\\share\\x", "\\\\server", "server"},
        {"\\\\server/share", "\\\\server", "server"},
        {"\\\\server", "\\\\server", "server"},
        {"C:\\Docs", "C:\\Docs", "C:\\Docs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CUNCLogonDlg::serverRoot(c.path), c.root) << c.path;
        EXPECT_EQ(CUNCLogonDlg::serverName(c.path), c.name) << c.path;
    }
}

TEST(UNCLogonDlg, RefusesAnEmptyUserAndConnectsToTheServerRoot)
{
    auto* raw = new RecordingProvider;
    ProviderPtr provider = adoptSmart<vfs::CFileDataProvider>(raw);
    CUNCLogonDlg dialog(provider, "\\\\server\\share\\x");
    const auto edits = dialog.findChildren<QLineEdit*>();
    ASSERT_EQ(edits.size(), 2);
    QPushButton* ok = nullptr;
    for (QPushButton* button : dialog.findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("OK")) ok = button;
    ASSERT_NE(ok, nullptr);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("You must specify a user name.", QMessageBox::Ok);
        answerer.expect("The user name or password is incorrect.", QMessageBox::Ok);
        ok->click();
        EXPECT_TRUE(raw->calls.isEmpty());
        edits[0]->setText("alice");
        edits[1]->setText("wrong");
        ok->click();
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    edits[1]->setText("right");
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(raw->calls, (QStringList{"\\\\server|alice|wrong", "\\\\server|alice|right"}));
}

// The fixed-size logon dialogs give each word-wrapped text the height it
// needs at its width: none is cut.
TEST(LogonDialogs, WrappedTextsAreNotCut)
{
    auto* raw = new RecordingProvider;
    ProviderPtr provider = adoptSmart<vfs::CFileDataProvider>(raw);
    CAdminLogonWinDlg admin;
    CUNCLogonDlg unc(provider, "\\\\a-server-with-a-rather-long-name-for-one-line\\share\\x");
    for (QDialog* dialog : {static_cast<QDialog*>(&admin), static_cast<QDialog*>(&unc)}) {
        SCOPED_TRACE(dialog->metaObject()->className());
        dialog->show();
        int wrapped = 0;
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (!label->wordWrap()) continue;
            ++wrapped;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
            EXPECT_GE(label->geometry().top(), 0);
            EXPECT_LE(label->geometry().bottom(), dialog->height());
        }
        EXPECT_EQ(wrapped, 1);
        if (dialog == &unc) qm_testing::grabWidget(dialog, "CUNCLogonDlg");
        dialog->hide();
    }
}

}  // namespace
