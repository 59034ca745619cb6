#include "engine/filetypes/formats/flac.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct StreamInfoShape {
    uint8_t blockType = 0x00;  // the first block's type byte (0x80: the last block too)
    uint32_t length = 34, minBlock = 4096, maxBlock = 4096, rate = 22050, channels = 1, bits = 16;
};

Bytes FlacHead(const StreamInfoShape& s)
{
    Bytes b = RandomBytes(200, 35);
    b[0] = 'f', b[1] = 'L', b[2] = 'a', b[3] = 'C';
    b[4] = s.blockType;
    b[5] = uint8_t(s.length >> 16), b[6] = uint8_t(s.length >> 8), b[7] = uint8_t(s.length);
    Put16(b, 8, s.minBlock, true);
    Put16(b, 10, s.maxBlock, true);
    // 20 bits of rate, 3 of channels less one, 5 of bits less one, then the
    // sample count's high nibble.
    Put32(b, 18, s.rate << 12 | (s.channels - 1) << 9 | (s.bits - 1) << 4, true);
    return b;
}

// Heads as the flac tool and sox (STREAMINFO then other blocks) and ffmpeg
// (STREAMINFO the last block when no tags are written) write them.
TEST(FlacCheck, AStreamInfoBlockFirstOfSizesAStreamHas)
{
    Bytes random = RandomBytes(200, 9);
    random[0] = 'f', random[1] = 'L', random[2] = 'a', random[3] = 'C';
    const HeadCase cases[] = {
        {"sox, 22,050 Hz mono", FlacHead({}), true},
        {"STREAMINFO the last block, 48 kHz stereo 24-bit",
         FlacHead({.blockType = 0x80, .minBlock = 1152, .maxBlock = 1152, .rate = 48000, .channels = 2, .bits = 24}),
         true},
        {"variable block sizes", FlacHead({.minBlock = 16, .maxBlock = 65535, .rate = 655350}), true},
        {"random bytes", random, false},
        {"a padding block first", FlacHead({.blockType = 1}), false},
        {"STREAMINFO of 35 bytes", FlacHead({.length = 35}), false},
        {"blocks of 15 samples", FlacHead({.minBlock = 15, .maxBlock = 15}), false},
        {"the least block above the most", FlacHead({.minBlock = 4608, .maxBlock = 4096}), false},
        {"no sample rate", FlacHead({.rate = 0}), false},
        {"3 bits a sample", FlacHead({.bits = 3}), false},
        {"a cut block", Cut(FlacHead({}), 30), false},
    };
    ExpectHeadChecks(CheckFlacStreamInfo, cases);
}

}  // namespace
