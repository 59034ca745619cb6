// The checks of the Minolta raw and Creative music rows.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/filetypes/formats/creative_music.h"
#include "engine/filetypes/formats/minolta_raw.h"
#include "format_cases.h"

namespace {

using namespace format_cases;

Bytes Mrw(uint32_t headerLength, uint32_t height, uint32_t width, uint8_t bits, uint8_t storage,
          const char* first = "\0PRD")
{
    Bytes b = RandomBytes(200, 57);
    std::memcpy(b.data(), "\0MRM", 4);
    Put32(b, 4, headerLength, true);
    std::memcpy(b.data() + 8, first, 4);
    Put32(b, 12, 24, true);
    std::memcpy(b.data() + 16, "27660001", 8);
    Put16(b, 24, height, true);
    Put16(b, 26, width, true);
    b[32] = bits, b[33] = bits, b[34] = storage;
    return b;
}

// A Dimage 7's picture (16-bit samples padded) and an A1's (12-bit packed).
TEST(MinoltaRawCheck, ThePictureBlockFirstAndTheSizeItGives)
{
    const SizedHeadCase cases[] = {
        {"a Dimage 7 picture", Mrw(0xA9F8, 1928, 2568, 16, 0x52), true, 9945728},
        {"an A1 picture, packed", Mrw(0x7BF8, 1960, 2624, 12, 0x59), true, 8 + 0x7BF8 + 1960 * 2624 * 12 / 8},
        {"random bytes", Mrw(0xB1C407D2, 0xA193, 0x510E, 0x8C, 0x27, "\x51\x0E\x8C\x27"), false},
        {"another block first", Mrw(0xA9F8, 1928, 2568, 16, 0x52, "\0TTW"), false},
        {"no width", Mrw(0xA9F8, 1928, 0, 16, 0x52), false},
        {"10-bit samples", Mrw(0xA9F8, 1928, 2568, 10, 0x52), false},
        {"an unknown storage", Mrw(0xA9F8, 1928, 2568, 16, 0x53), false},
        {"a cut header", Cut(Mrw(0xA9F8, 1928, 2568, 16, 0x52), 34), false},
    };
    ExpectHeadChecksAndSizes(CheckMinoltaRaw, cases);
}

Bytes Cmf(uint8_t major, uint32_t instrumentBlock, uint32_t musicBlock, uint32_t instruments, uint8_t inUse = 1)
{
    Bytes b = RandomBytes(200, 59);
    std::memcpy(b.data(), "CTMF", 4);
    b[4] = 10, b[5] = major;
    Put16(b, 6, instrumentBlock);
    Put16(b, 8, musicBlock);
    for (size_t i = 0; i < 16; ++i) b[0x14 + i] = i < 6 ? inUse : 0;
    Put16(b, 0x24, instruments);
    return b;
}

// Version 1.10 files: the instruments after the header and its strings,
// the music after the instruments.
TEST(CreativeMusicCheck, VersionOneAChannelTableAndTheBlocksInTurn)
{
    const HeadCase cases[] = {
        {"six instruments", Cmf(1, 0x60, 0x60 + 6 * 16, 6), true},
        {"no strings, one instrument", Cmf(1, 0x28, 0x38, 1), true},
        {"random bytes", Cmf(0xB1, 0x07C4, 0xA1D2, 0x0E51, 0x8C), false},
        {"version 2", Cmf(2, 0x60, 0x60 + 6 * 16, 6), false},
        {"a channel in use twice", Cmf(1, 0x60, 0x60 + 6 * 16, 6, 2), false},
        {"instruments inside the header", Cmf(1, 0x20, 0x60, 2), false},
        {"the music among the instruments", Cmf(1, 0x60, 0x60 + 5 * 16, 6), false},
        {"a cut header", Cut(Cmf(1, 0x60, 0xC0, 6), 0x26), false},
    };
    ExpectHeadChecks(CheckCreativeMusic, cases);
}

}  // namespace
