// The expanding dialog base: the size follows the advanced group, the
// button names what it does, Ok runs the subclass's validation.
#include "gui/recovery/advanced_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A concrete dialog for the base class under test. Its validateAndAccept only counts the calls and
// closes when acceptInput is set, so a test can tell "Ok was pressed" apart from "Ok closed the
// dialog".
class TestDialog : public CAdvancedDialog {
public:
    explicit TestDialog(bool withGroup = true)
    {
        auto* main = new QWidget(this);
        auto* layout = new QVBoxLayout(main);
        edit = new QLineEdit(main);
        layout->addWidget(edit);
        // Stays null when withGroup is false, and buildLayout then gets no group; the last part of
        // the second test relies on this.
        QGroupBox* group = nullptr;
        if (withGroup) {
            group = new QGroupBox(QStringLiteral("Advanced"), this);
            auto* groupLayout = new QVBoxLayout(group);
            // Four labels give the group a real height, so that opening it changes the dialog's
            // size by a measurable amount.
            for (int i = 0; i < 4; ++i) groupLayout->addWidget(new QLabel(QStringLiteral("line %1").arg(i), group));
        }
        buildLayout(main, group);
    }
    void validateAndAccept() override
    {
        // Counted before the decision, so a refused validation shows up in the count too.
        ++validations;
        if (acceptInput) accept();
    }
    QLineEdit* edit = nullptr;
    int validations = 0;
    bool acceptInput = false;
};

TEST(AdvancedDialog, TheGroupGrowsAndShrinksTheHeightAndKeepsTheWidth)
{
    TestDialog dialog;
    // The mask holds three hints but only two are expected: the title and the system menu must be
    // set and the context help button must be absent.
    EXPECT_EQ(dialog.windowFlags() & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint),
              Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    EXPECT_FALSE(dialog.isSizeGripEnabled());
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("Ok"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog.okButton()->isDefault());
    dialog.show();
    // The sizes compared below are read only once the window is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_FALSE(dialog.isAdvancedVisible());
    EXPECT_EQ(dialog.advancedButton()->text(), QStringLiteral("Advanced >>"));
    const QSize closed = dialog.size();
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the user cannot resize it";

    dialog.advancedButton()->click();
    EXPECT_TRUE(dialog.isAdvancedVisible());
    EXPECT_TRUE(dialog.advancedState());
    EXPECT_EQ(dialog.advancedButton()->text(), QStringLiteral("Advanced <<"));
    const QSize open = dialog.size();
    EXPECT_EQ(open.width(), closed.width());
    // At least, not exactly: the layout may add spacing around the group on top of its size hint.
    EXPECT_GE(open.height(), closed.height() + dialog.advancedGroup()->sizeHint().height());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());

    dialog.advancedButton()->click();
    EXPECT_FALSE(dialog.advancedState());
    // Closing must give back the very size from before, so that repeated clicks don't let the
    // dialog creep.
    EXPECT_EQ(dialog.size(), closed);
}

TEST(AdvancedDialog, TheRememberedStateDecidesOnEveryShow)
{
    TestDialog dialog;
    // Set while the dialog is hidden; the state takes effect at the next show, which is why the
    // second half hides the dialog before changing it.
    dialog.setAdvancedState(true);
    dialog.show();
    EXPECT_TRUE(dialog.isAdvancedVisible());
    EXPECT_EQ(dialog.advancedButton()->text(), QStringLiteral("Advanced <<"));
    dialog.hide();
    dialog.setAdvancedState(false);
    dialog.show();
    EXPECT_FALSE(dialog.isAdvancedVisible());

    // A second layout call changes nothing.
    QLayout* before = dialog.layout();
    // A child of the dialog, so it is deleted with it although no layout takes it.
    auto* stray = new QGroupBox(&dialog);
    dialog.buildLayout(nullptr, stray);
    EXPECT_EQ(dialog.layout(), before);
    EXPECT_NE(dialog.advancedGroup(), stray);

    // Without a group the button does nothing.
    TestDialog plain(false);
    plain.show();
    plain.advancedButton()->click();
    EXPECT_FALSE(plain.isAdvancedVisible());
}

TEST(AdvancedDialog, OkAndEnterRunTheValidationWhichDecidesWhetherItCloses)
{
    TestDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.okButton()->click();
    EXPECT_EQ(dialog.validations, 1);
    EXPECT_TRUE(dialog.isVisible()) << "a refusing validation keeps it open";
    dialog.edit->setFocus();
    // The key goes to the line edit, not to the button, so the count rises only if the dialog
    // passes Return on to its default button.
    QTest::keyClick(dialog.edit, Qt::Key_Return);
    EXPECT_EQ(dialog.validations, 2) << "Return in a field presses the default button";
    dialog.acceptInput = true;
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());

    TestDialog cancelled;
    cancelled.show();
    cancelled.cancelButton()->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    // Cancel must close without asking the validation, even though this one would refuse.
    EXPECT_EQ(cancelled.validations, 0);
}

}  // namespace
