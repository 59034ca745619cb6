// The three mask widgets against criteria records: what each loads from a
// record, what it writes back, and how it validates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>

#include "gui/app/date_time_value.h"
#include "gui/recovery/file_date_mask.h"
#include "gui/recovery/file_name_mask.h"
#include "gui/recovery/file_size_mask.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

// The mask type lives in the bits 0x300, and the bit values do not follow the type numbers: 0x300
// is type 1, 0x200 is type 2 and 0x100 is type 3. A record with neither bit is type 0, whose text
// is not kept: the first row holds "ignored" and writes back an empty mask.
TEST(FileNameMask, TypesLoadAndWriteTheirBitsAndText)
{
    struct Case {
        u32 flags;
        const char* mask;
        int type;
        u32 written;
        const char* writtenMask;
    };
    // The first and last rows carry bits that are not the mask type's. 0x7 must not select a type,
    // and 0x10000300 with 0x800 must load as type 1 and write back 0x300 alone.
    const Case cases[] = {
        {0x7, "ignored", 0, 0, ""},
        {0x300, " txt; doc; xls;", 1, 0x300, " txt; doc; xls;"},
        {0x200, "r*me.t?t; ginger.*;", 2, 0x200, "r*me.t?t; ginger.*;"},
        {0x100, "^(?>.*)(?<!wav|mid)", 3, 0x100, "^(?>.*)(?<!wav|mid)"},
        {0x10000300 | 0x800, "a", 1, 0x300, "a"},
    };
    for (const Case& c : cases) {
        CFileNameMask mask;
        CFileFilterCriteria in;
        in.flags = c.flags;
        in.mask = QString::fromUtf8(c.mask);
        mask.setCriteria(in);
        EXPECT_EQ(mask.maskType(), c.type) << c.mask;
        CFileFilterCriteria out;
        // Starting from zero flags and a stale text shows what the widget itself writes. Type 0
        // must clear the text, since leaving it untouched would keep "stale".
        out.flags = 0;
        out.mask = QStringLiteral("stale");
        mask.getCriteria(out);
        EXPECT_EQ(out.flags, c.written) << c.mask;
        EXPECT_EQ(out.mask, QString::fromUtf8(c.writtenMask)) << c.mask;
        EXPECT_EQ(mask.maskCombo()->isEnabled(), c.type != 0);
        EXPECT_EQ(mask.exampleLabel()->isEnabled(), c.type != 0);
    }
}

TEST(FileNameMask, ATypeChangeRefillsFromItsHistoryAndTellsTheCaseBox)
{
    CFileNameMask mask;
    // The spy is in place before the first type change. The four setMaskType() calls below give
    // the four signals counted at the end, so setHistory() and setMaskText() must add none.
    QSignalSpy caseEnabled(&mask, &CFileNameMask::onCaseEnabled);
    // A history is one string with an entry per line, the newest first. The empty line in the
    // middle and the newline at the end make no entries, so two remain in the combo box.
    mask.setHistory(CFileNameMask::kWildcards, QStringLiteral("*.doc\n\n*.txt\n"));
    // 7 is none of the types used here, and the call must not disturb the wildcard history set
    // just before it.
    mask.setHistory(7, QStringLiteral("ignored"));
    mask.setMaskType(CFileNameMask::kExtensions);
    EXPECT_EQ(mask.maskText(), QString()) << "an empty history leaves the field empty";
    mask.setMaskText(QStringLiteral("typed"));
    mask.setMaskType(CFileNameMask::kWildcards);
    EXPECT_EQ(mask.maskText(), QStringLiteral("*.doc")) << "the newest entry, what was typed is dropped";
    EXPECT_EQ(mask.maskCombo()->count(), 2);
    EXPECT_EQ(mask.exampleLabel()->text(), QStringLiteral("Example: r*me.t?t; ginger.*;"));
    mask.setMaskType(CFileNameMask::kAllFiles);
    EXPECT_FALSE(mask.maskCombo()->isEnabled());
    EXPECT_EQ(mask.maskText(), QStringLiteral("*.doc")) << "All Files keeps the field's content, disabled";
    EXPECT_EQ(mask.exampleLabel()->text(), QStringLiteral("Example:"));
    mask.setMaskType(CFileNameMask::kRegularExpression);
    EXPECT_EQ(mask.exampleLabel()->text(), QStringLiteral("Example: ^(?>.*)(?<!wav|mid)"));
    // The count is asserted, not just expected, because the loop below indexes the spy's records
    // and would run past their end if there were fewer than four.
    ASSERT_EQ(caseEnabled.count(), 4);
    const bool expected[] = {true, true, false, true};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(caseEnabled.at(i).at(0).toBool(), expected[i]) << i;
}

// An empty text with a type other than 0 is a question, not an error. No makes validate() fail and
// keeps the type, so the user can type a mask. Yes makes it succeed by switching to type 0, so the
// record then asks for all files.
TEST(FileNameMask, AnEmptyMaskAsksWhetherToSearchAllFiles)
{
    struct Case {
        int type;
        const char* question;
    };
    const Case cases[] = {
        {1, "File extensions are not specified. Do you want to continue and search for all files?"},
        {2, "File mask is not specified. Do you want to continue and search for all files?"},
        {3, "Regular expression is not specified. Do you want to continue and search for all files?"},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* mask = new CFileNameMask(&window);
        // The second field takes the focus first. Finding the focus in the mask's combo box after
        // No therefore proves that validate() moved it there.
        auto* other = new QLineEdit(&window);
        window.show();
        other->setFocus();
        mask->setMaskType(c.type);
        mask->setMaskText(QString());
        qm_testing::ModalBoxAnswerer answerer;
        // The answer has to be registered before validate() is called, because the box opens
        // inside that call and the call returns only once the box is answered.
        answerer.expect(QString::fromUtf8(c.question), QMessageBox::No);
        EXPECT_FALSE(mask->validate());
        EXPECT_EQ(window.focusWidget(), mask->maskCombo()) << "No leaves the focus in the field";
        EXPECT_EQ(mask->maskType(), c.type);
        answerer.expect(QString::fromUtf8(c.question), QMessageBox::Yes);
        EXPECT_TRUE(mask->validate());
        EXPECT_EQ(mask->maskType(), CFileNameMask::kAllFiles);
        CFileFilterCriteria out;
        out.flags = 0;
        mask->getCriteria(out);
        EXPECT_EQ(out.flags, 0u);
        EXPECT_TRUE(out.mask.isEmpty());
    }
    // No answer is prepared for this widget, so validate() must accept the three spaces without
    // opening a box.
    CFileNameMask spaces;
    spaces.setMaskType(CFileNameMask::kExtensions);
    spaces.setMaskText(QStringLiteral("   "));
    EXPECT_TRUE(spaces.validate()) << "a text of spaces counts as a mask";
}

// The flags hold three separate fields. 0x40 turns the date mask on; 0x2000, 0x1000 and 0x3000 are
// the kinds 0, 1 and 2; 0x20000, 0x10000 and 0x30000 are the intervals 1, 0 and 2. A field with
// any other value falls back to kind 0 or interval 1.
TEST(FileDateMask, RecordsLoadWithOddBitsAsTheDefaults)
{
    const i64 someDay = CDateTimeValue::fromParts(2019, 3, 14, 10, 0, 0).ticks();
    const i64 laterDay = CDateTimeValue::fromParts(2019, 8, 1, 10, 0, 0).ticks();
    struct Case {
        const char* what;
        u32 flags;
        u32 days, months;
        i64 begin, end;
        bool checked;
        int kind, interval, shownDays, shownMonths;
        u32 written;
    };
    // In the odd row 0x5000 is 0x4000 with 0x1000. Masked with 0x3000 it would pass for kind 1,
    // but it must load as kind 0, so the whole field counts. The last row shows the limits: 0 days
    // become 1, 0xFFFFFFFF months become 999, and kind and interval are written although the mask
    // is off.
    const Case cases[] = {
        {"modified, last days", 0x40 | 0x2000 | 0x20000, 7, 2, 0, 0, true, 0, 1, 7, 2, 0x40 | 0x2000 | 0x20000},
        {"created, months", 0x40 | 0x1000 | 0x10000, 1, 12, 0, 0, true, 1, 0, 1, 12, 0x40 | 0x1000 | 0x10000},
        {"accessed, between", 0x40 | 0x3000 | 0x30000, 1, 1, someDay, laterDay, true, 2, 2, 1, 1,
         0x40 | 0x3000 | 0x30000},
        {"odd interval and time kind bits", 0x40 | 0x5000 | 0x70000, 3, 3, 0, 0, true, 0, 1, 3, 3,
         0x40 | 0x2000 | 0x20000},
        {"no date, days 0 and months huge", 0x0, 0, 0xFFFFFFFFu, 0, 0, false, 0, 1, 1, 999, 0x2000 | 0x20000},
    };
    for (const Case& c : cases) {
        CFileDateMask mask;
        // Read before the record is loaded: a begin time of 0 must leave the editor at this date
        // instead of showing the day that tick 0 stands for.
        const QDate before = mask.beginDate();
        CFileFilterCriteria in;
        in.flags = c.flags;
        in.daysBack = c.days;
        in.monthsBack = c.months;
        in.dateFrom = c.begin;
        in.dateTo = c.end;
        mask.setCriteria(in);
        EXPECT_EQ(mask.isDateMaskChecked(), c.checked) << c.what;
        EXPECT_EQ(mask.kindCombo()->isEnabled(), c.checked) << c.what;
        EXPECT_EQ(mask.intervalPanel()->isEnabled(), c.checked) << c.what;
        EXPECT_EQ(mask.dateKind(), c.kind) << c.what;
        EXPECT_EQ(mask.intervalKind(), c.interval) << c.what;
        EXPECT_EQ(mask.days(), c.shownDays) << c.what;
        EXPECT_EQ(mask.months(), c.shownMonths) << c.what;
        const QDate expectedBegin = c.begin == 0 ? before : QDate(2019, 3, 14);
        EXPECT_EQ(mask.beginDate(), expectedBegin) << "begin time 0 leaves the first editor: " << c.what;
        CFileFilterCriteria out;
        out.flags = 0;
        mask.getCriteria(out);
        EXPECT_EQ(out.flags, c.written) << c.what;
        // Both counts are written whichever interval is chosen, as they are shown and not as they
        // were loaded: a record with 0 days comes back with 1.
        EXPECT_EQ(out.daysBack, u32(c.shownDays)) << c.what;
        EXPECT_EQ(out.monthsBack, u32(c.shownMonths)) << c.what;
        EXPECT_EQ(CFileDateMask::ticksToDate(out.dateFrom), mask.beginDate()) << c.what;
        EXPECT_EQ(CFileDateMask::ticksToDate(out.dateTo), mask.endDate()) << c.what;
    }
}

// With the mask on, only the controls of the chosen interval are enabled: the months field for 0,
// the days field for 1, both date editors for 2. The two dates also limit each other, and a date
// outside the limit is moved onto it instead of being refused.
TEST(FileDateMask, TheIntervalControlsFollowTheRadiosAndTheDatesBoundEachOther)
{
    // The dates start at today, the day the mask was made: read before and
    // after, in case midnight passes meanwhile.
    const QDate before = QDate::currentDate();
    CFileDateMask mask;
    const QDate after = QDate::currentDate();
    EXPECT_FALSE(mask.isDateMaskChecked());
    EXPECT_FALSE(mask.kindCombo()->isEnabled());
    EXPECT_EQ(mask.intervalKind(), 1);
    EXPECT_EQ(mask.days(), 1);
    EXPECT_EQ(mask.months(), 1);
    for (const QDate& date : {mask.beginDate(), mask.endDate()})
        EXPECT_TRUE(date == before || date == after) << date.toString(Qt::ISODate).toStdString();
    mask.dateCheck()->setChecked(true);
    EXPECT_TRUE(mask.kindCombo()->isEnabled());
    EXPECT_TRUE(mask.daysSpin()->isEnabled());
    EXPECT_FALSE(mask.monthsSpin()->isEnabled());
    EXPECT_FALSE(mask.beginEdit()->isEnabled());
    mask.setIntervalKind(2);
    EXPECT_FALSE(mask.daysSpin()->isEnabled());
    EXPECT_TRUE(mask.beginEdit()->isEnabled());
    EXPECT_TRUE(mask.endEdit()->isEnabled());
    mask.setIntervalKind(0);
    EXPECT_TRUE(mask.monthsSpin()->isEnabled());
    EXPECT_FALSE(mask.endEdit()->isEnabled());

    // The first date is set first, while the second is still today, so 10 January 2020 is taken as
    // it is. 5 January then becomes the 10th. Later 1 March is cut to 1 February, the second date
    // by then.
    mask.setBeginDate(QDate(2020, 1, 10));
    mask.setEndDate(QDate(2020, 1, 5));
    EXPECT_EQ(mask.endDate(), QDate(2020, 1, 10)) << "the second date cannot lie before the first";
    mask.setEndDate(QDate(2020, 2, 1));
    mask.setBeginDate(QDate(2020, 3, 1));
    EXPECT_EQ(mask.beginDate(), QDate(2020, 2, 1)) << "the first date cannot lie after the second";

    // A between interval entirely after the present second date loads whole.
    CFileDateMask later;
    CFileFilterCriteria in;
    in.flags = 0x40 | 0x2000 | 0x30000;
    in.dateFrom = CDateTimeValue::fromParts(2099, 5, 1, 12, 0, 0).ticks();
    in.dateTo = CDateTimeValue::fromParts(2099, 5, 9, 12, 0, 0).ticks();
    // The second editor still shows today here. Setting 1 May 2099 against that limit would cut it
    // back to today, so loading must not apply the old limit to the new first date.
    later.setCriteria(in);
    EXPECT_EQ(later.beginDate(), QDate(2099, 5, 1));
    EXPECT_EQ(later.endDate(), QDate(2099, 5, 9));
}

// An unchecked limit reads as -1, whatever its editor holds. The editors keep their values
// meanwhile: once checked, they give 0 and 1048576. A negative upper value leaves the present one
// in place.
TEST(FileSizeMask, DefaultsAndWhatTheSettersDoWithNegatives)
{
    CFileSizeMask mask;
    EXPECT_FALSE(mask.isSizeFromChecked());
    EXPECT_FALSE(mask.isSizeUpToChecked());
    EXPECT_FALSE(mask.fromEditor()->isEnabled());
    EXPECT_EQ(mask.sizeFrom(), -1);
    EXPECT_EQ(mask.sizeUpTo(), -1);
    mask.setSizeFromChecked(true);
    mask.setSizeUpToChecked(true);
    EXPECT_EQ(mask.sizeFrom(), 0);
    EXPECT_EQ(mask.sizeUpTo(), 1048576);
    mask.setSizeUpTo(-5);
    EXPECT_EQ(mask.sizeUpTo(), 1048576);
    mask.setSizeFrom(-5);
    EXPECT_EQ(mask.sizeFrom(), 0);
    mask.setSizeFrom(4096);
    EXPECT_EQ(mask.upToEditor()->minimum(), 4096) << "the checked lower value bounds the upper field";
    mask.setSizeFromChecked(false);
    EXPECT_EQ(mask.upToEditor()->minimum(), 0);

    CFileFilterCriteria out;
    out.flags = 0;
    mask.getCriteria(out);
    // Only the checked limit sets its flag. Both sizes are written all the same, so a reader of
    // the record has to look at the flags before using them.
    EXPECT_EQ(out.flags, u32(kCriteriaSizeTo));
    EXPECT_EQ(out.sizeFrom, 4096) << "written whether checked or not";
    EXPECT_EQ(out.sizeTo, 1048576);

    CFileFilterCriteria in;
    in.flags = kCriteriaSizeFrom;
    // The lower editor holds 4096 at this point, so the 0 expected after loading shows that a
    // negative size in a record becomes 0 and does not keep the former value. The upper size is
    // loaded although its flag is missing: checking it later gives 2048.
    in.sizeFrom = -7;
    in.sizeTo = 2048;
    mask.setCriteria(in);
    EXPECT_TRUE(mask.isSizeFromChecked());
    EXPECT_FALSE(mask.isSizeUpToChecked());
    EXPECT_EQ(mask.sizeFrom(), 0);
    mask.setSizeUpToChecked(true);
    EXPECT_EQ(mask.sizeUpTo(), 2048);
}

TEST(FileSizeMask, AValueThatDoesNotParseIsRefusedWithTheFocusInItsField)
{
    struct Case {
        bool from, upTo;
        const char* fromText;
        const char* upToText;
        const char* message;
        int badField;  // 0 lower, 1 upper, -1 none
    };
    // Only checked fields are looked at, so "x" and "y" pass in the fourth row. With both checked
    // the upper value may equal the lower one but not lie below it: 1024 under 2048 is reported in
    // the upper field, and the message names the lower value as 2 KB.
    const Case cases[] = {
        {false, true, "1", "many", "Please enter a valid size value.", 1},
        {true, false, "x", "1", "Please enter a valid size value.", 0},
        {true, true, "2048", "1024", "Please enter value greater than 2 KB", 1},
        {false, false, "x", "y", nullptr, -1},
        {true, true, "1024", "1024", nullptr, -1},
    };
    for (const Case& c : cases) {
        QWidget window;
        auto* mask = new CFileSizeMask(&window);
        window.show();
        mask->setSizeFromChecked(c.from);
        mask->setSizeUpToChecked(c.upTo);
        // Numbers go in through the setters, other text as typed.
        bool isNumber = false;
        const qint64 from = QString::fromUtf8(c.fromText).toLongLong(&isNumber);
        if (isNumber)
            mask->setSizeFrom(from);
        else
            mask->fromEditor()->lineEdit()->setText(QString::fromUtf8(c.fromText));
        const qint64 upTo = QString::fromUtf8(c.upToText).toLongLong(&isNumber);
        if (isNumber)
            mask->setSizeUpTo(upTo);
        else
            mask->upToEditor()->lineEdit()->setText(QString::fromUtf8(c.upToText));
        qm_testing::ModalBoxAnswerer answerer;
        // The accepted rows register no answer, since validate() must return true there without a
        // box.
        if (c.message != nullptr) answerer.expect(QString::fromUtf8(c.message), QMessageBox::Ok);
        EXPECT_EQ(mask->validate(), c.message == nullptr) << c.fromText << " " << c.upToText;
        if (c.badField >= 0) {
            CDriveSizeWidget* editor = c.badField == 0 ? mask->fromEditor() : mask->upToEditor();
            // The focus is expected on the line edit inside the size widget, where the user types,
            // not on the widget around it.
            EXPECT_EQ(window.focusWidget(), editor->lineEdit()) << c.fromText << " " << c.upToText;
        }
    }
}

}  // namespace
