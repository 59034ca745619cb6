// The per-file prompts of a running recovery: the existing-file question's
// answers with and without apply-to-all, the abort confirmation, the
// full-disk notice and the hidden-attribute question.
#include "gui/recovery/recovery_prompts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "gui/app/ext_label.h"
#include "gui/recovery/file_exists_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/choosers.h"

using recovery::CFileAlreadyExistsDialog;
using recovery::CRecoverUserNotifyDlg;

namespace {

// Both dialogs that can abort are expected to ask with this same text.
const char kAbortQuestion[] = "Do you really want to abort the recover operation?";

// Compares the full button text, mnemonic ampersand included, so "S&kip File" is found only when
// spelled that way. With no match it records a test failure naming the text and returns null.
QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

TEST(FileAlreadyExistsDialog, AnswersWithAndWithoutApplyToAll)
{
    struct Case {
        const char* button;
        bool all;
        int answer;
    };
    // The box moves an answer to the next number: Overwrite gives 1 for one file and 2 for all,
    // Rename 3 and 4, Skip 5 and 6. Abort gives 7 either way, since it ends the whole run.
    const Case cases[] = {
        {"Overwrite", false, 1}, {"Overwrite", true, 2}, {"Rename", false, 3},           {"Rename", true, 4},
        {"Skip", false, 5},      {"Skip", true, 6},      {"Abort Recovering", false, 7}, {"Abort Recovering", true, 7},
    };
    for (const Case& c : cases) {
        // A fresh dialog per case keeps the answer, result and check mark of one case out of the
        // next.
        CFileAlreadyExistsDialog dialog;
        dialog.setNewName("a.Id_12.txt");
        dialog.findChild<QCheckBox*>()->setChecked(c.all);
        qm_testing::ModalBoxAnswerer answerer;
        // The reply has to be queued before the click, because the confirmation comes up inside
        // click() and waits there. The other buttons ask nothing.
        if (c.answer == 7) answerer.expect(kAbortQuestion, QMessageBox::Yes);
        button(&dialog, c.button)->click();
        // Skip and Abort also end in Accepted, so only answer() tells the choices apart.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.button;
        EXPECT_EQ(dialog.answer(), c.answer) << c.button << " " << c.all;
        EXPECT_EQ(dialog.newName(), "a.Id_12.txt");
    }
}

TEST(FileAlreadyExistsDialog, AbortDeclinedStaysOpenAndEnterRenames)
{
    ProviderPtr provider = makeLocalDataProvidersList()->current();
    CFileAlreadyExistsDialog dialog;
    dialog.setTargetProvider(provider);
    dialog.setFileName(QString());
    // Edit 0 holds the existing file's name and edit 1 the new name; the indexes rely on the order
    // in which the dialog creates them.
    EXPECT_TRUE(dialog.findChildren<QLineEdit*>()[0]->text().isEmpty());
    dialog.setFileName("/out/a.txt");
    // Comparing with the provider's own conversion keeps the check valid whichever separator the
    // platform uses.
    EXPECT_EQ(dialog.findChildren<QLineEdit*>()[0]->text(), provider->toNativeSeparators("/out/a.txt"));
    EXPECT_FALSE(dialog.findChildren<QLineEdit*>()[0]->isEnabled());
    dialog.setNewName("a.Id_3.txt");
    qm_testing::grabWidget(&dialog, "recovery_CFileAlreadyExistsDialog");

    // The callback works on the dialog while exec() is running, so a declined abort can be seen to
    // leave it open.
    const int result = recovery_testing::whileModal(
        "recovery::CFileAlreadyExistsDialog",
        [](QWidget* shown) {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(kAbortQuestion, QMessageBox::No);
            button(shown, "Abort Recovering")->click();
            EXPECT_TRUE(shown->isVisible());
            // 0 means no choice yet; a declined abort must not leave 7 behind.
            EXPECT_EQ(static_cast<CFileAlreadyExistsDialog*>(shown)->answer(), 0);
            auto* edit = shown->findChildren<QLineEdit*>()[1];
            edit->setText("typed.txt");
            QTest::keyClick(edit, Qt::Key_Return);
        },
        [&] { return dialog.exec(); });
    EXPECT_EQ(result, QDialog::Accepted);
    // Enter in the name field counts as Rename for one file, and newName() returns the typed text
    // instead of the suggested "a.Id_3.txt".
    EXPECT_EQ(dialog.answer(), 3);
    EXPECT_EQ(dialog.newName(), "typed.txt");
}

class RecoverUserNotifyDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_providers = makeLocalDataProvidersList();
        m_folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    }
    std::unique_ptr<CRecoverUserNotifyDlg> make()
    {
        auto dialog = std::make_unique<CRecoverUserNotifyDlg>(m_providers, -1, "/out/photo.jpg", 2048,
                                                              "There is not enough space on the disk");
        // Accepting needs a usable folder, so each dialog starts with one; the test for an invalid
        // folder clears it again.
        dialog->outputEditor()->lineEdit()->setText(m_folder);
        return dialog;
    }
    ProvidersListPtr m_providers;
    QString m_folder;
};

TEST_F(RecoverUserNotifyDlgTest, EnterContinuesAbortAsksSkipSkips)
{
    {
        auto dialog = make();
        EXPECT_EQ(dialog->windowTitle(), "There is not enough space on the disk");
        qm_testing::grabWidget(dialog.get(), "recovery_CRecoverUserNotifyDlg");
        const int result = recovery_testing::whileModal(
            "recovery::CRecoverUserNotifyDlg", [](QWidget* shown) { QTest::keyClick(shown, Qt::Key_Return); },
            [&] { return dialog->exec(); });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(dialog->answer(), 8);
    }
    {
        auto dialog = make();
        qm_testing::ModalBoxAnswerer answerer;
        // Replies are used in the order queued: the first click is declined, the second confirmed.
        answerer.expect(kAbortQuestion, QMessageBox::No);
        answerer.expect(kAbortQuestion, QMessageBox::Yes);
        button(dialog.get(), "&Abort Recovery")->click();
        // Rejected is also the result a QDialog starts with, so here it means the dialog has not
        // finished.
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        // This dialog reads 8, the continue answer, even while undecided, unlike the 0 of the
        // existing-file dialog. An 8 therefore counts only together with an Accepted result.
        EXPECT_EQ(dialog->answer(), 8);
        button(dialog.get(), "&Abort Recovery")->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_EQ(dialog->answer(), 7);
    }
    {
        auto dialog = make();
        button(dialog.get(), "S&kip File")->click();
        EXPECT_EQ(dialog->answer(), 5);
    }
}

TEST_F(RecoverUserNotifyDlgTest, AnInvalidFolderKeepsItOpenAndTheChosenFolderIsTheSharedListsOwn)
{
    auto dialog = make();
    // Shown without exec(), so the test can call accept() directly and then check whether the
    // window stayed open.
    dialog->show();
    dialog->outputEditor()->lineEdit()->clear();
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("", QMessageBox::Ok);  // the editor's own message
        dialog->accept();
    }
    EXPECT_TRUE(dialog->isVisible());
    // Compares pointers, not contents: an equal copy of the list would fail.
    EXPECT_EQ(dialog->outputEditor()->providersList().get(), m_providers.get()) << "shared, not copied";
    dialog->outputEditor()->lineEdit()->setText(m_folder);
    dialog->accept();
    EXPECT_EQ(dialog->answer(), 8);
}

TEST(RecoverDisplayPath, WithoutACurrentProviderThePathIsUnchanged)
{
    // Covers both ways to lack a provider: a null list, and a new list in which none is current.
    EXPECT_EQ(recovery::displayPath(ProvidersListPtr(), "/a/b"), "/a/b");
    EXPECT_EQ(recovery::displayPath(vfs::makeProvidersList(), "/a/b"), "/a/b");
}

TEST(RemoveHiddenDlg, AnswersAndEnterContinues)
{
    struct Case {
        const char* button;
        bool all;
        int answer;
    };
    // Same numbering as the existing-file dialog: the box adds one, so Remove gives 1 or 2 and
    // Continue 5 or 6.
    const Case cases[] = {{"Remove", false, 1}, {"Remove", true, 2}, {"Continue", false, 5}, {"Continue", true, 6}};
    for (const Case& c : cases) {
        CRemoveHiddenDlg dialog("/out/<b>x</b>.txt");
        dialog.findChild<QCheckBox*>()->setChecked(c.all);
        button(&dialog, c.button)->click();
        EXPECT_EQ(dialog.answer(), c.answer) << c.button << " " << c.all;
    }
    CRemoveHiddenDlg dialog("/out/x.txt");
    qm_testing::grabWidget(&dialog, "CRemoveHiddenDlg");
    const int result = recovery_testing::whileModal(
        "CRemoveHiddenDlg", [](QWidget* shown) { QTest::keyClick(shown, Qt::Key_Return); },
        [&] { return dialog.exec(); });
    EXPECT_EQ(result, QDialog::Accepted);
    // With the box unchecked, Enter gives 5, so a stray key press continues and does not choose
    // Remove.
    EXPECT_EQ(dialog.answer(), 5);
}

}  // namespace
