// The recovery options dialog: the record fields and recoverFlags its
// choices give, the parameters written only on Ok, the defaults at every
// opening and the folder-structure dependencies.
#include "gui/recovery/recovering_options_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <functional>

#include "gui/app/param_store.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/recovery/mask_dialog.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/virtual_path.h"

using recovery::CRecoverOptions;
using recovery_testing::whileModal;

namespace {

// Defaults: condense, folders, streams, attributes and extra found on.
constexpr uint32_t kDefaultFlags =
    CRecoverOptions::FlagAlways | CRecoverOptions::FlagStreams | CRecoverOptions::FlagExtendedAttributes;

// Fixture for tests that drive the real dialog through its widgets. The parameter store is a
// process-wide singleton that an accepted dialog writes to, so it is reset both before and after
// each test; otherwise the boxes one test left flipped would become the opening state of the next.
class RecoveringOptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().resetForTest();
        // The fallback to the temporary directory applies only when the variable is unset; one set
        // to an empty string would leave the folder empty.
        m_folder = qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath());
    }
    void TearDown() override { CParamStore::instance().resetForTest(); }

    // Builds a dialog without showing it. The defaults are the bad-sector mode and an offered
    // real-folder choice; a test that needs the greyed real-folder box passes false.
    std::unique_ptr<CDialogRecoveringOptions> make(bool realFolderChoice = true,
                                                   uint32_t mode = CRecoverOptions::RecoverBadSectorFiles)
    {
        auto dialog =
            std::make_unique<CDialogRecoveringOptions>(makeLocalDataProvidersList(), -1, mode, realFolderChoice, 1);
        // The folder goes in as the text of the line edit, so a pressOk() straight after make()
        // has a target folder to accept.
        dialog->outputEditor()->lineEdit()->setText(m_folder);
        return dialog;
    }
    // Finds a box by its exact label, mnemonic ampersand included. It is static so that the
    // captureless lambdas of the case table can call it. A missing label records a non-fatal
    // failure and gives null, which callers use unchecked, so the strings here must follow the
    // dialog's labels.
    static QCheckBox* check(QWidget* dialog, const QString& text)
    {
        for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
            if (box->text() == text) return box;
        ADD_FAILURE() << "no box " << text.toStdString();
        return nullptr;
    }
    // The group title is part of the key because button texts repeat: "Skip" exists under both
    // "File Already Exists" and "Broken File Name", and "Prompt" under all three policy groups.
    // The search needs both texts to match exactly, line breaks included.
    static QRadioButton* radio(QWidget* dialog, const QString& group, const QString& text)
    {
        for (QGroupBox* box : dialog->findChildren<QGroupBox*>())
            if (box->title() == group)
                for (QRadioButton* button : box->findChildren<QRadioButton*>())
                    if (button->text() == text) return button;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    // click() runs the connected slots before it returns, so result() can be read right after this
    // call even though no event loop runs. When no button reads "Ok" nothing happens and no
    // failure is recorded here; the caller has to check the outcome.
    static void pressOk(QWidget* dialog)
    {
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == "Ok") button->click();
    }

    QString m_folder;
};

TEST_F(RecoveringOptionsDialogTest, ChoicesGiveTheRecordFields)
{
    // One row per choice: choose() acts on a freshly built dialog, expect() reads the record
    // filled after Ok. The name goes into the trace, so a failure inside a shared loop tells which
    // row it belongs to.
    struct Case {
        const char* what;
        std::function<void(QWidget*)> choose;
        std::function<void(const CRecoverOptions&)> expect;
    };
    const Case cases[] = {
        {"defaults", [](QWidget*) {},
         [](const CRecoverOptions& o) {
             EXPECT_EQ(o.recoverFlags, kDefaultFlags);
             // Zero is the value of "Prompt", the button checked at every opening. The other rows
             // give 2, 4 and 6 for the remaining buttons, and a given number means different
             // things per group: 2 is "Overwrite" for existing files but "Remove" for the hidden
             // attribute.
             EXPECT_EQ(o.existsPolicy, 0u);
             EXPECT_EQ(o.brokenNamePolicy, 0u);
             EXPECT_EQ(o.hiddenPolicy, 0u);
             EXPECT_EQ(o.replacementChar, u'$');
             EXPECT_FALSE(o.ignoreFileMask);
             EXPECT_TRUE(o.restoreFolders);
             EXPECT_FALSE(o.restoreRealFolders);
             EXPECT_FALSE(o.restoreFromRoot);
             EXPECT_TRUE(o.recoverExtraFound);
             EXPECT_EQ(o.sourceDrive, -1);
         }},
        {"condense off", [](QWidget* d) { check(d, "&Condense successful restoration events")->setChecked(false); },
         [](const CRecoverOptions& o) { EXPECT_EQ(o.recoverFlags, kDefaultFlags | 0x700u); }},
        {"streams off, security on",
         [](QWidget* d) {
             // The expected word is written out as 0x1 | 0x20 | 0x40 instead of being derived from
             // kDefaultFlags, since one default bit has to disappear here while another is added.
             check(d, "Recover &alternative data streams")->setChecked(false);
             check(d, "Recover &security")->setChecked(true);
         },
         [](const CRecoverOptions& o) { EXPECT_EQ(o.recoverFlags, 0x1u | 0x20u | 0x40u); }},
        {"overwrite", [](QWidget* d) { radio(d, "File Already Exists", "Overwrite")->setChecked(true); },
         [](const CRecoverOptions& o) {
             // Overwriting shows up twice, as policy 2 and as bit 0x8 in the flags. The other
             // choices for existing files are carried by the policy alone, which is why the rename
             // row expects the flags unchanged.
             EXPECT_EQ(o.existsPolicy, 2u);
             EXPECT_EQ(o.recoverFlags, kDefaultFlags | 0x8u);
         }},
        {"rename existing", [](QWidget* d) { radio(d, "File Already Exists", "Rename")->setChecked(true); },
         [](const CRecoverOptions& o) {
             EXPECT_EQ(o.existsPolicy, 4u);
             EXPECT_EQ(o.recoverFlags, kDefaultFlags);
         }},
        {"skip existing", [](QWidget* d) { radio(d, "File Already Exists", "Skip")->setChecked(true); },
         [](const CRecoverOptions& o) { EXPECT_EQ(o.existsPolicy, 6u); }},
        {"broken rename with #",
         [](QWidget* d) {
             radio(d, "Broken File Name", "Rename and change\nall invalid symbols to:")->setChecked(true);
             static_cast<CDialogRecoveringOptions*>(d)->replacementEdit()->setText("#");
         },
         [](const CRecoverOptions& o) {
             EXPECT_EQ(o.brokenNamePolicy, 4u);
             EXPECT_EQ(o.replacementChar, u'#');
         }},
        {"broken skip, edit holds # but is not chosen",
         [](QWidget* d) {
             // The edit is filled before "Skip" is chosen, so the text is really there when Ok is
             // pressed. The record must still hold '$', because the edit counts only together with
             // the rename button.
             static_cast<CDialogRecoveringOptions*>(d)->replacementEdit()->setText("#");
             radio(d, "Broken File Name", "Skip")->setChecked(true);
         },
         [](const CRecoverOptions& o) {
             EXPECT_EQ(o.brokenNamePolicy, 6u);
             EXPECT_EQ(o.replacementChar, u'$');
         }},
        {"hidden remove", [](QWidget* d) { radio(d, "Hidden Attribute", "Remove")->setChecked(true); },
         [](const CRecoverOptions& o) { EXPECT_EQ(o.hiddenPolicy, 2u); }},
        {"hidden keep", [](QWidget* d) { radio(d, "Hidden Attribute", "Keep")->setChecked(true); },
         [](const CRecoverOptions& o) { EXPECT_EQ(o.hiddenPolicy, 6u); }},
        {"folders off hides real folders and root",
         [](QWidget* d) {
             // Real folders is checked first, which also checks the root box, as the last row
             // shows. The three false values therefore prove that switching folders off overrides
             // choices already made, not just that nobody made them.
             check(d, "Restore &real folder structure")->setChecked(true);
             check(d, "Restore &folder structure")->setChecked(false);
         },
         [](const CRecoverOptions& o) {
             EXPECT_FALSE(o.restoreFolders);
             EXPECT_FALSE(o.restoreRealFolders);
             EXPECT_FALSE(o.restoreFromRoot);
         }},
        {"real folders check root", [](QWidget* d) { check(d, "Restore &real folder structure")->setChecked(true); },
         [](const CRecoverOptions& o) {
             EXPECT_TRUE(o.restoreRealFolders);
             EXPECT_TRUE(o.restoreFromRoot);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own dialog, so choices cannot add up from row to row.
        auto dialog = make();
        c.choose(dialog.get());
        pressOk(dialog.get());
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
        CRecoverOptions options;
        // Seeded with the opposite of the expected value: the defaults row wants false, which only
        // fillOptions() can have put there.
        options.ignoreFileMask = true;
        dialog->fillOptions(options, -1);
        c.expect(options);
        // Ok has just stored this row's boxes. Without the reset the "condense off" row would make
        // the next dialog open with condensing off, and the streams row would then see the 0x700
        // bits as well.
        CParamStore::instance().resetForTest();
    }
}

TEST_F(RecoveringOptionsDialogTest, ModeFourAndNoRealFolderChoice)
{
    auto dialog = make(false);
    QCheckBox* skip = check(dialog.get(), "Skip files with &bad sectors");
    EXPECT_FALSE(skip->isChecked());
    EXPECT_FALSE(skip->isEnabled());
    QCheckBox* real = check(dialog.get(), "Restore &real folder structure");
    EXPECT_TRUE(real->isChecked());
    EXPECT_FALSE(real->isEnabled());
    // Switching folders off and on again runs the dependency logic that re-enables the root box.
    // The real-folder box must stay disabled through the same round trip, because here the choice
    // was never offered.
    check(dialog.get(), "Restore &folder structure")->setChecked(false);
    check(dialog.get(), "Restore &folder structure")->setChecked(true);
    EXPECT_FALSE(real->isEnabled()) << "greyed for good";
    EXPECT_TRUE(check(dialog.get(), "Restore from root")->isEnabled());
    pressOk(dialog.get());
    CRecoverOptions options;
    dialog->fillOptions(options, 3);
    // Compared with each other instead of with true: without the choice, real folders simply
    // follow the folder setting.
    EXPECT_EQ(options.restoreRealFolders, options.restoreFolders);
    EXPECT_EQ(options.recoverFlags & 0x800u, 0u);
    // The drive comes from the argument of fillOptions(), 3 here, although make() passed -1 to the
    // constructor.
    EXPECT_EQ(options.sourceDrive, 3);

    // With the choice offered, real folders check and disable the root box.
    auto offered = make(true);
    QCheckBox* root = check(offered.get(), "Restore from root");
    check(offered.get(), "Restore &real folder structure")->setChecked(true);
    EXPECT_TRUE(root->isChecked());
    EXPECT_FALSE(root->isEnabled());
    qm_testing::grabWidget(offered.get(), "CDialogRecoveringOptions");
}

TEST_F(RecoveringOptionsDialogTest, ParametersAreWrittenOnlyOnOkAndPoliciesStartAtPrompt)
{
    CParamStore& store = CParamStore::instance();
    const bool ignoreMask = store.getBool(68);
    // The stored parameters behind the eight boxes flipped below. The order need not match the
    // labels, since each value is only compared with its own inverse. 68 is left out and checked
    // separately.
    const int ids[] = {64, 65, 66, 67, 69, 70, 71, 73};
    // Inverts the boxes instead of setting fixed values, so the test holds whatever the defaults
    // are. The policy and the real-folder box are changed too, because the reopened dialog must
    // not remember them.
    auto flipAll = [&](QWidget* d) {
        for (const char* text : {"&Condense successful restoration events", "Restore &folder structure",
                                 "Restore from root", "Recover &metafiles", "Recover &alternative data streams",
                                 "Recover &security", "Recover &extended attributes", "Recover Extra Found Files"}) {
            QCheckBox* box = check(d, text);
            box->setChecked(!box->isChecked());
        }
        radio(d, "File Already Exists", "Skip")->setChecked(true);
        check(d, "Restore &real folder structure")->setChecked(true);
    };
    std::vector<bool> before;
    for (int id : ids) before.push_back(store.getBool(id));
    {
        auto dialog = make();
        flipAll(dialog.get());
        dialog->reject();
    }
    for (size_t i = 0; i < std::size(ids); ++i) EXPECT_EQ(store.getBool(ids[i]), before[i]) << ids[i];
    {
        // Starts from the same values as the rejected dialog, as the loop above has shown that
        // nothing was written; one flip followed by Ok must therefore store exactly the inverse of
        // each.
        auto dialog = make();
        flipAll(dialog.get());
        pressOk(dialog.get());
        ASSERT_EQ(dialog->result(), QDialog::Accepted);
    }
    // Restore from root is flipped and then forced on by unchecking folders.
    for (size_t i = 0; i < std::size(ids); ++i) {
        if (ids[i] != 66) {
            EXPECT_EQ(store.getBool(ids[i]), !before[i]) << ids[i];
        }
    }
    EXPECT_EQ(store.getBool(68), ignoreMask) << "68 is untouched";

    // The accepted dialog had "Skip" and real folders chosen, so "Prompt" and an unchecked box
    // here mean that those two choices last for one dialog only.
    auto reopened = make();
    EXPECT_TRUE(radio(reopened.get(), "File Already Exists", "Prompt")->isChecked());
    EXPECT_TRUE(radio(reopened.get(), "Broken File Name", "Prompt")->isChecked());
    EXPECT_TRUE(radio(reopened.get(), "Hidden Attribute", "Prompt")->isChecked());
    EXPECT_FALSE(check(reopened.get(), "Restore &real folder structure")->isChecked());
    EXPECT_EQ(reopened->fileMask().flags, CFileFilterCriteria().flags);
}

TEST_F(RecoveringOptionsDialogTest, EmptyReplacementAndEmptyFolderKeepTheDialogOpen)
{
    CParamStore& store = CParamStore::instance();
    auto dialog = make();
    // Shown for real, since isVisible() below could not be true otherwise.
    dialog->show();
    // Makes the box differ from stored parameter 70 beforehand. Had the refused Ok written
    // anything, the two would be equal and the last check of this part would fail.
    check(dialog.get(), "Recover &security")->setChecked(!store.getBool(70));
    radio(dialog.get(), "Broken File Name", "Rename and change\nall invalid symbols to:")->setChecked(true);
    dialog->replacementEdit()->clear();
    {
        // The answerer must be set up before Ok is pressed: the message box runs inside click(),
        // which does not return until the box is answered.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("Replacement character for broken file name must not be an empty string.", QMessageBox::Ok);
        pressOk(dialog.get());
    }
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->tabs()->currentIndex(), 1);
    EXPECT_EQ(dialog->focusWidget(), dialog->replacementEdit());
    EXPECT_NE(store.getBool(70), check(dialog.get(), "Recover &security")->isChecked()) << "nothing written";

    // Forbidden characters cannot be typed into the edit.
    QTest::keyClicks(dialog->replacementEdit(), "?");
    EXPECT_TRUE(dialog->replacementEdit()->text().isEmpty());
    // The accepted character shows that the edit does receive keys, so the empty text after '?'
    // means refusal and not lost input.
    QTest::keyClicks(dialog->replacementEdit(), "_");
    EXPECT_EQ(dialog->replacementEdit()->text(), "_");
    dialog->reject();
}

TEST_F(RecoveringOptionsDialogTest, TheMaskComesFromTheMaskDialog)
{
    auto dialog = make();
    QPushButton* maskButton = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == "Define File Mask...") maskButton = button;
    ASSERT_NE(maskButton, nullptr);
    // Cancelled: the criteria stay.
    whileModal(
        "CMaskDialog", [](QWidget* mask) { static_cast<QDialog*>(mask)->reject(); },
        [&] {
            // Blocks until the mask dialog closes; the first callback is what closes it from
            // inside this call.
            maskButton->click();
            return 0;
        });
    EXPECT_TRUE(dialog->fileMask().mask.isEmpty());
    whileModal(
        "CMaskDialog",
        [](QWidget* shown) {
            auto* mask = static_cast<CMaskDialog*>(shown);
            CFileFilterCriteria criteria;
            // The current criteria are read first so that adding 0x200 keeps the flags already
            // set.
            mask->getCriteria(criteria);
            criteria.flags |= 0x200;  // wildcards
            criteria.mask = QStringLiteral("*.jpg");
            mask->setCriteria(criteria);
            mask->validateAndAccept();
        },
        [&] {
            maskButton->click();
            return 0;
        });
    // The dialog holds the mask as soon as the mask dialog is accepted; the record receives it
    // only through fillOptions() after Ok.
    EXPECT_EQ(dialog->fileMask().mask, QStringLiteral("*.jpg"));
    pressOk(dialog.get());
    CRecoverOptions options;
    dialog->fillOptions(options, -1);
    EXPECT_EQ(options.fileMask.mask, QStringLiteral("*.jpg"));
}

}  // namespace

namespace {

TEST_F(RecoveringOptionsDialogTest, TheRunnerFillsTheRecordOnlyOnOk)
{
    CRecoverOptions options;
    options.mode = CRecoverOptions::RecoverBadSectorFiles;
    // 6 and 9 are values an untouched dialog would not give (0 and -1), so a record filled despite
    // the cancel would show.
    options.existsPolicy = 6;
    options.sourceDrive = 9;
    EXPECT_FALSE(whileModal(
        "CDialogRecoveringOptions", [](QWidget* d) { static_cast<QDialog*>(d)->reject(); },
        [&] { return recovery::runRecoverOptionsDialog(-1, true, options, nullptr); }));
    EXPECT_TRUE(options.providers) << "the target list is built before the dialog";
    EXPECT_EQ(options.existsPolicy, 6u);
    EXPECT_EQ(options.sourceDrive, 9);

    const QString folder = m_folder;
    EXPECT_TRUE(whileModal(
        "CDialogRecoveringOptions",
        [folder](QWidget* d) {
            auto* dialog = static_cast<CDialogRecoveringOptions*>(d);
            // The runner builds its own dialog, so the folder that make() normally enters has to
            // be set here.
            dialog->outputEditor()->lineEdit()->setText(folder);
            radio(d, "File Already Exists", "Rename")->setChecked(true);
            pressOk(d);
        },
        [&] { return recovery::runRecoverOptionsDialog(-1, true, options, nullptr); }));
    // The same record now changes from 6 to 4 and from 9 to -1, while the mode set by the caller
    // is kept.
    EXPECT_EQ(options.existsPolicy, 4u);
    EXPECT_EQ(options.sourceDrive, -1);
    EXPECT_EQ(options.mode, CRecoverOptions::RecoverBadSectorFiles);
    EXPECT_FALSE(options.ignoreFileMask);
}

}  // namespace
