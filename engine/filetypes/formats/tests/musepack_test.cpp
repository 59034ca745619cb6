#include "engine/filetypes/formats/musepack.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

TEST(MusepackCheck, OnlyAVersion7HeaderAnEncoderWritesPasses)
{
    Bytes random = RandomBytes(600, 9);
    std::memcpy(random.data(), "MP+", 3);
    Bytes otherSignature = MusepackHeader();
    otherSignature[2] = 'K';
    // (cut inside its last field; a span of its size alone, so that a read
    // past it is one past the buffer)
    const Bytes full = MusepackHeader();
    const Bytes cut(full.begin(), full.begin() + 22);
    const HeadCase cases[] = {
        {"version 7.1", MusepackHeader(), true},
        {"version 7.0", MusepackHeader(0x07), true},
        {"random bytes", random, false},
        {"version 8", MusepackHeader(0x08), false},
        {"minor version 3", MusepackHeader(0x37), false},
        {"no frames", MusepackHeader(0x17, 0), false},
        {"band 40", MusepackHeader(0x17, 400, 40), false},
        {"a last frame of 1,500 samples", MusepackHeader(0x17, 400, 27, 1500), false},
        {"another signature", otherSignature, false},
        {"a header cut at 22 bytes", cut, false},
    };
    ExpectHeadChecks(CheckMusepackHeader, cases);
}

}  // namespace
