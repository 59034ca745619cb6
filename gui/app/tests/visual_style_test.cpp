#include "gui/app/visual_style.h"

#include <gtest/gtest.h>

TEST(VisualStyle, ClassicPathsAndFlags)
{
    EXPECT_FALSE(isVisualStyleActive());
    EXPECT_EQ(int(dialogWindowFlags()), 0x1000 | 0x2000);
    EXPECT_FALSE(dialogWindowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    struct Case {
        int kind;
        unsigned flag;
    };
    for (const Case& c : {Case{0, 0x1000}, Case{1, 0x2000}, Case{2, 0x10}, Case{3, 0}, Case{-1, 0}})
        EXPECT_EQ(fileTypeFeatureFlag(c.kind), c.flag) << c.kind;
    EXPECT_TRUE(FileDialogFilterBuilder(1).allFilesEntry);
    EXPECT_FALSE(FileDialogFilterBuilder(0).allFilesEntry);
    EXPECT_FALSE(FileDialogFilterBuilder(2).allFilesEntry);
    EXPECT_TRUE(FileDialogFilterBuilder(1).filter.isEmpty());
}
