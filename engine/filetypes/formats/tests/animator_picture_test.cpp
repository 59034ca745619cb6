/*
 * Builds pictures in memory from a few header fields and runs CheckAnimatorPicture over sound and
 * damaged ones, each case stating whether it must match and, for a match, the size expected.
 */
#include "engine/filetypes/formats/animator_picture.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

// The defaults make a picture that matches, 320 * 200 = 64000 pixels of one byte, so a case names
// just the fields it changes.
struct PictureShape {
    uint32_t width = 320, height = 200, imageSize = 64000;
    uint8_t depth = 8, compression = 0, reserved = 0, mapMost = 63;
};

// A header, its colour map of values up to `mapMost`, and pixels.
Bytes Picture(const PictureShape& s)
{
    // Holds 256 pixel bytes whatever imageSize says: the expected size comes from the header, not
    // from the buffer's length.
    Bytes b = RandomBytes(32 + 768 + 256, 64);
    b[0] = 0x19;
    b[1] = 0x91;
    Put16(b, 2, s.width);
    Put16(b, 4, s.height);
    Put16(b, 6, 0);
    Put16(b, 8, 0);
    b[10] = s.depth;
    b[11] = s.compression;
    Put32(b, 12, s.imageSize);
    std::memset(b.data() + 16, s.reserved, 16);
    // A mapMost of 63 folds the random bytes into 0 to 63; 255 gives a modulus of 256, which
    // leaves them unchanged.
    for (size_t i = 0; i < 768; ++i) b[32 + i] = uint8_t(b[32 + i] % (uint32_t(s.mapMost) + 1));
    return b;
}

TEST(AnimatorPictureCheck, AFixedHeaderAndASixBitMapGiveTheSize)
{
    const SizedHeadCase cases[] = {
        {"a screen picture", Picture({}), true, 32 + 768 + 64000},
        {"a cel", Picture({.width = 17, .height = 3, .imageSize = 51}), true, 32 + 768 + 51},
        {"the map past the span", Cut(Picture({.width = 17, .height = 3, .imageSize = 51}), 40), true, 32 + 768 + 51},
        {"an image size not the pixels'", Picture({.imageSize = 64001}), false},
        {"no pixels", Picture({.width = 0, .imageSize = 0}), false},
        {"compressed", Picture({.compression = 1}), false},
        {"reserved bytes set", Picture({.reserved = 0x20}), false},
        {"a map of 8-bit values", Picture({.mapMost = 255}), false},
        {"random bytes",
         [] {
             Bytes b = RandomBytes(1024, 65);
             b[0] = 0x19, b[1] = 0x91, b[10] = 8, b[11] = 0;
             return b;
         }(),
         false},
        {"a cut header", Cut(Picture({}), 31), false},
    };
    ExpectHeadChecksAndSizes(CheckAnimatorPicture, cases);
}

}  // namespace
