#include "engine/filetypes/formats/avr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct AvrShape {
    uint32_t stereo = 0, bits = 16, sign = 0xFFFF, loop = 0xFFFF, rate = 22050, length = 2205;
};

Bytes Avr(const AvrShape& s)
{
    Bytes b = RandomBytes(200, 61);
    std::memcpy(b.data(), "2BIT", 4);
    Put16(b, 12, s.stereo, true);
    Put16(b, 14, s.bits, true);
    Put16(b, 16, s.sign, true);
    Put16(b, 18, s.loop, true);
    Put16(b, 20, 0xFFFF, true);
    Put32(b, 22, s.rate, true);
    Put32(b, 26, s.length, true);
    return b;
}

// Headers as sox writes them, and of the Atari's players (a replay code in
// the rate's top byte, 12-bit samples coded on 16 bits).
TEST(AvrCheck, FlagsSampleSizeAndRateGiveTheSize)
{
    const SizedHeadCase cases[] = {
        {"sox, 16-bit mono", Avr({}), true, 128 + 2205 * 2},
        {"sox, 8-bit stereo", Avr({.stereo = 0xFFFF, .bits = 8, .length = 4410}), true, 128 + 4410 * 2},
        {"a replay code and 12-bit samples",
         Avr({.bits = 12, .sign = 0, .loop = 0, .rate = 0xF0007441, .length = 75300}), true, 128 + 75300 * 2},
        {"random bytes", Avr({.stereo = 0xB1C4, .bits = 0x07D2, .sign = 0xA193}), false},
        {"stereo 1", Avr({.stereo = 1}), false},
        {"24-bit samples", Avr({.bits = 24}), false},
        {"signed 2", Avr({.sign = 2}), false},
        {"no rate", Avr({.rate = 0x05000000}), false},
        {"a cut header", Cut(Avr({}), 28), false},
    };
    ExpectHeadChecksAndSizes(CheckAvrSound, cases);
}

}  // namespace
