// The checks of the AutoCAD drawing and DMX music rows.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/filetypes/formats/doom_music.h"
#include "engine/filetypes/formats/dwg.h"
#include "format_cases.h"

namespace {

using namespace format_cases;

Bytes Drawing(const char* version, bool zeros = true)
{
    Bytes b = RandomBytes(200, 45);
    std::memcpy(b.data(), version, 6);
    if (zeros) std::memset(b.data() + 6, 0, 5);
    return b;
}

// Release 11/12 drawings have no zeros after the version; release 13 and
// later have five.
TEST(DwgCheck, AVersionTheFormatHadAndTheZerosAfterIt)
{
    const HeadCase cases[] = {
        {"release 12", Drawing("AC1009", false), true},
        {"release 14", Drawing("AC1014"), true},
        {"AutoCAD 2000", Drawing("AC1015"), true},
        {"AutoCAD 2018", Drawing("AC1032"), true},
        {"random bytes", Drawing("AC10\xB1\x07", false), false},
        {"version 1016", Drawing("AC1016"), false},
        {"version 1099", Drawing("AC1099"), false},
        {"AutoCAD 2004 without its zeros", Drawing("AC1018", false), false},
        {"a cut header", Cut(Drawing("AC1015"), 8), false},
    };
    ExpectHeadChecks(CheckDwgVersion, cases);
}

struct MusShape {
    uint32_t length = 3000, start = 16 + 2 * 9, channels = 8, secondary = 0, instruments = 9, reserved = 0;
};

Bytes Music(const MusShape& s)
{
    Bytes b = RandomBytes(200, 47);
    std::memcpy(b.data(), "MUS\x1A", 4);
    const uint32_t words[] = {s.length, s.start, s.channels, s.secondary, s.instruments, s.reserved};
    for (size_t i = 0; i < 6; ++i) Put16(b, 4 + 2 * i, words[i]);
    return b;
}

// Scores as the game's own files hold them: the score right after the
// instrument list.
TEST(DoomMusicCheck, ChannelsInstrumentsAndAScoreAfterThemGiveTheSize)
{
    const SizedHeadCase cases[] = {
        {"a score of nine instruments", Music({}), true, 34 + 3000},
        {"a score with percussion and padding", Music({.length = 17000, .start = 80, .instruments = 20}), true,
         80 + 17000},
        {"random bytes", Music({.length = 0xB1C4, .start = 0x07D2, .channels = 0x93A1}), false},
        {"17 channels", Music({.channels = 17}), false},
        {"200 instruments", Music({.start = 416, .instruments = 200}), false},
        {"the score inside the instrument list", Music({.start = 30}), false},
        {"the reserved word set", Music({.reserved = 1}), false},
        {"no score", Music({.length = 0}), false},
        {"a cut header", Cut(Music({}), 14), false},
    };
    ExpectHeadChecksAndSizes(CheckDoomMusic, cases);
}

}  // namespace
