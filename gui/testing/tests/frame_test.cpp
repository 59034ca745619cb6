// The GUI test frame itself: the per-process folders, the modal-box
// answerer, the grab helper and, under xvfb-run, a real X server.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"

namespace {

// fromLocal8Bit turns the null of an unset variable into an empty string, which the folder test
// uses to fall back to TEST_TMPDIR.
QString Env(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

// Two labelled edits: the small widget the frame is looked at with.
class TwoEdits : public QWidget {
public:
    TwoEdits()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Recover to:"), this));
        // The edits are created first, then second, and Qt's default Tab order follows creation;
        // the focus test relies on it.
        first = new QLineEdit(QStringLiteral("/media/backup/found"), this);
        second = new QLineEdit(this);
        second->setPlaceholderText(QStringLiteral("File mask"));
        layout->addWidget(first);
        layout->addWidget(second);
    }
    QLineEdit* first;
    QLineEdit* second;
};

// QMessageBox::warning returns only once the box is closed, so a test calling this goes on only
// after the guard or an answerer has closed it.
void ShowUnexpectedBox()
{
    QMessageBox::warning(nullptr, QStringLiteral("Quillmend"), QStringLiteral("Nobody expects this box."));
}

}  // namespace

TEST(GuiTestFrame, EachProcessHasItsOwnFolders)
{
    const QString home = Env("HOME");
    // The binary's folder: TEST_TMPDIR is the running test's own below it
    // (testsupport/test_scratch.h).
    const QString binary = Env("QM_BINARY_TMPDIR");
    const QString tmp = QDir(binary.isEmpty() ? Env("TEST_TMPDIR") : binary).absolutePath();
    // With a base of /tmp/t and process id 41, main sets HOME to /tmp/t/gui-home-41/home, which
    // satisfies both checks.
    EXPECT_TRUE(QDir(home).absolutePath().startsWith(tmp)) << home.toStdString();
    EXPECT_TRUE(home.contains(QString::number(getpid())));
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "QM_REGISTRY_HKCU_DIR", "QM_REGISTRY_HKLM_DIR"}) {
        const QFileInfo folder(Env(name));
        EXPECT_TRUE(folder.isDir()) << name;
        EXPECT_TRUE(folder.absoluteFilePath().startsWith(tmp)) << name;
    }
    // main gives the folder owner permissions only, so masking out the read bits of group and
    // others must leave nothing.
    EXPECT_EQ(QFileInfo(Env("XDG_RUNTIME_DIR")).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST(GuiTestFrame, AnswererAnswersTheExpectedBoxWithItsButton)
{
    qm_testing::ModalBoxAnswerer answerer;
    // The expectation has to be in place before the box opens, because question() blocks until the
    // box is answered.
    answerer.expect(QStringLiteral("Overwrite"), QMessageBox::No, true);
    const auto choice =
        QMessageBox::question(nullptr, QStringLiteral("Quillmend"), QStringLiteral("Overwrite the existing file?"),
                              QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(choice, QMessageBox::No);
    EXPECT_EQ(answerer.answered(), 1);
    EXPECT_TRUE(QFileInfo::exists(qm_testing::screenshotFolder() + QStringLiteral("/QMessageBox.png")));
}

TEST(GuiTestFrame, UnexpectedBoxFailsTheTestAndIsClosed)
{
    // The macro passes only when its statement gives exactly one non-fatal failure containing this
    // text. In the block below, the first box and the end of the answerer must therefore add none
    // of their own.
    EXPECT_NONFATAL_FAILURE(ShowUnexpectedBox(), "unexpected modal box: \"Nobody expects this box.\"");
    // With an answerer that expects something else, too.
    EXPECT_NONFATAL_FAILURE(
        {
            qm_testing::ModalBoxAnswerer other;
            other.expect(QStringLiteral("Nobody expects this box."), QMessageBox::Ok);
            // The expectation is used up by this box ...
            ShowUnexpectedBox();
            // ... so the next one is unexpected.
            ShowUnexpectedBox();
        },
        "unexpected modal box");
}

TEST(GuiTestFrame, UnusedExpectationFailsTheTest)
{
    // The answerer lives inside the statement so that its end, where the unused expectation is
    // reported, falls within what the macro watches.
    EXPECT_NONFATAL_FAILURE(
        {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(QStringLiteral("never shown"), QMessageBox::Ok);
        },
        "expected modal box not shown: \"never shown\"");
}

TEST(GuiTestFrame, GrabWritesThePictureOfAWidget)
{
    TwoEdits widget;
    widget.resize(260, 110);
    const QString path = qm_testing::grabWidget(&widget, QStringLiteral("GuiTestFrame_TwoEdits"));
    ASSERT_FALSE(path.isEmpty());
    const QImage image(path);
    // An image that failed to load has size 0 x 0, so this also stops the test before it counts
    // pixels of nothing.
    ASSERT_EQ(image.size(), QSize(260, 110));
    // Text was drawn: the picture holds dark pixels on the light Fusion face.
    int dark = 0;
    // qGray runs from 0 (black) to 255 (white); only pixels below 80 count, and more than 50 are
    // wanted so that a few stray ones do not pass for text.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 80) ++dark;
    EXPECT_GT(dark, 50);
}

TEST(GuiTestFrameXvfb, TabMovesTheKeyboardFocusInARealWindow)
{
    // GTEST_SKIP returns from the function it stands in, so this has to be in the test body
    // itself, ahead of any window.
    QM_REQUIRE_X_SERVER();
    TwoEdits widget;
    widget.show();
    widget.activateWindow();
    // The server activates the window some time after the request, and a widget has the keyboard
    // focus only while its window is active, so the steps below depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&widget));
    widget.first->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget.first->hasFocus(); }));
    QTest::keyClick(widget.first, Qt::Key_Tab);
    EXPECT_TRUE(QTest::qWaitFor([&] { return widget.second->hasFocus(); }));
    EXPECT_EQ(QApplication::focusWidget(), widget.second);
    QTest::keyClicks(widget.second, QStringLiteral("*.jpg"));
    // The placeholder "File mask" is not part of the text, so only the typed characters are
    // expected.
    EXPECT_EQ(widget.second->text(), QStringLiteral("*.jpg"));
}
