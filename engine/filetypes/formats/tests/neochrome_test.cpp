/*
 * Runs the Neochrome parser and header check over animations from the shared Neochrome() builder:
 * the parser has to end each file at its last byte, in either byte order, and the check has to
 * refuse heads with a field out of range.
 */
#include "engine/filetypes/formats/neochrome.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(NeochromeParser, EndsAfterTheFramesItsHeaderSizes)
{
    for (const NeoShape& s : {NeoShape{}, NeoShape{.big = false}, NeoShape{.width = 160, .height = 200, .frames = 3}}) {
        SCOPED_TRACE(s.width);
        ExpectEndsAt(CreateParserNeochrome, Neochrome(s), Neochrome(s).size());
    }
}

TEST(NeochromeCheck, OnlyAHeaderWhosePictureSizeIsItsWidthTimesItsHeightPasses)
{
    // Only the first four bytes are chosen. The other 596 stay random, and the head must still be
    // refused.
    Bytes random = RandomBytes(600, 9);
    random[0] = 0xEA, random[1] = 0xEB, random[2] = 0xBE, random[3] = 0xBA;
    const HeadCase cases[] = {
        {"an animation", Neochrome({}), true},
        {"an animation in the other byte order", Neochrome({.big = false}), true},
        {"random bytes", random, false},
        {"a width not a multiple of 8", Neochrome({.width = 44}), false},
        {"wider than the screen", Neochrome({.width = 168, .height = 10}), false},
        {"a size that is not the picture's", Neochrome({.sizeExtra = 12}), false},
        {"no frames", Neochrome({.frames = 0}), false},
        {"a cut header", Bytes(20, 0xEA), false},
    };
    ExpectHeadChecks(CheckNeochromeAnimation, cases);
}

}  // namespace
