/*
 * Checks which records a file filter lets through and how criteria are compared, refused and
 * turned into date ranges. Most tests set criteria flags, pass them to update and ask matchesFile
 * or matchesFolder about hand-made records. The low three flag bits stand for existing items,
 * deleted items and showing empty folders, so 0x7 restricts nothing and other tests are added on
 * top of it. Relative dates use a given current time, which keeps the results independent of the
 * clock.
 */
#include "gui/fsview/file_filter.h"

#include <gtest/gtest.h>

#include "gui/fsview/item_data.h"

namespace {

using namespace file_system;

// Every record gets id 42, the number that the item id case looks for. Leaving out kAttrExisting
// makes a deleted item.
CItemData makeRecord(const char16_t* name, uint32_t attributes, int64_t size = 0, int64_t modified = 0)
{
    CItemData record{QString::fromUtf16(name), CItemInfo{}, 0};
    record.info.attributes = attributes;
    record.info.id = 42;
    record.info.size = size;
    record.info.modified = modified;
    return record;
}

CFileFilterCriteria criteria(u32 flags, const char* mask = "")
{
    CFileFilterCriteria c;
    c.flags = flags;
    c.mask = QString::fromUtf8(mask);
    return c;
}

TEST(FileFilter, CriteriaTable)
{
    const CItemData existing = makeRecord(u"Report.TXT", kAttrExisting, 100);
    const CItemData deleted = makeRecord(u"xabcx", 0, 5000);
    struct Case {
        const char* what;
        CFileFilterCriteria criteria;
        bool empty;
        bool existingPasses;
        bool deletedPasses;
    };
    // A limit of 10 would reject both records (100 and 5000 bytes), but without kCriteriaLimitsOn
    // it is ignored and the filter counts as empty.
    CFileFilterCriteria sizeNoLimits = criteria(0x7 | 0x20);
    sizeNoLimits.sizeTo = 10;
    // The limit equals the size of the existing record, so that record passes only if the end is
    // included.
    CFileFilterCriteria sizeTo = criteria(0x7 | 0x20 | kCriteriaLimitsOn);
    sizeTo.sizeTo = 100;
    CFileFilterCriteria byId = criteria(0x7 | 0x8 | kCriteriaLimitsOn);
    byId.number = 42;
    // The name test depends on two bits: 0x100 is a regular expression, 0x200 a wildcard mask, and
    // both together a list of extensions. Text without either bit still works as a mask. Case
    // counts only with 0x800.
    const Case cases[] = {
        {"initial", criteria(7), true, true, true},
        {"existing only", criteria(0x1), false, true, false},
        {"deleted only", criteria(0x2), false, false, true},
        {"both kinds", criteria(0x3), false, true, true},  // the empty-folder test remains
        {"show empty folders alone", criteria(0x4), true, true, true},
        {"size without limits flag", sizeNoLimits, true, true, true},
        {"size at most, end included", sizeTo, false, true, false},
        {"item id", byId, false, true, true},
        {"regex anywhere", criteria(0x7 | 0x100, "abc"), false, false, true},
        {"regex anchored", criteria(0x7 | 0x100, "^abc$"), false, false, false},
        {"regex case-insensitive", criteria(0x7 | 0x100, "report"), false, true, false},
        {"regex case", criteria(0x7 | 0x100 | 0x800, "report"), false, false, false},
        {"dialog example", criteria(0x7 | 0x100, "^(?>.*)(?<!wav|mid)"), false, true, true},
        {"masks", criteria(0x7 | 0x200, "*.txt"), false, true, false},
        {"extensions", criteria(0x7 | 0x300, " txt; doc;"), false, true, false},
        {"mask text without a kind", criteria(0x7, "x*"), false, false, true},
    };
    for (const Case& c : cases) {
        CFileFilter filter;
        ASSERT_TRUE(filter.update(c.criteria)) << c.what;
        EXPECT_EQ(filter.isEmpty(), c.empty) << c.what;
        EXPECT_EQ(filter.matchesFile(existing), c.existingPasses) << c.what;
        EXPECT_EQ(filter.matchesFile(deleted), c.deletedPasses) << c.what;
    }
    // The dialog's example keeps .wav and .mid names out.
    CFileFilter filter;
    // The atomic group takes the whole name and gives nothing back, so the lookbehind tests the
    // last three characters. With a plain .* the match could back off to song.wa and song.wav
    // would pass.
    ASSERT_TRUE(filter.update(criteria(0x7 | 0x100, "^(?>.*)(?<!wav|mid)")));
    EXPECT_FALSE(filter.matchesFile(makeRecord(u"song.wav", kAttrExisting)));
    EXPECT_TRUE(filter.matchesFile(makeRecord(u"song.mp3", kAttrExisting)));
}

TEST(FileFilter, FolderTestNeedsAShownChildUnlessEmptyFoldersShow)
{
    const CItemData folder = makeRecord(u"docs", kAttrExisting | kAttrFolder);
    CFileFilter hideEmpty;
    ASSERT_TRUE(hideEmpty.update(criteria(0x3 | 0x200, "docs")));
    // The second argument is the number of shown children. Without bit 0x4 a folder with 0 is
    // hidden even though its name matches; a count of -1 does not hide it.
    EXPECT_FALSE(hideEmpty.matchesFolder(folder, 0));
    EXPECT_TRUE(hideEmpty.matchesFolder(folder, 2));
    EXPECT_TRUE(hideEmpty.matchesFolder(folder, -1));
    CFileFilter showEmpty;
    ASSERT_TRUE(showEmpty.update(criteria(0x7 | 0x200, "docs")));
    EXPECT_TRUE(showEmpty.matchesFolder(folder, 0));
}

TEST(FileFilter, RejectedCriteriaKeepThePreviousFilterWhole)
{
    CFileFilter filter;
    ASSERT_TRUE(filter.update(criteria(0x1)));
    const CItemData deleted = makeRecord(u"x", 0);
    ASSERT_FALSE(filter.matchesFile(deleted));
    // An unclosed group, and a mask kind with no mask. Both also ask for deleted items only, so if
    // any part of them were adopted, the deleted record would start to pass.
    const CFileFilterCriteria bad[] = {criteria(0x2 | 0x100, "("), criteria(0x2 | 0x200, "")};
    for (const CFileFilterCriteria& c : bad) {
        bool changed = false;
        EXPECT_FALSE(filter.update(c, &changed));
        // The flag reports that the criteria differ from the current ones, even though they were
        // refused.
        EXPECT_TRUE(changed);
        // The old criteria and tests stand; a repeat is refused again.
        EXPECT_EQ(filter.criteriaFlags(), 0x1u);
        EXPECT_FALSE(filter.matchesFile(deleted));
        // Refused criteria are not remembered as current, so the same request fails again instead
        // of passing as unchanged.
        EXPECT_FALSE(filter.update(c));
    }
    // Starts as true so that the check below proves update wrote false.
    bool changed = true;
    EXPECT_TRUE(filter.update(criteria(0x1), &changed));
    EXPECT_FALSE(changed);
}

TEST(FileFilter, CriteriaEqualityComparesOnlyWhatIsSwitchedOn)
{
    // Bit 0x10 switches on the lower size limit only, so a different sizeTo makes no difference
    // while a different sizeFrom does.
    CFileFilterCriteria a = criteria(0x7 | 0x10);
    CFileFilterCriteria b = a;
    b.sizeTo = 99;  // off
    EXPECT_TRUE(sameCriteria(a, b));
    b.sizeFrom = 1;
    EXPECT_FALSE(sameCriteria(a, b));
    // In the days-back kind only daysBack is compared; the months and the fixed dates are ignored.
    CFileFilterCriteria d1 = criteria(0x7 | 0x40 | 0x20000);
    CFileFilterCriteria d2 = d1;
    d2.monthsBack = 5;
    d2.dateFrom = 7;
    EXPECT_TRUE(sameCriteria(d1, d2));
    d2.daysBack = 1;
    EXPECT_FALSE(sameCriteria(d1, d2));
    // The mask text is compared with case, although matching ignores case by default.
    EXPECT_FALSE(sameCriteria(criteria(7, "a"), criteria(7, "A")));
}

TEST(FileFilter, DateBoundsFromAnInjectedNow)
{
    auto ticks = [](int y, int m, int d, int h = 0, int min = 0) {
        return CDateTimeValue::fromParts(y, m, d, h, min).ticks();
    };
    // The times of day are not midnight, so the expected bounds also show that they are cut to
    // whole days.
    const CDateTimeValue march15 = CDateTimeValue::fromParts(2024, 3, 15, 13, 30);
    const CDateTimeValue january = CDateTimeValue::fromParts(2024, 1, 10, 8, 0);
    struct Case {
        const char* what;
        CDateTimeValue now;
        u32 kind;
        u32 months, days;
        int64_t from, to;
        int64_t rangeFrom, rangeTo;
    };
    // Ticks are 100 nanoseconds: 3600 seconds times 10,000,000.
    const int64_t hour = 36000000000LL;
    // The current month or day counts as the first. Three months back from January 2024 covers
    // November, December and January, hence 1 November 2023 to 1 February 2024; three days back
    // from 15 March starts on the 13th. The upper bound is the midnight after the last day, so a
    // range from and to 2 February ends on the 3rd.
    const Case cases[] = {
        {"last 1 month", march15, 0x10000, 1, 0, 0, 0, ticks(2024, 3, 1), ticks(2024, 4, 1)},
        {"last 3 months in January", january, 0x10000, 3, 0, 0, 0, ticks(2023, 11, 1), ticks(2024, 2, 1)},
        {"last 12 months rolls the year", CDateTimeValue::fromParts(2024, 12, 31), 0x10000, 12, 0, 0, 0,
         ticks(2024, 1, 1), ticks(2025, 1, 1)},
        {"last 1 day", march15, 0x20000, 0, 1, 0, 0, ticks(2024, 3, 15), ticks(2024, 3, 16)},
        {"last 3 days", march15, 0x20000, 0, 3, 0, 0, ticks(2024, 3, 13), ticks(2024, 3, 16)},
        {"between one day", march15, 0x30000, 0, 0, ticks(2024, 2, 2, 13, 30), ticks(2024, 2, 2, 13, 30),
         ticks(2024, 2, 2), ticks(2024, 2, 3)},
    };
    for (const Case& c : cases) {
        CFileFilterCriteria cr = criteria(0x7 | 0x40 | 0x2000 | kCriteriaLimitsOn | c.kind);
        cr.monthsBack = c.months;
        cr.daysBack = c.days;
        cr.dateFrom = c.from;
        cr.dateTo = c.to;
        int64_t from = 0, to = 0;
        ASSERT_TRUE(criteriaDateRange(cr, c.now, &from, &to)) << c.what;
        EXPECT_EQ(from, c.rangeFrom) << c.what;
        EXPECT_EQ(to, c.rangeTo) << c.what;
        // Under TZ=UTC the bounds are the same in UTC; both ends included.
        CFileFilter filter;
        ASSERT_TRUE(filter.update(cr, nullptr, &c.now)) << c.what;
        EXPECT_TRUE(filter.matchesFile(makeRecord(u"f", kAttrExisting, 0, c.rangeFrom))) << c.what;
        // Midnight of the following day itself still passes, because the upper bound is included.
        EXPECT_TRUE(filter.matchesFile(makeRecord(u"f", kAttrExisting, 0, c.rangeTo))) << c.what;
        EXPECT_FALSE(filter.matchesFile(makeRecord(u"f", kAttrExisting, 0, c.rangeTo + hour))) << c.what;
        // One tick before the lower bound is already outside.
        EXPECT_FALSE(filter.matchesFile(makeRecord(u"f", kAttrExisting, 0, c.rangeFrom - 1))) << c.what;
    }
}

}  // namespace
