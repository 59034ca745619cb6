// The Find/Mark dialog: its first run from the parameters, the enabling of
// its controls, its refusals, what it writes into the parameters and into
// the options record, and a second run on the first one's choices.
#include "gui/filemanager/find_mark_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "gui/app/param_store.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

// CParamStore is a process-wide singleton that the dialog reads when it opens and writes on OK, so
// one test's choices would become the next test's defaults. Resetting before and after each test
// keeps the order of tests irrelevant, also towards other suites in the same process.
class FindMarkDialogTest : public ::testing::Test {
protected:
    void SetUp() override { CParamStore::instance().resetForTest(); }
    void TearDown() override { CParamStore::instance().resetForTest(); }
    static CParamStore& params() { return CParamStore::instance(); }
};

// Default-constructed settings carry no earlier choices, so what the dialog shows here comes from
// the freshly reset parameters. Changing a parameter's default therefore shows up in this test
// first.
TEST_F(FindMarkDialogTest, TheFirstRunOpensOnTheDefaultParameters)
{
    CFindMarkDialog dialog(QStringLiteral("sdb1"), CFindMarkSettings(), nullptr, false);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Find/Mark - sdb1"));
    EXPECT_EQ(dialog.lookInCombo()->itemText(0), QStringLiteral("Entire disk (sdb1)"));
    EXPECT_EQ(dialog.nameMask()->maskType(), CFileNameMask::kAllFiles);
    // With All Files there is no mask to type, so the mask field, its example and the match-case
    // box are expected disabled together.
    EXPECT_FALSE(dialog.nameMask()->maskCombo()->isEnabled());
    EXPECT_FALSE(dialog.nameMask()->exampleLabel()->isEnabled());
    EXPECT_FALSE(dialog.matchCaseCheck()->isEnabled());
    EXPECT_TRUE(dialog.deletedCheck()->isChecked());
    EXPECT_TRUE(dialog.existingCheck()->isChecked());
    EXPECT_TRUE(dialog.filesCheck()->isChecked());
    EXPECT_TRUE(dialog.foldersCheck()->isChecked());
    EXPECT_TRUE(dialog.downRadio()->isChecked());
    EXPECT_FALSE(dialog.upRadio()->isChecked());
    EXPECT_EQ(dialog.lookInCombo()->currentIndex(), CFindMarkDialog::kFromCurrentFolder);
    EXPECT_EQ(dialog.findMode(), CFindMarkDialog::kFindFirst);
    EXPECT_FALSE(dialog.isAdvancedVisible());
    EXPECT_FALSE(dialog.dateMask()->isDateMaskChecked());
    EXPECT_EQ(dialog.dateMask()->intervalKind(), 1);
    EXPECT_EQ(dialog.dateMask()->days(), 1);
    EXPECT_EQ(dialog.dateMask()->months(), 1);
    // The box is checked before the field is read because an unchecked upper size counts as -1
    // when it is saved. The default limit is 10 * 1024 * 1024 = 10485760 bytes.
    dialog.sizeMask()->setSizeUpToChecked(true);
    EXPECT_EQ(dialog.sizeMask()->sizeUpTo(), 10485760);
    EXPECT_FALSE(dialog.fileIdField()->isChecked());
    // The file id's text field follows its own check box: unchecked means disabled, even though
    // the value could still be set from code.
    EXPECT_FALSE(dialog.fileIdField()->lineEdit()->isEnabled());
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("CFindMarkDialog")).isEmpty());
    // The first grab shows the short dialog. This click opens the advanced group, so the second
    // grab covers the size, date and file id controls too.
    dialog.advancedButton()->click();
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("CFindMarkDialog_advanced")).isEmpty());

    // The last constructor argument chooses the opening mode: false gave kFindFirst above, true
    // gives kFindAll.
    CFindMarkDialog findAll(QStringLiteral("sdb1"), CFindMarkSettings(), nullptr, true);
    EXPECT_EQ(findAll.findMode(), CFindMarkDialog::kFindAll);
}

// Follows two independent rules: the mode decides whether files and folders can be chosen, and the
// look-in entry decides whether the direction can. No OK is pressed, so the changes must come from
// the controls' own slots.
TEST_F(FindMarkDialogTest, ModeAndLookInEnableTheirControls)
{
    CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
    // Starts from the opposite of what Mark forces, files off and folders on, so that the loop
    // sees both boxes change. On the second pass they are already files on and folders off, and
    // Unmark has to leave them so.
    dialog.filesCheck()->setChecked(false);
    dialog.foldersCheck()->setChecked(true);
    for (int mode : {CFindMarkDialog::kMark, CFindMarkDialog::kUnmark}) {
        dialog.modeCombo()->setCurrentIndex(mode);
        EXPECT_TRUE(dialog.filesCheck()->isChecked());
        EXPECT_FALSE(dialog.filesCheck()->isEnabled());
        EXPECT_FALSE(dialog.foldersCheck()->isChecked());
        EXPECT_FALSE(dialog.foldersCheck()->isEnabled());
    }
    // Leaving the mark modes gives the boxes back to the user but does not restore what they held
    // before: files was unchecked at the start and is still checked here.
    dialog.modeCombo()->setCurrentIndex(CFindMarkDialog::kFindFirst);
    EXPECT_TRUE(dialog.filesCheck()->isEnabled());
    EXPECT_TRUE(dialog.foldersCheck()->isEnabled());
    EXPECT_TRUE(dialog.filesCheck()->isChecked()) << "states are kept";
    EXPECT_FALSE(dialog.foldersCheck()->isChecked());

    // Up can be chosen now because the dialog opened on "from current folder", the one look-in
    // entry that has a direction.
    dialog.upRadio()->setChecked(true);
    EXPECT_FALSE(dialog.isDirectionDown());
    for (int lookIn :
         {CFindMarkDialog::kEntireDisk, CFindMarkDialog::kFolderAndSubfolders, CFindMarkDialog::kCurrentFolder}) {
        dialog.lookInCombo()->setCurrentIndex(lookIn);
        EXPECT_FALSE(dialog.upRadio()->isEnabled()) << lookIn;
        EXPECT_FALSE(dialog.downRadio()->isEnabled()) << lookIn;
        // The up radio was checked before the loop, yet the answer is down. isDirectionDown()
        // takes the enabled state into account, so callers must use it rather than read the radio
        // buttons.
        EXPECT_TRUE(dialog.isDirectionDown()) << "a disabled direction searches down: " << lookIn;
    }
    dialog.lookInCombo()->setCurrentIndex(CFindMarkDialog::kFromCurrentFolder);
    EXPECT_TRUE(dialog.upRadio()->isEnabled());
    // The choice of Up was kept while the radios were disabled and counts again once they are
    // enabled, without another click.
    EXPECT_FALSE(dialog.isDirectionDown());

    dialog.nameMask()->setMaskType(CFileNameMask::kWildcards);
    EXPECT_TRUE(dialog.matchCaseCheck()->isEnabled());
    dialog.nameMask()->setMaskType(CFileNameMask::kAllFiles);
    EXPECT_FALSE(dialog.matchCaseCheck()->isEnabled());
}

// Walks through the checks behind OK one after another. Each refused value is put right before the
// next is provoked, since otherwise the earlier message would come up again and the later check
// would not be reached.
TEST_F(FindMarkDialogTest, RefusalsKeepTheDialogOpenAndTheParametersUntouched)
{
    CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
    dialog.show();
    qm_testing::ModalBoxAnswerer answerer;
    dialog.deletedCheck()->setChecked(false);
    dialog.existingCheck()->setChecked(false);
    // The expected box is announced before the click, because click() does not return until the
    // modal box has been answered.
    answerer.expect(QStringLiteral("At least one of the Deleted files and Existing files options must be selected."),
                    QMessageBox::Ok);
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    // One of the two boxes is enough to get past the first check, so Existing files can stay
    // unchecked for the rest of the test.
    dialog.deletedCheck()->setChecked(true);
    dialog.filesCheck()->setChecked(false);
    dialog.foldersCheck()->setChecked(false);
    answerer.expect(QStringLiteral("At least one of \"Look at\" options must be selected."), QMessageBox::Ok);
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.filesCheck()->setChecked(true);
    dialog.nameMask()->setMaskType(CFileNameMask::kRegularExpression);
    // An empty regular expression is a question and not a plain refusal. Answering No returns to
    // the dialog.
    answerer.expect(QStringLiteral("Regular expression is not specified."), QMessageBox::No);
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    // The file id is checked only while the advanced group is open; with the group hidden an empty
    // id passes, as EdgeCasesOfTheOptionsRecord shows. Without this click OK would accept the
    // dialog.
    dialog.advancedButton()->click();
    dialog.nameMask()->setMaskText(QStringLiteral("x"));
    dialog.fileIdField()->checkBox()->setChecked(true);
    dialog.fileIdField()->lineEdit()->clear();
    answerer.expect(QStringLiteral("Please enter an integer."), QMessageBox::Ok);
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    // The refusal also moves the focus to the field at fault, so the user can type the number at
    // once.
    EXPECT_EQ(dialog.focusWidget(), dialog.fileIdField()->lineEdit());
    EXPECT_FALSE(params().getBool(135)) << "nothing saved while refused";
    // The mask type on screen is Regular Expression by now, while the stored value is still the 18
    // of All Files. Saving has to wait until every check has passed.
    EXPECT_EQ(int(params().getEnum(131)), 18);
    dialog.reject();
    EXPECT_EQ(int(params().getEnum(131)), 18) << "Cancel saves nothing";
    EXPECT_EQ(params().getString(134), QString());
}

// Sets nearly every control away from its default, then compares both outputs of one accepted
// dialog: the numbered parameters that feed the next first run, and the options record handed to
// the caller.
TEST_F(FindMarkDialogTest, OkSavesTheChoicesAndTheOptionsCarryTheirBits)
{
    CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
    dialog.show();
    dialog.nameMask()->setMaskType(CFileNameMask::kExtensions);
    // The leading blank and the trailing semicolon are deliberate: parameter and record must both
    // hold the text exactly as typed, so splitting or trimming belongs to whoever reads the mask.
    dialog.nameMask()->setMaskText(QStringLiteral(" txt; doc;"));
    dialog.matchCaseCheck()->setChecked(true);
    dialog.existingCheck()->setChecked(false);
    dialog.foldersCheck()->setChecked(false);
    // Up is checked while the direction is still enabled. The next line moves to an entry that
    // disables it, so the radio button and the effective direction differ when OK is pressed.
    dialog.upRadio()->setChecked(true);
    dialog.lookInCombo()->setCurrentIndex(CFindMarkDialog::kFolderAndSubfolders);
    dialog.advancedButton()->click();
    dialog.sizeMask()->setSizeFromChecked(true);
    dialog.sizeMask()->setSizeFrom(4096);
    dialog.fileIdField()->checkBox()->setChecked(true);
    dialog.fileIdField()->lineEdit()->setText(QStringLiteral("1234"));
    dialog.dateMask()->setDateMaskChecked(true);
    dialog.dateMask()->setDateKind(1);
    dialog.dateMask()->setIntervalKind(2);
    dialog.dateMask()->setBeginDate(QDate(2024, 1, 31));
    // 2024 is a leap year, so 29 February is a valid QDate; in 2023 it would be an invalid one
    // with no text to save.
    dialog.dateMask()->setEndDate(QDate(2024, 2, 29));
    dialog.dateMask()->setDays(5);
    dialog.okButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);

    // The stored mask type is not the combo's index: All Files was 18, Extensions is 19, and
    // Wildcards is 20 in the history test. Renumbering them would make saved parameters mean
    // something else.
    EXPECT_EQ(int(params().getEnum(131)), 19);
    EXPECT_EQ(params().getString(132), QStringLiteral(" txt; doc;"));
    EXPECT_TRUE(params().getBool(135));
    EXPECT_TRUE(params().getBool(136));
    EXPECT_FALSE(params().getBool(137));
    EXPECT_TRUE(params().getBool(139));
    EXPECT_FALSE(params().getBool(140));
    EXPECT_EQ(int(params().getEnum(141)), 22);
    EXPECT_TRUE(params().getBool(144));
    EXPECT_EQ(params().getInt64(145), 4096);
    EXPECT_FALSE(params().getBool(146));
    EXPECT_EQ(params().getInt64(147), -1) << "an unchecked upper size is saved as -1";
    EXPECT_TRUE(params().getBool(148));
    EXPECT_EQ(params().getString(149), QStringLiteral("1234"));
    EXPECT_EQ(int(params().getEnum(150)), 26);
    EXPECT_EQ(int(params().getEnum(151)), 30);
    // Days and months are saved as text even though the dialog handles them as numbers. Days was
    // set to 5; months was not touched and keeps its default 1.
    EXPECT_EQ(params().getString(152), QStringLiteral("5"));
    EXPECT_EQ(params().getString(153), QStringLiteral("1"));
    // Dates are stored as year-month-day text, which does not depend on the user's locale.
    EXPECT_EQ(params().getString(154), QStringLiteral("2024-01-31"));
    EXPECT_EQ(params().getString(155), QStringLiteral("2024-02-29"));

    CFindMarkSettings options;
    dialog.getOptions(options);
    const CFileFilterCriteria& c = options.criteria;
    // Compares the whole word, so a bit set by mistake fails as surely as a missing one. Among
    // them 0x300 is the extension mask, 0x800 match case and 0x3000000 folder with subfolders.
    EXPECT_EQ(c.flags,
              u32(0x2 | 0x300 | 0x800 | 0x3000000 | 0x100000 | 0x10000000 | 0x10 | 0x40 | 0x1000 | 0x30000 | 0x8))
        << std::hex << c.flags;
    EXPECT_EQ(c.mask, QStringLiteral(" txt; doc;"));
    EXPECT_EQ(c.sizeFrom, 4096);
    EXPECT_EQ(c.number, 1234);
    EXPECT_EQ(c.daysBack, 5u);
    EXPECT_TRUE(options.secondOption);
    EXPECT_FALSE(options.firstOption);
    EXPECT_TRUE(options.thirdOption);
    // getOptions() clears this flag, which marks the record as holding real choices. A later
    // dialog given the record then opens on them and not on the parameters.
    EXPECT_FALSE(options.untouched);
}

// Saved parameters and options record may differ: the parameter keeps the match-case box as it was
// left, while the record carries the bit only when there is a mask for it to act on.
TEST_F(FindMarkDialogTest, EdgeCasesOfTheOptionsRecord)
{
    // Match case with All Files and no text writes no 0x800 (but saves it).
    CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, false);
    dialog.show();
    // setChecked() works on a disabled box, where a click would be ignored, so the box is on
    // although All Files has it disabled.
    dialog.matchCaseCheck()->setChecked(true);
    dialog.nameMask()->setMaskText(QString());
    dialog.fileIdField()->checkBox()->setChecked(true);
    // The advanced group is never opened in this test, so this empty number meets no check when OK
    // is pressed.
    dialog.fileIdField()->lineEdit()->clear();
    dialog.okButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted) << "the empty file id passes while the group is hidden";
    EXPECT_TRUE(params().getBool(135));
    CFindMarkSettings options;
    dialog.getOptions(options);
    // No 0x800 and nothing from 0x300 appears, since the type is All Files. 0x4000000 is the
    // default look-in entry, from the current folder.
    EXPECT_EQ(options.criteria.flags, u32(0x3 | 0x4 | 0x4000000 | 0x8 | 0x2000 | 0x20000))
        << std::hex << options.criteria.flags;
    // A checked file id with empty text ends up as number 0 in the record.
    EXPECT_EQ(options.criteria.number, 0);
    EXPECT_TRUE(options.criteria.mask.isEmpty());
}

// Sends each look-in entry through the record and into a new dialog. Writing and reading have to
// agree on the same bits, or a repeated search would run somewhere else.
TEST_F(FindMarkDialogTest, WhereToLookAndTheModeAreBitsOfTheOptionsAndComeBack)
{
    struct Case {
        int lookIn;
        u32 bits;
        int mode;
        bool findAll;
    };
    // The look-in bits form one field and not separate switches: 0x3000000 for folder and
    // subfolders contains both 0x1000000 for the entire disk and 0x2000000 for the current folder.
    // The field must be masked and compared as a whole.
    const Case cases[] = {
        {CFindMarkDialog::kEntireDisk, 0x1000000, CFindMarkDialog::kFindAll, true},
        {CFindMarkDialog::kFromCurrentFolder, 0x4000000, CFindMarkDialog::kFindFirst, false},
        {CFindMarkDialog::kFolderAndSubfolders, 0x3000000, CFindMarkDialog::kMark, false},
        {CFindMarkDialog::kCurrentFolder, 0x2000000, CFindMarkDialog::kUnmark, false},
    };
    for (const Case& c : cases) {
        CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
        dialog.lookInCombo()->setCurrentIndex(c.lookIn);
        dialog.modeCombo()->setCurrentIndex(c.mode);
        CFindMarkSettings options;
        // The record is filled from the controls as they stand; neither show() nor OK is needed
        // first.
        dialog.getOptions(options);
        EXPECT_EQ(options.criteria.flags & kCriteriaTargetMask, c.bits) << c.lookIn;
        // Find All is the one mode of the four that sets this bit. Find First, Mark and Unmark
        // leave it clear.
        EXPECT_EQ((options.criteria.flags & kCriteriaFirstOperation) != 0, c.findAll) << c.lookIn;
        CFindMarkDialog again(QStringLiteral("d"), options, nullptr, false);
        EXPECT_EQ(again.lookInCombo()->currentIndex(), c.lookIn);
        EXPECT_EQ(again.upRadio()->isEnabled(), c.lookIn == CFindMarkDialog::kFromCurrentFolder);
    }
    // A record whose look-in bits name nothing opens on "Current folder".
    CFindMarkSettings odd;
    // Marks the record as filled, in the state getOptions() leaves behind, so that the dialog
    // looks at its flags.
    odd.untouched = false;
    // 0x5000000 is 0x1000000 and 0x4000000 together, which matches none of the four values in the
    // table above.
    odd.criteria.flags = 0x3 | 0x5000000;
    CFindMarkDialog dialog(QStringLiteral("d"), odd, nullptr, false);
    EXPECT_EQ(dialog.lookInCombo()->currentIndex(), CFindMarkDialog::kCurrentFolder);
}

// The wildcard history is one string in parameter 133, entries parted by line feeds and the latest
// first. OK moves a known mask to the front and puts a new one before the rest, cutting the list
// at five.
TEST_F(FindMarkDialogTest, HistoriesMoveTheMatchedEntryToTheFrontAndKeepFive)
{
    params().setString(133, QStringLiteral("a*\nb*\nc*\nd*\ne*"));
    CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
    dialog.show();
    dialog.nameMask()->setMaskType(CFileNameMask::kWildcards);
    EXPECT_EQ(dialog.nameMask()->maskText(), QStringLiteral("a*")) << "the history fills the field";
    // "c*" is third in the list. It is taken out and put in front, and the other four keep their
    // order: c, a, b, d, e.
    dialog.nameMask()->setMaskText(QStringLiteral("c*"));
    dialog.okButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(params().getString(133), QStringLiteral("c*\na*\nb*\nd*\ne*"));
    EXPECT_EQ(int(params().getEnum(131)), 20);

    CFindMarkDialog next(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
    next.show();
    EXPECT_EQ(next.nameMask()->maskType(), CFileNameMask::kWildcards) << "the type comes from the parameters";
    EXPECT_EQ(next.nameMask()->maskText(), QStringLiteral("c*"));
    // A sixth mask pushes out the last entry: new, c, a, b, d stay and "e*" is lost.
    next.nameMask()->setMaskText(QStringLiteral("new*"));
    next.okButton()->click();
    EXPECT_EQ(params().getString(133), QStringLiteral("new*\nc*\na*\nb*\nd*"));
}

// Carries the choices of one dialog through CFindMarkState into another, then presses OK there
// unchanged. The second record must equal the first, or the settings would drift with every
// repeated search.
TEST_F(FindMarkDialogTest, ASecondRunOpensOnThePreviousChoicesWithTheAdvancedGroup)
{
    // Declared outside the block so that the record outlives the dialog that fills it; the second
    // dialog can then take nothing from the first one's widgets.
    CFindMarkSettings first;
    {
        CFindMarkDialog dialog(QStringLiteral("d"), CFindMarkSettings(), nullptr, true);
        dialog.show();
        dialog.nameMask()->setMaskType(CFileNameMask::kRegularExpression);
        // The pattern has an atomic group and a lookbehind with an alternative inside, so any
        // escaping or splitting on the way through the record would alter it visibly.
        dialog.nameMask()->setMaskText(QStringLiteral("^(?>.*)(?<!wav|mid)"));
        dialog.lookInCombo()->setCurrentIndex(CFindMarkDialog::kEntireDisk);
        dialog.deletedCheck()->setChecked(false);
        dialog.advancedButton()->click();
        dialog.sizeMask()->setSizeUpToChecked(true);
        dialog.sizeMask()->setSizeUpTo(5000);
        dialog.dateMask()->setDateMaskChecked(true);
        dialog.dateMask()->setIntervalKind(0);
        dialog.dateMask()->setMonths(6);
        dialog.okButton()->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        dialog.getOptions(first);
    }
    CFindMarkState state;
    state.store(first, 4);
    CFindMarkDialog again(QStringLiteral("d"), state.settings(), nullptr, false);
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_TRUE(again.isAdvancedVisible());
    EXPECT_EQ(again.nameMask()->maskType(), CFileNameMask::kRegularExpression);
    EXPECT_EQ(again.nameMask()->maskText(), QStringLiteral("^(?>.*)(?<!wav|mid)"));
    EXPECT_EQ(again.lookInCombo()->currentIndex(), CFindMarkDialog::kEntireDisk);
    EXPECT_FALSE(again.upRadio()->isEnabled()) << "the look-in slot ran";
    EXPECT_FALSE(again.deletedCheck()->isChecked());
    EXPECT_TRUE(again.sizeMask()->isSizeUpToChecked());
    EXPECT_EQ(again.sizeMask()->sizeUpTo(), 5000);
    EXPECT_TRUE(again.dateMask()->isDateMaskChecked());
    EXPECT_EQ(again.dateMask()->intervalKind(), 0);
    EXPECT_EQ(again.dateMask()->months(), 6);
    EXPECT_EQ(again.findMode(), CFindMarkDialog::kFindFirst) << "the mode follows the caller's flag";
    CFindMarkSettings second;
    again.okButton()->click();
    again.getOptions(second);
    // The first dialog was opened for Find All and the second for Find First, so that one bit
    // differs by design and is masked out on both sides.
    EXPECT_EQ(second.criteria.flags & ~u32(kCriteriaFirstOperation),
              first.criteria.flags & ~u32(kCriteriaFirstOperation));
    // The flags say that there is an upper limit but not how large, so the value is compared on
    // its own.
    EXPECT_EQ(second.criteria.sizeTo, first.criteria.sizeTo);
}

}  // namespace
