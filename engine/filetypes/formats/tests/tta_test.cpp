/*
 * Checks that the TTA parser ends a stream after its frames and optional tag, and that the header
 * check refuses a broken CRC or unusable fields. Streams come from the shared Tta() builder.
 */
#include "engine/filetypes/formats/tta.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(TtaParser, EndsAfterTheFramesItsSeekTableSizesAndItsTag)
{
    for (const TtaShape& s :
         {TtaShape{}, TtaShape{.tag = false}, TtaShape{.rate = 44100, .samples = 500000, .channels = 2, .bits = 24},
          TtaShape{.rate = 8000, .samples = 1000}}) {
        SCOPED_TRACE(s.samples);
        ExpectEndsAt(CreateParserTta, Tta(s), Tta(s).size());
    }
    // The frame sizes come from the seek table, so with its CRC broken the parser has no end to
    // give.
    ExpectEachEndUnknown(CreateParserTta, {{"the seek table's CRC broken", Tta({.tableCrc = false})}});
}

TEST(TtaCheck, OnlyAHeaderWhoseCrcHoldsPasses)
{
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "TTA1", 4);
    const Bytes stream = Tta({});
    // Cut to 20 bytes, the stream lacks the last two of its 22 header bytes, which are half of the
    // CRC.
    const HeadCase cases[] = {
        {"a stream", stream, true},
        {"random bytes", random, false},
        {"the header's CRC broken", Tta({.headerCrc = false}), false},
        {"no samples", Tta({.samples = 0}), false},
        {"12 bits a sample", Tta({.bits = 12}), false},
        {"a cut header", Bytes(stream.begin(), stream.begin() + 20), false},
    };
    ExpectHeadChecks(CheckTtaHeader, cases);
}

}  // namespace
