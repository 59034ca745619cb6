/*
 * Drives the pattern editor with key events and setPattern() and checks that its hexadecimal,
 * ANSI, OEM and Unicode line edits stay views of one byte string. An edit in one view is turned
 * into bytes, the other views are rewritten from them, and the edited view becomes the current
 * editor. A table of single keystrokes fixes text and cursor of the hexadecimal view, and the two
 * code page views are compared with iconv byte by byte. Signal counts show that one change is
 * reported once, however many views it rewrites.
 */
#include "gui/widgets/pattern_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include "gui/testing/grab.h"
#include "testsupport/loop_device.h"
#include "testsupport/run_program.h"

namespace {

// Turns on the four views. A view left out of the flags has a null line edit, so tests that use
// the edits unchecked need this set.
constexpr auto kAll = CPatternEditor::Editors(CPatternEditor::HexFlag | CPatternEditor::AnsiFlag |
                                              CPatternEditor::OemFlag | CPatternEditor::UnicodeFlag);

// Takes ints because a braced list of char would reject values such as 0x80 as narrowing where
// char is signed. The cast keeps the low eight bits.
QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values) bytes.append(static_cast<char>(v));
    return bytes;
}

// Types text that QTest's key tables do not know (non-ASCII letters).
void typeUnicode(QWidget* widget, const QString& text)
{
    // The character travels in the event's text, not in its key code. sendEvent() returns after
    // delivery, so the view has handled one character before the next is sent.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// One keystroke in the hexadecimal view, from a start text and cursor.
struct Keystroke {
    const char* what;
    const char* start;  // set through setPattern ("" for an empty view)
    int cursor;
    Qt::Key key;
    const char* text;  // typed text for a digit key, else empty
    const char* after;
    int cursorAfter;
};

TEST(PatternEditor, HexKeystrokes)
{
    // Cursor positions count the spaces too. In "12 34 56" position 4 lies between 3 and 4: typing
    // 9 there replaces the 4, and the cursor moves over the separator to 6. Deleting inside a pair
    // writes a 0 instead of closing the gap, so that later pairs do not shift. The exception is
    // Backspace at 7, where the last pair would become 06: the whole pair goes, leaving "12 34".
    const Keystroke cases[] = {
        {"first digit gets a 0 after it", "", 0, Qt::Key_1, "1", "10", 1},
        {"second digit completes the pair", "10", 1, Qt::Key_2, "2", "12", 2},
        {"a third digit starts a new pair", "12", 2, Qt::Key_3, "3", "12 30", 4},
        {"and completes it", "12 30", 4, Qt::Key_4, "4", "12 34", 5},
        {"typing between digits overwrites", "12 34 56", 4, Qt::Key_9, "9", "12 39 56", 6},
        {"typing before a pair overwrites", "12 34 56", 3, Qt::Key_9, "9", "12 94 56", 4},
        {"typing before the first pair", "12 34", 0, Qt::Key_A, "a", "a2 34", 1},
        {"Backspace after the first digit", "12 34 56", 1, Qt::Key_Backspace, "", "02 34 56", 0},
        {"Delete before a digit", "12 34 56", 3, Qt::Key_Delete, "", "12 04 56", 3},
        {"Backspace at the end", "12 34 56", 8, Qt::Key_Backspace, "", "12 34 50", 7},
        {"Backspace inside the last pair", "12 34 56", 7, Qt::Key_Backspace, "", "12 34", 4},
        {"Backspace over a separator", "12 34 56", 3, Qt::Key_Backspace, "", "10 34 56", 1},
        {"a lone space clears the view", "", 0, Qt::Key_Space, " ", "", 0},
        {"a space typed at the end is dropped", "12", 2, Qt::Key_Space, " ", "12", 2},
        {"a leading space is dropped", "12", 0, Qt::Key_Space, " ", "12", 1},
        {"a second space is dropped", "12 34", 3, Qt::Key_Space, " ", "12 34", 4},
        {"a space inside a pair is dropped", "12 34", 1, Qt::Key_Space, " ", "12 34", 3},
        {"Delete after the first digit", "12 34", 1, Qt::Key_Delete, "", "10 34", 1},
        {"Right jumps over a space", "12 34", 1, Qt::Key_Right, "", "12 34", 3},
        {"Left jumps back over it", "12 34", 3, Qt::Key_Left, "", "12 34", 1},
        {"Right to the end stays there", "12 34", 4, Qt::Key_Right, "", "12 34", 5},
    };
    for (const Keystroke& c : cases) {
        // A new editor for each row keeps the current editor and the text of one case out of the
        // next. It also provides the empty start, since setPattern() ignores an empty array.
        CPatternEditor editor("Search for", nullptr, true, kAll);
        QByteArray start;
        if (*c.start) {
            ASSERT_TRUE(hexTextToBytes(QString::fromLatin1(c.start), start));
        }
        editor.setPattern(start);
        QLineEdit* hex = editor.hexEdit();
        ASSERT_EQ(hex->text(), QString::fromLatin1(c.start)) << c.what;
        hex->setCursorPosition(c.cursor);
        ASSERT_EQ(hex->cursorPosition(), c.cursor) << c.what;
        QTest::keyClick(hex, c.key, Qt::NoModifier);
        EXPECT_EQ(hex->text(), QString::fromLatin1(c.after)) << c.what;
        EXPECT_EQ(hex->cursorPosition(), c.cursorAfter) << c.what;
        QByteArray expected;
        // The rows that end with an empty view skip the parser and expect an empty pattern.
        if (QString::fromLatin1(c.after).remove(' ').size() >= 2) {
            ASSERT_TRUE(hexTextToBytes(QString::fromLatin1(c.after), expected));
        }
        EXPECT_EQ(editor.patternBytes(), expected) << c.what;
        if (c.key != Qt::Key_Left && c.key != Qt::Key_Right) {
            // The condition groups as (no bytes and empty start) ? 0 : HexEditor. The lone space
            // meets it, as nothing was there before or after. "First digit" starts empty too but
            // yields the byte 0x10, so it expects HexEditor. Arrow keys change no text and are
            // left out.
            EXPECT_EQ(editor.currentEditor(), expected.isEmpty() && !*c.start ? 0 : CPatternEditor::HexEditor);
        }
    }
    // Digits keep the case typed; only hexadecimal digits and spaces pass.
    CPatternEditor editor("Search for", nullptr, false, kAll);
    QTest::keyClicks(editor.hexEdit(), "aBxz");
    EXPECT_EQ(editor.hexEdit()->text(), "aB");
    EXPECT_EQ(editor.patternBytes(), bytesOf({0xAB}));
    EXPECT_EQ(editor.ansiEdit()->text(), QString(QChar(0xAB)));
}

TEST(PatternEditor, UnicodeViewPairsBytesLowFirst)
{
    EXPECT_EQ(CPatternEditor::unicodeText(bytesOf({0x41, 0x00, 0x42, 0x00})), "AB");
    EXPECT_EQ(CPatternEditor::unicodeText(bytesOf({0x41, 0x00, 0x42})), "AB");  // the odd byte alone
    // The first byte is the low half: 0x3A + 0x04 * 256 = 0x043A.
    EXPECT_EQ(CPatternEditor::unicodeText(bytesOf({0x3A, 0x04})), QString(QChar(0x043A)));
    EXPECT_EQ(CPatternEditor::unicodeText(bytesOf({0x0D, 0x00})), QString(QChar(0x0D)));  // controls stay
    CPatternEditor editor("Search for", nullptr, true, kAll);
    editor.unicodeEdit()->clear();
    typeUnicode(editor.unicodeEdit(), QString(QChar(0x043A)) + "A");
    EXPECT_EQ(editor.patternBytes(), bytesOf({0x3A, 0x04, 0x41, 0x00}));
    EXPECT_EQ(editor.hexEdit()->text(), "3a 04 41 00");
    EXPECT_EQ(editor.currentEditor(), CPatternEditor::UnicodeEditor);
}

// What iconv makes of one byte in a code page; nothing when it refuses it.
std::optional<QString> iconvByte(const char* codePage, int byte)
{
    testsupport::ChildProgram process;
    // A failed start, a timeout after 30 seconds and a non-zero exit code all give nullopt, so the
    // caller cannot tell a refused byte from a broken run.
    if (!process.Start("iconv", {"-f", codePage, "-t", "UTF-16LE"}, {{}, std::string(1, static_cast<char>(byte))}) ||
        !process.Wait(30000) || process.ExitCode() != 0)
        return std::nullopt;
    const QByteArray out = QByteArray::fromStdString(process.Out());
    // The length counts 16-bit units, hence half the bytes. The cast reads them in the machine's
    // own order, which fits the UTF-16LE output on a little-endian machine.
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(out.constData()), out.size() / 2);
}

TEST(PatternEditor, AnsiAndOemViewsMatchIconv)
{
    QM_REQUIRE_TOOL("iconv");
    for (int byte = 0; byte < 256; ++byte) {
        const QByteArray one(1, static_cast<char>(byte));
        const std::optional<QString> oem = iconvByte("CP866", byte);
        // Code page 866 assigns a character to each of the 256 bytes, so a missing answer means
        // iconv did not work. Stopping here also protects the dereference below.
        ASSERT_TRUE(oem.has_value()) << byte;
        const QString dot = QStringLiteral(".");
        EXPECT_EQ(CPatternEditor::oemText(one), byte < 0x20 ? dot : *oem) << byte;
        // The five bytes code page 1252 leaves open read, as on Windows, as
        // the C1 characters of the same number; iconv refuses them.
        const std::optional<QString> ansi = iconvByte("CP1252", byte);
        const QString ansiExpected = byte < 0x20 ? dot : ansi ? *ansi : QString(QChar(byte));
        EXPECT_EQ(CPatternEditor::ansiText(one), ansiExpected) << byte;
        // Since nullopt may also mean a failed run, this limits it to the five open bytes. Any
        // other byte without an answer fails the test.
        if (!ansi) {
            EXPECT_TRUE(byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D);
        }
    }
    EXPECT_EQ(CPatternEditor::oemText(bytesOf({0x80})), QString(QChar(0x0410)));  // Cyrillic capital A
}

TEST(PatternEditor, EditingATextViewRewritesTheOthers)
{
    CPatternEditor editor("Search for", nullptr, true, kAll);
    QSignalSpy modified(&editor, &CPatternEditor::onModified);
    editor.setPattern(bytesOf({0x41, 0x0D, 0x80}));
    EXPECT_EQ(modified.count(), 1);
    // 0x41 is A in both code pages and the control 0x0D shows as a dot. 0x80 is the euro sign in
    // 1252 but a Cyrillic letter in 866, so a mix-up of the two tables would show here.
    EXPECT_EQ(editor.ansiEdit()->text(), QString("A.") + QChar(0x20AC));
    EXPECT_EQ(editor.oemEdit()->text(), QString("A.") + QChar(0x0410));
    EXPECT_EQ(editor.hexEdit()->text(), "41 0d 80");
    // The dot shown for 0x0D becomes the byte 0x2E once the view is edited.
    editor.ansiEdit()->setCursorPosition(3);
    QTest::keyClicks(editor.ansiEdit(), "B");
    EXPECT_EQ(editor.patternBytes(), bytesOf({0x41, 0x2E, 0x80, 0x42}));
    EXPECT_EQ(editor.currentEditor(), CPatternEditor::AnsiEditor);
    // A character code page 1252 lacks becomes its default character.
    editor.ansiEdit()->clear();
    typeUnicode(editor.ansiEdit(), QString(QChar(0x043A)));
    EXPECT_EQ(editor.patternBytes(), bytesOf({'?'}));
    // With the old text selected, the first typed character replaces it in one edit, without a
    // separate clearing step.
    editor.oemEdit()->selectAll();
    typeUnicode(editor.oemEdit(), QString(QChar(0x043A)));
    EXPECT_EQ(editor.patternBytes(), bytesOf({0xAA}));
    EXPECT_EQ(editor.currentEditor(), CPatternEditor::OemEditor);

    // An empty argument leaves the views alone.
    const int before = static_cast<int>(modified.count());
    editor.setPattern(QByteArray());
    EXPECT_EQ(modified.count(), before);
    EXPECT_EQ(editor.hexEdit()->text(), "aa");
}

TEST(PatternEditor, ClearingAnyViewClearsAllOnce)
{
    for (int view = 0; view < 4; ++view) {
        CPatternEditor editor("Search for", nullptr, true, kAll);
        editor.setPattern(bytesOf({0x41, 0x42}));
        // Created after setPattern(), so the signal of the initial fill is not counted. The single
        // one expected below must come from the key press, not from the clearing of the other
        // views.
        QSignalSpy modified(&editor, &CPatternEditor::onModified);
        QLineEdit* edits[] = {editor.hexEdit(), editor.ansiEdit(), editor.oemEdit(), editor.unicodeEdit()};
        edits[view]->selectAll();
        QTest::keyClick(edits[view], Qt::Key_Delete);
        for (QLineEdit* edit : edits) EXPECT_TRUE(edit->text().isEmpty()) << view;
        EXPECT_EQ(modified.count(), 1) << view;
        EXPECT_TRUE(editor.patternBytes().isEmpty());
    }
}

TEST(PatternEditor, ViewsBoxAndFocusOrder)
{
    CPatternEditor twoViews("Pattern to fill bad blocks", nullptr, false,
                            CPatternEditor::Editors(CPatternEditor::HexFlag | CPatternEditor::AnsiFlag));
    EXPECT_NE(twoViews.hexEdit(), nullptr);
    EXPECT_NE(twoViews.ansiEdit(), nullptr);
    EXPECT_EQ(twoViews.oemEdit(), nullptr);
    EXPECT_EQ(twoViews.unicodeEdit(), nullptr);
    EXPECT_EQ(twoViews.matchCaseBox(), nullptr);
    EXPECT_FALSE(twoViews.matchCase());
    // Without the check box there is nowhere to keep the state, so the call has no effect and
    // matchCase() stays false.
    twoViews.setMatchCase(true);
    EXPECT_FALSE(twoViews.matchCase());

    CPatternEditor editor("Search for", nullptr, true, kAll);
    QSignalSpy toggled(&editor, &CPatternEditor::onMatchCaseStateChanged);
    editor.setMatchCase(true);
    EXPECT_TRUE(editor.matchCase());
    EXPECT_EQ(toggled.count(), 1);
    EXPECT_EQ(editor.hexEdit()->minimumWidth(), 350);
    editor.setPattern(bytesOf({0x48, 0x69, 0x00, 0x21}));
    editor.resize(editor.sizeHint());
    qm_testing::grabWidget(&editor, QStringLiteral("CPatternEditor"));
}

}  // namespace
