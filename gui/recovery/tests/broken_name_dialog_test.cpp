// The broken-name prompt: both editing modes keep their own text, the
// broken-only restriction (one character or none per broken position,
// pattern characters keeping their meaning), the change-all replacement and
// the two refusals.
#include "gui/recovery/broken_name_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/replacement_char_edit.h"

using recovery::CBrokenFileNameValidator;
using recovery::CBrokenNameDialog;

namespace {

QPushButton* button(QWidget* dialog, const QString& text)
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// Types `keys` at `position` of the field, as the user would.
QString typeAt(QLineEdit* edit, int position, const QString& keys)
{
    // The text is typed as key events, so the field's validator can refuse a character. A refused
    // key leaves the text as it was, and that is what the callers compare.
    edit->setFocus();
    edit->setCursorPosition(position);
    QTest::keyClicks(edit, keys);
    return edit->text();
}

TEST(BrokenNameDialog, WalksTheTwoModesOfABrokenName)
{
    // The name as found, with '?' at the broken position, then the proposed name for free editing,
    // then the replacement character.
    CBrokenNameDialog dialog("a?b.txt", "a$b.txt", QLatin1Char('$'));
    dialog.show();
    QLineEdit* edit = dialog.newNameEdit();
    EXPECT_EQ(edit->text(), "a$b.txt");
    EXPECT_FALSE(dialog.renameAllButton()->isEnabled());
    EXPECT_FALSE(dialog.replacementEdit()->isEnabled());

    dialog.brokenOnlyBox()->setChecked(true);
    // Broken-only editing starts from the found name with its broken characters taken out:
    // "a?b.txt" gives "ab.txt", and position 1 is the one place that takes a character.
    EXPECT_EQ(edit->text(), "ab.txt");
    EXPECT_EQ(typeAt(edit, 1, "x"), "axb.txt");
    EXPECT_EQ(typeAt(edit, 2, "y"), "axb.txt") << "one character per broken position";
    // Position 7 is the end of "axb.txt".
    EXPECT_EQ(typeAt(edit, 7, "z"), "axb.txt") << "nothing after the end";
    EXPECT_EQ(typeAt(edit, 0, "q"), "axb.txt") << "nothing outside the broken positions";

    dialog.brokenOnlyBox()->setChecked(false);
    // Switching modes swaps the texts: free editing shows its own "a$b.txt" again, untouched by
    // the 'x' typed in the other mode, and that 'x' is back once the box is ticked again below.
    EXPECT_EQ(edit->text(), "a$b.txt");
    EXPECT_EQ(typeAt(edit, 0, "?"), "a$b.txt") << "no forbidden character in free editing";
    dialog.brokenOnlyBox()->setChecked(true);
    EXPECT_EQ(edit->text(), "axb.txt");

    dialog.changeAllControl()->checkBox()->setChecked(true);
    // With change-all on, the field only shows what the replacement makes of the found name, so it
    // is disabled, and the mode box with it.
    EXPECT_EQ(edit->text(), "a$b.txt");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(dialog.brokenOnlyBox()->isEnabled());
    EXPECT_TRUE(dialog.renameAllButton()->isEnabled());
    // Selected first so that the typed '#' takes the place of the '$' instead of being added to
    // it.
    dialog.replacementEdit()->selectAll();
    QTest::keyClicks(dialog.replacementEdit(), "#");
    EXPECT_EQ(edit->text(), "a#b.txt");
    qm_testing::grabWidget(&dialog, "recovery_CBrokenNameDialog");

    dialog.changeAllControl()->checkBox()->setChecked(false);
    // The broken-only box is still ticked under the change-all state, so its text returns and not
    // the free one.
    EXPECT_EQ(edit->text(), "axb.txt") << "back to the broken-only text";
    EXPECT_FALSE(dialog.renameAllButton()->isEnabled());
    dialog.changeAllControl()->checkBox()->setChecked(true);
    button(&dialog, "Rename All")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.answer(), 4);
    // The '#' has outlived turning change-all off and on. Rename All answers 4 and hands out both
    // the finished name and the character, so that the caller can treat further names alike.
    EXPECT_EQ(dialog.newName(), "a#b.txt");
    EXPECT_EQ(dialog.replacementChar(), QLatin1Char('#'));
}

TEST(BrokenNameDialog, RestrictionPatternsKeepTheirMeaning)
{
    struct Case {
        const char* found;
        const char* text;
        QValidator::State state;
    };
    const Case cases[] = {
        {"a?b.txt", "ab.txt", QValidator::Acceptable},
        {"a?b.txt", "a_b.txt", QValidator::Acceptable},
        {"a?b.txt", "a__b.txt", QValidator::Invalid},
        {"a?b.txt", "a_b_txt", QValidator::Acceptable},  // '.' matches any character
        {"c+?.doc", "cc.doc", QValidator::Acceptable},   // '+' repeats the 'c'
        {"c+?.doc", "ccc.doc", QValidator::Acceptable},
        {"c+?.doc", "d.doc", QValidator::Invalid},
        {"??", "", QValidator::Acceptable},
        {"??", "xy", QValidator::Acceptable},
        {"??", "xyz", QValidator::Invalid},
        {"a?b", "a:b", QValidator::Invalid},  // forbidden whatever the pattern says
    };
    for (const Case& c : cases) {
        // A new validator for each row, so that no restriction carries over from the row before.
        CBrokenFileNameValidator validator;
        validator.restrictToBrokenSymbols(c.found);
        // validate takes the text and the position by reference and may change them, so it needs
        // variables of its own.
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(validator.validate(text, position), c.state) << c.found << " / " << c.text;
    }
    CBrokenFileNameValidator validator;
    validator.restrictToBrokenSymbols("a?b");
    validator.clearRestriction();
    // Does not fit "a?b" at all, so it is acceptable only because the restriction is gone.
    QString text = "anything";
    int position = 0;
    EXPECT_EQ(validator.validate(text, position), QValidator::Acceptable);
}

TEST(BrokenNameDialog, ANameOfBrokenCharactersOnlyRenamesEmptyInBrokenOnlyMode)
{
    CBrokenNameDialog dialog("???", "$$$", QLatin1Char('$'));
    dialog.brokenOnlyBox()->setChecked(true);
    // All three characters are broken, so taking them out leaves nothing. The empty name is
    // accepted in this mode, while free editing refuses it, as the next test shows.
    EXPECT_EQ(dialog.newNameEdit()->text(), "");
    button(&dialog, "Rename")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.answer(), 3);
    EXPECT_EQ(dialog.newName(), "");
}

TEST(BrokenNameDialog, TheTwoRefusalsAndSkip)
{
    {
        CBrokenNameDialog dialog("a?b.txt", "a$b.txt", QLatin1Char('$'));
        dialog.show();
        dialog.changeAllControl()->checkBox()->setChecked(true);
        // Plain Rename is refused too while change-all is on and has no character; the dialog
        // stays open and puts the focus on the field to fill in.
        dialog.replacementEdit()->clear();
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect("Replacement character for broken file name must not be an empty string.", QMessageBox::Ok);
        button(&dialog, "Rename")->click();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.focusWidget(), dialog.replacementEdit());
    }
    {
        CBrokenNameDialog dialog("a?b.txt", "a$b.txt", QLatin1Char('$'));
        dialog.show();
        dialog.newNameEdit()->clear();
        {
            // The answerer lives only for the refused Rename. Skip comes after its scope because
            // it must close the dialog without any message, although the name field is still
            // empty.
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect("Please enter a valid filename.", QMessageBox::Ok);
            button(&dialog, "Rename")->click();
        }
        EXPECT_TRUE(dialog.isVisible());
        button(&dialog, "Skip")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.answer(), 5);
    }
    // The buttons answer without the dialog ever having been shown.
    CBrokenNameDialog dialog("a?b.txt", "a$b.txt", QLatin1Char('$'));
    button(&dialog, "Skip All")->click();
    EXPECT_EQ(dialog.answer(), 6);
}

}  // namespace
