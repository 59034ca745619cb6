// "Define File Mask" as a table of criteria records through setCriteria and
// getCriteria, its opening state, and its refusals.
#include "gui/recovery/mask_dialog.h"

#include <gtest/gtest.h>

#include <QTest>

#include "gui/app/date_time_value.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

CFileFilterCriteria record(u32 flags, const char* mask = "", i64 sizeFrom = 0, i64 sizeTo = 0, u32 days = 0,
                           u32 months = 0)
{
    CFileFilterCriteria c;
    c.flags = flags;
    c.mask = QString::fromUtf8(mask);
    c.sizeFrom = sizeFrom;
    c.sizeTo = sizeTo;
    c.daysBack = days;
    c.monthsBack = months;
    return c;
}

TEST(MaskDialog, RecordsComeBackAsTheyWentInWithOddFieldsAsTheDefaults)
{
    struct Case {
        const char* what;
        CFileFilterCriteria in;
        u32 flags;
        const char* mask;
        i64 sizeFrom, sizeTo;
        u32 days, months;
    };
    const u32 defaultsOfDate = 0x2000 | 0x20000;  // modified, last days
    const Case cases[] = {
        {"a reset record", CFileFilterCriteria(), 0x7 | defaultsOfDate, "", 0, 0, 1, 1},
        {"existing only", record(0x1), 0x1 | defaultsOfDate, "", 0, 0, 1, 1},
        {"deleted only, no empty folders", record(0x2), 0x2 | defaultsOfDate, "", 0, 0, 1, 1},
        {"extensions, case-sensitive", record(0x3 | 0x300 | 0x800, " txt; doc; xls;"),
         0x3 | 0x300 | 0x800 | defaultsOfDate, " txt; doc; xls;", 0, 0, 1, 1},
        {"wildcards", record(0x7 | 0x200, "r*me.t?t"), 0x7 | 0x200 | defaultsOfDate, "r*me.t?t", 0, 0, 1, 1},
        {"regular expression", record(0x7 | 0x100, "^(?>.*)(?<!wav|mid)"), 0x7 | 0x100 | defaultsOfDate,
         "^(?>.*)(?<!wav|mid)", 0, 0, 1, 1},
        {"match case kept for All Files", record(0x7 | 0x800, "dropped"), 0x7 | 0x800 | defaultsOfDate, "", 0, 0, 1, 1},
        {"advanced: both sizes, created in the last months",
         record(0x10000000 | 0x3 | 0x10 | 0x20 | 0x40 | 0x1000 | 0x10000, "", 100, 5000, 3, 4),
         0x10000000 | 0x3 | 0x10 | 0x20 | 0x40 | 0x1000 | 0x10000, "", 100, 5000, 3, 4},
        {"size and date values kept while not in force", record(0x3 | 0x10 | 0x40 | 0x3000 | 0x30000, "", 7, 9, 2, 2),
         0x3 | 0x10 | 0x40 | 0x3000 | 0x30000, "", 7, 9, 2, 2},
        {"odd interval and time bits, days 0", record(0x10000000 | 0x3 | 0x40 | 0xF000 | 0xF0000),
         0x10000000 | 0x3 | 0x40 | defaultsOfDate, "", 0, 0, 1, 1},
        {"find-only bits are not this dialog's", record(0x3 | 0x8 | 0x100000 | 0x3000000), 0x3 | defaultsOfDate, "", 0,
         0, 1, 1},
    };
    for (const Case& c : cases) {
        CMaskDialog dialog(c.in);
        CFileFilterCriteria out;
        out.mask = QStringLiteral("stale");
        out.number = 99;
        dialog.getCriteria(out);
        EXPECT_EQ(out.flags, c.flags) << c.what << std::hex << " got 0x" << out.flags;
        EXPECT_EQ(out.mask, QString::fromUtf8(c.mask)) << c.what;
        EXPECT_EQ(out.sizeFrom, c.sizeFrom) << c.what;
        EXPECT_EQ(out.sizeTo, c.sizeTo) << c.what;
        EXPECT_EQ(out.daysBack, c.days) << c.what;
        EXPECT_EQ(out.monthsBack, c.months) << c.what;
        EXPECT_EQ(out.number, 0) << "the record is reset first: " << c.what;
    }
}

TEST(MaskDialog, OpensOnAResetRecordAndOnAdvancedCriteria)
{
    {
        CMaskDialog dialog{CFileFilterCriteria()};
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Define File Mask"));
        dialog.show();
        EXPECT_TRUE(dialog.deletedCheck()->isChecked());
        EXPECT_TRUE(dialog.existingCheck()->isChecked());
        EXPECT_TRUE(dialog.emptyFoldersCheck()->isChecked());
        EXPECT_FALSE(dialog.matchCaseCheck()->isChecked());
        EXPECT_TRUE(dialog.matchCaseCheck()->isEnabled()) << "match case stays enabled for All Files";
        EXPECT_EQ(dialog.nameMask()->maskType(), CFileNameMask::kAllFiles);
        EXPECT_FALSE(dialog.isAdvancedVisible());
        EXPECT_EQ(dialog.advancedButton()->text(), QStringLiteral("Advanced >>"));
    }
    CFileFilterCriteria advanced = record(0x10000000 | 0x7 | 0x200 | 0x10, "*.jpg", 2048);
    CMaskDialog dialog(advanced);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.isAdvancedVisible());
    EXPECT_EQ(dialog.advancedButton()->text(), QStringLiteral("Advanced <<"));
    EXPECT_TRUE(dialog.sizeMask()->isSizeFromChecked());
    EXPECT_EQ(dialog.sizeMask()->sizeFrom(), 2048);
    EXPECT_FALSE(qm_testing::grabWidget(&dialog).isEmpty());
}

TEST(MaskDialog, ABadSizeCountsOnlyWhileTheAdvancedGroupIsShown)
{
    CMaskDialog dialog(record(0x10000000 | 0x3 | 0x10));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.sizeMask()->fromEditor()->lineEdit()->setText(QStringLiteral("lots"));
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Please enter a valid size value."), QMessageBox::Ok);
        dialog.okButton()->click();
        EXPECT_TRUE(dialog.isVisible());
    }
    dialog.advancedButton()->click();
    ASSERT_FALSE(dialog.isAdvancedVisible());
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    CFileFilterCriteria out;
    dialog.getCriteria(out);
    EXPECT_EQ(out.flags & kCriteriaLimitsOn, 0u);
    EXPECT_EQ(out.flags & kCriteriaSizeFrom, u32(kCriteriaSizeFrom)) << "the field's state is kept for next time";
}

TEST(MaskDialog, RefusalsKeepTheDialogOpen)
{
    CMaskDialog dialog(record(0x4));
    dialog.show();
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("At least one of the Deleted files and Existing files options must be selected."),
                    QMessageBox::Ok);
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.deletedCheck()->setChecked(true);
    dialog.nameMask()->setMaskType(CFileNameMask::kExtensions);
    dialog.nameMask()->setMaskText(QString());
    answerer.expect(QStringLiteral("File extensions are not specified."), QMessageBox::No);
    dialog.okButton()->click();
    EXPECT_TRUE(dialog.isVisible());
    answerer.expect(QStringLiteral("File extensions are not specified."), QMessageBox::Yes);
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    CFileFilterCriteria out;
    dialog.getCriteria(out);
    EXPECT_EQ(out.flags & kCriteriaMaskModeMask, 0u);
    EXPECT_TRUE(out.mask.isEmpty());
}

}  // namespace
