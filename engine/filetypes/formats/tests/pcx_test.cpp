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
        RunCommand(std::string("convert -seed 1 ") + c.options + " '" + path + "'", &status);
        ASSERT_EQ(status, 0);
        const Bytes file = ReadFileBytes(path);
        ASSERT_GT(file.size(), 128u);
        ExpectEndsAt(CreateParserPcx, file, file.size());
    }
}

// The row's check takes the headers real writers make, ImageMagick's odd
// widths (a line of as many bytes as the row, no even padding) among them,
// and refuses lines that hold no row or far more than one.
TEST(PcxCheck, TakesWhatWritersMakeAndRefusesLinesNoRowFits)
{
    REQUIRE_TOOL("convert -version", "ImageMagick");
    const std::string path = TestTmpDir() + "pcx_check.pcx";
    for (const char* options : {"-size 33x17 plasma:fractal -type palette", "-size 34x17 plasma:fractal -type palette",
                                "-size 33x17 plasma:fractal -type truecolor", "-size 1x5 xc:blue -type truecolor",
                                "-size 38x17 plasma:fractal -type truecolor"}) {
        SCOPED_TRACE(options);
        int status = 1;
        RunCommand(std::string("convert -seed 1 ") + options + " 'pcx:" + path + "'", &status);
        ASSERT_EQ(status, 0);
        Bytes file = ReadFileBytes(path);
        ASSERT_GT(file.size(), 128u);
        file.resize(512, 0);
        FileTypeMatch m;
        EXPECT_TRUE(CheckPcxImage(CBufRef(file.data(), uint32_t(file.size())), &m, true));
    }
    // A header of a picture 9 pixels wide in 8 bits (9 bytes a row), and
    // of one 20 pixels wide in 1 bit (3 bytes), with the line lengths given.
    const struct {
        uint32_t width, bits, line;
        bool passes;
    } lines[] = {
        {9, 8, 9, true},  {9, 8, 10, true},  {9, 8, 12, true},  {9, 8, 8, false}, {9, 8, 13, false}, {20, 1, 3, true},
        {20, 1, 4, true}, {20, 1, 2, false}, {20, 1, 7, false}, {9, 8, 0, false}, {1, 8, 1, true},   {1, 8, 600, false},
    };
    for (const auto& c : lines) {
        SCOPED_TRACE(testing::Message() << c.width << " pixels of " << c.bits << " bits, lines of " << c.line);
        Bytes header(512, 0);
        header[0] = 0x0A;
        header[1] = 5;
        header[2] = 1;
        header[3] = uint8_t(c.bits);
        Put16(header, 8, c.width - 1);
        Put16(header, 10, 9);
        header[65] = 1;
        Put16(header, 66, c.line);
        FileTypeMatch m;
        EXPECT_EQ(CheckPcxImage(CBufRef(header.data(), uint32_t(header.size())), &m, true), c.passes);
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
                                              {"no run-length coding", Damaged(good, 2, 0), true},
                                              {"3 bits a pixel", Damaged(good, 3, 3), true},
                                              {"window's corners swapped", Damaged(good, 4, 20), true},
                                              {"no planes", Damaged(good, 65, 0), true},
                                              {"a line shorter than the window", Damaged(good, 66, 2), true},
                                          });
    // The sound header with its hundred pixels, one run each, and no palette.
    Bytes whole = good;
    for (int i = 0; i < 100; ++i) whole.push_back(0x05);
    ExpectEndsAt(CreateParserPcx, whole, whole.size());
}

}  // namespace
