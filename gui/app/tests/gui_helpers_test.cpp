/*
 * Checks the clean-up of file names, a guard against nested entry, filter criteria and the stored
 * state of a find or mark run. The name clean-up is a plain table, while the other tests walk one
 * object or flag through a sequence, so the order of their steps matters.
 */
#include "gui/app/gui_helpers.h"

#include <gtest/gtest.h>

#include "gui/app/file_filter_criteria.h"

// A result other than 0 means the name wasn't acceptable as given. An empty name counts as such
// even when it stays empty.
TEST(MakeValidFileName, Table)
{
    struct Case {
        QString name;
        bool keepTrailing;
        bool emptyAsDollars;
        QString result;
        bool changed;
    };
    // The name . . loses all its characters to the trailing rule, so $$$ takes its place. With
    // trailing characters kept, .. still isn't accepted and gets one $ for each dot. The last row
    // ends at 127 characters, 254 bytes, because a 128th would need byte 256.
    const Case cases[] = {
        {"a:b?.txt", false, false, "a$b$.txt", true},
        {". .", false, false, "$$$", true},
        {"..", true, false, "$$", true},
        {"name. ", false, false, "name", true},
        {"name. ", true, false, "name. ", false},
        {"plain.txt", false, false, "plain.txt", false},
        {"a/b\\c|d\"e*f<g>h", false, false, "a$b$c$d$e$f$g$h", true},
        {QString("tab") + QChar(9) + "x", false, false, "tab$x", true},
        {"", false, true, "$$$", true},
        {"", false, false, "", true},
        {QString(300, QChar('n')), false, false, QString(255, QChar('n')), true},
        // 255 characters of two UTF-8 bytes each are cut to fit 255 bytes.
        {QString(200, QChar(0xE9)), false, false, QString(127, QChar(0xE9)), true},
    };
    for (const Case& c : cases) {
        QString name = c.name;
        EXPECT_EQ(makeValidFileName(name, c.keepTrailing, c.emptyAsDollars) != 0, c.changed) << c.name.toStdString();
        EXPECT_EQ(name, c.result) << c.name.toStdString();
    }
}

TEST(RecursionGuard, OnlyTheFirstGuardHoldsTheFlag)
{
    bool busy = false;
    {
        CRecursionGuard outer(busy);
        EXPECT_TRUE(outer.acquired());
        EXPECT_TRUE(busy);
        {
            CRecursionGuard inner(busy);
            EXPECT_FALSE(inner.acquired());
            // A guard that didn't get the flag must not clear it, or the section that outer
            // protects could be entered again.
            inner.release();
            EXPECT_TRUE(busy);
        }
        EXPECT_TRUE(busy);
        outer.release();
        EXPECT_FALSE(busy);
        busy = true;  // someone else holds it now: the destructor must not clear it
    }
    EXPECT_TRUE(busy);
    EXPECT_TRUE(isValidDriveIndex(0));
    EXPECT_FALSE(isValidDriveIndex(-1));
}

TEST(FileFilterCriteria, DefaultsResetAndCopy)
{
    CFileFilterCriteria criteria;
    EXPECT_TRUE(criteria.selectsEverything());
    criteria.flags = 0x10000017;
    criteria.mask = QStringLiteral("*.jpg");
    criteria.sizeTo = 4096;
    const CFileFilterCriteria copy = criteria;
    EXPECT_EQ(copy.mask, QStringLiteral("*.jpg"));
    EXPECT_EQ(copy.sizeTo, 4096);
    EXPECT_FALSE(copy.selectsEverything());
    criteria.reset();
    // The flags go back to 7, not to 0.
    EXPECT_EQ(criteria.flags, 7u);
    EXPECT_TRUE(criteria.mask.isEmpty());
    EXPECT_EQ(criteria.sizeTo, 0);
    // One bit more than the 7 of a reset object is enough to restrict.
    criteria.flags = 0x47;  // a date criterion restricts
    EXPECT_FALSE(criteria.selectsEverything());
}

TEST(FindMarkState, StoreAndRepeat)
{
    CFindMarkState state;
    EXPECT_EQ(state.scope(), 3);
    EXPECT_EQ(state.resultListMode(), 1);
    // -1 is also the owner reported before anything is stored, so it must not pass as a match.
    EXPECT_FALSE(state.canRepeatFor(-1));

    struct Step {
        bool first, second;
        u32 flags;
        int owner;
        int scope, resultListMode;
        bool repeatOwner, repeatOther;
    };
    // Both options give scope 3, the second alone 1 and the first alone 2. The flags decide who
    // may repeat: 0x1000007 and 0x2000007 allow only the same owner, and 0x100007 allows neither
    // of the two owners tried.
    const Step steps[] = {
        {true, true, 0x7, 4, 3, 0, true, true},
        {false, true, 0x1000007, 5, 1, 0, true, false},
        {true, false, 0x2000007, 6, 2, 0, true, false},
        {false, false, 0x4000007, 7, 2, 0, true, true},  // neither option: scope stays
        {false, true, 0x100007, 8, 1, 1, false, false},
    };
    for (const Step& s : steps) {
        CFindMarkSettings settings;
        settings.firstOption = s.first;
        settings.secondOption = s.second;
        settings.criteria.flags = s.flags;
        settings.untouched = false;
        state.store(settings, s.owner);
        EXPECT_EQ(state.scope(), s.scope) << s.owner;
        EXPECT_EQ(state.resultListMode(), s.resultListMode) << s.owner;
        EXPECT_EQ(state.criteriaFlags(), s.flags);
        EXPECT_EQ(state.canRepeatFor(s.owner), s.repeatOwner) << s.owner;
        EXPECT_EQ(state.canRepeatFor(s.owner + 100), s.repeatOther) << s.owner;
    }
    EXPECT_EQ(&activeFileMask(), &activeFileMask());
    EXPECT_EQ(activeFileMask().owner(), -1);
}
