/*
 * Drives a size entry widget through its line edit and unit combo box and checks the text, unit,
 * number, colour and signals that result. Text goes in either key by key or in one paste, which
 * matters because a unit word can take effect in the middle of typing. Signal spies record what is
 * emitted, and an answerer closes the message boxes that would otherwise block. Each test builds
 * its own widgets, but the calls inside a test often rely on the state left by the call before.
 */
#include "gui/widgets/drive_size_widget.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

// Chooses the unit item by its name, as a user would in the combo box.
void chooseUnit(CDriveSizeWidget& widget, const QString& name)
{
    const int item = widget.unitCombo()->findText(name);
    // A missing name gives -1. The fatal assertion leaves only this helper, so the calling test
    // still runs on with the old unit.
    ASSERT_GE(item, 0) << name.toStdString();
    widget.unitCombo()->setCurrentIndex(item);
}

// Key by key: every keystroke is taken at once, so "5 m" already switches
// to MB and leaves "5".
void typeText(CDriveSizeWidget& widget, const QString& text)
{
    widget.lineEdit()->clear();
    QTest::keyClicks(widget.lineEdit(), text);
}

// The whole text at once, pasted from the clipboard. (A Ctrl+V key click
// left Ctrl pressed in the application's modifier state, which made later
// tests of the process select with Ctrl.)
void pasteText(CDriveSizeWidget& widget, const QString& text)
{
    widget.lineEdit()->clear();
    QGuiApplication::clipboard()->setText(text);
    widget.lineEdit()->paste();
}

QStringList unitNames(const CDriveSizeWidget& widget)
{
    QStringList names;
    for (int i = 0; i < widget.unitCombo()->count(); ++i) names << widget.unitCombo()->itemText(i);
    return names;
}

bool isRed(const CDriveSizeWidget& widget)
{
    // Looks at the palette rather than at painted pixels, so the widget need not be shown.
    return widget.lineEdit()->palette().color(QPalette::Base) == CDriveSizeWidget::errorColor();
}

TEST(DriveSizeWidget, UnitsOffered)
{
    CDriveSizeWidget all(512, 7, 1);
    EXPECT_EQ(unitNames(all), QStringList({"Bytes", "KB", "MB", "GB", "TB", "EB", "Sectors", "HEX"}));
    CDriveSizeWidget noSectors(0, 7, 1);
    EXPECT_EQ(unitNames(noSectors), QStringList({"Bytes", "KB", "MB", "GB", "TB", "EB", "HEX"}));
    CDriveSizeWidget hexOnly(0, 4, 4);
    EXPECT_EQ(unitNames(hexOnly), QStringList({"HEX"}));
    // With a single unit there is nothing to choose, and the combo box is disabled.
    EXPECT_FALSE(hexOnly.unitCombo()->isEnabled());
    // The sector unit comes and goes with the sector size.
    noSectors.setSectorSize(4096);
    EXPECT_TRUE(unitNames(noSectors).contains("Sectors"));
    // A negative sector size is stored as 0, which means no sector unit.
    noSectors.setSectorSize(-5);
    EXPECT_EQ(noSectors.sectorSize(), 0);
    EXPECT_FALSE(unitNames(noSectors).contains("Sectors"));
    EXPECT_EQ(CDriveSizeWidget::errorColor(), QColor(0xFF, 0, 0).lighter(170));
}

TEST(DriveSizeWidget, TypedNumbersInTheChosenUnit)
{
    struct Case {
        const char* unit;
        const char* typed;
        const char* shownAfter;
        const char* unitAfter;
        bool ok;
        i64 value;
        bool paste = false;
    };
    const Case cases[] = {
        {"MB", "1.5", "1.5", "MB", true, 1572864},
        {"KB", "-3", "-3", "KB", true, -3072},
        {"Sectors", "2", "2", "Sectors", true, 1024},
        {"HEX", "1F", "1F", "HEX", true, 31},
        {"HEX", "0x1F", "1F", "HEX", true, 31},
        {"KB", "5 mb", "5", "MB", true, 5242880, true},  // the unit word entered switches the unit
        {"Bytes", "2 sec", "2", "Sectors", true, 1024, true},
        {"KB", "5 m", "5", "MB", true, 5242880},
        {"KB", "5 mb", "5", "Bytes", true, 5},  // key by key "b" after "5" names Bytes
        {"Bytes", "2 s", "2", "Sectors", true, 1024},
        {"Bytes", "1F", "1F", "Bytes", false, 0},  // a hexadecimal text is no byte count
        {"EB", "8192", "8192", "EB", false, 0},    // beyond 64 bits: no number
        {"KB", "18014398509481984", "18014398509481984", "KB", false, 0},
    };
    for (const Case& c : cases) {
        // A fresh widget for each case, since a unit word in one case would leave its unit
        // selected for the next.
        CDriveSizeWidget widget(512, 7, 1);
        QSignalSpy edited(&widget, &CDriveSizeWidget::numberEdited);
        chooseUnit(widget, c.unit);
        // Drops whatever choosing the unit emitted, so that the signals checked below come from
        // the entered text.
        edited.clear();
        if (c.paste)
            pasteText(widget, c.typed);
        else
            typeText(widget, c.typed);
        EXPECT_EQ(widget.lineEdit()->text(), c.shownAfter) << c.typed;
        EXPECT_EQ(widget.unitCombo()->currentText(), c.unitAfter) << c.typed;
        i64 value = 0;
        ASSERT_EQ(widget.number(&value), c.ok) << c.typed;
        // The last case shows why overflow needs its own check: 18014398509481984 is 2^54, and
        // times 1024 it is 2^64, which would wrap to 0 in 64 bits. No value is compared for a
        // refused text.
        if (!c.ok) {
            EXPECT_TRUE(isRed(widget)) << c.typed;
            continue;
        }
        EXPECT_EQ(value, c.value) << c.typed;
        ASSERT_FALSE(edited.isEmpty()) << c.typed;
        // Only the last signal counts, because typing emits for partial numbers too: "1.5" passes
        // through "1" first.
        EXPECT_EQ(edited.last().at(0).toLongLong(), c.value) << c.typed;
        EXPECT_FALSE(isRed(widget)) << c.typed;
    }
}

TEST(DriveSizeWidget, BoundsTypedAtTheirShownPrecision)
{
    CDriveSizeWidget widget(0, 1, 1);
    // 1572900 bytes are 1.50003 MB and show as "1.50". Typing that text has to yield the minimum
    // itself, not 1572864, which would lie below it.
    const i64 minimum = 1572864 + 36;
    widget.setMinimum(minimum);
    chooseUnit(widget, "MB");
    struct Case {
        const char* typed;
        bool inRange;
        i64 value;
    };
    // 1.49 MB is 1562378.24 bytes, cut to 1562378 and below the minimum. It is still a number, so
    // number() succeeds and only inRange turns false.
    for (const Case& c : {Case{"1.50", true, minimum}, Case{"1.49", false, 1562378}, Case{"3", true, 3145728}}) {
        typeText(widget, c.typed);
        i64 value = 0;
        bool inRange = false;
        ASSERT_TRUE(widget.number(&value, &inRange)) << c.typed;
        EXPECT_EQ(inRange, c.inRange) << c.typed;
        EXPECT_EQ(value, c.value) << c.typed;
        EXPECT_EQ(isRed(widget), !c.inRange) << c.typed;
    }
    // 100 bytes would also round to 0.00 in MB, yet a typed zero is not taken for that minimum and
    // stays out of range.
    widget.setMinimum(100);
    typeText(widget, "0.00");
    i64 value = 0;
    bool inRange = true;
    ASSERT_TRUE(widget.number(&value, &inRange));
    EXPECT_FALSE(inRange);
    EXPECT_TRUE(isRed(widget));
}

TEST(DriveSizeWidget, SignOnlyWhereTheRangeAdmitsIt)
{
    CDriveSizeWidget widget(0, 1, 1);
    typeText(widget, "-5");
    EXPECT_EQ(widget.lineEdit()->text(), "-5");
    // A maximum alone is enough to shut out the sign, in line with minimum() reading 0 when only a
    // maximum is set.
    widget.setMaximum(100);
    typeText(widget, "-5");
    EXPECT_EQ(widget.lineEdit()->text(), "5");  // the validator refused the "-"
    widget.setRange(-10, 10);
    typeText(widget, "-5");
    EXPECT_EQ(widget.lineEdit()->text(), "-5");
}

TEST(DriveSizeWidget, RangeChangesAndTheirSignals)
{
    CDriveSizeWidget widget(0, 1, 1);
    QSignalSpy changed(&widget, &CDriveSizeWidget::rangeChanged);
    widget.setRange(10, 5);  // minimum above maximum: nothing changes
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(widget.hasMinimum());
    widget.setRange(5, 10);
    widget.setRange(5, 10);  // the same range: no signal
    EXPECT_EQ(changed.count(), 1);
    // Setting one bound alone drops the other instead of keeping it: the maximum of 10 is gone and
    // reads 0. setMaximum below does the same to the minimum.
    widget.setMinimum(3);
    EXPECT_TRUE(widget.hasMinimum());
    EXPECT_FALSE(widget.hasMaximum());
    EXPECT_EQ(widget.maximum(), 0);
    widget.setMaximum(7);
    EXPECT_EQ(widget.minimum(), 0);
    widget.clearRange();
    widget.clearRange();
    // Adds up as one signal from the first setRange(5, 10), one each from setMinimum and
    // setMaximum, and one from each clearRange, even the second, which had no bound left to clear.
    EXPECT_EQ(changed.count(), 5);
}

TEST(DriveSizeWidget, SetNumberIsQuietAndPicksTheBestUnit)
{
    CDriveSizeWidget widget(512, 7, 1);
    QSignalSpy edited(&widget, &CDriveSizeWidget::numberEdited);
    QSignalSpy unit(&widget, &CDriveSizeWidget::multiplierChanged);
    widget.setNumber(1572864);
    EXPECT_EQ(widget.lineEdit()->text(), "1.50");
    EXPECT_EQ(widget.unitCombo()->currentText(), "MB");
    widget.setUnitKind(2);
    widget.setNumber(2048);
    // 2048 bytes in sectors of 512.
    EXPECT_EQ(widget.lineEdit()->text(), "4");
    EXPECT_EQ(widget.unitCombo()->currentText(), "Sectors");
    widget.setUnitKind(4);
    widget.setNumber(255);
    EXPECT_EQ(widget.lineEdit()->text(), "ff");
    EXPECT_EQ(widget.unitCombo()->currentText(), "HEX");
    // Setting a number from code emits no numberEdited, while the three unit changes, to MB,
    // Sectors and HEX, are each reported by multiplierChanged.
    EXPECT_EQ(edited.count(), 0);
    ASSERT_EQ(unit.count(), 3);
    EXPECT_EQ(unit.last().at(0).toUInt(), 7u);
    // Sectors are no choice without a sector size.
    CDriveSizeWidget bytes(0, 7, 1);
    bytes.setUnitKind(2);
    // The refused kind leaves the earlier one in place.
    EXPECT_EQ(bytes.unitKind(), 1);
}

TEST(DriveSizeWidget, ErrorColourFollowsTheCheckFlags)
{
    CDriveSizeWidget widget(0, 1, 1);
    widget.lineEdit()->setText("");
    // The first argument switches flags on and the second switches them off, and flags in neither
    // keep their state. This call therefore changes nothing and tests the defaults; the later
    // calls build on one another.
    widget.setCheckFlags(0, 0);
    EXPECT_FALSE(isRed(widget));  // an empty text passes with bit 1
    widget.setCheckFlags(0, 2);
    EXPECT_TRUE(isRed(widget));
    widget.setCheckFlags(0, 1);
    EXPECT_FALSE(isRed(widget));  // errors not marked at all
    // Marks errors again. The empty text is still an error because the flag cleared with 2 has not
    // been set back.
    widget.setCheckFlags(1, 0);
    widget.setEnabled(false);
    EXPECT_FALSE(isRed(widget));  // a disabled edit is never red
    // Neither disabling nor setErrorShown(false) forgets the error: the colour returns without a
    // new edit.
    widget.setEnabled(true);
    EXPECT_TRUE(isRed(widget));
    widget.setErrorShown(false);
    EXPECT_FALSE(isRed(widget));
    widget.setErrorShown(true);
    EXPECT_TRUE(isRed(widget));

    CDriveSizeWidget shot(512, 7, 1);
    shot.setMinimum(1048576);
    chooseUnit(shot, "KB");
    typeText(shot, "12");
    // 12 KB are 12288 bytes, below the minimum of 1048576, so the picture shows the error colour.
    EXPECT_TRUE(isRed(shot));
    shot.resize(260, shot.sizeHint().height());
    qm_testing::grabWidget(&shot, QStringLiteral("CDriveSizeWidget"));
}

TEST(DriveSizeWidget, CommitOnReturn)
{
    CDriveSizeWidget widget(512, 7, 2);
    widget.setCommitOnReturn(true);
    widget.setMinimum(0);
    QSignalSpy edited(&widget, &CDriveSizeWidget::numberEdited);
    typeText(widget, "3 kb");
    // Until Return is pressed the unit word stays in the text, the unit stays as it was and no
    // signal goes out, unlike the immediate switch in the typed cases above.
    EXPECT_EQ(edited.count(), 0);
    EXPECT_EQ(widget.lineEdit()->text(), "3 kb");
    EXPECT_EQ(widget.unitCombo()->currentText(), "Bytes");
    QTest::keyClick(widget.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(widget.lineEdit()->text(), "3");
    EXPECT_EQ(widget.unitCombo()->currentText(), "KB");
    ASSERT_FALSE(edited.isEmpty());
    EXPECT_EQ(edited.last().at(0).toLongLong(), 3072);
}

TEST(DriveSizeWidget, ValidateNumberShowsTheRangeMessage)
{
    CDriveSizeWidget widget(512, 7, 1);
    widget.setRange(1024, 4096);
    chooseUnit(widget, "Bytes");
    typeText(widget, "100");
    qm_testing::ModalBoxAnswerer answerer;
    // Has to be registered before validateNumber, whose modal box blocks until it is answered.
    // Each bound is written in its best unit and, as there is a sector size, in sectors: 1024 /
    // 512 = 2 and 4096 / 512 = 8.
    answerer.expect("Please enter a number between 1 KB (2 Sectors) and 4 KB (8 Sectors).", QMessageBox::Ok);
    i64 value = 0;
    EXPECT_FALSE(widget.validateNumber(&value));
    EXPECT_EQ(answerer.answered(), 1);
    typeText(widget, "2048");
    EXPECT_TRUE(widget.validateNumber(&value));
    EXPECT_EQ(value, 2048);

    CDriveSizeWidget unbounded(0, 1, 1);
    unbounded.lineEdit()->setText("");
    answerer.expect("Please enter an integer.", QMessageBox::Ok);
    EXPECT_FALSE(unbounded.validateNumber(&value));
    CDriveSizeWidget maximumOnly(0, 1, 1);
    maximumOnly.setMaximum(1024);
    // Pasted because key by key the final "B" would switch the unit to Bytes, and 2 bytes lie
    // within the maximum.
    pasteText(maximumOnly, "2 KB");
    answerer.expect("Please enter a number less or equal 1 KB.", QMessageBox::Ok);
    EXPECT_FALSE(maximumOnly.validateNumber(&value));
    // Three boxes for three failures; the valid 2048 opened none.
    EXPECT_EQ(answerer.answered(), 3);
}

}  // namespace

// Guards the round trip from setNumber to number(). 5000 bytes would show as 4.88 KB, which reads
// back as about 4997, and 1048577 as 1.00 MB, one byte short, so both fall back to bytes. 1536 and
// 1572864 are exactly 1.5 KB and 1.5 MB and keep the same short text, told apart by the unit.
TEST(DriveSizeWidget, AValueWhoseRoundedTextReadsBackOtherwiseIsShownInBytes)
{
    CDriveSizeWidget widget(0, 1, 1);
    const qint64 values[] = {5000, 1048577, 1536, 1572864};
    const char* texts[] = {"5000", "1048577", "1.50", "1.50"};
    for (int i = 0; i < 4; ++i) {
        widget.setNumber(values[i]);
        EXPECT_EQ(widget.lineEdit()->text(), texts[i]);
        i64 back = 0;
        ASSERT_TRUE(widget.number(&back));
        EXPECT_EQ(back, values[i]) << texts[i];
    }
}
