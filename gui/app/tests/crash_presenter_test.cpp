// The crash dialog's presenter: the description it reads (bounded, hostile
// input), the dialog it shows and the answers it writes, and a real crash of
// a child whose start-up found the presenter beside itself.
#include "gui/app/crash_presenter.h"
#include "gui/app/program_startup.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <optional>

#include "engine/runtime/crash_dialog.h"
#include "gui/testing/grab.h"
#include "testsupport/run_program.h"
#include "testsupport/scratch_dir.h"

namespace {

// The length counts the bytes of the text alone, without the newline that closes it, so text("T")
// gives "1\nT\n". Because the reader goes by the count, a text may hold line breaks of its own.
QByteArray text(const QByteArray& t) { return QByteArray::number(t.size()) + '\n' + t + '\n'; }

// The text's length ends the header line: control(1, 0, 0, 10, 10, "OK") gives "CONTROL 1 0 0 10
// 10 2\nOK\n".
QByteArray control(int id, int x, int y, int cx, int cy, const QByteArray& t)
{
    return "CONTROL " + QByteArray::number(id) + ' ' + QByteArray::number(x) + ' ' + QByteArray::number(y) + ' ' +
           QByteArray::number(cx) + ' ' + QByteArray::number(cy) + ' ' + text(t);
}

// A description as the crashed side sends it for its default layout.
QByteArray sampleDescription()
{
    // The tests index the parsed controls by this order: 0 is the icon, 1 the message, 2 the
    // report. The space after \xe9 also ends the hex escape, which would otherwise take in any hex
    // digit that followed.
    return "DIALOG 606 452 " + text("Quillmend x64 - Crash") + control(kCrashIdIcon, 10, 10, 32, 32, "") +
           control(kCrashIdMessage, 52, 10, 538, 45, "The program has crashed. Caf\xe9 report follows.") +
           control(kCrashIdReport, 10, 60, 580, 306, "[Environment information]\r\n Application: Quillmend\r\n") +
           control(kCrashIdHint, 10, 371, 464, 32, "Use \"Compose\" button to send the report.") +
           control(kCrashIdCompose, 490, 371, 100, 23, "Compose") + control(kCrashIdClose, 490, 399, 100, 23, "Close") +
           "END\n";
}

}  // namespace

TEST(CrashPresenterDescription, ReadsTheDescriptionInTheAnsiCodePage)
{
    CrashDialogDescription d;
    ASSERT_TRUE(parseCrashDialogDescription(sampleDescription(), &d));
    EXPECT_EQ(d.windowSize, QSize(606, 452));
    EXPECT_EQ(d.title, QStringLiteral("Quillmend x64 - Crash"));
    ASSERT_EQ(d.controls.size(), 6);
    EXPECT_EQ(d.controls[1].id, kCrashIdMessage);
    EXPECT_EQ(d.controls[1].rect, QRect(52, 10, 538, 45));
    // The single byte 0xE9 must come out as U+00E9; read as UTF-8 it would be an incomplete
    // sequence.
    EXPECT_EQ(d.controls[1].text, QStringLiteral("The program has crashed. Caf\u00e9 report follows."));
    // The report was sent with \r\n, and its length counted both bytes; the parsed text has \n
    // alone.
    EXPECT_EQ(d.controls[2].text, QStringLiteral("[Environment information]\n Application: Quillmend\n"));
    EXPECT_EQ(d.controls[0].text, QString());
}

TEST(CrashPresenterDescription, RefusesMalformedAndOutOfBoundsDescriptions)
{
    // A valid start, so that a case built on it can fail only through what it appends. The check
    // after the loop shows that this start followed by END is accepted.
    const QByteArray head = "DIALOG 606 452 " + text("T");
    const QByteArray manyControls = [&] {
        QByteArray b = head;
        // The <= is deliberate: it makes one control more than the limit, each well formed in
        // itself.
        for (int i = 0; i <= kCrashPresenterMaxControls; ++i) b += control(100 + i, 0, 0, 1, 1, "x");
        return b + "END\n";
    }();
    // Several rows are exact to the byte. With length 9 the title takes in "Title\nEND", the last
    // newline passes for the one that closes the text, and no END is left. With length 2 the title
    // is "Ti" and a "t" stands where the newline should be. 2000000000 still fits a 32-bit int, so
    // it has to be refused against the bytes that remain, not as an unreadable number.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", ""},
        {"no END", head + control(1, 0, 0, 10, 10, "OK")},
        {"text shorter than its length", "DIALOG 606 452 9\nTitle\nEND\n"},
        {"text longer than its length", "DIALOG 606 452 2\nTitle\nEND\n"},
        {"length beyond the end", "DIALOG 606 452 2000000000\nTitle\n"},
        {"negative length", "DIALOG 606 452 -1\n\nEND\n"},
        {"negative position", head + control(1, -5, 0, 10, 10, "OK") + "END\n"},
        {"huge size", head + control(1, 0, 0, 100000, 10, "OK") + "END\n"},
        {"zero window", "DIALOG 0 452 " + text("T") + "END\n"},
        {"not a number", "DIALOG 60x 452 " + text("T") + "END\n"},
        {"unknown line", head + "BUTTON 1\nEND\n"},
        {"bytes after END", head + "END\nmore"},
        {"too many controls", manyControls},
        {"overlong header line", "DIALOG " + QByteArray(200, '1') + " 1 0\n\nEND\n"},
    };
    for (const auto& c : cases) {
        CrashDialogDescription d;
        EXPECT_FALSE(parseCrashDialogDescription(c.bytes, &d)) << c.name;
    }
    CrashDialogDescription d;
    EXPECT_TRUE(parseCrashDialogDescription(head + "END\n", &d)) << "a dialog without controls is well formed";
}

TEST(CrashPresenterDialog, ShowsEachControlWhereTheDescriptionPutsIt)
{
    CrashDialogDescription d;
    ASSERT_TRUE(parseCrashDialogDescription(sampleDescription(), &d));
    // No button is pressed in this test, so the dialog gets no device for its answers. It is not
    // shown before the checks either: size and geometry must already hold after construction.
    CCrashPresenterDialog dialog(d, nullptr);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Quillmend x64 - Crash"));
    // The frame takes 606 - 600 = 6 from the width and 452 - 423 = 29 from the height. The control
    // rectangles are relative to the client area and are used unchanged; the lowest, Close, ends
    // at 399 + 23 = 422, just inside 423.
    EXPECT_EQ(dialog.size(), QSize(600, 423)) << "the client area: the window less its frame";
    ASSERT_NE(qobject_cast<QLabel*>(dialog.control(kCrashIdIcon)), nullptr);
    // The description sends an empty text for the icon, so the picture has to come from the
    // presenter.
    EXPECT_FALSE(qobject_cast<QLabel*>(dialog.control(kCrashIdIcon))->pixmap().isNull());
    auto* message = qobject_cast<QLabel*>(dialog.control(kCrashIdMessage));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->geometry(), QRect(52, 10, 538, 45));
    EXPECT_TRUE(message->wordWrap());
    auto* report = qobject_cast<QPlainTextEdit*>(dialog.control(kCrashIdReport));
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->isReadOnly());
    EXPECT_EQ(report->geometry(), QRect(10, 60, 580, 306));
    EXPECT_TRUE(report->toPlainText().startsWith(QStringLiteral("[Environment information]\n")));
    auto* compose = qobject_cast<QPushButton*>(dialog.control(kCrashIdCompose));
    auto* close = qobject_cast<QPushButton*>(dialog.control(kCrashIdClose));
    ASSERT_NE(compose, nullptr);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(compose->text(), QStringLiteral("Compose"));
    // The default button is the one that Enter triggers in a dialog.
    EXPECT_TRUE(compose->isDefault());
    EXPECT_EQ(close->geometry(), QRect(490, 399, 100, 23));
    // Every text fits the rectangle the crashed side measured for it.
    for (QWidget* w : {dialog.control(kCrashIdMessage), dialog.control(kCrashIdHint)})
        EXPECT_LE(w->heightForWidth(w->width()), w->height()) << qobject_cast<QLabel*>(w)->text().toStdString();
    // Leaves 12 pixels of the button's width for its border and padding, so a caption may take up
    // to 88 of the 100.
    for (QPushButton* b : {compose, close}) EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()), b->width() - 12);
    EXPECT_FALSE(qm_testing::grabWidget(&dialog, QStringLiteral("CCrashPresenterDialog")).isEmpty());
}

TEST(CrashPresenterDialog, AnswersEachPressAndEndsOnCloseOrEscape)
{
    CrashDialogDescription d;
    ASSERT_TRUE(parseCrashDialogDescription(sampleDescription(), &d));
    // Escape goes in as a key event and WindowClose through QWidget::close(), two different routes
    // that must both give the answer 2.
    enum Press { Compose, Close, EscapeKey, WindowClose };
    const struct {
        std::vector<Press> presses;
        QByteArray answers;
        bool stillOpen;
    } cases[] = {
        {{Compose}, "1\n", true},      {{Compose, Compose, Close}, "1\n1\n8\n", false},
        {{Close}, "8\n", false},       {{EscapeKey}, "2\n", false},
        {{WindowClose}, "2\n", false},
    };
    for (const auto& c : cases) {
        // Declared before the dialog so that it outlives it: the dialog writes here on every
        // press.
        QBuffer answers;
        answers.open(QIODevice::WriteOnly);
        CCrashPresenterDialog dialog(d, &answers);
        // Needed for the visibility check below. No event loop is run, as the clicks, the key and
        // close() take effect before they return.
        dialog.show();
        for (Press p : c.presses) {
            if (p == Compose) qobject_cast<QPushButton*>(dialog.control(kCrashIdCompose))->click();
            if (p == Close) qobject_cast<QPushButton*>(dialog.control(kCrashIdClose))->click();
            if (p == EscapeKey) QTest::keyClick(&dialog, Qt::Key_Escape);
            if (p == WindowClose) dialog.close();
        }
        EXPECT_EQ(answers.data(), c.answers);
        // Ending the dialog only hides it, so it can still be asked here.
        EXPECT_EQ(dialog.isVisible(), c.stillOpen) << c.answers.constData();
    }
}

TEST(CrashPresenterDialog, ABadDescriptionShowsNothingAndAnswersNothing)
{
    QBuffer input;
    // The data must be set before open(), since QBuffer ignores setData() while it is open. The
    // title's 9 bytes take in END, as in the parser's test above.
    input.setData("DIALOG 606 452 9\nTitle\nEND\n");
    input.open(QIODevice::ReadOnly);
    QBuffer answers;
    answers.open(QIODevice::WriteOnly);
    // The call has to return without starting a dialog; with nobody to press a button the test
    // would hang here.
    EXPECT_EQ(runCrashPresenter(&input, &answers), 1);
    EXPECT_TRUE(answers.data().isEmpty()) << "the crashed side reads the end of the output as Escape";
}

// The presenter is built beside quillmend and quillview, where start-up
// looks for it; the real program refuses a bad description without waiting
// for anybody.
TEST(CrashPresenterProgram, SitsBesideTheProgramsAndRefusesABadDescription)
{
    const QString folder = QFileInfo(QStringLiteral(QM_QUILLVIEW)).absolutePath();
    // Canonical paths resolve links and relative parts, so two spellings of the same file compare
    // equal.
    EXPECT_EQ(QFileInfo(crashPresenterPath(folder)).canonicalFilePath(),
              QFileInfo(QStringLiteral(QM_QUILLCRASH)).canonicalFilePath());
    testsupport::ChildProgram presenter;
    // The title announces 5 bytes but only the 3 of "ab\n" follow before the input ends.
    ASSERT_TRUE(presenter.Start(QM_QUILLCRASH, {}, {{}, "DIALOG 1 1 5\nab\n"}));
    ASSERT_TRUE(presenter.Wait(60000));
    EXPECT_EQ(presenter.ExitCode(), 1);
    EXPECT_TRUE(presenter.Out().empty());
}

// A child installs the crash handling as start-up does and faults; the
// presenter found beside it (a driver that presses the buttons in place of
// a user) shows the dialog's controls, and the crashed side acts on the
// answers: Compose starts the mail command with the report, Close and
// Escape end the process with the crash exit code.
TEST(CrashPresenterProgram, ACrashedChildShowsTheDialogAndActsOnItsAnswers)
{
    testsupport::ScratchDir scratch("crash-presenter");
    ASSERT_FALSE(scratch.Path().empty());
    const QString folder = QString::fromStdString(scratch.Path());
    const QString mailRecord = folder + QStringLiteral("/mail.txt");
    const QString mailScript = folder + QStringLiteral("/mail.sh");
    {
        QFile script(mailScript);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script writes its arguments one per line, then appends the content of the argument
        // that names the crash report. The test can thus check both the command line and the
        // attached file.
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$QM_TEST_MAIL_RECORD\"\n"
            "for a in \"$@\"; do case \"$a\" in */crash_report_*) cat \"$a\" >> \"$QM_TEST_MAIL_RECORD\";; esac; done\n");
        script.close();
        // A newly created file is not executable, and the mail command is run as a program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const struct {
        const char* presses;
        bool mailed;
    } cases[] = {{"1,8", true}, {"8", false}, {"2", false}};
    for (const auto& c : cases) {
        // The first case leaves a mail record behind; without this the later ones, which expect
        // none, would find it.
        QFile::remove(mailRecord);
        const QString record = folder + QStringLiteral("/controls-") + QString::fromLatin1(c.presses) + ".txt";
        testsupport::ChildProgram::Options options;
        // The QM_TEST_ variables are meant for the driver and the mail script, which get them
        // through the crashed child's environment.
        options.environment = {
            {"QM_CRASH_DIALOG_COMMAND", std::nullopt},
            {"QM_CRASH_MAIL_COMMAND", mailScript.toStdString()},
            {"QM_TEST_MAIL_RECORD", mailRecord.toStdString()},
            {"QM_TEST_CRASH_RECORD", record.toStdString()},
            {"QM_TEST_CRASH_PRESS", c.presses},
            // The mailed report is written below the test's own folder.
            {"TMPDIR", folder.toStdString()},
            {"QM_TEST_CRASH_GRAB",
             (qm_testing::screenshotFolder() + QStringLiteral("/CCrashPresenterDialog_crash.png")).toStdString()},
            // The child's own sanitizer must not take the fault first.
            {"ASAN_OPTIONS", "handle_segv=0:detect_leaks=0"},
        };
        testsupport::ChildProgram child;
        ASSERT_TRUE(child.Start(QM_TEST_CRASH_CHILD, {}, options));
        ASSERT_TRUE(child.Wait(120000)) << c.presses;
        EXPECT_TRUE(child.Exited()) << c.presses;
        // An exit status keeps only the low 8 bits: 1067 % 256 is 43. That differs from the
        // child's own 98 (engine not started) and 99 (fault not handled).
        EXPECT_EQ(child.ExitCode(), 1067 % 256) << c.presses << child.Err();

        QFile shown(record);
        ASSERT_TRUE(shown.open(QIODevice::ReadOnly)) << "the presenter beside the child was started";
        const QStringList lines = QString::fromUtf8(shown.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The title and six controls. The driver writes only the first line of each text, so the
        // long report still takes one line.
        ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
        // Skips the 6 characters of "TITLE ".
        EXPECT_FALSE(lines[0].mid(6).isEmpty()) << "a title";
        const struct {
            int id;
            const char* className;
        } expected[] = {{kCrashIdIcon, "QLabel"}, {kCrashIdMessage, "QLabel"},      {kCrashIdReport, "QPlainTextEdit"},
                        {kCrashIdHint, "QLabel"}, {kCrashIdCompose, "QPushButton"}, {kCrashIdClose, "QPushButton"}};
        for (int i = 0; i < 6; ++i) {
            // The words are id, class, "x,y", "WxH", shown or hidden, then the text, so word 4 is
            // the visibility. The + 1 steps over the title line.
            const QStringList words = lines[i + 1].split(QLatin1Char(' '));
            ASSERT_GE(words.size(), 5) << lines[i + 1].toStdString();
            EXPECT_EQ(words[0].toInt(), expected[i].id);
            EXPECT_EQ(words[1], QLatin1String(expected[i].className));
            EXPECT_EQ(words[4], QStringLiteral("shown"));
        }
        EXPECT_TRUE(lines[3].endsWith(QStringLiteral("[Environment information]"))) << lines[3].toStdString();
        // The leading space is the separator before the text, so the caption must be exactly
        // "Compose".
        EXPECT_TRUE(lines[5].endsWith(QStringLiteral(" Compose"))) << lines[5].toStdString();
        EXPECT_TRUE(lines[6].endsWith(QStringLiteral(" Close"))) << lines[6].toStdString();

        QFile mail(mailRecord);
        EXPECT_EQ(mail.exists(), c.mailed) << c.presses;
        if (c.mailed && mail.open(QIODevice::ReadOnly)) {
            const QByteArray sent = mail.readAll();
            // The newline shows that --attach was passed as an argument by itself.
            EXPECT_TRUE(sent.contains("--attach\n")) << sent.constData();
            EXPECT_TRUE(sent.contains("[Environment information]")) << "the report is attached";
        }
    }
}
