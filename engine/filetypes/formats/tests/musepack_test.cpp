#include "engine/filetypes/formats/musepack.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(MusepackCheck, OnlyAVersion7HeaderAnEncoderWritesPasses)
{
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "MP+", 3);
    const HeadCase cases[] = {
        {"version 7.1", MusepackHeader(), true},
        {"version 7.0", MusepackHeader(0x07), true},
        {"random bytes", random, false},
        {"version 8", MusepackHeader(0x08), false},
        {"minor version 3", MusepackHeader(0x37), false},
        {"no frames", MusepackHeader(0x17, 0), false},
        {"band 40", MusepackHeader(0x17, 400, 40), false},
        {"a last frame of 1,500 samples", MusepackHeader(0x17, 400, 27, 1500), false},
    };
    ExpectHeadChecks(CheckMusepackHeader, cases);
}

}  // namespace
