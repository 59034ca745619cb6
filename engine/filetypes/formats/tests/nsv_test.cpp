/*
 * Checks where the NSV parser puts the end of a file and which headers the check lets through.
 * Files come from the shared Nsv() builder. The refused ones are random, cut short, or the default
 * file with one 32-bit field overwritten.
 */
#include "engine/filetypes/formats/nsv.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(NsvParser, EndsAtTheStatedSizeOrAfterTheLastFrame)
{
    ExpectEndsAt(CreateParserNsv, Nsv({}), Nsv({}).size());
    // A writer that did not know the size: the frames are walked.
    ExpectEndsAt(CreateParserNsv, Nsv({.sizeKnown = false}), Nsv({.sizeKnown = false}).size());
    // Covers a header with no metadata and no room for a contents table, so finding the end can't
    // depend on either.
    const NsvShape bare{.metadata = 0, .tocRoom = 0, .tocUsed = 0};
    ExpectEndsAt(CreateParserNsv, Nsv(bare), Nsv(bare).size());
    ExpectEachEndUnknown(CreateParserNsv, {
                                              {"no frame after the header", Nsv({.frameAfterHeader = false})},
                                              {"a header smaller than its fields", Damaged(Nsv({}), 4, 20), true},
                                          });
}

TEST(NsvCheck, OnlyAHeaderWhoseSizesFitPasses)
{
    // Overwrites one field of a fresh default file, so a refusal traces back to that field. For
    // example, patched(8, 60) states a file of 60 bytes, less than its own header.
    auto patched = [](uint32_t at, uint32_t value) {
        Bytes b = Nsv({});
        Put32(b, at, value);
        return b;
    };
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "NSVf", 4);
    const HeadCase cases[] = {
        {"a video", Nsv({}), true},
        {"a video of unknown size", Nsv({.sizeKnown = false}), true},
        {"random bytes", random, false},
        {"a header of gigabytes", patched(4, 0x40000000), false},
        {"a file smaller than its header", patched(8, 60), false},
        {"metadata larger than the header", patched(16, 5000), false},
        {"more contents used than it has room for", patched(24, 9), false},
        {"a cut header", Bytes(20, 'N'), false},
    };
    ExpectHeadChecks(CheckNsvHeader, cases);
}

}  // namespace
