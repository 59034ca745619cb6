// A detailed scan with the known-file-type scanner over small disks of
// random bytes, each holding one file whose structure gives its length (its
// braces, its chain of frames, its archive's end record, its compound
// file's allocation table): the file comes back at its length, typed as its
// kind. The files are made by real tools
// (testdata/filetypes/make_structure_samples.sh).
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "carved_finds.h"
#include "file_types_scan_fixture.h"
#include "testsupport/file_bytes.h"
#include "testsupport/made_once.h"
#include "tool_support.h"

using namespace scan_tests;

namespace {

class StructureLengthScan : public FileTypesScanTest {};

TEST_F(StructureLengthScan, EachFileComesBackAtItsLengthAsItsKind)
{
    REQUIRE_TOOLS("pandoc", "sox", "lame", "gsf", "ffmpeg", "convert", "tiffcp");
    const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_structure_samples.sh";
    const std::string folder =
        testsupport::MadeOnce("structure-samples", "bash " + script + " \"$1\"",
                              {script, std::string(QM_SOURCE_DIR) + "/testdata/filetypes/office/sheet.xls.gz"});
    ASSERT_FALSE(folder.empty()) << "make_structure_samples.sh failed";
    const struct {
        const char* file;
        const char* kind;
        bool length = true;  // false: the format states none (a guess over the file)
    } cases[] = {
        {"notes.rtf", "Rich Text Document"},
        {"spaced.rtf", "Rich Text Document"},
        {"grouped.rtf", "Rich Text Document"},
        {"marked.rtf", "Rich Text Document"},
        {"blank-lines.rtf", "Rich Text Document"},
        {"raw-bytes.rtf", "Rich Text Document"},
        {"tone.mp3", "MPEG Layer III Audio"},
        {"blip.mp3", "MPEG Layer III Audio"},
        {"bare-blip.mp3", "MPEG Layer III Audio"},
        {"click.mp3", "MPEG Layer III Audio"},
        {"tone.tta", "TTA Audio"},
        {"click.tta", "TTA Audio"},
        {"click.au", "Next/Sun Sound"},
        {"ffmpeg-click.au", "Next/Sun Sound"},
        {"click.avr", "AVR Sound"},
        {"stereo.avr", "AVR Sound"},
        {"click.flac", "FLAC Audio"},
        {"ffmpeg-tone.flac", "FLAC Audio"},
        {"magick.ras", "Sun Raster Image"},
        {"ffmpeg-rgb.sun", "Sun Raster Image"},
        {"ffmpeg-pal8.sun", "Sun Raster Image"},
        {"srgb.icm", "Windows Color Profile"},
        {"lzw-tiles.tif", "Tagged Image Format File"},
        {"lzw-planes.tif", "Tagged Image Format File"},
        {"two-pages.tif", "Tagged Image Format File"},
        {"sub-ifd.tif", "Tagged Image Format File"},
        {"pil-37x11.msp", "Microsoft Paint Image"},
        {"pil-640x480.msp", "Microsoft Paint Image"},
        {"magick-8bit.sgi", "SGI Image"},
        {"magick-grey.sgi", "SGI Image"},
        {"magick-coded.sgi", "SGI Image"},
        {"magick-640x480x16bit.sgi", "SGI Image"},
        {"magick-cursor.cur", "Windows cursor"},
        {"sound.rm", "Real Networks audio,video", false},
        {"movie.rm", "Real Networks audio,video", false},
        {"report.docx", "Microsoft Word 2007 XML Document"},
        {"table.xlsx", "Microsoft Excel 2007 XML Document"},
        {"sheet.xls", "Microsoft Excel Document"},
        {"xlwt-5632.xls", "Microsoft Excel Document"},
        {"xlwt-9728.xls", "Microsoft Excel Document"},
        {"gsf-24.xls", "Microsoft Excel Document"},
        {"gsf-32.xls", "Microsoft Excel Document"},
    };
    std::mt19937 random(1145);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<uint8_t> file = testsupport::ReadWholeFile(folder + "/" + c.file);
        ASSERT_FALSE(file.empty());
        // Well inside the disk, and near its end: the scan's last buffer
        // then runs past the disk, and the file's end is found on data its
        // look-ahead holds.
        constexpr size_t kAt = 64 << 10;
        for (const size_t after : {size_t(384) << 10, size_t(4) << 10}) {
            SCOPED_TRACE(after);
            std::vector<uint8_t> disk((kAt + file.size() + after + 511) / 512 * 512);
            for (uint8_t& b : disk) b = uint8_t(random());
            std::copy(file.begin(), file.end(), disk.begin() + kAt);
            const std::map<int64_t, Found> found = ScanFound(disk);
            const auto item = found.find(int64_t(kAt));
            ASSERT_NE(item, found.end()) << "not found";
            if (c.length) {
                EXPECT_EQ(item->second.length, int64_t(file.size()));
            } else {
                EXPECT_GE(item->second.length, int64_t(file.size()));
            }
            EXPECT_EQ(TypeName(item->second.type), c.kind);
        }
    }
}

}  // namespace
