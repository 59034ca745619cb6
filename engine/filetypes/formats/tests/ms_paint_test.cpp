#include "engine/filetypes/formats/ms_paint.h"

#include <gtest/gtest.h>

#include <cstring>

#include "format_cases.h"

namespace {

using namespace format_cases;

struct PaintShape {
    bool version2 = false;
    uint32_t width = 37, height = 11;
    int32_t sumOff = 0;  // added to the checksum
};

// A header as PIL writes one (aspect ratios 1, the printer's size the
// picture's), its checksum making the XOR of the first 13 words zero;
// version 2 with a row map of row lengths 1, 2, 3, ...
Bytes Paint(const PaintShape& s)
{
    Bytes b = RandomBytes(32 + 2 * size_t(s.height) + 64, 62);
    std::memcpy(b.data(), s.version2 ? "LinS" : "DanM", 4);
    const uint32_t words[] = {s.width, s.height, 1, 1, 1, 1, s.width, s.height, 0, 0};
    for (size_t i = 0; i < std::size(words); ++i) Put16(b, 4 + 2 * i, words[i]);
    uint32_t sum = 0;
    for (size_t w = 0; w < 12; ++w) sum ^= uint32_t(b[2 * w]) | uint32_t(b[2 * w + 1]) << 8;
    Put16(b, 24, (sum + uint32_t(s.sumOff)) & 0xFFFF);
    for (uint32_t row = 0; row < s.height; ++row) Put16(b, 32 + 2 * size_t(row), row + 1);
    return b;
}

TEST(MsPaintCheck, TheChecksumHoldsAndTheRowsGiveTheSize)
{
    const uint64_t rowSum = 11 * 12 / 2;
    const SizedHeadCase cases[] = {
        {"version 1, an odd width", Paint({}), true, 32 + 11 * 5},
        {"version 1, a screen", Paint({.width = 640, .height = 480}), true, 32 + 480 * 80},
        {"version 2, the row map", Paint({.version2 = true}), true, 32 + 2 * 11 + rowSum},
        {"version 2, the map past the span", Cut(Paint({.version2 = true}), 40), true},
        {"a checksum one off", Paint({.sumOff = 1}), false},
        {"a version 2 checksum one off", Paint({.version2 = true, .sumOff = 0x100}), false},
        {"no width", Paint({.width = 0}), false},
        {"no height", Paint({.height = 0}), false},
        {"random bytes",
         [] {
             Bytes b = RandomBytes(64, 63);
             std::memcpy(b.data(), "DanM", 4);
             return b;
         }(),
         false},
        {"a cut header", Cut(Paint({}), 31), false},
    };
    ExpectHeadChecksAndSizes(CheckMsPaint, cases);
}

}  // namespace
