// The forensic case dialog: trimmed values, blank fields refused in order,
// the values handed to the forensic log and offered again within the run.
#include "gui/recovery/forensic_log_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "gui/app/param_store.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/recovery/forensic_log.h"
#include "testsupport/scratch_dir.h"

using recovery_testing::whileModal;

namespace {

// Parameter id that every test here depends on: SetUp turns it on, and the last test turns it off
// to reach the path that shows no dialog.
constexpr int kEnableForensicMode = 182;

class ForensicLogDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().resetForTest();
        CParamStore::instance().setBool(kEnableForensicMode, true);
        // The parameter store and the forensic log are shared by the whole process, so a case
        // accepted in one test would otherwise fill the fields of the next test's dialog.
        forensicLog().resetForTest();
        // In the process's own folder: the cases of this fixture run in
        // different test processes at once, which share TEST_TMPDIR.
        m_logPath = QDir(QString::fromStdString(testsupport::ProcessScratchFolder())).filePath("case-audit.log");
        // The result is ignored because on a first run there is no file to remove.
        QFile::remove(m_logPath);
    }
    void TearDown() override
    {
        forensicLog().resetForTest();
        CParamStore::instance().resetForTest();
    }

    // The three case fields, in the grid's order, and the log file editor.
    static std::vector<QLineEdit*> caseFields(CForensicLogDialog& dialog)
    {
        std::vector<QLineEdit*> fields;
        // Only direct children count: the line edit inside the log file editor sits deeper and
        // would otherwise join the list. The tests index the result as 0 name, 1 number, 2
        // operator.
        for (QLineEdit* edit : dialog.findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) fields.push_back(edit);
        return fields;
    }

    QString m_logPath;
};

TEST_F(ForensicLogDialogTest, BlankFieldsAreRefusedInOrder)
{
    struct Case {
        const char* name;
        const char* number;
        const char* op;
        const char* reported;
        // Index into caseFields() of the editor that must hold the focus after the refusal.
        int focused;
    };
    // Whitespace counts as blank, and the first blank field decides: the first row leaves all
    // three empty, yet only the case name is reported.
    const Case cases[] = {
        {"", "", "", "Please fill the Case name", 0},
        {"   ", "7", "Ann", "Please fill the Case name", 0},
        {"Case", "\t ", "Ann", "Please fill the Case number", 1},
        {"Case", "7", " ", "Please fill the Operator/Investigator name", 2},
    };
    for (const Case& c : cases) {
        CForensicLogDialog dialog;
        // accept() is called directly, without exec(), so the dialog has to be shown here for the
        // later isVisible() check to prove that a refusal leaves it open.
        dialog.show();
        const auto fields = caseFields(dialog);
        ASSERT_EQ(fields.size(), 3u);
        fields[0]->setText(c.name);
        fields[1]->setText(c.number);
        fields[2]->setText(c.op);
        // A filled log path leaves the blank case field as the only reason to refuse.
        dialog.logFileEdit()->lineEdit()->setText(m_logPath);
        qm_testing::ModalBoxAnswerer answerer;
        // The answer is registered before accept(), which does not return until its message box is
        // closed.
        answerer.expect(c.reported, QMessageBox::Ok);
        dialog.accept();
        EXPECT_EQ(answerer.answered(), 1) << c.reported;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.focusWidget(), fields[static_cast<size_t>(c.focused)]) << c.reported;
        // In the third row the number stays "\t ": trimming applies to the value tested, not to
        // the editor's text.
        EXPECT_EQ(fields[1]->text(), QString::fromUtf8(c.number)) << "input stays unchanged";
        EXPECT_FALSE(forensicLog().isReady());
    }
}

TEST_F(ForensicLogDialogTest, AcceptedValuesAreTrimmedHandedOverAndOfferedAgainWithinTheRun)
{
    {
        CForensicLogDialog dialog;
        const auto fields = caseFields(dialog);
        for (QLineEdit* field : fields) EXPECT_TRUE(field->text().isEmpty()) << "the first case of a run";
        EXPECT_TRUE(dialog.logFileEdit()->lineEdit()->text().isEmpty());
        fields[0]->setText("  Smith v. Jones ");
        fields[1]->setText(" 2026-17");
        fields[2]->setText("A. Examiner  ");
        dialog.logFileEdit()->lineEdit()->setText(m_logPath);
        qm_testing::grabWidget(&dialog, "CForensicLogDialog");
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    ASSERT_TRUE(forensicLog().isReady());
    const ForensicCaseSettings stored = forensicLog().caseSettings();
    EXPECT_EQ(stored.caseName, "Smith v. Jones");
    EXPECT_EQ(stored.caseNumber, "2026-17");
    EXPECT_EQ(stored.operatorName, "A. Examiner");

    CForensicLogDialog again;
    const auto fields = caseFields(again);
    EXPECT_EQ(fields[0]->text(), "Smith v. Jones");
    EXPECT_EQ(fields[1]->text(), "2026-17");
    EXPECT_EQ(fields[2]->text(), "A. Examiner");
    // The log numbers its files, so the offered path is compared with the one without a number;
    // both sides use forward slashes because the editor may show native separators.
    EXPECT_EQ(QDir::fromNativeSeparators(again.logFileEdit()->lineEdit()->text()),
              QDir::fromNativeSeparators(forensicLog().unnumberedPath()));

    // The next start: a new forensic log object holds no case.
    forensicLog().resetForTest();
    CForensicLogDialog nextRun;
    EXPECT_TRUE(caseFields(nextRun)[0]->text().isEmpty());
}

TEST_F(ForensicLogDialogTest, AskForensicCaseOnlyWhileForensicLoggingIsOn)
{
    CParamStore::instance().setBool(kEnableForensicMode, false);
    // True means the caller may go on; a cancelled dialog gives false, as checked below.
    EXPECT_TRUE(recovery::askForensicCase(nullptr));  // no dialog shown
    CParamStore::instance().setBool(kEnableForensicMode, true);
    auto cancel = [](QWidget* dialog) {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Cancel") button->click();
    };
    // askForensicCase blocks in its dialog, so the Cancel click has to come from a callback that
    // runs while it is open.
    EXPECT_FALSE(whileModal("CForensicLogDialog", cancel, [] { return recovery::askForensicCase(nullptr); }));
    EXPECT_FALSE(forensicLog().isReady());
}

}  // namespace
