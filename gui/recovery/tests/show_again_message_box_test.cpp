// The remembered message boxes: a remembered answer comes back unseen, only
// accepting buttons are remembered, and the store's range keeps "Update" out.
#include "gui/recovery/show_again_message_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QStyle>

#include <vector>

#include "gui/app/ext_label.h"
#include "gui/app/param_store.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/testing/grab.h"

using recovery_testing::whileModal;

namespace {

// The parameter under which the boxes built directly in these tests keep their answer.
// CQuestDialog uses 16 instead, so the fixture has to clear both.
constexpr int kParam = 19;

// The parameter store is a single instance shared by the whole process, so a remembered answer
// would outlive its test. A leftover value other than 0 would make ask() return at once without
// showing a box, and a test waiting to press a button would never get one. Clearing both before
// and after each test prevents that in either direction.
class ShowAgainMessageBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CParamStore::instance().setInt(kParam, 0);
        CParamStore::instance().setInt(16, 0);
    }
    void TearDown() override { SetUp(); }
};

// CExtLabel has no meta-object of its own, so findChildren cannot tell it.
std::vector<CExtLabel*> extLabels(QWidget* box)
{
    std::vector<CExtLabel*> labels;
    for (QWidget* child : box->findChildren<QWidget*>())
        if (auto* label = dynamic_cast<CExtLabel*>(child)) labels.push_back(label);
    return labels;
}

QStringList buttonTexts(QWidget* box)
{
    QStringList texts;
    auto* buttons = box->findChild<QDialogButtonBox*>();
    for (QAbstractButton* button : buttons->buttons()) texts << button->text();
    return texts;
}

// Ticks "Never show again" as asked, presses the button of that text.
std::function<void(QWidget*)> press(const QString& text, bool tick)
{
    // The text and the tick are captured by value because the returned function runs later, when
    // the box is already showing. The tick has to come before the click, since the click ends the
    // question and the answer is stored on the way out.
    return [text, tick](QWidget* box) {
        if (tick) box->findChild<QCheckBox*>()->setChecked(true);
        for (QAbstractButton* button : box->findChild<QDialogButtonBox*>()->buttons())
            if (button->text() == text) button->click();
    };
}

TEST_F(ShowAgainMessageBoxTest, ButtonsFollowTheFlagsInTheirOrder)
{
    struct Case {
        int flags;
        QStringList texts;
    };
    // Flags without any button bit, such as 0 or 0x80, fall back to a lone Ok button. 0x7f sets
    // all seven button bits and so gives all seven buttons.
    const Case cases[] = {
        {0, {"Ok"}},
        {0x80, {"Ok"}},
        {CShowAgainMessageBox::Continue | CShowAgainMessageBox::Cancel, {"Continue", "Cancel"}},
        {0x7f, {"Update", "New", "Continue", "Remove", "Save", "Ok", "Cancel"}},
    };
    for (const Case& c : cases) {
        CShowAgainMessageBox box(kParam, "text", QStyle::SP_MessageBoxInformation, c.flags);
        QStringList texts = buttonTexts(&box);
        // QDialogButtonBox arranges its buttons by the platform's layout, so both lists are sorted
        // and the comparison is about which buttons exist.
        std::sort(texts.begin(), texts.end());
        QStringList expected = c.texts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected) << c.flags;
    }
    // Flags 0: the one button answers 16.
    CShowAgainMessageBox box(kParam, "text", QStyle::SP_MessageBoxInformation, 0);
    EXPECT_EQ(whileModal("CShowAgainMessageBox", press("Ok", false), [&] { return box.ask(); }), 16);
    EXPECT_EQ(box.rememberedAnswer(), 0);
}

TEST_F(ShowAgainMessageBoxTest, AnswersAndWhatIsRemembered)
{
    struct Case {
        const char* button;
        bool tick;
        int answer;
        int stored;
    };
    // The returned answer and the stored one are separate. Save with the tick returns 8 and stores
    // 8, whereas Update and New return 32 and 64 but leave 0 in the store, and Cancel returns 0
    // with nothing to keep.
    const Case cases[] = {
        {"Continue", false, 1, 0}, {"Continue", true, 1, 1}, {"Cancel", true, 0, 0},
        {"Update", true, 32, 0},   {"New", true, 64, 0},     {"Save", true, 8, 8},
    };
    for (const Case& c : cases) {
        // Needed for each row: the ticked Continue row stores 1, and without this reset the Cancel
        // row after it would get that 1 back with no box shown.
        CParamStore::instance().setInt(kParam, 0);
        CShowAgainMessageBox box(kParam, "Save the scan information?", QStyle::SP_MessageBoxInformation, 0x7f);
        // Starts as true so that the check below proves ask() itself wrote false.
        bool remembered = true;
        EXPECT_EQ(whileModal("CShowAgainMessageBox", press(c.button, c.tick), [&] { return box.ask(&remembered); }),
                  c.answer)
            << c.button;
        EXPECT_FALSE(remembered);
        EXPECT_EQ(CParamStore::instance().getInt(kParam), c.stored) << c.button;
    }
}

TEST_F(ShowAgainMessageBoxTest, ARememberedAnswerIsReturnedUnseen)
{
    CParamStore::instance().setInt(kParam, 1);
    // The box offers only Ok, whose answer is 16, while the store holds 1. The stored value is
    // handed back without being compared with the buttons.
    CShowAgainMessageBox box(kParam, "text", QStyle::SP_MessageBoxInformation, CShowAgainMessageBox::Ok);
    bool remembered = false;
    // No passage: a shown box would fail the test.
    EXPECT_EQ(box.ask(&remembered), 1) << "a value no button carries is still returned";
    EXPECT_TRUE(remembered);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(ShowAgainMessageBoxTest, ClosingStoresNothingAndAsksAgain)
{
    CShowAgainMessageBox box(kParam, "text", QStyle::SP_MessageBoxInformation, CShowAgainMessageBox::Ok);
    auto close = [](QWidget* shown) {
        // The box is ticked on purpose: closing must answer 0 and store nothing even then. As 0
        // means no remembered answer, the next ask() would show the box again.
        shown->findChild<QCheckBox*>()->setChecked(true);
        shown->close();
    };
    EXPECT_EQ(whileModal("CShowAgainMessageBox", close, [&] { return box.ask(); }), 0);
    EXPECT_EQ(box.rememberedAnswer(), 0);
}

TEST_F(ShowAgainMessageBoxTest, QuestDialogRemembersOkUnderParameter16)
{
    CQuestDialog first("Open the file in the hex viewer?", QString());
    EXPECT_EQ(extLabels(&first).size(), 1) << "no file-name line for an empty name";
    // The value 16 appears here in two roles: it is the answer of the Ok button and also the
    // number of the parameter that CQuestDialog stores it under.
    EXPECT_EQ(whileModal("CShowAgainMessageBox", press("Ok", true), [&] { return first.ask(); }), 16);
    EXPECT_EQ(CParamStore::instance().getInt(16), 16);

    // A name of 200 equal letters has no place for a normal word break, so the width limit below
    // holds only if the label may break inside a word.
    const QString longName(200, QLatin1Char('x'));
    CQuestDialog second("Open the file in the hex viewer?", longName);
    const auto labels = extLabels(&second);
    // Must stop the test on failure, because labels[1], the file name line after the question, is
    // read next.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[1]->wrapMode(), 2);
    EXPECT_EQ(labels[1]->text(), QStringLiteral("File name: <b>\"%1\"</b>").arg(longName));
    EXPECT_LE(second.width(), 800) << "the long name wraps anywhere";
    bool remembered = false;
    // No button is pressed here. The 16 comes from the tick in the first dialog, so the answer is
    // shared between separate CQuestDialog objects, whatever file name they show.
    EXPECT_EQ(second.ask(&remembered), 16);
    EXPECT_TRUE(remembered);
    EXPECT_EQ(second.rememberedAnswer(), 16);
    qm_testing::grabWidget(&second, "CQuestDialog");
}

}  // namespace
