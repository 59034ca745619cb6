/*
 * Lays out SGI image heads and expects CheckSgiImage to accept or refuse each one and to report
 * the file size where one is given. A verbatim image's size follows from its header fields, a
 * coded one's from the row tables behind the 512 header bytes.
 */
#include "engine/filetypes/formats/sgi_image.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct SgiShape {
    uint8_t storage = 0, bytes = 1;
    uint32_t dimension = 3, width = 37, height = 11, channels = 3, colourMap = 0;
};

// A header as ImageMagick writes one; a coded image's tables give row r
// (of every channel in turn) 5 bytes right after the tables, the last 9.
Bytes Sgi(const SgiShape& s)
{
    const uint32_t rows = s.height * s.channels;
    // Room for the header, two 4-byte table entries a row and 64 spare bytes. Pixel data is not
    // built, so a stated size can exceed the buffer: the default gives 512 + 1221 = 1733 bytes in
    // a buffer of 840.
    Bytes b(512 + 8 * size_t(rows) + 64, 0);
    Put16(b, 0, 474, true);
    b[2] = s.storage;
    b[3] = s.bytes;
    Put16(b, 4, s.dimension, true);
    Put16(b, 6, s.width, true);
    Put16(b, 8, s.height, true);
    Put16(b, 10, s.channels, true);
    Put32(b, 16, 0xFFFF, true);
    Put32(b, 104, s.colourMap, true);
    for (uint32_t r = 0; r < rows; ++r) {
        // All offsets come first, then all lengths. With 33 rows the data starts at 512 + 264 =
        // 776 and the last row at 776 + 160 = 936; its 9 bytes end the file at 945.
        Put32(b, 512 + 4 * size_t(r), 512 + 8 * rows + 5 * r, true);
        Put32(b, 512 + 4 * size_t(rows + r), r + 1 == rows ? 9 : 5, true);
    }
    return b;
}

TEST(SgiImageCheck, TheHeadersFieldsAndTheRowsGiveTheSize)
{
    // Cut to 600 bytes, the coded image ends inside its offset table, which runs to 644, so it
    // passes with no size expected.
    const SizedHeadCase cases[] = {
        {"verbatim, 8-bit RGB", Sgi({}), true, 512 + 37 * 11 * 3},
        {"verbatim, 16-bit grey", Sgi({.bytes = 2, .dimension = 2, .channels = 1}), true, 512 + 37 * 11 * 2},
        {"one row", Sgi({.dimension = 1, .height = 0, .channels = 0}), true, 512 + 37},
        {"coded", Sgi({.storage = 1}), true, 512 + 8 * 33 + 5 * 32 + 9},
        {"coded, the tables past the span", Cut(Sgi({.storage = 1}), 600), true},
        {"storage 2", Sgi({.storage = 2}), false},
        {"4 bytes a value", Sgi({.bytes = 4}), false},
        {"dimension 4", Sgi({.dimension = 4}), false},
        {"no width", Sgi({.width = 0}), false},
        {"no channels", Sgi({.channels = 0}), false},
        {"colour map 4", Sgi({.colourMap = 4}), false},
        {"random bytes",
         [] {
             Bytes b = RandomBytes(1024, 73);
             // 474 is 0x01DA, so this head opens with the same two bytes as the built ones.
             b[0] = 0x01, b[1] = 0xDA;
             std::memset(b.data() + 20, 0, 4);
             return b;
         }(),
         false},
        {"a cut header", Cut(Sgi({}), 511), false},
    };
    ExpectHeadChecksAndSizes(CheckSgiImage, cases);
}

}  // namespace
