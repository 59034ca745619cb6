/*
 * Tests the widgets and validators that turn typed sizes into byte counts and keep them in range.
 * Text is pasted into the editors as a user would do it, and the parsed number, the allowed range
 * or the message box is then checked. The range validator links two editors, so that the value in
 * the first moves the limits of the second. The region editor adds sectors and a disk size, and
 * tells typed values from values set by code.
 */
#include "gui/widgets/size_editors.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/range_edit_validator.h"
#include "gui/widgets/size_validator.h"

namespace {

// Pastes instead of calling setText(), because Qt reports a paste as an edit by the user and
// setText() not. The text arrives in one step, without half-typed states. Clearing first keeps the
// old text out, and an empty string leaves the editor empty. The clipboard's former content is
// lost.
void enter(CDriveSizeWidget& widget, const QString& text)
{
    widget.lineEdit()->clear();
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(widget.lineEdit(), Qt::Key_V, Qt::ControlModifier);
}

// The parent is declared first because both initialisers take its address, and it deletes the two
// editors. A validator on the stack with the same parent must be declared after the Pair: it is
// then destroyed first and leaves the parent's list of children before the parent deletes them.
struct Pair {
    QWidget parent;
    CDriveSizeWidget* first = new CDriveSizeWidget(0, 1, 1, &parent);
    CDriveSizeWidget* second = new CDriveSizeWidget(0, 1, 1, &parent);
};

// In the tables below kind 3 goes with two limits, 1 with a minimum alone, where the maximum reads
// 0, and 0 with no limit.
struct RangeOf {
    int kind;
    i64 minimum;
    i64 maximum;
};

RangeOf rangeOf(const CDriveSizeWidget& w) { return {w.range().kind, w.minimum(), w.maximum()}; }

void expectRange(const CDriveSizeWidget& w, RangeOf expected, const char* what)
{
    EXPECT_EQ(w.range().kind, expected.kind) << what;
    EXPECT_EQ(w.minimum(), expected.minimum) << what;
    EXPECT_EQ(w.maximum(), expected.maximum) << what;
}

TEST(RangeEditValidator, ModesCoupleTheSecondRangeToTheFirstValue)
{
    struct Case {
        const char* what;
        int mode;
        i64 total;
        i64 gap;
        const char* firstText;
        RangeOf first;
        RangeOf second;
    };
    // In mode 2 the second value acts as a length: with total 1000000 and gap 512, a start of 1000
    // leaves it 512 to 1000000 - 1000 = 999000, and the start may reach 1000000 - 512 - 1 =
    // 999487. In mode 0 it acts as an end, from 100 + 10 = 110 up to the total. Mode 1 lies one
    // lower, as for an inclusive end: 100 + 5 - 1 = 104. A first value that is unparsable or out
    // of range counts as 0.
    const Case cases[] = {
        {"mode 2 start 1000", 2, 1000000, 512, "1000 Bytes", {3, 0, 999487}, {3, 512, 999000}},
        {"mode 2 start unparsable", 2, 1000000, 512, "", {3, 0, 999487}, {3, 512, 1000000}},
        {"mode 2 no total", 2, -1, 512, "1000 Bytes", {1, 0, 0}, {1, 512, 0}},
        {"mode 0 no total", 0, -1, 10, "100 Bytes", {1, 0, 0}, {1, 110, 0}},
        {"mode 0 total", 0, 1000, 10, "100 Bytes", {3, 0, 990}, {3, 110, 1000}},
        {"mode 1 gap 1", 1, 1000, 1, "100 Bytes", {3, 0, 999}, {3, 100, 999}},
        {"mode 1 no total", 1, -1, 5, "100 Bytes", {1, 0, 0}, {1, 104, 0}},
        {"first out of its range", 2, 1000, 10, "5000 Bytes", {3, 0, 989}, {3, 10, 1000}},
        {"other mode", 7, 1000, 10, "5 Bytes", {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Pair p;
        CRangeEditValidator validator(p.first, p.second, c.mode, c.total, c.gap, &p.parent);
        enter(*p.first, c.firstText);
        expectRange(*p.first, c.first, c.what);
        expectRange(*p.second, c.second, c.what);
    }
    // A disabled first editor counts as 0.
    Pair p;
    CRangeEditValidator validator(p.first, p.second, 2, 1000, 10, &p.parent);
    enter(*p.first, "100 Bytes");
    expectRange(*p.second, {3, 10, 900}, "enabled");
    p.first->setEnabled(false);
    // Disabling changes no text, so the ranges are recomputed by an explicit call. The start falls
    // from 100 to 0, which raises the second maximum from 900 to 1000.
    validator.revalidate();
    expectRange(*p.second, {3, 10, 1000}, "disabled");
    EXPECT_EQ(CRangeEditValidator(p.first, p.second, 1, 10, 0, &p.parent).minimumGap(), 0);
    (void)rangeOf;
}

TEST(RangeEditValidator, ValuesReportTheFirstFailingEditor)
{
    Pair p;
    CRangeEditValidator validator(p.first, p.second, 0, -1, 1024, &p.parent, 2048);
    p.first->setUnitKind(1);
    // The second editor needs at least 4096 + 1024 = 5120 bytes, the 5 KB of the message.
    validator.setValues(4096, 1024);  // second below first + gap
    qm_testing::ModalBoxAnswerer answerer;
    qint64 first = -1;
    qint64 second = -1;
    // The answer must be queued before values() is called, because the modal box blocks inside
    // that call.
    answerer.expect("Please enter value greater than 5 KB", QMessageBox::Ok);
    EXPECT_FALSE(validator.values(&first, &second, true));
    EXPECT_EQ(first, 4096);  // written before the second editor is read
    EXPECT_EQ(second, -1);
    EXPECT_EQ(answerer.answered(), 1);

    // Both wrong: only the first is reported, the second not read.
    validator.setValues(1000, 1024);
    // Reset to -1 so that a value written by the failing call would show. The first editor fails
    // at 1000, below its minimum of 2048.
    first = second = -1;
    answerer.expect("Please enter value greater than 2 KB", QMessageBox::Ok);
    EXPECT_FALSE(validator.values(&first, &second, true));
    EXPECT_EQ(first, -1);
    EXPECT_EQ(answerer.answered(), 2);
    EXPECT_FALSE(validator.values(&first, &second, false));  // no message asked

    validator.setValues(4096, 8192);
    EXPECT_TRUE(validator.values(&first, &second, true));
    EXPECT_EQ(first, 4096);
    EXPECT_EQ(second, 8192);
    validator.setValues(-5, -7);
    i64 value = 1;
    EXPECT_TRUE(p.second->number(&value));
    // Negative input is stored as 0, not refused.
    EXPECT_EQ(value, 0);
}

TEST(RangeEditValidator, MessagesUpperCaseTheLimits)
{
    Pair p;
    // Two limits give the "between" wording, a minimum alone "greater than". 1536 bytes are 1.5 *
    // 1024, hence "1.50 KB".
    p.first->setRange(1536, 2097152);
    EXPECT_EQ(CRangeEditValidator::rangeMessage(*p.first), "Please enter value between 1.50 KB and 2 MB");
    CDriveSizeWidget bytes(0, 1, 1);
    bytes.setMinimum(100);
    EXPECT_EQ(CRangeEditValidator::rangeMessage(bytes), "Please enter value greater than 100 BYTES");
    CDriveSizeWidget hex(0, 4, 4);
    hex.setRange(0, 255);
    EXPECT_EQ(CRangeEditValidator::rangeMessage(hex), "Please enter value between 0 HEX and FF HEX");
}

TEST(DriveSizeEdit, ParsesSizesWithUnitWords)
{
    struct Case {
        int sectorSize;
        const char* text;
        qint64 size;
    };
    // A size of -1 marks text that must be refused. The fraction is scaled by the full unit: 2.25
    // * 1048576 = 2359296. "8192 e" would be 2^13 * 2^50 = 2^63, one more than a qint64 can hold.
    const Case cases[] = {
        {0, "1.5 k", 1536},         // the fraction is scaled exactly, not 1534
        {0, "2.25 m", 2359296},     // not 2 359 277
        {0, "1,5 gb", 1610612736},  // any one character separates the fraction
        {0, "1.125 KB", 1152},
        {0, "7", 7},
        {0, "3 e", 3377699720527872},  // e is 2^50
        {512, "3 sectors", 1536},
        {512, "3 S", 1536},
        {0, "3 sectors", -1},  // no sector words without a sector size
        {0, "8192 e", -1},     // beyond 64 bits: refused, not wrapped
        {0, "99999999999999999999", -1},
        {0, "1.5 x", -1},
        {0, "100 Bytes", -1},
    };
    for (const Case& c : cases) {
        CDriveSizeEdit edit(c.sectorSize, QString::fromLatin1(c.text), nullptr);
        EXPECT_EQ(edit.size(), c.size) << c.text;
        bool ok = true;
        // The two readers report refusal differently: size() returns -1, while parseEnteredSize()
        // clears the flag and returns 0.
        const qint64 parsed = edit.parseEnteredSize(&ok);
        EXPECT_EQ(ok, c.size >= 0) << c.text;
        EXPECT_EQ(parsed, c.size >= 0 ? c.size : 0) << c.text;
    }
    CDriveSizeEdit edit;
    EXPECT_EQ(edit.setSize(1572864), "1.50 MB");
    EXPECT_EQ(edit.size(), 1572864);
    // Below 1 KiB the formatter writes "Bytes", which the pattern refuses.
    EXPECT_EQ(edit.setSize(100), "100 Bytes");
    EXPECT_EQ(edit.size(), -1);
}

TEST(OffsetEdit, CountsSectors)
{
    COffsetEdit edit(512);
    EXPECT_EQ(edit.maximum(), 2147483647);
    EXPECT_EQ(edit.suffix(), " Sectors");
    // Offsets round down to whole sectors: 5220 / 512 gives 10, and the odd 100 bytes are gone
    // when the offset is read back as 5120.
    edit.setOffset(512 * 10 + 100);
    EXPECT_EQ(edit.value(), 10);
    EXPECT_EQ(edit.offset(), 5120);
    // 2^31 sectors and more no longer wrap to a negative count.
    edit.setOffset(qint64{512} << 31);
    EXPECT_EQ(edit.value(), 2147483647);
    // The low 32 bits of 2^32 are zero, so a plain cast to int would give 0. The count must stop
    // at the maximum instead.
    edit.setOffset(qint64{512} << 32);
    EXPECT_EQ(edit.value(), 2147483647);
    edit.setOffset(-1024);
    EXPECT_EQ(edit.value(), 0);
    struct Case {
        const char* text;
        QValidator::State state;
    };
    for (const Case& c : {Case{"12 sec", QValidator::Acceptable}, Case{"12 SECTORS", QValidator::Acceptable},
                          Case{"12", QValidator::Acceptable}, Case{"12 kb", QValidator::Invalid}}) {
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(edit.validate(text, pos), c.state) << c.text;
    }
}

TEST(RegionEditWidget, CorrectsTheInitialRegionAndKeepsTyping)
{
    struct Case {
        qint64 start;
        qint64 size;
        qint64 startAfter;
        qint64 sizeAfter;
    };
    const qint64 disk = 1048576;
    // A size of 0 or one larger than the disk becomes one sector and the start stays. A start
    // below 0, or one from which the size runs past the end, becomes 0 and the size stays: disk -
    // 100 leaves no room for 1024 bytes.
    for (const Case& c : {Case{4096, 8192, 4096, 8192}, Case{4096, 0, 4096, 512}, Case{4096, disk * 2, 4096, 512},
                          Case{disk - 100, 1024, 0, 1024}, Case{-5, 1024, 0, 1024}}) {
        CRegionEditWidget region(disk, 512, c.start, c.size);
        EXPECT_EQ(region.initialStart(), c.startAfter);
        EXPECT_EQ(region.initialSize(), c.sizeAfter);
        i64 value = 0;
        ASSERT_TRUE(region.startEditor()->number(&value));
        EXPECT_EQ(value, c.startAfter);
        ASSERT_TRUE(region.sizeEditor()->number(&value));
        EXPECT_EQ(value, c.sizeAfter);
    }
    CRegionEditWidget region(disk, -1, 0, 4096);
    EXPECT_EQ(region.startEditor()->sectorSize(), 512);  // a negative sector size becomes 512
    const auto labels = region.findChildren<QLabel*>();
    bool sizeShown = false;
    // The label is found by its text among the child labels, so its place in the layout does not
    // matter. 1048576 / 512 gives the 2048 sectors.
    for (QLabel* label : labels) sizeShown |= label->text() == "<strong>1 MB (2048 Sectors)</strong>";
    EXPECT_TRUE(sizeShown);
    enter(*region.startEditor(), "2 KB");
    EXPECT_EQ(region.currentStart(), 2048);
    enter(*region.sizeEditor(), "3 KB");
    EXPECT_EQ(region.currentSize(), 3072);
    region.selectWholeDisk();
    EXPECT_EQ(region.currentSize(), 3072);  // set values are not typed values
    EXPECT_TRUE(region.validate());
    // A size set as 1 KB reads back as 1024, not as the minimum of one
    // sector that "1 KB" also reads as without decimals.
    region.selectOneSector();
    i64 value = 0;
    ASSERT_TRUE(region.sizeEditor()->number(&value));
    EXPECT_EQ(value, 512);
    // Twice the disk size, so validate() must fail. The limits in the message are one sector and
    // the whole disk.
    enter(*region.sizeEditor(), "2 MB");
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect("Please enter value between 512 BYTES and 1 MB", QMessageBox::Ok);
    EXPECT_FALSE(region.validate());
    region.resetToInitial();
    EXPECT_TRUE(region.validate());
    region.resize(360, region.sizeHint().height());
    qm_testing::grabWidget(&region, QStringLiteral("CRegionEditWidget"));
}

TEST(SizeValidator, AcceptableOrIntermediateAndFixUp)
{
    CSizeValidator validator(nullptr, 0);
    struct Case {
        const char* text;
        QValidator::State state;
        qint64 last;
    };
    // One validator serves the whole table, so the order of the rows matters: refused text leaves
    // the last accepted value as it was, and "abc" still reports the 2048 of "2 KB". "1.5" without
    // a unit is cut to 1 whole byte.
    for (const Case& c : {Case{"", QValidator::Intermediate, 0}, Case{"2 KB", QValidator::Acceptable, 2048},
                          Case{"abc", QValidator::Intermediate, 2048}, Case{"1.5", QValidator::Acceptable, 1},
                          Case{"-5", QValidator::Intermediate, 1}, Case{"1.5 MB", QValidator::Acceptable, 1572864},
                          Case{"8192 EB", QValidator::Intermediate, 1572864}}) {
        QString text = QString::fromLatin1(c.text);
        int pos = 0;
        EXPECT_EQ(validator.validate(text, pos), c.state) << c.text;
        EXPECT_EQ(text, QString::fromLatin1(c.text));
        EXPECT_EQ(validator.lastAccepted(), c.last) << c.text;
    }
    QString text = "abc";
    validator.fixup(text);
    EXPECT_EQ(text, "abc");  // fix-up off
    CSizeValidator fixing(nullptr, 1);
    // Nothing has been accepted yet, so the fix-up falls back to 0. After "3 KB" it writes the
    // last accepted value in plain bytes, 3 * 1024 = 3072, which loses nothing to rounding.
    fixing.fixup(text);
    EXPECT_EQ(text, "0 Bytes");
    int pos = 0;
    QString typed = "3 KB";
    fixing.validate(typed, pos);
    fixing.fixup(text);
    EXPECT_EQ(text, "3072 Bytes");
}

}  // namespace
