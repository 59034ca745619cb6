// A detailed scan with the known-file-type scanner over small disks of
// random bytes, each holding files laid one after the other (each at the
// sector after the one before, the rest of its last sector random): a cut
// file, or one whose stated length runs on, never takes the file after it,
// which is found whole; a file the disk's end cuts is a guess. The files are
// made by real tools (testdata/filetypes/make_neighbour_samples.sh).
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

constexpr size_t kDisk = 2 << 20;
constexpr size_t kFirst = 64 << 10;

enum class Part {
    Whole,
    Half,  // the file's first half (the rest overwritten)
    // The first half, then what random bytes after cut scan data may hold:
    // a table segment's marker and a length that runs over the next file.
    HalfThenSegment,
    LongComment,  // a ZIP whose end record's comment length is 0xFFFF
    Head,         // the file's first `keep` bytes
    // The whole file, then an end-of-image marker (as the random bytes after
    // it may hold one) that no bad marker comes before.
    WholeThenEndMarker,
};

struct Piece {
    const char* file;
    Part part;
    size_t keep = 0;  // Part::Head's bytes
    size_t gap = 0;   // sectors of random bytes left after it
    // The last byte before the next piece (of the random ones after this),
    // 0 to leave it random: a line end, as one in 128 random bytes are.
    uint8_t before = 0;
};

struct Laid {
    std::string name;
    int64_t offset;
    int64_t size;
    bool whole;
};

std::vector<uint8_t> Shaped(std::vector<uint8_t> file, Part part, size_t keep)
{
    if (part == Part::Head && keep < file.size()) file.resize(keep);
    if (part == Part::Half || part == Part::HalfThenSegment) file.resize(file.size() / 2);
    if (part == Part::HalfThenSegment) file.insert(file.end(), {0xFF, 0xC4, 0xFF, 0xF0});
    if (part == Part::WholeThenEndMarker) file.insert(file.end(), {0xFF, 0xD9});
    if (part == Part::LongComment) {
        // The end record's comment length, the record's last field but its comment.
        for (size_t at = file.size() - 22; at-- > 0;)
            if (file[at] == 'P' && file[at + 1] == 'K' && file[at + 2] == 5 && file[at + 3] == 6) {
                file[at + 20] = file[at + 21] = 0xFF;
                break;
            }
    }
    return file;
}

class NeighbourFilesScan : public FileTypesScanTest {
protected:
    void SetUp() override
    {
        FileTypesScanTest::SetUp();
        REQUIRE_TOOLS("convert", "exiftool", "ffmpeg", "sox", "lame", "pandoc");
        const std::string script = std::string(QM_SOURCE_DIR) + "/testdata/filetypes/make_neighbour_samples.sh";
        folder = testsupport::MadeOnce("neighbour-samples", "bash " + script + " \"$1\"", {script});
        ASSERT_FALSE(folder.empty()) << "make_neighbour_samples.sh failed";
    }

    // The pieces laid from kFirst on, each at the sector after the one before
    // (and its gap).
    std::vector<Laid> Lay(std::vector<uint8_t>& disk, const std::vector<Piece>& pieces) const
    {
        std::vector<Laid> laid;
        size_t at = kFirst;
        for (const Piece& piece : pieces) {
            const std::vector<uint8_t> file =
                Shaped(testsupport::ReadWholeFile(folder + "/" + piece.file), piece.part, piece.keep);
            std::copy(file.begin(), file.end(), disk.begin() + ptrdiff_t(at));
            laid.push_back({piece.file, int64_t(at), int64_t(file.size()), piece.part == Part::Whole});
            at = (at + file.size() + 511) / 512 * 512 + 512 * piece.gap;
            if (piece.before != 0) disk[at - 1] = piece.before;
        }
        return laid;
    }

    std::string folder;
};

// Each whole file is found at its length; a damaged one before it is found
// and ends at the next file's start at the latest.
TEST_F(NeighbourFilesScan, EveryWholeFileIsFoundWholeAndNoFileRunsIntoTheNext)
{
    const struct {
        const char* name;
        std::vector<Piece> pieces;
    } cases[] = {
        {"a cut JPEG, then a camera's", {{"plain.jpg", Part::Half}, {"camera.jpg", Part::Whole}}},
        {"a ZIP whose comment runs on, then a WAV", {{"notes.zip", Part::LongComment}, {"tone.wav", Part::Whole}}},
        {"a cut WebM, then a QuickTime movie", {{"movie.webm", Part::Half}, {"movie.mov", Part::Whole}}},
        {"a PDF stub, then an AVI", {{"stub.pdf", Part::Whole}, {"movie.avi", Part::Whole}}},
        {"a cut PNG, then a BMP", {{"picture.png", Part::Half}, {"picture.bmp", Part::Whole}}},
        {"a cut PNG, then a WAV", {{"picture.png", Part::Half}, {"tone.wav", Part::Whole}}},
        {"a cut BMP, then an MP3 without a tag", {{"picture.bmp", Part::Half}, {"tone.mp3", Part::Whole}}},
        {"a cut WAV, then a camera JPEG", {{"tone.wav", Part::Half}, {"camera.jpg", Part::Whole}}},
        {"a cut WAV, then a PNG", {{"tone.wav", Part::Half}, {"picture.png", Part::Whole}}},
        {"a cut gzip member, then a PNG", {{"lines.gz", Part::Half}, {"picture.png", Part::Whole}}},
        {"a cut gzip member, then a camera JPEG", {{"lines.gz", Part::Half}, {"camera.jpg", Part::Whole}}},
        {"a cut gzip member, then an AVI", {{"lines.gz", Part::Half}, {"movie.avi", Part::Whole}}},
        {"a cut gzip member, then a BMP", {{"lines.gz", Part::Half}, {"picture.bmp", Part::Whole}}},
        {"a cut gzip member, then a QuickTime movie", {{"lines.gz", Part::Half}, {"movie.mov", Part::Whole}}},
        {"a cut camera JPEG, then a JPEG", {{"camera.jpg", Part::HalfThenSegment}, {"plain.jpg", Part::Whole}}},
        {"a cut camera JPEG, then a ZIP", {{"camera.jpg", Part::HalfThenSegment}, {"notes.zip", Part::Whole}}},
        // (a member's local header whole, its data cut: no central directory)
        {"a ZIP cut in its last member, then a JPEG", {{"notes.zip", Part::Head, 1064}, {"plain.jpg", Part::Whole}}},
        {"a ZIP cut in its last member, then a PNG", {{"notes.zip", Part::Head, 1122}, {"picture.png", Part::Whole}}},
        // (the second member's header cut: random bytes hold its sizes and name)
        {"a ZIP cut in its last member, then a TIFF", {{"notes.zip", Part::Head, 1006}, {"picture.tif", Part::Whole}}},
        {"a ZIP cut in its second member's header, then an MPEG",
         {{"notes.zip", Part::Head, 952}, {"movie.mpg", Part::Whole}}},
        // (the WebM's stated Segment runs over the next file)
        {"a cut WebM, then a cut JPEG", {{"movie.webm", Part::Head, 11985}, {"plain.jpg", Part::Head, 36759}}},
        {"a cut WebM, then a TIFF", {{"movie.webm", Part::Head, 8371}, {"picture.tif", Part::Whole}}},
        {"a cut WebM, then an RTF", {{"movie.webm", Part::Head, 14211}, {"notes.rtf", Part::Whole}}},
        {"a cut WebM, then a cut RTF", {{"movie.webm", Part::Head, 14030}, {"notes.rtf", Part::Head, 6082}}},
        {"a cut WebM, then a cut ZIP", {{"movie.webm", Part::Head, 8042}, {"notes.zip", Part::Head, 1656}}},
        // (an RTF inside stated samples or pixels, or a walk's claim)
        {"a cut WAV, then an RTF", {{"tone.wav", Part::Head, 14670}, {"notes.rtf", Part::Whole}}},
        {"a cut BMP, then a cut RTF", {{"picture.bmp", Part::Head, 93237}, {"notes.rtf", Part::Head, 7956}}},
        {"a cut MPEG, then a cut RTF", {{"movie.mpg", Part::Head, 37851}, {"notes.rtf", Part::Head, 9164}}},
        {"a cut AVI, then an RTF", {{"movie.avi", Part::Half}, {"notes.rtf", Part::Whole}}},
        // (the MP3's padding, 0x55 bytes, where the PNG's cut data chunk
        // claims to end: no chunk header)
        // (the GIF's or TIFF's bytes end the JPEG's scan data: a reserved marker)
        {"a cut camera JPEG, then a GIF", {{"camera.jpg", Part::Head, 40822}, {"anim.gif", Part::Whole}}},
        {"a cut JPEG, then a TIFF", {{"plain.jpg", Part::Head, 37350}, {"picture.tif", Part::Whole}}},
        // (the AVI in the sector after a scan block's first, its walk's failure in the block)
        {"a PDF stub, then a cut AVI", {{"stub.pdf", Part::Whole, 0, 128}, {"movie.avi", Part::Head, 39114}}},
        {"a cut PNG, then a GIF and an MP3 without a tag",
         {{"picture.png", Part::Head, 176700}, {"anim.gif", Part::Whole}, {"tone.mp3", Part::Whole}}},
        // (its first member cut 873 bytes into its data, which decodes)
        {"a cut gzip member, then a ZIP cut in its first member",
         {{"lines.gz", Part::Head, 32574}, {"notes.zip", Part::Head, 912}}},
        // (the JPEG's scan data holds no bad marker up to the end marker
        // after the RTF, which holds none)
        {"a cut JPEG, then an RTF and an end marker",
         {{"plain.jpg", Part::Head, 30000}, {"notes.rtf", Part::WholeThenEndMarker}}},
        // (the RTF in one scan block, the end marker in the next)
        {"a WAV, a cut camera JPEG, then an RTF and an end marker",
         {{"tone.wav", Part::Whole}, {"camera.jpg", Part::Head, 40000}, {"notes.rtf", Part::WholeThenEndMarker}}},
        // (a line end before the next file, where a PDF's stream data holds
        // one after its keyword)
        {"a PDF stub and a line end, then a cut WebM",
         {{"stub.pdf", Part::Whole, 0, 2, '\n'}, {"movie.webm", Part::Head, 7754}}},
        {"a PDF stub and a line end, then a TIFF",
         {{"stub.pdf", Part::Whole, 0, 1, '\n'}, {"picture.tif", Part::Whole}}},
        {"a PDF stub and a line end, then an MP3 without a tag",
         {{"stub.pdf", Part::Whole, 0, 3, '\r'}, {"tone.mp3", Part::Whole}}},
        // (the movie in the next scan block, its data box running past its
        // cut there, its movie box gone)
        {"a WebM, a cut WAV and gzip member, then a cut QuickTime movie",
         {{"movie.webm", Part::Whole, 0, 3},
          {"tone.wav", Part::Head, 11620, 3},
          {"lines.gz", Part::Head, 35759, 1},
          {"movie.mov", Part::Head, 42179}}},
        // (the gzip member's deflate data decodes on over what follows its
        // cut and breaks off in the scan buffer that holds the TIFF's start;
        // the TIFF's directory follows its strips, far past that buffer)
        {"a JPEG, a cut gzip member, then an LZW TIFF",
         {{"plain.jpg", Part::Whole, 0, 55}, {"lines.gz", Part::Head, 35807, 1}, {"picture.tif", Part::Whole}}},
        {"a JPEG, a gzip member cut later, then an LZW TIFF",
         {{"plain.jpg", Part::Whole, 0, 55}, {"lines.gz", Part::Head, 39885}, {"picture.tif", Part::Whole}}},
    };
    std::mt19937 random(114);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> disk(kDisk);
        for (uint8_t& b : disk) b = uint8_t(random());
        const std::vector<Laid> laid = Lay(disk, c.pieces);
        const std::map<int64_t, Found> found = ScanFound(disk);
        for (size_t k = 0; k < laid.size(); ++k) {
            SCOPED_TRACE(laid[k].name);
            const auto item = found.find(laid[k].offset);
            if (item == found.end()) {
                ADD_FAILURE() << "not found";
                continue;
            }
            if (laid[k].whole && k + 1 == laid.size()) {
                EXPECT_EQ(item->second.length, laid[k].size) << "not whole";
                continue;
            }
            const int64_t next = k + 1 < laid.size() ? laid[k + 1].offset : int64_t(kDisk);
            EXPECT_LE(item->second.length, next - laid[k].offset) << "runs into the next file";
            if (laid[k].whole) {
                EXPECT_GE(item->second.length, laid[k].size) << "shorter than the file";
                if (item->second.length > laid[k].size) {
                    EXPECT_LE(item->second.end, kFtCut) << "a stated length that ran on is a guess";
                }
            }
        }
    }
}

// A file the disk's end cuts is listed as a guess, however far its
// structure read.
TEST_F(NeighbourFilesScan, AFileTheDisksEndCutsIsAGuess)
{
    std::mt19937 random(115);
    for (const char* name : {"movie.mpg", "movie.avi", "movie.mov", "picture.bmp", "notes.zip", "camera.jpg"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = testsupport::ReadWholeFile(folder + "/" + name);
        // Half the file, to a sector's end, and to a 2048-byte pack's end
        // (where an MPEG stream without an end code could end).
        for (size_t held : {file.size() / 2, (file.size() / 2 + 511) / 512 * 512, file.size() / 2 / 2048 * 2048}) {
            SCOPED_TRACE(held);
            if (held < 512) continue;
            std::vector<uint8_t> disk(kFirst);
            for (uint8_t& b : disk) b = uint8_t(random());
            disk.insert(disk.end(), file.begin(), file.begin() + ptrdiff_t(held));
            disk.resize((disk.size() + 511) / 512 * 512, 0);
            const std::map<int64_t, Found> found = ScanFound(disk);
            const auto item = found.find(int64_t(kFirst));
            ASSERT_NE(item, found.end()) << "not found";
            if (item->second.length <= int64_t(disk.size() - kFirst)) {
                EXPECT_LE(item->second.end, kFtCut) << "length " << item->second.length << " not a guess";
            }
        }
    }
}

}  // namespace
