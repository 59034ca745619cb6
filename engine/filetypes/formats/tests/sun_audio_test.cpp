/*
 * Writes the six big-endian words of a Sun audio header and expects CheckSunAudio to pass or
 * refuse them and, where the data size is known, to give data offset plus data size as the file
 * size.
 */
#include "engine/filetypes/formats/sun_audio.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// The defaults pass: 24 bytes of fields and a 20-byte annotation put the data at 44, and 3200
// bytes of sound end the file at 3244.
struct AuShape {
    uint32_t offset = 44, size = 3200, encoding = 5, rate = 8000, channels = 1;
};

Bytes AuHeader(const AuShape& s)
{
    Bytes b = RandomBytes(200, 33);
    // 0x2E736E64 is ".snd" when stored high byte first, the same four bytes the random head gets.
    const uint32_t words[] = {0x2E736E64, s.offset, s.size, s.encoding, s.rate, s.channels};
    for (size_t i = 0; i < 6; ++i) Put32(b, 4 * i, words[i], true);
    return b;
}

// Headers as sox (an annotation of 20 bytes) and ffmpeg (8 bytes; to a pipe
// the size unknown) write them.
TEST(SunAudioCheck, AHeaderOfASoundAndItsSize)
{
    Bytes random = RandomBytes(200, 9);
    random[0] = '.', random[1] = 's', random[2] = 'n', random[3] = 'd';
    // A size of 0xFFFFFFFF stands for unknown, so that head passes with no file size expected. An
    // offset of 24 puts the data right behind the fields; 20 would put it on top of the channel
    // count.
    const SizedHeadCase cases[] = {
        {"sox, 32-bit mono", AuHeader({}), true, 44 + 3200},
        {"sox, 16-bit stereo", AuHeader({.size = 17640, .encoding = 3, .rate = 44100, .channels = 2}), true,
         44 + 17640},
        {"ffmpeg, mu-law", AuHeader({.offset = 32, .size = 800, .encoding = 1}), true, 32 + 800},
        {"ffmpeg to a pipe: no size", AuHeader({.offset = 32, .size = 0xFFFFFFFF, .encoding = 3}), true},
        {"A-law without an annotation", AuHeader({.offset = 24, .encoding = 27}), true, 24 + 3200},
        {"random bytes", random, false},
        {"data inside the header", AuHeader({.offset = 20}), false},
        {"encoding 0", AuHeader({.encoding = 0}), false},
        {"encoding 28", AuHeader({.encoding = 28}), false},
        {"no samples a second", AuHeader({.rate = 0}), false},
        {"no channels", AuHeader({.channels = 0}), false},
        {"a cut header", Cut(AuHeader({}), 20), false},
    };
    ExpectHeadChecksAndSizes(CheckSunAudio, cases);
}

}  // namespace
