/*
 * Writes the eight big-endian words of a Sun raster header and checks both the verdict and the
 * file size CheckSunRaster gives. That size is the 32-byte header plus the colour map plus the
 * picture data. The data's length is the stated one, or is worked out from the picture's
 * dimensions where the header gives none or leaves out the row padding.
 */
#include "engine/filetypes/formats/sun_raster.h"

#include <gtest/gtest.h>

#include "format_cases.h"

namespace {

using namespace format_cases;

// The defaults are 40 x 30 pixels of 24 bits: 120 bytes a row, already even, and 3600 in all. A
// case that changes the row size and is to pass with a size must restate `length` to fit.
struct RasterShape {
    uint32_t width = 40, height = 30, depth = 24, length = 3600, type = 3, mapType = 0, mapLength = 0;
};

Bytes RasterHeader(const RasterShape& s)
{
    Bytes b = RandomBytes(600, 31);
    const uint32_t words[] = {0x59A66A95, s.width, s.height, s.depth, s.length, s.type, s.mapType, s.mapLength};
    for (size_t i = 0; i < 8; ++i) Put32(b, 4 * i, words[i], true);
    return b;
}

// Headers as ImageMagick (24-bit RGB, its odd-width rows stated unpadded)
// and ffmpeg (byte-encoded, with and without a colour map) write them.
TEST(SunRasterCheck, AHeaderOfAPictureAndItsSize)
{
    Bytes random = RandomBytes(600, 9);
    random[0] = 0x59, random[1] = 0xA6, random[2] = 0x6A, random[3] = 0x95;
    // Rows are padded to an even number of bytes. 41 RGB pixels take 123, so the stated 3690
    // becomes 30 * 124 = 3720. 64 pixels of 1 bit take 8, giving 240 where no length is stated.
    // The dimensions can't tell how long byte-encoded data is, so a zero length is refused there.
    // A 50-byte map is refused as it doesn't divide into three equal colour parts.
    const SizedHeadCase cases[] = {
        {"ImageMagick, 40x30 RGB", RasterHeader({}), true, 32 + 3600},
        {"ImageMagick, 41x30 RGB, rows stated unpadded", RasterHeader({.width = 41, .length = 3690}), true,
         32 + 30 * 124},
        {"ImageMagick, 16 colours",
         RasterHeader({.depth = 8, .length = 1200, .type = 1, .mapType = 1, .mapLength = 48}), true, 32 + 48 + 1200},
        {"ffmpeg, byte-encoded", RasterHeader({.width = 41, .length = 3020, .type = 2}), true, 32 + 3020},
        {"ffmpeg, byte-encoded with a map",
         RasterHeader({.width = 41, .depth = 8, .length = 877, .type = 2, .mapType = 1, .mapLength = 768}), true,
         32 + 768 + 877},
        {"an old picture, no length", RasterHeader({.width = 64, .depth = 1, .length = 0, .type = 0}), true,
         32 + 30 * 8},
        {"converted from TIFF: no size", RasterHeader({.type = 4}), true},
        {"random bytes", random, false},
        {"no width", RasterHeader({.width = 0}), false},
        {"depth 7", RasterHeader({.depth = 7}), false},
        {"type 6", RasterHeader({.type = 6}), false},
        {"map type 3", RasterHeader({.mapType = 3, .mapLength = 48}), false},
        {"a map length without a map", RasterHeader({.mapLength = 48}), false},
        {"an RGB map of 50 bytes", RasterHeader({.mapType = 1, .mapLength = 50}), false},
        {"a length past the rows", RasterHeader({.length = 3601}), false},
        {"byte-encoded, no length", RasterHeader({.length = 0, .type = 2}), false},
        {"a cut header", Cut(RasterHeader({}), 28), false},
    };
    ExpectHeadChecksAndSizes(CheckSunRaster, cases);
}

}  // namespace
