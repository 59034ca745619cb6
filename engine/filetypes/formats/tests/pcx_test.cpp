#include "engine/filetypes/formats/pcx.h"

#include <gtest/gtest.h>

#include <string>

#include "format_cases.h"

namespace {

using namespace format_cases;

// Pictures as ImageMagick writes them: 8 bits of one plane with the
// palette after the data, three planes of 8 bits, odd and even widths.
TEST(PcxLength, TheDecodedPictureAndItsPaletteEndTheFile)
{
    REQUIRE_TOOL("convert -version", "ImageMagick");
    const std::string dir = TestTmpDir();
    const struct {
        const char* name;
        const char* options;
    } cases[] = {
        {"palette", "-size 38x21 plasma:fractal -type palette"},
        {"palette, odd width", "-size 37x21 plasma:fractal -type palette"},
        {"true colour", "-size 64x30 plasma:fractal -type truecolor"},
        {"flat colour, long runs", "-size 300x40 xc:red -type truecolor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "pcx_case.pcx";
        int status = 1;
        RunCommand(std::string("convert ") + c.options + " '" + path + "'", &status);
        ASSERT_EQ(status, 0);
        const Bytes file = ReadFileBytes(path);
        ASSERT_GT(file.size(), 128u);
        ExpectEndsAt(CreateParserPcx, file, file.size());
    }
}

TEST(PcxLength, AHeaderThatHoldsNoPictureLeavesTheEndUnknown)
{
    Bytes good(128, 0);
    good[0] = 0x0A;
    good[1] = 5;
    good[2] = 1;
    good[3] = 8;
    Put16(good, 8, 9);
    Put16(good, 10, 9);
    good[65] = 1;
    Put16(good, 66, 10);
    ExpectEachEndUnknown(CreateParserPcx, {
                                              {"no run-length coding", Damaged(good, 2, 0)},
                                              {"3 bits a pixel", Damaged(good, 3, 3)},
                                              {"window's corners swapped", Damaged(good, 4, 20)},
                                              {"no planes", Damaged(good, 65, 0)},
                                              {"a line shorter than the window", Damaged(good, 66, 2)},
                                          });
    // The sound header with its hundred pixels, one run each, and no palette.
    Bytes whole = good;
    for (int i = 0; i < 100; ++i) whole.push_back(0x05);
    ExpectEndsAt(CreateParserPcx, whole, whole.size());
}

}  // namespace
