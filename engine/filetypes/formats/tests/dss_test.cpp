#include "engine/filetypes/formats/dss.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(DssCheck, OnlyAHeaderOfTwoRecordingTimesAndAKnownCodecPasses)
{
    Bytes random = RandomBytes(1200, 9);
    random[0] = 0x02, random[1] = 'd', random[2] = 's', random[3] = 's';
    const HeadCase cases[] = {
        {"an SP recording", DssHeader(), true},
        {"an LP recording", DssHeader("991231235959", "000101000000", 2), true},
        {"random bytes", random, false},
        {"a start time of letters", DssHeader("24051709301x"), false},
        {"month 13", DssHeader("241317093012"), false},
        {"minute 61", DssHeader("240517096112"), false},
        {"codec 5", DssHeader("240517093012", "240517093544", 5), false},
    };
    ExpectHeadChecks(CheckDssHeader, cases);
}

}  // namespace
