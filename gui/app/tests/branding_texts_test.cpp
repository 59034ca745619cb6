/*
 * Pins branding texts by index, including the separator each path uses, and checks that 7 and -1,
 * outside the table, give empty texts.
 */
#include "gui/app/branding_texts.h"

#include <gtest/gtest.h>

namespace {

TEST(BrandingTexts, FixedTextsAndEmptyOutsideTheTable)
{
    EXPECT_EQ(brandingText(1), QStringLiteral("Vellmarch"));
    EXPECT_EQ(brandingText(5), QStringLiteral("Vellmarch/Quillery"));
    EXPECT_EQ(brandingText(6), QStringLiteral("Software\\Vellmarch"));
    EXPECT_FALSE(brandingText(3).isEmpty());
    EXPECT_TRUE(brandingText(7).isEmpty());
    EXPECT_TRUE(brandingText(-1).isEmpty());
}

}  // namespace
